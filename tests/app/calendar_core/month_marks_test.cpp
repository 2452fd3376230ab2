// The marks of a month read from the notes and gray-day tables (days at the
// month's edges, other calendars, the range lifted or left), and the gray
// toggle deciding from the table, with a second handle as the other user.
#include "app/units/month_marks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/units/calendar_tables.h"
#include "engine/data_file.h"
#include "engine/kovrin_table.h"
#include "platform/db/field.h"
#include "tests/app/startup/startup_test_support.h"

namespace vellora::app {
namespace {

using rtl::EncodeDate;
using rtl::EncodeTime;

class MonthMarksTest : public testing::FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    MakeAndOpen(tables_, Folder());
  }
  void TearDown() override {
    tables_.CloseAll();
    FolderTest::TearDown();
  }
  engine::TKovrinTable& Notes() { return tables_.Table2; }
  engine::TKovrinTable& Gray() { return tables_.Table3; }

  // Records are written through a handle of their own calendar, as that
  // calendar's user would; this handle is not refreshed.
  void AppendNote(const std::string& calendar, rtl::TDateTime when, const std::string& text) {
    engine::TKovrinTable& t = OtherHandle(TCalendarTable::Notes, calendar);
    t.Append();
    t.FieldByName("Type").SetAsString(calendar);
    t.FieldByName("NoteDate").SetAsDateTime(when);
    t.FieldByName("Note").SetAsString(text);
    t.FieldByName("Reminder").SetAsBoolean(false);
    t.Post();
    t.Close();
  }
  void AppendGray(const std::string& calendar, rtl::TDateTime when) {
    engine::TKovrinTable& t = OtherHandle(TCalendarTable::Gray, calendar);
    t.Append();
    t.FieldByName("GrayDate").SetAsDateTime(when);
    t.FieldByName("Type").SetAsString(calendar);
    t.Post();
    t.Close();
  }
  // The gray table's records of every calendar, as "date|Type", sorted.
  std::vector<std::string> AllGrayRecords() {
    engine::TKovrinTable& t = OtherHandle(TCalendarTable::Gray, "Main");
    t.SetFilteredValue(false);
    std::vector<std::string> rows = testing::Rows(t, {"GrayDate", "Type"});
    t.Close();
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // A second handle on a table, as another user's program holds it.
  engine::TKovrinTable& OtherHandle(TCalendarTable which, const std::string& calendar,
                                    bool read_only = false) {
    TCalendarOpenOptions o;
    o.folder = Folder();
    o.calendar_name = calendar;
    o.read_only = read_only;
    OpenCalendarTable(other_, which, o);
    return other_;
  }

  TCalendarTables tables_;
  engine::TKovrinTable other_;
};

std::vector<int> DaysOf(const TMonthDayFlags& flags) {
  std::vector<int> days;
  for (int d = 0; d < static_cast<int>(flags.size()); ++d) {
    if (flags[d]) days.push_back(d);
  }
  return days;
}

const TMonthLayout kFebruary2024(2024, 2, false);

TEST_F(MonthMarksTest, NotesOfTheMonthFromFirstMidnightToLastInstantOfOneCalendar) {
  AppendNote("Main", EncodeDate(2024, 1, 31) + EncodeTime(23, 59, 59, 0), "January");
  AppendNote("Main", EncodeDate(2024, 2, 1), "first");
  AppendNote("Main", EncodeDate(2024, 2, 20), "plumber");
  AppendNote("Main", EncodeDate(2024, 2, 20) + 0.5, "second of the day");
  AppendNote("Work", EncodeDate(2024, 2, 21), "not this calendar");
  AppendNote("Main", EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 59, 0), "last");
  AppendNote("Main", EncodeDate(2024, 3, 1), "March");

  const TMonthNotes marks = ReadMonthNotes(Notes(), kFebruary2024);
  EXPECT_EQ(DaysOf(marks.NoteDays), (std::vector<int>{1, 20, 29}));
  EXPECT_EQ(marks.NoteTexts[1], "first");
  EXPECT_EQ(marks.NoteTexts[20], "plumber");  // the first of the day's notes
  EXPECT_EQ(marks.NoteTexts[29], "last");
  EXPECT_EQ(marks.NoteTexts[21], "");
  // The range is lifted: other windows read the notes table whole.
  EXPECT_EQ(testing::Rows(Notes(), {"Note"}).size(), 6u);
}

TEST_F(MonthMarksTest, GrayDaysOfTheMonthOfOneCalendar) {
  AppendGray("Main", EncodeDate(2024, 1, 31));
  AppendGray("Main", EncodeDate(2024, 2, 1));
  AppendGray("Main", EncodeDate(2024, 2, 9));
  AppendGray("Main", EncodeDate(2024, 2, 9));  // two copies racing
  AppendGray("Work", EncodeDate(2024, 2, 10));
  AppendGray("Main", EncodeDate(2024, 2, 29) + 0.75);
  AppendGray("Main", EncodeDate(2024, 3, 1));

  EXPECT_EQ(DaysOf(ReadMonthGrayDays(Gray(), kFebruary2024)), (std::vector<int>{1, 9, 29}));
  // The same days under the other week start.
  EXPECT_EQ(DaysOf(ReadMonthGrayDays(Gray(), TMonthLayout(2024, 2, true))),
            (std::vector<int>{1, 9, 29}));
  // The dates of a range, in the table's order, bounds included.
  EXPECT_EQ(ReadGrayDates(Gray(), EncodeDate(2024, 1, 31), EncodeDate(2024, 2, 9)),
            (std::vector<rtl::TDateTime>{EncodeDate(2024, 1, 31), EncodeDate(2024, 2, 1),
                                         EncodeDate(2024, 2, 9), EncodeDate(2024, 2, 9)}));
}

TEST_F(MonthMarksTest, ATableThatIsNotOpenMarksNothing) {
  AppendNote("Main", EncodeDate(2024, 2, 20), "plumber");
  AppendGray("Main", EncodeDate(2024, 2, 9));
  Notes().Close();
  Gray().Close();
  EXPECT_TRUE(DaysOf(ReadMonthNotes(Notes(), kFebruary2024).NoteDays).empty());
  EXPECT_TRUE(DaysOf(ReadMonthGrayDays(Gray(), kFebruary2024)).empty());
  EXPECT_EQ(ToggleGrayDay(Gray(), EncodeDate(2024, 2, 9), "Main").Outcome, TGrayToggle::Unchanged);
}

TEST_F(MonthMarksTest, TheToggleDecidesFromTheTableNotFromWhatWasShown) {
  const rtl::TDateTime day = EncodeDate(2024, 2, 12);
  // Grayed twice by other copies after this one read the month: the day
  // is cleared of both, and another calendar's gray day stays.
  AppendGray("Main", day);
  AppendGray("Main", day);
  AppendGray("Work", day);
  TGrayToggleResult r = ToggleGrayDay(Gray(), day, "Main");
  EXPECT_EQ(r.Outcome, TGrayToggle::Cleared);
  EXPECT_EQ(r.Stamp, Gray().LastUpdated());
  EXPECT_EQ(AllGrayRecords(), (std::vector<std::string>{"2/12/2024|Work"}));

  r = ToggleGrayDay(Gray(), day, "Main");
  EXPECT_EQ(r.Outcome, TGrayToggle::Grayed);
  EXPECT_EQ(r.Stamp, Gray().LastUpdated());
  EXPECT_EQ(AllGrayRecords(), (std::vector<std::string>{"2/12/2024|Main", "2/12/2024|Work"}));
  EXPECT_EQ(DaysOf(ReadMonthGrayDays(Gray(), kFebruary2024)), (std::vector<int>{12}));

  EXPECT_EQ(ToggleGrayDay(Gray(), day, "Main").Outcome, TGrayToggle::Cleared);
  EXPECT_EQ(AllGrayRecords(), (std::vector<std::string>{"2/12/2024|Work"}));
}

TEST_F(MonthMarksTest, AReadOnlyTableIsLeftAlone) {
  const rtl::TDateTime day = EncodeDate(2024, 2, 5);
  AppendGray("Main", day);
  Gray().Close();
  TCalendarOpenOptions o;
  o.folder = Folder();
  o.read_only = true;
  OpenCalendarTable(Gray(), TCalendarTable::Gray, o);
  ASSERT_FALSE(Gray().CanModify());
  EXPECT_EQ(ToggleGrayDay(Gray(), day, "Main").Outcome, TGrayToggle::ReadOnly);
  EXPECT_EQ(AllGrayRecords(), (std::vector<std::string>{"2/5/2024|Main"}));
}

TEST_F(MonthMarksTest, AnotherUsersLockIsNamedAndNothingChanges) {
  const rtl::TDateTime day = EncodeDate(2024, 2, 7);
  AppendGray("Main", day);
  Gray().SetLockRetryCount(1);
  {
    // The other user edits the day's record: its delete is refused.
    engine::TKovrinTable& other = OtherHandle(TCalendarTable::Gray, "Main");
    other.First();
    other.Edit();
    EXPECT_EQ(ToggleGrayDay(Gray(), day, "Main").Outcome, TGrayToggle::DayInUse);
    other.Cancel();
    other.Close();
  }
  {
    // The other user locks the whole table: no record can be had.
    engine::TKovrinTable& other = OtherHandle(TCalendarTable::Gray, "Main");
    other.LockTable();
    EXPECT_EQ(ToggleGrayDay(Gray(), day, "Main").Outcome, TGrayToggle::TableLocked);
    EXPECT_EQ(ToggleGrayDay(Gray(), EncodeDate(2024, 2, 8), "Main").Outcome,
              TGrayToggle::TableLocked);
    other.UnlockTable();
    other.Close();
  }
  {
    // Another user's write holds the files past every retry (a slow disk):
    // the folder is busy, and nothing was done.
    engine::TKovrinTable& other = OtherHandle(TCalendarTable::Gray, "Main");
    other.Handle()->BeginWrite();
    const std::uint32_t limit = engine::TDataFile::BracketRetryLimit;
    engine::TDataFile::BracketRetryLimit = 2;
    EXPECT_EQ(ToggleGrayDay(Gray(), day, "Main").Outcome, TGrayToggle::Busy);
    engine::TDataFile::BracketRetryLimit = limit;
    other.Handle()->EndWrite();
    other.Close();
  }
  EXPECT_EQ(AllGrayRecords(), (std::vector<std::string>{"2/7/2024|Main"}));
  EXPECT_EQ(Gray().State(), db::TDataSetState::dsBrowse);
  EXPECT_EQ(ToggleGrayDay(Gray(), day, "Main").Outcome, TGrayToggle::Cleared);
}

}  // namespace
}  // namespace vellora::app
