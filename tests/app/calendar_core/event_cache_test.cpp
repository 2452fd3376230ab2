// On which days each category falls, and the load of the cache from a
// real event table.
#include "app/units/event_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/units/calendar_tables.h"
#include "engine/kovrin_table.h"

namespace vellora::app {
namespace {

// Checks on which days of a month event records fall, and what is loaded from a real event table
// written in a temporary folder. The placement tests build records in memory with Event, list
// their days by asking the day test about the whole month, and compare that with expected days and
// with the day list EventDays builds by itself. The load tests share a fixture whose table is
// created in SetUp, opened for one calendar with Open, filled with Append and then read by
// LoadEvents. Open has to come before Append, and the table is closed before its folder is
// deleted.
TEventCacheRec Event(int category, std::string date_str = "", std::string day_str = "",
                     int month = 0, TDateTime date = 0) {
  // Fields without a parameter here, such as the sort number and the title, keep the defaults of
  // TEventCacheRec until a test sets them.
  TEventCacheRec e;
  e.Category = category;
  e.DateStr = std::move(date_str);
  e.DayStr = std::move(day_str);
  e.MonthInt = month;
  e.EventDate = date;
  return e;
}

// Asks FallsOnDay about day 1 up to the month's last day, so the result is ascending and can be
// compared directly with a written list or with Listed.
std::vector<int> DaysOf(const TEventCacheRec& e, const TMonthLayout& month) {
  std::vector<int> days;
  for (int day = 1; day <= month.MonthDays(); ++day) {
    if (FallsOnDay(e, month, day)) days.push_back(day);
  }
  return days;
}

// The first Count entries of Days are the filled ones. Comparing the whole container would bring
// the unused slots into the result.
std::vector<int> Listed(const TEventDays& days) {
  return std::vector<int>(days.Days.begin(), days.Days.begin() + days.Count);
}

TEST(EventPlacement, EveryCategoryWithItsEdges) {
  // 15 March 2024 is a Friday. Steps of 14 days from it give 1, 15 and 29 March, and backwards 16
  // and 2 February; steps of 28 days give 16 February and 12 April.
  const TDateTime mar15 = rtl::EncodeDate(2024, 3, 15);
  struct TCase {
    const char* Name;
    TEventCacheRec Event;
    int Year, Month;
    std::vector<int> Days;
  };
  // For category 7 the last two digits of DateStr are the week, counted from 0, and the weekday,
  // with 0 for Sunday: "00000024" is the third Thursday. August 2024 starts on a Thursday, so that
  // is 1 + 14 = 15; in November the first Thursday is the 7th, so it is 21. The date -1.25 belongs
  // to day -1, 29 December 1899: the fraction is a time of day and must not push the date down to
  // the 28th.
  const TCase cases[] = {
      {"anniversary on 29 February, leap year", Event(1, "02290000", "29", 2), 2024, 2, {29}},
      {"anniversary on 29 February, common year", Event(1, "02290000", "29", 2), 2023, 2, {}},
      {"birthday in another month", Event(2, "03050000", "5", 3), 2024, 4, {}},
      {"annual B", Event(4, "03050000", "5", 3), 2023, 3, {5}},
      {"annual C with a day string of leading zero", Event(5, "03050000", "05", 3), 2023, 3, {}},
      {"monthly on the 31st, 30-day month", Event(6, "01310000", "31"), 2024, 4, {}},
      {"monthly on the 31st, 31-day month", Event(6, "01310000", "31"), 2024, 5, {31}},
      {"monthly without icon on the 30th in February", Event(12, "01300000", "30"), 2024, 2, {}},
      {"monthly without icon, weekday form of DateStr", Event(12, "00000003", "9"), 2024, 2, {9}},
      {"monthly, day string out of range", Event(6, "01320000", "32"), 2024, 5, {}},
      {"third Thursday, month starting Thursday", Event(7, "00000024"), 2024, 8, {15}},
      {"third Thursday, month starting Friday", Event(7, "00000024"), 2024, 11, {21}},
      {"first Sunday on the 1st", Event(7, "00000000"), 2024, 9, {1}},
      {"fourth Saturday", Event(7, "00000036"), 2024, 11, {23}},
      {"fifth Saturday is no week digit", Event(7, "00000046"), 2024, 11, {}},
      {"weekday digit 7", Event(7, "00000037"), 2024, 11, {}},
      {"short DateStr", Event(7, "0000024"), 2024, 11, {}},
      {"non-numeric DateStr", Event(7, "0000002x"), 2024, 11, {}},
      {"empty DateStr", Event(7, ""), 2024, 11, {}},
      {"one time with a time of day", Event(8, "", "", 0, mar15 + 0.6), 2024, 3, {15}},
      {"one time in another month", Event(8, "", "", 0, mar15), 2024, 4, {}},
      {"one time before 30 December 1899", Event(8, "", "", 0, -1.25), 1899, 12, {29}},
      {"weekly on Sunday", Event(9, "00000000"), 2024, 9, {1, 8, 15, 22, 29}},
      {"weekly on Saturday, month ending Saturday",
       Event(9, "00000006"),
       2024,
       11,
       {2, 9, 16, 23, 30}},
      {"weekly with weekday digit 7", Event(9, "00000007"), 2024, 11, {}},
      {"weekly with a short DateStr", Event(9, "0000006"), 2024, 11, {}},
      {"two-weekly before its date", Event(10, "", "", 0, mar15), 2024, 2, {2, 16}},
      {"two-weekly in its month", Event(10, "", "", 0, mar15 + 0.75), 2024, 3, {1, 15, 29}},
      {"two-weekly across the year", Event(10, "", "", 0, mar15), 2025, 1, {3, 17, 31}},
      {"two-weekly the year before", Event(10, "", "", 0, mar15), 2023, 12, {8, 22}},
      {"four-weekly before its date", Event(11, "", "", 0, mar15), 2024, 2, {16}},
      {"four-weekly after its date", Event(11, "", "", 0, mar15), 2024, 4, {12}},
      {"category 0", Event(0, "00000000", "1", 1, mar15), 2024, 3, {}},
      {"category 13", Event(13, "00000000", "1", 3, mar15), 2024, 3, {}},
  };
  for (const TCase& c : cases) {
    // The start of the week moves a day to another column or row but never to another date, so
    // both layouts share one expected list.
    for (bool monday_start : {false, true}) {
      const TMonthLayout month(c.Year, c.Month, monday_start);
      EXPECT_EQ(DaysOf(c.Event, month), c.Days) << c.Name << (monday_start ? ", Monday start" : "");
      // EventDays has to give the same days as the day test, in ascending order and without
      // duplicates.
      EXPECT_EQ(Listed(EventDays(c.Event, month)), c.Days) << c.Name;
    }
  }
}

// Rows and columns count from 0. September 2024 starts on a Sunday: with Sunday first, the 19th is
// in row 2; with Monday first, the 1st stands alone at the end of row 0 and the 19th moves down to
// row 3.
TEST(EventPlacement, ThirdThursdayRowAndWeeklySundayColumn) {
  struct TCase {
    int Year, Month;
    bool MondayStart;
    int Day, Row;
  };
  // Row 2 when the first Thursday lies in the grid's first row, else row 3.
  for (const TCase& c :
       {TCase{2024, 8, false, 15, 2}, TCase{2024, 11, false, 21, 3}, TCase{2024, 9, false, 19, 2},
        TCase{2024, 9, true, 19, 3}, TCase{2024, 8, true, 15, 2}}) {
    const TMonthLayout month(c.Year, c.Month, c.MondayStart);
    // Makes sure the day really is the third Thursday before its row is checked.
    ASSERT_TRUE(FallsOnDay(Event(7, "00000024"), month, c.Day));
    EXPECT_EQ(month.RowOf(c.Day), c.Row) << c.Year << "-" << c.Month;
  }
  const TMonthLayout monday_start(2024, 9, true);
  for (int day : DaysOf(Event(9, "00000000"), monday_start)) {
    // With Monday as column 0, Sunday is the last column, 6. The same days are in column 0 of the
    // layout below.
    EXPECT_EQ(monday_start.ColumnOf(day), 6);
  }
  const TMonthLayout sunday_start(2024, 9, false);
  for (int day : DaysOf(Event(9, "00000000"), sunday_start)) {
    EXPECT_EQ(sunday_start.ColumnOf(day), 0);
  }
}

// No expected days are written down here; the two ways of placing an event are checked against
// each other for 240 events in 36 months.
TEST(EventPlacement, TheDayListAgreesWithTheDayTestOverManyMonths) {
  std::vector<TEventCacheRec> events;
  for (int i = 0; i < 40; ++i) {
    // Steps of 37 days leave 9 over a multiple of both 14 and 28, so 40 dates reach every phase of
    // the two-weekly and the four-weekly cycle. The added 0.25 is a time of day, which must not
    // shift the day.
    const TDateTime date = rtl::EncodeDate(2020, 1, 1) + i * 37 + 0.25;
    events.push_back(Event(kBiWeekly, "", "", 0, date));
    events.push_back(Event(kEvery4Weeks, "", "", 0, date));
    events.push_back(Event(kOneTime, "", "", 0, date));
    events.push_back(Event(kWeekly, "0000000" + std::to_string(i % 7)));
    // In 40 steps i % 4 and i % 7 pass through all 28 pairs of week and weekday.
    events.push_back(
        Event(kSpecialMonthly, "000000" + std::to_string(i % 4) + std::to_string(i % 7)));
    events.push_back(Event(kAnniversary, "", std::to_string(1 + i % 31), 1 + i % 12));
  }
  // The event dates run from January 2020 to December 2023, so the cycles are counted backwards
  // for 1899 and 2019 and forwards for 2024. The year 1899 also brings in negative day numbers.
  for (int year : {1899, 2019, 2024}) {
    for (int m = 1; m <= 12; ++m) {
      const TMonthLayout month(year, m, m % 2 == 0);
      for (const TEventCacheRec& e : events) {
        ASSERT_EQ(Listed(EventDays(e, month)), DaysOf(e, month)) << year << "-" << m;
      }
    }
  }
}

// February 2023 starts on a Wednesday and has 28 days. A 29th would be a Wednesday again, so the
// weekly event is refused there by the length of the month and not by its weekday.
TEST(EventPlacement, DaysOutsideTheMonthMatchNothing) {
  const TMonthLayout feb(2023, 2, false);
  const TEventCacheRec weekly = Event(9, "00000003");
  EXPECT_FALSE(FallsOnDay(weekly, feb, 0));
  EXPECT_FALSE(FallsOnDay(weekly, feb, 29));
  EXPECT_FALSE(FallsOnDay(Event(6, "01290000", "29"), feb, 29));
}

// A fresh data folder with an open event table for one calendar.
class EventCacheLoad : public ::testing::Test {
 protected:
  // The process id and the test's name keep tests that run at the same time out of each other's
  // folder, and leftovers under the same name are removed first. The table is created here but not
  // opened; a test calls Open with its calendar.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("event_cache_" + std::to_string(getpid()) + "_" + info->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    MakeCalendarTable(table_, TCalendarTable::Event, folder_.string());
  }
  // The table goes first, so that its files are no longer in use when the folder is deleted.
  void TearDown() override {
    table_.Close();
    std::filesystem::remove_all(folder_);
  }
  void Open(const std::string& calendar) {
    TCalendarOpenOptions options;
    options.folder = folder_.string();
    options.calendar_name = calendar;
    OpenCalendarTable(table_, TCalendarTable::Event, options);
  }
  // The calendar's name is not part of the record and is passed to WriteEventFields separately.
  // The fields are written between Append and Post, which stores the new row.
  void Append(const std::string& type, const TEventCacheRec& e) {
    table_.Append();
    WriteEventFields(table_, type, e);
    table_.Post();
  }
  // Gives a record that is valid for its category, so a test can spoil one value at a time.
  // "03150930" does not decode as a week and weekday, hence the other DateStr for the special
  // monthly category.
  static TEventCacheRec Sorted(std::int32_t sortnum, int category, std::string title) {
    TEventCacheRec e = Event(category, "03150930", "15", 3, rtl::EncodeDate(2024, 3, 15));
    if (category == kSpecialMonthly) e.DateStr = "00000024";
    if (category == kWeekly) e.DateStr = "00000004";
    e.sortnum = sortnum;
    e.Title = std::move(title);
    return e;
  }

  engine::TKovrinTable table_;

 private:
  std::filesystem::path folder_;
};

std::vector<std::string> Titles(const TEventCache& events) {
  std::vector<std::string> titles;
  for (const TEventCacheRec& e : events) titles.push_back(e.Title);
  return titles;
}

// Rows go in out of order and come back by sort number: 4, 31, then the two with 20240315 in the
// order they were appended. The quotes in the calendar's name check that it still matches when it
// is used to filter the table.
TEST_F(EventCacheLoad, LoadsOneCalendarInSortOrderAndSkipsValuesOutOfRange) {
  const std::string calendar = "Kate's \"home\"";
  Open(calendar);
  Append(calendar, Sorted(20240315, kOneTime, "third"));
  Append("Main", Sorted(1, kOneTime, "other calendar"));
  Append(calendar, Sorted(31, kSpecialMonthly, "second"));
  Append(calendar, Sorted(4, kWeekly, "first"));
  Append(calendar, Sorted(20240315, kBiWeekly, "fourth, same sort number"));
  // From here on each row has one value out of range, and its sort number 5 would place it between
  // "first" and "second" if it were loaded.
  TEventCacheRec bad = Sorted(5, 0, "category 0");
  Append(calendar, bad);
  bad = Sorted(5, 13, "category 13");
  Append(calendar, bad);
  bad = Sorted(5, kSpecialMonthly, "weekday 7");
  bad.DateStr = "00000047";
  Append(calendar, bad);
  bad = Sorted(5, kMonthly, "day 32");
  bad.DayStr = "32";
  Append(calendar, bad);
  bad = Sorted(5, kAnniversary, "month 13");
  bad.MonthInt = 13;
  Append(calendar, bad);
  bad = Sorted(5, kWeekly, "short weekly");
  bad.DateStr = "0000004";
  Append(calendar, bad);

  for (bool filtered : {true, false}) {
    // The calendar's name decides also when the table is not filtered.
    table_.SetFilteredValue(filtered);
    const TEventLoad load = LoadEvents(table_, calendar);
    EXPECT_EQ(Titles(load.Events),
              (std::vector<std::string>{"first", "second", "third", "fourth, same sort number"}));
    // The six spoiled rows count as skipped. The row of "Main" does not, since it belongs to
    // another calendar.
    EXPECT_EQ(load.Skipped, 6);
    EXPECT_FALSE(load.CorruptItem.has_value());
    ASSERT_TRUE(load.Stamp.has_value());
    // Nothing is written between the load and this call, so the two stamps must be equal.
    EXPECT_EQ(*load.Stamp, table_.LastUpdated());
  }
}

// The byte E9 followed by a space is not valid UTF-8 and is read as Windows-1252, giving C3 A9.
// The second title is valid UTF-8 already and must come back unchanged, not converted a second
// time.
TEST_F(EventCacheLoad, CopiesEveryFieldAndReadsOldTextAsWindows1252) {
  Open("Main");
  TEventCacheRec e = Sorted(3151730, kAnniversary, "Caf\xE9 opening");
  // 0.75 of a day is 18:00, the time that DateStr "03151800" holds too.
  e.EventDate = rtl::EncodeDate(1998, 3, 15) + 0.75;
  e.DateStr = "03151800";
  e.YearInt = 1998;
  e.UseYear = true;
  e.ShowTime = true;
  e.Remind = true;
  e.Evtfontstyle = 4;
  e.Evtfontsize = 11;
  e.Evtfontcolor = 0x00FF00;
  e.Evtfontname = "Courier New";
  Append("Main", e);
  TEventCacheRec long_title = Sorted(3151731, kSpecialMonthly, std::string(23, '\0'));
  long_title.Title.clear();
  for (int i = 0; i < 23; ++i) long_title.Title += "\xC3\xA9";  // 46 bytes of é
  long_title.SpecialMonthly = true;
  Append("Main", long_title);

  const TEventLoad load = LoadEvents(table_, "Main");
  ASSERT_EQ(load.Events.size(), 2u);
  // The sort numbers 3151730 and 3151731 fix which record comes first.
  const TEventCacheRec& a = load.Events[0];
  EXPECT_EQ(a.sortnum, 3151730);
  EXPECT_EQ(a.Category, kAnniversary);
  EXPECT_DOUBLE_EQ(a.EventDate, e.EventDate);
  EXPECT_EQ(a.DateStr, "03151800");
  EXPECT_EQ(a.YearInt, 1998);
  EXPECT_EQ(a.MonthInt, 3);
  EXPECT_EQ(a.DayStr, "15");
  EXPECT_TRUE(a.UseYear && a.ShowTime && a.Remind && !a.SpecialMonthly);
  EXPECT_EQ(a.Title, "Caf\xC3\xA9 opening");
  EXPECT_EQ(a.Evtfontstyle, 4);
  EXPECT_EQ(a.Evtfontsize, 11);
  EXPECT_EQ(a.Evtfontcolor, 0x00FF00);
  EXPECT_EQ(a.Evtfontname, "Courier New");
  const TEventCacheRec& b = load.Events[1];
  EXPECT_EQ(b.Title, long_title.Title);
  EXPECT_TRUE(b.SpecialMonthly);
}

// The stamp belongs to the table and not to the calendar, so it is set even when no row matches.
// Rows of other calendars are not counted as skipped.
TEST_F(EventCacheLoad, AnEmptyCalendarLoadsNothingAndStillTakesTheStamp) {
  Open("Empty");
  Append("Main", Sorted(4, kWeekly, "not this calendar"));
  const TEventLoad load = LoadEvents(table_, "Empty");
  EXPECT_TRUE(load.Events.empty());
  EXPECT_EQ(load.Skipped, 0);
  EXPECT_TRUE(load.Stamp.has_value());
}

}  // namespace
}  // namespace vellora::app
