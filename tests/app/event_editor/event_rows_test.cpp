// The event record codec, the list rows, what a category asks of the
// editor's choices and the table operations of the event editor, without a
// window. The table cases use a second handle on
// the same files, which holds locks apart from the first as another copy
// of the program would.
#include "app/units/event_rows.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/units/calendar_tables.h"
#include "engine/kovrin_table.h"
#include "platform/os/fault_injection.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace vellora::app {
namespace {

using rtl::EncodeDate;
using rtl::EncodeTime;

// ---- the codec, one table: category x "Use Time" x week and weekday

TEST(EventCodec, DateStrSortNumAndListTextsPerWriter) {
  // One input goes through both writers, so a row states what they share and where they part: Save
  // differs from Add in the noon row without Use Time and in category 12.
  struct TCase {
    const char* Name;
    TEventInput In;
    // Eight digits. Dated kinds hold month, day, hour and minute, so 24 December at 9:15 gives
    // "12240915". Kinds that repeat by weekday leave zeros in front and use the last one or two
    // digits.
    const char* AddDateStr;  // nullptr: refused
    const char* SaveDateStr;
    // The digits read as a number, except for category 7, where 7 is added: "00000013" sorts as 20
    // and "00000036" as 43.
    std::int32_t AddSortNum;
    const char* GridDate;  // of the Add record
    const char* GridTime;
  };
  // Week counts from 0 and Weekday from 0 for Sunday, so week 1 with weekday 3 is the second
  // Wednesday.
  const auto in = [](int category, TDateTime day, int hour, int minute, bool use_time, int week = 0,
                     int weekday = 0, bool use_year = false) {
    TEventInput i;
    i.Category = category;
    i.Day = day;
    i.Hour = hour;
    i.Minute = minute;
    i.UseTime = use_time;
    i.Week = week;
    i.Weekday = weekday;
    i.UseYear = use_year;
    i.Title = "x";
    return i;
  };
  // One row adds 0.7 to this day, which is 16:48, and still expects 0915 and 9:15 AM: the time
  // comes from Hour and Minute, not from the fraction of Day.
  const TDateTime dec24 = EncodeDate(2024, 12, 24);
  const TDateTime mar5 = EncodeDate(2024, 3, 5);  // a Tuesday
  // Monthly events are stored under month 01 whatever the month of their day, so 5 March at 14:30
  // becomes "01051430". Category 12 keeps the 03 in Add, while Save stores just its weekday, 2.
  const TCase cases[] = {
      {"second Wednesday", in(7, mar5, 0, 0, false, 1, 3), "00000013", "00000013", 20,
       " 2nd Wednesday", ""},
      {"fourth Saturday", in(7, mar5, 0, 0, false, 3, 6), "00000036", "00000036", 43,
       " 4th Saturday", ""},
      {"weekly on Fridays", in(9, mar5, 0, 0, false, 0, 5), "00000005", "00000005", 5, " Fridays",
       ""},
      {"monthly on the 5th at 2:30 PM", in(6, mar5, 14, 30, true), "01051430", "01051430", 1051430,
       "  Day 5", "2:30 PM"},
      {"monthly without icon: Add keeps the day, Save the weekly form",
       in(12, mar5, 14, 30, true, 0, 2), "03051430", "00000002", 3051430, "  Day 5", "2:30 PM"},
      {"one time at 9:15 with Use Time", in(8, dec24 + 0.7, 9, 15, true), "12240915", "12240915",
       12240915, "  Dec 24, 2024", "9:15 AM"},
      {"one time, noon chosen, no Use Time", in(8, dec24, 12, 0, false), "12241200", "12240000",
       12241200, "  Dec 24, 2024", ""},
      {"anniversary without its year", in(1, EncodeDate(1990, 3, 12), 0, 0, false), "03120000",
       "03120000", 3120000, "  Mar 12", ""},
      {"anniversary with its year", in(1, EncodeDate(1990, 3, 12), 0, 0, false, 0, 0, true),
       "03120000", "03120000", 3120000, "  Mar 12, 1990", ""},
      {"annual A", in(3, mar5, 0, 0, false), "03050000", "03050000", 3050000, "  Mar 05, 2024", ""},
      {"bi-weekly, placed by its date", in(10, mar5, 0, 0, false, 0, 0), "00000000", "00000000", 0,
       " Tuesdays", ""},
      {"every 4 weeks", in(11, mar5, 8, 0, true, 0, 4), "00000004", "00000004", 4, " Tuesdays",
       "8:00 AM"},
      {"week beyond the fourth", in(7, mar5, 0, 0, false, 4, 1), nullptr, nullptr, 0, "", ""},
      {"weekday beyond Saturday", in(9, mar5, 0, 0, false, 0, 7), nullptr, nullptr, 0, "", ""},
      {"no category", in(13, mar5, 0, 0, false), nullptr, nullptr, 0, "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto add = BuildEventRecord(TEventWriter::Add, c.In);
    const auto save = BuildEventRecord(TEventWriter::Save, c.In);
    // Both writers must refuse a week above 3, a weekday above 6 or a category of 13. The loop
    // then moves on, since the checks below read the records.
    if (c.AddDateStr == nullptr) {
      EXPECT_FALSE(add.has_value());
      EXPECT_FALSE(save.has_value());
      continue;
    }
    // An ASSERT rather than an EXPECT, because the lines below dereference both optionals.
    ASSERT_TRUE(add && save);
    EXPECT_EQ(add->DateStr, c.AddDateStr);
    EXPECT_EQ(save->DateStr, c.SaveDateStr);
    EXPECT_EQ(add->sortnum, c.AddSortNum);
    // The table holds no sort number for Save. It is worked out again from the saved DateStr, so
    // the two fields of a record can't drift apart.
    EXPECT_EQ(SortNumFor(save->Category, save->DateStr), save->sortnum);
    EXPECT_EQ(add->SpecialMonthly, c.In.Category == kSpecialMonthly);
    // The record is what the month view reads back as in range.
    EXPECT_TRUE(IsEventInRange(*add));
    // The row is built from the Add record. In the noon case the time cell is still empty although
    // that record holds 12:00, because the cell follows Use Time and not the stored time.
    const TEventRow row = EventRow(*add, rtl::UsFormatSettings());
    EXPECT_EQ(row.Cells[kColDate], c.GridDate);
    EXPECT_EQ(row.Cells[kColTime], c.GridTime);
    EXPECT_EQ(row.Cells[kColCategory], "  " + std::string(GridCategoryName(c.In.Category)));
    EXPECT_EQ(row.Cells[kColCaption], "  x");
    // Add takes the chosen time always, Save only with Use Time.
    int h = 0, m = 0, s = 0, ms = 0;
    rtl::DecodeTime(save->EventDate, h, m, s, ms);
    // Compared as minutes of the day: 14:30 is 870. The noon row without Use Time must give 0
    // here, not 720.
    EXPECT_EQ(h * 60 + m, c.In.UseTime ? c.In.Hour * 60 + c.In.Minute : 0);
    // Only the date parts are compared, since the Add record carries the chosen time and the input
    // day may have a fraction of its own.
    EXPECT_EQ(rtl::DateOf(add->EventDate), rtl::DateOf(c.In.Day));
  }
}

TEST(EventCodec, RecordFieldsCutToTheirBytesAndFromTheDay) {
  TEventInput in;
  in.Category = kOneTime;
  // The quarter day is 6:00. It must not reach the record, whose EventDate is expected at midnight
  // because no hour or minute is set.
  in.Day = EncodeDate(2025, 1, 9) + 0.25;
  const std::string e_acute = "\xC3\xA9";
  // 47 and 32 bytes: the last character would be split at 46 and 31.
  in.Title = std::string(45, 'a');
  in.Title.append(e_acute);
  in.FontName = std::string(30, 'F');
  in.FontName.append(e_acute);
  const auto e = BuildEventRecord(TEventWriter::Add, in);
  ASSERT_TRUE(e);
  // The two-byte character is dropped whole, which leaves 45 bytes although 46 would fit. Half a
  // character would be invalid UTF-8.
  EXPECT_EQ(e->Title, std::string(45, 'a'));
  EXPECT_EQ(e->Evtfontname, std::string(30, 'F'));
  EXPECT_EQ(e->YearInt, 2025);
  EXPECT_EQ(e->MonthInt, 1);
  // DayStr has no leading zero, unlike the day inside DateStr.
  EXPECT_EQ(e->DayStr, "9");
  EXPECT_EQ(e->EventDate, EncodeDate(2025, 1, 9));
}

TEST(EventCodec, StyleCodes) {
  struct TCase {
    bool Bold, Italic, StrikeOut, Underline;
    int Code;
    // False for combinations that have no code of their own. They are stored as 1, the code of the
    // plain style, so reading them back loses the style.
    bool ReadsBack;
  };
  const TCase cases[] = {
      {false, false, false, false, 1, true}, {false, true, false, false, 2, true},
      {true, false, false, false, 3, true},  {true, true, false, false, 4, true},
      {false, false, true, false, 5, true},  {false, false, false, true, 6, true},
      {true, false, false, true, 1, false},  {true, true, true, true, 1, false},
      {false, true, false, true, 1, false},  {false, false, true, true, 1, false},
  };
  for (const TCase& c : cases) {
    const TFontStyle style{c.Bold, c.Italic, c.StrikeOut, c.Underline};
    SCOPED_TRACE(c.Code);
    EXPECT_EQ(FontStyleCode(style), c.Code);
    // Bold with underline, for example, becomes 1 and comes back plain, so the comparison is
    // expected to be false.
    EXPECT_EQ(FontStyleOf(FontStyleCode(style)) == style, c.ReadsBack);
  }
  // Codes outside 1 to 6 read as the default style instead of failing.
  for (int code : {0, 7, 255}) EXPECT_EQ(FontStyleOf(code), TFontStyle{}) << code;
}

TEST(EventCodec, NthWeekdayTextAndMalformedDateStrings) {
  // The tens digit is the week and the ones digit the weekday, both from 0: 13 is week 1, day 3.
  EXPECT_EQ(NthWeekdayText(13), " 2nd Wednesday");
  EXPECT_EQ(NthWeekdayText(0), " 1st Sunday");
  // A digit out of range drops just its own part: 40 has no fifth ordinal and leaves the weekday,
  // 37 has no weekday 7 and leaves the ordinal. A negative number gives no text at all.
  EXPECT_EQ(NthWeekdayText(40), "Sunday");
  EXPECT_EQ(NthWeekdayText(37), " 4th ");
  EXPECT_EQ(NthWeekdayText(-1), "");
  TEventCacheRec e;
  // The date itself is valid, which shows that the date cell stays empty for a bad DateStr and
  // does not fall back on EventDate.
  e.EventDate = EncodeDate(2024, 1, 1);
  // In turn: a character that is no digit, week 4 with weekday 7, weekday 9, and a string shorter
  // than eight digits.
  for (auto [category, date_str] : {std::pair{7, "0000004x"}, std::pair{7, "00000047"},
                                    std::pair{9, "00000009"}, std::pair{9, "123"}}) {
    e.Category = category;
    e.DateStr = date_str;
    EXPECT_EQ(EventRow(e, rtl::UsFormatSettings()).Cells[kColDate], "") << date_str;
  }
}

// ---- what a category asks of the editor

TEST(CategoryControls, UseYearAndSeveralDaysPerCategory) {
  struct Case {
    int category;
    bool use_year, several_days;
    TWeekChoice week_choice;
  };
  const Case cases[] = {
      {kAnniversary, true, false, TWeekChoice::None},
      {kBirthday, true, false, TWeekChoice::None},
      {kAnnualA, false, false, TWeekChoice::None},
      {kAnnualB, false, false, TWeekChoice::None},
      {kAnnualC, false, false, TWeekChoice::None},
      {kMonthly, false, false, TWeekChoice::None},
      {kSpecialMonthly, false, false, TWeekChoice::WeekAndDay},
      {kOneTime, false, true, TWeekChoice::None},
      {kWeekly, false, false, TWeekChoice::DayOfWeek},
      {kBiWeekly, false, false, TWeekChoice::None},
      {kEvery4Weeks, false, false, TWeekChoice::None},
      {kMonthlyNoIcon, false, false, TWeekChoice::None},
  };
  for (const Case& c : cases) {
    // With no loaded event the answers depend on the category and the day alone.
    const TCategoryControls controls =
        CategoryControls(c.category, EncodeDate(2024, 2, 14), nullptr);
    EXPECT_EQ(controls.UseYear, c.use_year) << c.category;
    // CountsYears and the Use Year choice must agree for each category; a change to one needs the
    // other.
    EXPECT_EQ(CountsYears(c.category), c.use_year) << c.category;
    EXPECT_EQ(controls.SeveralDays, c.several_days) << c.category;
    EXPECT_EQ(controls.WeekChoice, c.week_choice) << c.category;
  }
}

TEST(CategoryControls, WeekAndWeekdayFromALoadedEventOfTheSameKindElseFromTheDay) {
  TEventCacheRec third_thursday;  // Sp. Monthly, week 2 (0-based), Thursday
  third_thursday.Category = kSpecialMonthly;
  third_thursday.DateStr = "00000024";
  TEventCacheRec fridays;  // Weekly, Friday
  fridays.Category = kWeekly;
  fridays.DateStr = "00000005";
  // Week 4 and weekday 7 are both out of range, so the event is of the right kind but its DateStr
  // can't be used.
  TEventCacheRec broken = third_thursday;
  broken.DateStr = "00000047";
  struct Case {
    const char* what;
    int category;
    rtl::TDateTime day;
    const TEventCacheRec* loaded;
    int week, weekday;
  };
  // The week is the number of full sevens before the day: the 7th is week 0, the 14th week 1, and
  // the 29th would be week 4 and is held at 3. Weekly leaves Week at 0 whatever the day.
  const Case cases[] = {
      // 14 February 2024 is the second Wednesday.
      {"from the day", kSpecialMonthly, EncodeDate(2024, 2, 14), nullptr, 1, 3},
      {"the first days", kSpecialMonthly, EncodeDate(2024, 2, 7), nullptr, 0, 3},
      {"a fifth week counts as the fourth", kSpecialMonthly, EncodeDate(2024, 2, 29), nullptr, 3,
       4},
      {"from the loaded event", kSpecialMonthly, EncodeDate(2024, 2, 14), &third_thursday, 2, 4},
      {"a loaded event of another kind", kSpecialMonthly, EncodeDate(2024, 2, 14), &fridays, 1, 3},
      {"a loaded date string that does not decode", kSpecialMonthly, EncodeDate(2024, 2, 14),
       &broken, 1, 3},
      {"weekly from the day", kWeekly, EncodeDate(2024, 2, 14), nullptr, 0, 3},
      {"weekly from the loaded event", kWeekly, EncodeDate(2024, 2, 14), &fridays, 0, 5},
      {"weekly, another kind loaded", kWeekly, EncodeDate(2024, 2, 18), &third_thursday, 0, 0},
  };
  for (const Case& c : cases) {
    const TCategoryControls controls = CategoryControls(c.category, c.day, c.loaded);
    EXPECT_EQ(controls.Week, c.week) << c.what;
    EXPECT_EQ(controls.Weekday, c.weekday) << c.what;
  }
}

TEST(EventRows, OnePerEventAsTheExportReadsThem) {
  TEventCache cache(3);
  for (int i = 0; i < 3; ++i) {
    // The middle event is an anniversary so that the icon and the search by day below have a row
    // that differs from its neighbours.
    cache[i].Category = i == 1 ? kAnniversary : kOneTime;
    cache[i].EventDate = EncodeDate(2024, 5, 10 + i);
    cache[i].Title = "E" + std::to_string(i);
    cache[i].sortnum = 5100000 + i;
  }
  const auto fs = rtl::UsFormatSettings();
  // The second argument is the selected grid row, counted with the header as row 0.
  const TEventRowsGrid grid(EventRows(cache, fs), 2);
  EXPECT_EQ(grid.RowCount(), 4);
  EXPECT_EQ(grid.ColCount(), 5);
  EXPECT_EQ(grid.Cell(0, 0), "       DATE");
  // The column comes first, then the row. Row 3 is the third event; row 4 is past the end and
  // gives an empty text.
  EXPECT_EQ(grid.Cell(4, 3), "  E2");
  EXPECT_EQ(grid.Cell(4, 4), "");
  EXPECT_EQ(grid.ColWidth(2), 18);
  EXPECT_EQ(grid.SelectionTop(), 2);
  // Without events the header row remains.
  EXPECT_EQ(TEventRowsGrid({}).RowCount(), 1);
  EXPECT_EQ(EventRows(cache, fs)[1].Icon, 0);
  EXPECT_EQ(EventRows(cache, fs)[0].Icon, -1);
  // The day asked for is in 2030 and the event in 2024, yet the anniversary of 11 May is found.
  // The result is a grid row, so index 1 of the cache gives 2.
  EXPECT_EQ(RowOfDay(EventRows(cache, fs), EncodeDate(2030, 5, 11), fs), 2);
  EXPECT_EQ(RowOfDay(EventRows(cache, fs), EncodeDate(2030, 5, 9), fs), std::nullopt);
  EXPECT_EQ(RowOfSortNum(cache, 5100002), 3);
}

// ---- the table operations

class EventTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // files.
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("vellora_event_rows_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    // The files must exist before either handle can open them.
    MakeCalendarTable(mine_, TCalendarTable::Event, folder_.string());
    for (engine::TKovrinTable* t : {&mine_, &other_}) {
      TCalendarOpenOptions o;
      o.folder = folder_.string();
      OpenCalendarTable(*t, TCalendarTable::Event, o);
      // One retry and a short wait make a refused lock come back quickly, as several tests provoke
      // one on purpose.
      t->SetLockRetryCount(1);
      t->SetLockWaitTime(10);
    }
  }
  void TearDown() override {
    // Both handles are closed before their files are removed.
    mine_.Close();
    other_.Close();
    std::filesystem::remove_all(folder_);
  }
  TEventCacheRec Add(engine::TKovrinTable& t, int month, const std::string& title) {
    TEventInput in;
    in.Day = EncodeDate(2024, month, 1);
    in.Title = title;
    auto e = BuildEventRecord(TEventWriter::Add, in);
    // EXPECT, because the ASSERT macros of GoogleTest can't be used in a function that returns a
    // value.
    EXPECT_EQ(AppendEvent(t, "Main", *e), TEventWriteResult::Done);
    return *e;
  }
  // Reads through mine_, so the records are what that handle sees, in the order the list shows
  // them.
  TEventCache Load() { return LoadEvents(mine_, "Main").Events; }
  std::vector<std::string> Titles() {
    std::vector<std::string> titles;
    for (const auto& e : Load()) titles.push_back(e.Title);
    return titles;
  }

  std::filesystem::path folder_;
  engine::TKovrinTable mine_;
  engine::TKovrinTable other_;
};

TEST_F(EventTableTest, DeleteFindsTheChosenRecordByKeyAfterAnotherUserInserted) {
  Add(mine_, 5, "may");
  Add(mine_, 7, "july");
  const TEventCacheRec chosen = Load()[1];  // "july", row 2
  Add(other_, 1, "january");                // sorts before: "july" is now row 3
  EXPECT_EQ(DeleteEvent(mine_, chosen), TEventWriteResult::Done);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"january", "may"}));
  // Whatever index the search for the record used, the handle must be back on the date order that
  // the list relies on.
  EXPECT_EQ(mine_.IndexName(), kByDateIndex);
  // Once gone, it is reported, and nothing else is deleted.
  EXPECT_EQ(DeleteEvent(mine_, chosen), TEventWriteResult::Gone);
  EXPECT_EQ(Titles().size(), 2u);
}

TEST_F(EventTableTest, ChangedOrGoneRecordsAreReportedAndNeverWritten) {
  Add(mine_, 5, "may");
  // The snapshot the user looks at. The operations compare it with the stored record to tell Done
  // from Changed.
  const TEventCacheRec seen = Load()[0];
  TEventCacheRec changed = seen;
  changed.Title = "june";
  // The other user changes the record: Save and Delete refuse.
  ASSERT_EQ(SaveEvent(other_, "Main", seen, changed), TEventWriteResult::Done);
  // A title of its own, so that a write slipping through would show in the titles below.
  changed.Title = "mine";
  EXPECT_EQ(CheckEvent(mine_, seen), TEventWriteResult::Changed);
  EXPECT_EQ(SaveEvent(mine_, "Main", seen, changed), TEventWriteResult::Changed);
  EXPECT_EQ(DeleteEvent(mine_, seen), TEventWriteResult::Changed);
  EXPECT_EQ(Titles(), std::vector<std::string>{"june"});
  // The other user deletes it: Save writes nothing.
  ASSERT_EQ(DeleteEvent(other_, Load()[0]), TEventWriteResult::Done);
  EXPECT_EQ(SaveEvent(mine_, "Main", seen, changed), TEventWriteResult::Gone);
  EXPECT_EQ(LockEventForEdit(mine_, seen), TEventWriteResult::Gone);
  // A refused edit must not leave the table locked for others.
  EXPECT_FALSE(mine_.Handle()->TableLocked());
  EXPECT_TRUE(Load().empty());
}

TEST_F(EventTableTest, LocksOfAnotherUserAreResultsNotFailures) {
  Add(mine_, 5, "may");
  const TEventCacheRec seen = Load()[0];
  // A record lock: Delete says so and the record survives.
  other_.SetIndexName("");
  // The search uses the index selected just before, with the record number as its key.
  ASSERT_TRUE(other_.FindKey({std::int64_t{seen.recnum}}));
  // Edit takes the record lock at once, and it stays until Cancel.
  other_.Edit();
  EXPECT_EQ(DeleteEvent(mine_, seen), TEventWriteResult::RecordLocked);
  other_.Cancel();
  EXPECT_EQ(Titles(), std::vector<std::string>{"may"});
  // A table lock: Edit and Add are refused, and our handle holds nothing.
  other_.LockTable();
  EXPECT_EQ(LockEventForEdit(mine_, seen), TEventWriteResult::InUse);
  TEventInput in;
  in.Day = EncodeDate(2024, 1, 1);
  in.Title = "refused";
  EXPECT_EQ(AppendEvent(mine_, "Main", *BuildEventRecord(TEventWriter::Add, in)),
            TEventWriteResult::InUse);
  // The refused append must not leave a half-made insert pending on the handle.
  EXPECT_EQ(mine_.State(), db::TDataSetState::dsBrowse);
  other_.UnlockTable();
  // The edit lock, once had, excludes the other user until released.
  ASSERT_EQ(LockEventForEdit(mine_, seen), TEventWriteResult::Done);
  // The same result as for a record lock: Delete does not tell the two apart, whereas
  // LockEventForEdit and AppendEvent answer a table lock with InUse.
  EXPECT_EQ(DeleteEvent(other_, seen), TEventWriteResult::RecordLocked);
  TEventCacheRec changed = seen;
  changed.Title = "saved";
  EXPECT_EQ(SaveEvent(mine_, "Main", seen, changed), TEventWriteResult::Done);
  // The edit lock belongs to the caller, who releases it after the save.
  mine_.UnlockTable();
  EXPECT_EQ(Titles(), std::vector<std::string>{"saved"});
}

TEST_F(EventTableTest, AnAddOfManyDaysIsOneUnitAndTheRetryAsToldAddsEachDayOnce) {
  // A write of the Add fails once (the days saved are removed again), or
  // every write fails from it on (a full disk: the removal fails too, and
  // the first days stay). Either way the other user sees exactly what the
  // result says, and adding the days the message names as missing leaves
  // every day once.
  constexpr int kDays = 10;
  // Builds one record per day, counted from 1 March 2024: from 3 and days 7 give 4 to 10 March.
  auto records = [](const std::string& title, int from, int days) {
    std::vector<TEventCacheRec> out;
    for (int k = from; k < from + days; ++k) {
      TEventInput in;
      in.Day = EncodeDate(2024, 3, 1) + k;
      in.Title = title;
      out.push_back(*BuildEventRecord(TEventWriter::Add, in));
    }
    return out;
  };
  os::SetIoFaults({});
  ASSERT_TRUE(AddEventOnDays(mine_, "Main", records("counted", 0, 1)).Done());
  // The writes one day costs are measured, not written down, so the cases below can aim at a
  // certain write of a certain day.
  const auto per_day = static_cast<int>(os::WriteCallCount());
  // Write 2 must be neither the first nor the last write of its day for the cases to differ.
  ASSERT_GE(per_day, 3);
  // The measured day goes away again, so the first case starts on an empty table.
  ASSERT_EQ(DeleteEvent(mine_, Load()[0]), TEventWriteResult::Done);
  struct Case {
    int day;    // the day (0-based) whose write fails
    int write;  // its write, 1-based
    bool full;  // every write from it on fails
  };
  const Case cases[] = {{0, 1, false}, {0, per_day, true},  {3, 1, true},
                        {3, 2, false}, {6, per_day, false}, {9, 2, true}};
  const rtl::FormatSettings& fs = rtl::UsFormatSettings();
  int n = 0;
  for (const Case& c : cases) {
    const std::string title = "case " + std::to_string(++n);
    SCOPED_TRACE(title + (c.full ? ", full from day " : ", one failed write on day ") +
                 std::to_string(c.day) + " write " + std::to_string(c.write));
    os::IoFaults faults;
    // Writes are counted from 1 over the whole Add. If a day cost 4 writes, day 3 with write 1
    // would be 3 * 4 + 1 = 13, the first write of the fourth day.
    faults.fail_write_at = static_cast<std::uint64_t>(c.day * per_day + c.write);
    faults.fail_errno = ENOSPC;
    faults.fail_from_then_on = c.full;
    os::SetIoFaults(faults);
    const TAddDaysResult added = AddEventOnDays(mine_, "Main", records(title, 0, kDays));
    // Cleared before the checks and the retry, which need working writes.
    os::ClearIoFaults();
    ASSERT_FALSE(added.Done());
    EXPECT_TRUE(added.Failure != nullptr);
    EXPECT_EQ(added.Days, kDays);
    // Removed again unless every write failed; what stays is the first days.
    const int kept = static_cast<int>(added.Kept.size());
    // After a single failure the removal succeeds and nothing is kept. On a full disk the days
    // before the failing one stay: 3 for day 3, and 0 for day 0 even when only its last write
    // failed.
    EXPECT_EQ(kept, c.full ? c.day : 0);
    for (int k = 0; k < kept; ++k) {
      EXPECT_EQ(added.Kept[static_cast<std::size_t>(k)].EventDate,
                records(title, k, 1)[0].EventDate);
    }
    const std::string message = AddDaysMessage(added, fs);
    EXPECT_NE(message.find(kept == 0 ? "not saved on any of the 10 days" : "saved on the first"),
              std::string::npos)
        << message;
    // The other user sees the kept days, each once, and nothing more.
    // The other user's refresh, as the calendar's timer makes it.
    const auto seen_by_other = [&] {
      other_.Refresh();
      const TEventLoad load = LoadEvents(other_, "Main");
      EXPECT_FALSE(load.CorruptItem) << load.CorruptText;
      int count = 0;
      // Days from earlier cases are still in the table, so only this title counts.
      for (const TEventCacheRec& e : load.Events) count += e.Title == title;
      return count;
    };
    EXPECT_EQ(seen_by_other(), kept);
    // The retry as told: the days from the first missing one on.
    EXPECT_TRUE(AddEventOnDays(mine_, "Main", records(title, kept, kDays - kept)).Done());
    std::vector<rtl::TDateTime> days;
    other_.Refresh();
    const TEventLoad load = LoadEvents(other_, "Main");
    EXPECT_FALSE(load.CorruptItem) << load.CorruptText;
    for (const TEventCacheRec& e : load.Events) {
      if (e.Title == title) days.push_back(e.EventDate);
    }
    // Sorted so that the comparison by position does not depend on the order of loading.
    std::sort(days.begin(), days.end());
    ASSERT_EQ(days.size(), static_cast<std::size_t>(kDays)) << "each day once";
    for (int k = 0; k < kDays; ++k) {
      EXPECT_EQ(days[static_cast<std::size_t>(k)], records(title, k, 1)[0].EventDate);
    }
  }
}

TEST(EventRows, WithEventsAddsWhatTheCacheLacksInSortOrder) {
  const auto event = [](std::int32_t recnum, std::int32_t sortnum) {
    TEventCacheRec e;
    e.recnum = recnum;
    e.sortnum = sortnum;
    return e;
  };
  // The one already there is not added twice; the new one goes in its place.
  const TEventCache out = WithEvents({event(1, 10), event(2, 30)}, {event(3, 20), event(2, 30)});
  std::vector<std::int32_t> recnums;
  for (const TEventCacheRec& e : out) recnums.push_back(e.recnum);
  EXPECT_EQ(recnums, (std::vector<std::int32_t>{1, 3, 2}));
}

TEST_F(EventTableTest, OnALargerTableTheDaysKeptAreTheDaysThatStandAtEveryWrite) {
  // With a few hundred events, inserts split index pages and write more;
  // the disk is full from each of the first writes of a 30-day Add on.
  // The days the result keeps are those another user sees, no more, no
  // fewer.
  for (int i = 0; i < 300; ++i) Add(mine_, 1 + i % 12, "filler" + std::to_string(i));
  const auto records = [](const std::string& title) {
    std::vector<TEventCacheRec> out;
    for (int k = 0; k < 30; ++k) {
      TEventInput in;
      in.Day = EncodeDate(2041, 1, 1) + k;
      in.Title = title;
      out.push_back(*BuildEventRecord(TEventWriter::Add, in));
    }
    return out;
  };
  // Page splits make the writes per day uneven, so no number of kept days can be foretold here;
  // the result is only held against what the table shows.
  for (int k = 1; k <= 60; ++k) {
    SCOPED_TRACE("disk full from write " + std::to_string(k));
    // A title for each round keeps the days left by earlier rounds out of the count.
    const std::string title = "t" + std::to_string(k);
    os::IoFaults faults;
    faults.fail_write_at = static_cast<std::uint64_t>(k);
    faults.fail_errno = ENOSPC;
    faults.fail_from_then_on = true;
    os::SetIoFaults(faults);
    const TAddDaysResult added = AddEventOnDays(mine_, "Main", records(title));
    os::ClearIoFaults();
    // The second handle must read the files anew, or it would count from what it saw before the
    // Add.
    other_.Refresh();
    int stands = 0;
    for (const TEventCacheRec& e : LoadEvents(other_, "Main").Events) stands += e.Title == title;
    EXPECT_EQ(stands, static_cast<int>(added.Kept.size()));
  }
}

}  // namespace
}  // namespace vellora::app
