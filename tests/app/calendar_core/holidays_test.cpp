// Holiday rules against computations of their own: the dates from the C++
// calendar library, Easter by a second published algorithm, the
// daylight-saving days from the system's time-zone data.
#include "app/units/holidays.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vellora::app {
namespace {

namespace chr = std::chrono;

// Compares the holiday rules with dates worked out separately in this file, mostly for the years
// 1900 to 2100 and under both week starts. Expected maps a switch number to the month and day of
// its holiday, using the chrono calendar, Oudin's Easter and the daylight-saving eras, and the
// large loops hold the program's month-based functions against it. Further tests use fixed dates,
// the system's zone data for New York, written-out calendar cells and the text form of the
// switches. A day of 0 from the program means that the holiday is not in that month.
struct TMonthDay {
  int Month;
  int Day;
  bool operator==(const TMonthDay&) const = default;
};

int DayOf(const chr::year_month_day& ymd) {
  return static_cast<int>(unsigned{ymd.day()});
}

// n counts from 1, so Nth(2024, 11, Thursday, 4) is 28. It must not exceed 4 unless the month is
// known to have a fifth such weekday.
int Nth(int year, int month, chr::weekday weekday, unsigned n) {
  return DayOf(chr::year_month_day{chr::year{year} / month / weekday[n]});
}

int Last(int year, int month, chr::weekday weekday) {
  return DayOf(chr::year_month_day{chr::year{year} / month / weekday[chr::last]});
}

// The first day from `from` on that is the weekday.
int FirstFrom(int year, int month, int from, chr::weekday weekday) {
  // The loop has no end of its own: `from` must leave at least seven days in the month.
  // FirstFrom(2024, 5, 18, Monday) starts on a Saturday and returns 20.
  for (int day = from;; ++day) {
    const chr::year_month_day ymd{chr::year{year}, chr::month(month), chr::day(day)};
    if (chr::weekday{chr::sys_days{ymd}} == weekday) return day;
  }
}

// Easter by Oudin's formulation (as Tondering gives it), not the one the
// program uses.
TMonthDay OudinEaster(int year) {
  // The divisions must stay integer divisions. For 2024: g = 10, c = 20, h = 214 % 30 = 4, i = 4,
  // j = 2521 % 7 = 1 and l = 3, which gives 31 March.
  const int g = year % 19;
  const int c = year / 100;
  const int h = (c - c / 4 - (8 * c + 13) / 25 + 19 * g + 15) % 30;
  const int i = h - (h / 28) * (1 - (29 / (h + 1)) * ((21 - g) / 11));
  const int j = (year + year / 4 + i + 2 - c + c / 4) % 7;
  const int l = i - j;
  // (l + 40) / 44 becomes 1 from l = 4 on, so l = 3 is 31 March and l = 4 is 1 April. In the next
  // line month / 4 is 1 in April alone and takes off March's 31 days.
  const int month = 3 + (l + 40) / 44;
  return {month, l + 28 - 31 * (month / 4)};
}

// 1974 and 1975 had dates of their own and must be tested before the general rule for the years up
// to 1986.
std::optional<TMonthDay> ExpectedDaylightStart(int year) {
  if (year < 1967) return std::nullopt;
  if (year == 1974) return TMonthDay{1, 6};
  if (year == 1975) return TMonthDay{2, 23};
  if (year < 1987) return TMonthDay{4, Last(year, 4, chr::Sunday)};
  if (year < 2007) return TMonthDay{4, Nth(year, 4, chr::Sunday, 1)};
  return TMonthDay{3, Nth(year, 3, chr::Sunday, 2)};
}

// The end has no exceptions in 1974 and 1975. It moves from the last Sunday of October, 29 October
// 2006, to the first Sunday of November, 4 November 2007.
std::optional<TMonthDay> ExpectedStandardTime(int year) {
  if (year < 1967) return std::nullopt;
  if (year < 2007) return TMonthDay{10, Last(year, 10, chr::Sunday)};
  return TMonthDay{11, Nth(year, 11, chr::Sunday, 1)};
}

// Where each switch's holiday falls in a year, computed independently.
std::optional<TMonthDay> Expected(int switch_number, int y) {
  using chr::Monday, chr::Sunday, chr::Thursday, chr::Tuesday;
  switch (switch_number) {
    case 1:
      return TMonthDay{1, 1};
    case 2:
      return TMonthDay{1, Nth(y, 1, Monday, 3)};
    case 3:
      return TMonthDay{2, 12};
    case 4:
      return TMonthDay{2, 14};
    case 5:
      return TMonthDay{2, Nth(y, 2, Monday, 3)};
    case 6:
      return TMonthDay{3, 17};
    case 7:
      return ExpectedDaylightStart(y);
    case 8:
      return OudinEaster(y);
    case 9:
      return TMonthDay{5, Nth(y, 5, Sunday, 2)};
    case 10:
      return TMonthDay{5, Last(y, 5, Monday)};
    case 11:
      return TMonthDay{6, 14};
    case 12:
      return TMonthDay{6, Nth(y, 6, Sunday, 3)};
    case 13:
      return TMonthDay{7, 4};
    case 14:
      return TMonthDay{9, Nth(y, 9, Monday, 1)};
    case 15:
      return ExpectedStandardTime(y);
    case 16:
      return TMonthDay{10, Nth(y, 10, Monday, 2)};
    case 17:
      return TMonthDay{10, 31};
    case 18:
      // The Tuesday after the first Monday, so never the 1st. In 2016, when 1 November was a
      // Tuesday, it is the 8th.
      return TMonthDay{11, FirstFrom(y, 11, 2, Tuesday)};
    case 19:
      return TMonthDay{11, 11};
    case 20:
      return TMonthDay{11, Nth(y, 11, Thursday, 4)};
    case 21:
      return TMonthDay{12, 25};
    case 22:
      // The Monday from 18 to 24 May, which is the last one before the 25th.
      return TMonthDay{5, FirstFrom(y, 5, 18, Monday)};
    case 23:
      // When 1 July is a Sunday, as in 2018, the holiday moves to the 2nd.
      return TMonthDay{7, FirstFrom(y, 7, 1, Sunday) == 1 ? 2 : 1};
    case 24:
      return TMonthDay{8, Nth(y, 8, Monday, 1)};
    case 25:
      // Switches 25, 26 and 27 fall on the same days as 14, 16 and 19, but remain separate
      // holidays with names of their own.
      return TMonthDay{9, Nth(y, 9, Monday, 1)};
    case 26:
      return TMonthDay{10, Nth(y, 10, Monday, 2)};
    case 27:
      return TMonthDay{11, 11};
    case 28:
      return TMonthDay{12, 26};
    case 29:
      return TMonthDay{9, 11};
    default:
      return std::nullopt;
  }
}

// The empty braces set all switches to false before the listed ones are turned on.
THolidaySwitches Only(std::initializer_list<int> on) {
  THolidaySwitches switches{};
  for (int s : on) switches[s] = true;
  return switches;
}

THolidaySwitches AllOn() {
  THolidaySwitches switches{};
  switches.fill(true);
  // Switches are numbered from 1. Slot 0 belongs to no holiday, so it is turned off again after
  // the fill.
  switches[0] = false;
  return switches;
}

TEST(HolidayRules, EveryHolidayOfEveryMonthFrom1900To2100UnderBothWeekStarts) {
  for (bool monday_start : {false, true}) {
    for (int year = 1900; year <= 2100; ++year) {
      for (int month = 1; month <= 12; ++month) {
        const TMonthLayout layout(year, month, monday_start);
        for (int s = 1; s <= kHolidayCount; ++s) {
          const auto expected = Expected(s, year);
          // Easter 2024 is on 31 March, so asking for it in April 2024 must give 0, not 31.
          const int day = expected && expected->Month == month ? expected->Day : 0;
          ASSERT_EQ(HolidayDay(s, layout), day)
              << "switch " << s << " " << year << "-" << month << " monday " << monday_start;
        }
      }
    }
  }
}

TEST(HolidayRules, CellCountsEveryHolidayOfItsDayAndTheTestOfTheSmallMonthsAgrees) {
  // The third set holds Easter and four Canadian holidays. The last one holds just the three
  // switches that the small months ignore, so IsHolidayDay must be false for it throughout.
  const std::vector<THolidaySwitches> switch_sets{AllOn(), DefaultHolidaySwitches(),
                                                  Only({8, 22, 23, 26, 27}), Only({7, 15, 3})};
  for (bool monday_start : {false, true}) {
    for (int year = 1900; year <= 2100; ++year) {
      for (int month = 1; month <= 12; ++month) {
        const TMonthLayout layout(year, month, monday_start);
        for (int day = 1; day <= layout.MonthDays(); ++day) {
          for (const THolidaySwitches& switches : switch_sets) {
            std::size_t count = 0;
            for (int s = 1; s <= kHolidayCount; ++s) {
              const auto e = Expected(s, year);
              // Adds 1 for a holiday that is switched on and falls on this very day; a year
              // without the holiday adds nothing.
              count += switches[s] && e && *e == TMonthDay{month, day};
            }
            THolidaySwitches small_months = switches;
            // IsHolidayDay gets the full switches and leaves out 3, 7 and 15 by itself. Its answer
            // must match a cell made with those three turned off.
            small_months[3] = small_months[7] = small_months[15] = false;
            const THolidayCell cell = HolidayCell(layout, day, switches);
            ASSERT_EQ(cell.LongNames.size(), count) << year << "-" << month << "-" << day;
            ASSERT_EQ(IsHolidayDay(layout, day, switches),
                      !HolidayCell(layout, day, small_months).LongNames.empty())
                << year << "-" << month << "-" << day;
          }
        }
      }
    }
  }
}

// 1583 is the first whole year of the Gregorian calendar, on which both algorithms rest.
TEST(HolidayRules, EasterAgreesWithOudinsAlgorithmFrom1583To4099) {
  for (int year = 1583; year <= 4099; ++year) {
    const TMonthDay e = OudinEaster(year);
    ASSERT_EQ(EasterDate(year), rtl::EncodeDate(year, e.Month, e.Day)) << year;
  }
}

// Fixed dates catch a mistake that Expected and the program might share. They include the earliest
// and the latest possible Easter, 22 March 2285 and 25 April 1943, and the years on both sides of
// the changes in daylight-saving time.
TEST(HolidayRules, DatesFromPublishedCalendars) {
  struct TCase {
    int Year, Switch, Month, Day;
  };
  const TCase cases[] = {
      {2008, 8, 3, 23},   {2011, 8, 4, 24},  {2000, 8, 4, 23},   {1943, 8, 4, 25},
      {2285, 8, 3, 22},   {2024, 8, 3, 31},  {2025, 8, 4, 20},   {2024, 2, 1, 15},
      {2024, 5, 2, 19},   {2024, 9, 5, 12},  {2024, 10, 5, 27},  {2024, 22, 5, 20},
      {2024, 12, 6, 16},  {2024, 23, 7, 1},  {2024, 24, 8, 5},   {2024, 14, 9, 2},
      {2024, 16, 10, 14}, {2024, 18, 11, 5}, {2024, 20, 11, 28}, {2024, 7, 3, 10},
      {2024, 15, 11, 3},  {2025, 2, 1, 20},  {2025, 10, 5, 26},  {2025, 22, 5, 19},
      {2025, 26, 10, 13}, {2025, 18, 11, 4}, {2025, 20, 11, 27}, {2025, 7, 3, 9},
      {2025, 15, 11, 2},  {2012, 23, 7, 2},  {2018, 23, 7, 2},   {2023, 23, 7, 1},
      {2021, 10, 5, 31},  {2016, 18, 11, 8}, {2020, 18, 11, 3},  {2015, 18, 11, 3},
      {1974, 7, 1, 6},    {1975, 7, 2, 23},  {1986, 7, 4, 27},   {1987, 7, 4, 5},
      {2006, 15, 10, 29}, {2007, 7, 3, 11},  {2007, 15, 11, 4},  {1967, 7, 4, 30},
      {1967, 15, 10, 29},
  };
  for (const TCase& c : cases) {
    for (bool monday_start : {false, true}) {
      EXPECT_EQ(HolidayDay(c.Switch, TMonthLayout(c.Year, c.Month, monday_start)), c.Day)
          << "switch " << c.Switch << " in " << c.Year;
    }
  }
}

// One is the last Monday up to 24 May and the other the last Monday from the 25th on, so they are
// exactly a week apart: 20 and 27 May in 2024.
TEST(HolidayRules, VictoriaDayFallsFrom18To24AndMemorialDayOnTheLastMonday) {
  for (int year = 1900; year <= 2100; ++year) {
    for (bool monday_start : {false, true}) {
      const TMonthLayout may(year, 5, monday_start);
      const int victoria = VictoriaDay(may);
      EXPECT_GE(victoria, 18);
      EXPECT_LE(victoria, 24);
      EXPECT_EQ(MemorialDay(may), victoria + 7);
    }
  }
}

// The day daylight-saving time starts and ends by the zone's own data: the
// first and the first non-daylight noon of the year.
class DaylightSavingZone : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the zone's file the C library may fall back to a time without daylight saving, and
    // the test would then fail for a misleading reason.
    ASSERT_TRUE(std::filesystem::exists("/usr/share/zoneinfo/America/New_York"))
        << "no time-zone data for America/New_York (Debian package tzdata)";
    // The text is copied because setenv below may invalidate the pointer that getenv returned.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", "America/New_York", 1);
    tzset();
  }
  // A variable that was not set before is removed and not set to an empty string, since an empty
  // TZ is a setting of its own. tzset then makes the C library read the restored zone.
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static bool DaylightAtNoon(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    // -1 leaves it to mktime to find out whether daylight time applies, and it writes the answer
    // back into t. The clocks change in the night, so at noon the day of the change already shows
    // the new state.
    t.tm_isdst = -1;
    std::mktime(&t);
    return t.tm_isdst > 0;
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(DaylightSavingZone, DaylightSavingDaysFollowTheZoneFrom1967To2100) {
  for (int year = 1967; year <= 2100; ++year) {
    std::vector<std::pair<TDateTime, bool>> changes;
    // The state on the last day of the previous year is the starting point, so a change on 1
    // January would be noticed too.
    bool before = DaylightAtNoon(year - 1, 12, 31);
    for (TDateTime d = rtl::EncodeDate(year, 1, 1); d < rtl::EncodeDate(year + 1, 1, 1); d += 1) {
      int y = 0, m = 0, day = 0;
      rtl::DecodeDate(d, y, m, day);
      const bool now = DaylightAtNoon(y, m, day);
      if (now != before) changes.emplace_back(d, now);
      before = now;
    }
    // Must hold before the entries are read by index. The first change has to be the switch to
    // daylight time and the second the switch back.
    ASSERT_EQ(changes.size(), 2u) << year;
    EXPECT_TRUE(changes[0].second && !changes[1].second) << year;
    EXPECT_EQ(DaylightStartDate(year), changes[0].first) << year;
    EXPECT_EQ(StandardTimeDate(year), changes[1].first) << year;
  }
}

// The functions that take a year return an empty value here, while those that take a month layout
// return 0.
TEST(HolidayRules, NoDaylightSavingDaysBefore1967) {
  for (int year = 1900; year < 1967; ++year) {
    EXPECT_FALSE(DaylightStartDate(year).has_value());
    EXPECT_FALSE(StandardTimeDate(year).has_value());
    for (int month = 1; month <= 12; ++month) {
      EXPECT_EQ(DaylightStartDay(TMonthLayout(year, month, false)), 0);
      EXPECT_EQ(StandardTimeDay(TMonthLayout(year, month, false)), 0);
    }
  }
}

// The expected cells list both lines, the item count, the icon and the long names. Two captions on
// one day give a count of 2 and the icon -1, but Labor Day and Labour Day share one line and keep
// icon 20. A count of 0 can go with a text, as on 11 September, or with an icon alone, as on 14
// February. The long names do not follow the switch numbers: Easter, switch 8, comes before switch
// 7.
TEST(HolidayCells, SharedDaysAndCaptions) {
  struct TCase {
    const char* Name;
    int Year, Month, Day;
    THolidaySwitches Switches;
    THolidayCell Expected;
  };
  const TCase cases[] = {
      {"Columbus Day and Canadian Thanksgiving",
       2024,
       10,
       14,
       Only({16, 26}),
       {"Columbus Day", "Thanksgiving Day", 2, -1, {"Columbus Day", "Thanksgiving Day"}}},
      {"Canadian Thanksgiving alone",
       2024,
       10,
       14,
       Only({26}),
       {"Thanksgiving Day", "", 1, 17, {"Thanksgiving Day"}}},
      {"Veterans Day and Remembrance Day",
       2024,
       11,
       11,
       Only({19, 27}),
       {"Veterans Day", "Remembrance Day", 2, -1, {"Veteran's Day", "Remembrance Day"}}},
      {"Remembrance Day alone",
       2024,
       11,
       11,
       Only({27}),
       {"Remembrance Day", "", 1, 20, {"Remembrance Day"}}},
      {"Labor Day and Labour Day",
       2024,
       9,
       2,
       Only({14, 25}),
       {"Labour Day", "", 1, 20, {"Labor Day", "Labour Day"}}},
      {"September 11 does not reserve its line",
       2024,
       9,
       11,
       Only({29}),
       {"Never Forget 9/11/01", "", 0, 21, {"Remember the World Trade Center"}}},
      {"Valentine's Day: icon only", 2024, 2, 14, AllOn(), {"", "", 0, 9, {"St. Valentine's Day"}}},
      {"switched off", 2024, 1, 1, Only({2}), {"", "", 0, -1, {}}},
      {"Easter and the start of daylight time",
       1988,
       4,
       3,
       Only({7, 8}),
       {"daylight time", "", 1, 11, {"Easter", "Start Daylight Savings Time"}}},
      {"Halloween on the end of daylight time",
       1971,
       10,
       31,
       AllOn(),
       {"standard time", "", 1, 16, {"Halloween", "End Daylight Savings Time"}}},
  };
  for (const TCase& c : cases) {
    for (bool monday_start : {false, true}) {
      const THolidayCell cell =
          HolidayCell(TMonthLayout(c.Year, c.Month, monday_start), c.Day, c.Switches);
      EXPECT_EQ(cell.Line1, c.Expected.Line1) << c.Name;
      EXPECT_EQ(cell.Line2, c.Expected.Line2) << c.Name;
      EXPECT_EQ(cell.ItemCount, c.Expected.ItemCount) << c.Name;
      EXPECT_EQ(cell.Icon, c.Expected.Icon) << c.Name;
      EXPECT_EQ(cell.LongNames, c.Expected.LongNames) << c.Name;
    }
  }
}

// The three refused days of 2024 are Lincoln's birthday and the two clock changes, though their
// switches are on. 1 July 2018 is a Sunday, so the 2nd is marked in its place.
TEST(HolidayRules, SmallMonthsLeaveOutLincolnAndTheDaylightSavingDays) {
  const THolidaySwitches all = AllOn();
  EXPECT_FALSE(IsHolidayDay(TMonthLayout(2024, 2, false), 12, all));
  EXPECT_FALSE(IsHolidayDay(TMonthLayout(2024, 3, false), 10, all));
  EXPECT_FALSE(IsHolidayDay(TMonthLayout(2024, 11, true), 3, all));
  EXPECT_TRUE(IsHolidayDay(TMonthLayout(2018, 7, true), 2, all));
  EXPECT_FALSE(IsHolidayDay(TMonthLayout(2018, 7, true), 1, all));
}

TEST(HolidayRules, DefaultSwitchesAndWeekdayOffset) {
  const THolidaySwitches d = DefaultHolidaySwitches();
  std::string text;
  // Slot 0 is left out of the text, so the first character is switch 1. Switches 22 to 28 are off
  // by default.
  for (int i = 1; i <= kTodayHolidaysSwitch; ++i) text += d[i] ? '1' : '0';
  EXPECT_EQ(text, "111111111111111111111000000011");
  EXPECT_FALSE(d[0]);
  // Counts the days forward from the first weekday to the second: from 5 to 1 is 3, wrapping past
  // the end of the week. Equal weekdays give 0 and not 7.
  EXPECT_EQ(WeekdayOffset(5, 1), 3);
  EXPECT_EQ(WeekdayOffset(1, 5), 4);
  EXPECT_EQ(WeekdayOffset(6, 6), 0);
  // 30 is a valid switch but stands for no single holiday, so looking one up throws.
  EXPECT_THROW(HolidayBySwitch(30), std::out_of_range);
}

// Just the character '1' turns a switch on, so "1x1" gives 101. Switches past the end of a short
// text are off, and characters after the 30th are ignored.
TEST(HolidaySwitches, ShortValuesSwitchTheRestOff) {
  const THolidaySwitches all = ParseHolidaySwitches(kDefaultHolidays);
  EXPECT_EQ(FormatHolidaySwitches(all), kDefaultHolidays);
  EXPECT_FALSE(all[0]);
  const THolidaySwitches short_value = ParseHolidaySwitches("1x1");
  EXPECT_EQ(FormatHolidaySwitches(short_value), "101" + std::string(27, '0'));
  EXPECT_EQ(FormatHolidaySwitches(ParseHolidaySwitches("")), std::string(30, '0'));
  EXPECT_EQ(FormatHolidaySwitches(ParseHolidaySwitches(std::string(40, '1'))),
            std::string(30, '1'));
}

}  // namespace
}  // namespace vellora::app
