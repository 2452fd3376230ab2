/*
 * Works out on which day of a month each holiday falls and what a calendar cell shows for it. The
 * table kRules pairs each holiday with a function that takes a month layout and answers a day, or
 * 0 when the holiday is not in that month. HolidayCell and IsHolidayDay walk that table with the
 * user's switches, while HolidayDay asks a single rule. Most movable days come down to
 * NthWeekdayDay, and Easter and the clock changes have calculations of their own.
 */
#include "app/units/holidays.h"

#include <stdexcept>
#include <string>

namespace vellora::app {
namespace {

// Weekdays count from Sunday as 1; WeekdayColumn turns them into columns of the layout.
constexpr int kSunday = 1;
constexpr int kMonday = 2;
constexpr int kTuesday = 3;
constexpr int kThursday = 5;

using TDayRule = int (*)(const TMonthLayout&);

// Zero is no day of any month, so it never matches a cell. Fixed<2, 14> answers 14 in February and
// 0 in every other month.
template <int Month, int Day>
int Fixed(const TMonthLayout& month) {
  return month.Month() == Month ? Day : 0;
}

// The month test belongs here because the wrapped rules do not look at the month: MLKingDay and
// PresidentsDay are the same third Monday, told apart only by their month.
template <int Month, TDayRule Rule>
int InMonth(const TMonthLayout& month) {
  return month.Month() == Month ? Rule(month) : 0;
}

// A month and day of one year.
struct TYearDay {
  int Month;
  int Day;
};

int LastSundayOf(int year, int month) {
  return LastWeekdayDay(TMonthLayout(year, month, false), kSunday);
}
int NthSundayOf(int year, int month, int n) {
  return NthWeekdayDay(TMonthLayout(year, month, false), kSunday, n);
}

// The single years 1974 and 1975 have to be tested before the range up to 1986, which would
// otherwise take them in.
std::optional<TYearDay> DaylightStart(int year) {
  if (year < 1967) return std::nullopt;
  if (year == 1974) return TYearDay{1, 6};
  if (year == 1975) return TYearDay{2, 23};
  if (year <= 1986) return TYearDay{4, LastSundayOf(year, 4)};
  if (year <= 2006) return TYearDay{4, NthSundayOf(year, 4, 1)};
  return TYearDay{3, NthSundayOf(year, 3, 2)};
}

std::optional<TYearDay> StandardTime(int year) {
  if (year < 1967) return std::nullopt;
  if (year <= 2006) return TYearDay{10, LastSundayOf(year, 10)};
  return TYearDay{11, NthSundayOf(year, 11, 1)};
}

int DayIn(const std::optional<TYearDay>& day, const TMonthLayout& month) {
  return day && day->Month == month.Month() ? day->Day : 0;
}

struct TRule {
  THoliday Holiday;
  TDayRule Day;
};

// Check order: by month, and within a month as the cells have always been
// filled (it decides which caption and icon win on a shared day). Easter
// and the daylight-saving days answer for whichever month they fall in.
constexpr std::array<TRule, kHolidayCount> kRules{{
    {{1, "Happy New Year", true, false, 8, "New Year's Day"}, Fixed<1, 1>},
    {{2, "M L King Day", true, false, 7, "Martin Luther King Day"}, InMonth<1, MLKingDay>},
    {{3, "Lincoln Birthday", true, false, -1, "Abraham Lincoln's Birthday"}, Fixed<2, 12>},
    {{4, "", false, false, 9, "St. Valentine's Day"}, Fixed<2, 14>},
    {{5, "Presidents Day", true, false, 7, "President's Day"}, InMonth<2, PresidentsDay>},
    {{6, "", false, false, 10, "St. Patrick's Day"}, Fixed<3, 17>},
    {{8, "", false, false, 11, "Easter"}, EasterDay},
    {{7, "daylight time", true, false, -1, "Start Daylight Savings Time"}, DaylightStartDay},
    {{9, "", false, false, 12, "Mother's Day"}, InMonth<5, MothersDay>},
    {{10, "Memorial Day", true, false, 7, "Memorial Day"}, InMonth<5, MemorialDay>},
    {{22, "", false, false, 19, "Victoria Day"}, InMonth<5, VictoriaDay>},
    {{12, "", false, false, 14, "Father's Day"}, InMonth<6, FathersDay>},
    {{11, "", false, false, 13, "Flag Day"}, Fixed<6, 14>},
    {{23, "", false, false, 15, "Canada Day"}, InMonth<7, CanadaDay>},
    {{13, "", false, false, 15, "Independence Day"}, Fixed<7, 4>},
    {{24, "Civic Holiday", true, false, -1, "Civic Holiday"}, InMonth<8, FirstMondayDay>},
    {{14, "Labor Day", true, false, 7, "Labor Day"}, InMonth<9, FirstMondayDay>},
    {{25, "Labour Day", true, false, 20, "Labour Day"}, InMonth<9, FirstMondayDay>},
    {{29, "Never Forget 9/11/01", false, false, 21, "Remember the World Trade Center"},
     Fixed<9, 11>},
    {{16, "Columbus Day", true, false, 7, "Columbus Day"}, InMonth<10, SecondMondayDay>},
    {{26, "Thanksgiving Day", false, true, 17, "Thanksgiving Day"}, InMonth<10, SecondMondayDay>},
    {{17, "", false, false, 16, "Halloween"}, Fixed<10, 31>},
    {{15, "standard time", true, false, -1, "End Daylight Savings Time"}, StandardTimeDay},
    {{18, "election day", true, false, -1, "Election Day"}, InMonth<11, ElectionDay>},
    {{19, "Veterans Day", true, false, 7, "Veteran's Day"}, Fixed<11, 11>},
    {{27, "Remembrance Day", false, true, 20, "Remembrance Day"}, Fixed<11, 11>},
    {{20, "", false, false, 17, "Thanksgiving Day"}, InMonth<11, ThanksgivingDay>},
    {{21, "", false, false, 18, "Christmas Day"}, Fixed<12, 25>},
    {{28, "Boxing Day", true, false, -1, "Boxing Day"}, Fixed<12, 26>},
}};

// Copied out of kRules at compile time, so the public list has the same entries and order as the
// rules.
constexpr std::array<THoliday, kHolidayCount> kHolidays = [] {
  std::array<THoliday, kHolidayCount> holidays{};
  for (int i = 0; i < kHolidayCount; ++i) holidays[i] = kRules[i].Holiday;
  return holidays;
}();

// Searches, because the table stands in check order and not by switch number: 8 comes before 7,
// and 22 follows 10. A number without a rule raises an exception.
const TRule& RuleOf(int switch_number) {
  for (const TRule& rule : kRules) {
    if (rule.Holiday.Switch == switch_number) return rule;
  }
  throw std::out_of_range("no holiday has switch " + std::to_string(switch_number));
}

// Slot 0 stands for no holiday, and a number outside the array counts as off.
bool OnSwitch(const THolidaySwitches& switches, int switch_number) {
  return switch_number >= 1 && switch_number < static_cast<int>(switches.size()) &&
         switches[switch_number];
}

}  // namespace

// Character i - 1 belongs to switch i, so "101" turns on switches 1 and 3. A short text leaves the
// rest off, surplus characters are ignored, and anything but '1' means off.
THolidaySwitches ParseHolidaySwitches(const std::string& text) {
  THolidaySwitches switches{};
  for (std::size_t i = 1; i < switches.size(); ++i) {
    switches[i] = i <= text.size() && text[i - 1] == '1';
  }
  return switches;
}

std::string FormatHolidaySwitches(const THolidaySwitches& switches) {
  std::string text;
  for (std::size_t i = 1; i < switches.size(); ++i) text += switches[i] ? '1' : '0';
  return text;
}

THolidaySwitches DefaultHolidaySwitches() {
  return ParseHolidaySwitches(kDefaultHolidays);
}

// Counts the days forward from column a to column b, 0 to 6. The remainder of a negative number is
// negative in C++, hence the added 7: from 5 to 2 gives -3, then 4.
int WeekdayOffset(int a, int b) {
  return ((b - a) % 7 + 7) % 7;
}

// The Gregorian Easter calculation, where each division has to stay an integer one. For 2024: a =
// 10, h = 4, l = 5, m = 0 and n = 123, so the month is 123 / 31 = 3 and the day 123 % 31 + 1 = 31.
TDateTime EasterDate(int year) {
  const int a = year % 19;
  const int b = year / 100;
  const int c = year % 100;
  const int h = (19 * a + b - b / 4 - (b - (b + 8) / 25 + 1) / 3 + 15) % 30;
  const int l = (32 + 2 * (b % 4) + 2 * (c / 4) - h - c % 4) % 7;
  const int m = (a + 11 * h + 22 * l) / 451;
  const int n = h + l - 7 * m + 114;
  return rtl::EncodeDate(year, n / 31, n % 31 + 1);
}

// Both columns follow the same week start, so that setting does not affect the day. In a month
// beginning on a Wednesday the third Monday is 1 + 5 + 14 = 20. An occurrence past the month's
// end, such as a missing fifth Monday, gives 0.
int NthWeekdayDay(const TMonthLayout& month, int day_of_week, int n) {
  const int column = WeekdayColumn(day_of_week, month.MondayStart());
  const int day = 1 + WeekdayOffset(month.DayOneColumn(), column) + 7 * (n - 1);
  return n >= 1 && day <= month.MonthDays() ? day : 0;
}

// Adds as many whole weeks as still fit: with the first Monday on the 6th of a 31-day month, 25 /
// 7 = 3 weeks lead to the 27th.
int LastWeekdayDay(const TMonthLayout& month, int day_of_week) {
  const int first = NthWeekdayDay(month, day_of_week, 1);
  return first + 7 * ((month.MonthDays() - first) / 7);
}

int MLKingDay(const TMonthLayout& month) {
  return NthWeekdayDay(month, kMonday, 3);
}
int PresidentsDay(const TMonthLayout& month) {
  return NthWeekdayDay(month, kMonday, 3);
}
int MothersDay(const TMonthLayout& month) {
  return NthWeekdayDay(month, kSunday, 2);
}
int MemorialDay(const TMonthLayout& month) {
  return LastWeekdayDay(month, kMonday);
}
int FathersDay(const TMonthLayout& month) {
  return NthWeekdayDay(month, kSunday, 3);
}
int FirstMondayDay(const TMonthLayout& month) {
  return NthWeekdayDay(month, kMonday, 1);
}
int SecondMondayDay(const TMonthLayout& month) {
  return NthWeekdayDay(month, kMonday, 2);
}
// This is the Tuesday after the first Monday, not the first Tuesday: when the month begins on a
// Tuesday, the first Monday is the 7th and the answer is 8.
int ElectionDay(const TMonthLayout& month) {
  return FirstMondayDay(month) + 1;
}
int ThanksgivingDay(const TMonthLayout& month) {
  return NthWeekdayDay(month, kThursday, 4);
}

// The wanted Monday lies between the 18th and the 24th, while a third Monday lies between the 15th
// and the 21st. A 17th therefore becomes the 24th, and an 18th stays.
int VictoriaDay(const TMonthLayout& month) {
  const int day = NthWeekdayDay(month, kMonday, 3);
  return day < 18 ? day + 7 : day;
}

// When the 1st is a Sunday, the holiday moves to Monday the 2nd.
int CanadaDay(const TMonthLayout& month) {
  return month.DayOneColumn() == WeekdayColumn(kSunday, month.MondayStart()) ? 2 : 1;
}

int EasterDay(const TMonthLayout& month) {
  return month.DayOfDate(EasterDate(month.Year()));
}

int DaylightStartDay(const TMonthLayout& month) {
  return DayIn(DaylightStart(month.Year()), month);
}

int StandardTimeDay(const TMonthLayout& month) {
  return DayIn(StandardTime(month.Year()), month);
}

std::optional<TDateTime> DaylightStartDate(int year) {
  const auto day = DaylightStart(year);
  if (!day) return std::nullopt;
  return rtl::EncodeDate(year, day->Month, day->Day);
}

std::optional<TDateTime> StandardTimeDate(int year) {
  const auto day = StandardTime(year);
  if (!day) return std::nullopt;
  return rtl::EncodeDate(year, day->Month, day->Day);
}

const std::array<THoliday, kHolidayCount>& Holidays() {
  return kHolidays;
}

const THoliday& HolidayBySwitch(int switch_number) {
  return RuleOf(switch_number).Holiday;
}

// Takes no account of the user's switches, and gives 0 when the holiday is not in this month.
int HolidayDay(int switch_number, const TMonthLayout& month) {
  return RuleOf(switch_number).Day(month);
}

// Several holidays can fall on one day, and each builds on what earlier rules left in the cell, so
// the order of kRules shapes the result.
THolidayCell HolidayCell(const TMonthLayout& month, int day, const THolidaySwitches& switches) {
  THolidayCell cell;
  for (const TRule& rule : kRules) {
    const THoliday& h = rule.Holiday;
    if (!OnSwitch(switches, h.Switch) || rule.Day(month) != day) continue;
    if (h.SharesCell) {
      ++cell.ItemCount;
      // A second sharing holiday takes the second line and clears the icon. A third would replace
      // the second line while ItemCount goes on counting.
      if (!cell.Line1.empty()) {
        cell.Line2 = h.Caption;
        cell.Icon = -1;
      } else {
        cell.Line1 = h.Caption;
        cell.Icon = h.Icon;
      }
    } else {
      // A holiday that does not share overrides only what it brings: an empty caption or a
      // negative icon leaves the earlier one standing.
      if (!h.Caption.empty()) cell.Line1 = h.Caption;
      if (h.ReservesLine) cell.ItemCount = 1;
      if (h.Icon >= 0) cell.Icon = h.Icon;
    }
    cell.LongNames.emplace_back(h.LongName);
  }
  return cell;
}

bool IsHolidayDay(const TMonthLayout& month, int day, const THolidaySwitches& switches) {
  for (const TRule& rule : kRules) {
    const int s = rule.Holiday.Switch;
    // Lincoln's Birthday and the two clock changes do not count as holidays here, though
    // HolidayCell still shows them.
    if (s == 3 || s == 7 || s == 15) continue;
    if (OnSwitch(switches, s) && rule.Day(month) == day) return true;
  }
  return false;
}

}  // namespace vellora::app
