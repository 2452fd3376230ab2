// The calendar's 29 built-in holidays and observances (United States and
// Canadian), the one place that knows their rules: on which day of a month
// each falls, its captions, icon and long name, how holidays that share a
// day share a cell, and the holiday test of the small months and the
// annual page.
//
// Contract:
//  * Switches: THolidaySwitches[1..29] switch the holidays (numbered as in
//    the user's settings string), [30] puts the day's holidays into
//    today's list; [0] is not used.
//  * The day helpers answer the day of the month (1..31) for the month
//    they are given, or 0 when the holiday does not fall in that month
//    (daylight-saving days move between months with the year's rule, and
//    there are none before 1967). They count weekday columns under the
//    layout's week start; the day found never depends on the week start.
//  * Daylight-saving days follow the United States rule of their year:
//    from 2007 the second Sunday of March and the first Sunday of
//    November; 1987 to 2006 the first Sunday of April and the last Sunday
//    of October; 1967 to 1986 the last Sundays of April and October, but
//    the start on 6 January 1974 and 23 February 1975.
//  * Election Day is the Tuesday after the first Monday of November.
//
// Who may call: the month view's fill, the small months, the week and
// annual pages, the holiday selection window, reminders; pure functions.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/units/month_layout.h"

namespace vellora::app {

inline constexpr int kHolidayCount = 29;
// The switch that adds the day's holidays to today's list.
inline constexpr int kTodayHolidaysSwitch = 30;

// Entries 1..29 switch the built-in holidays, entry 30 puts the day's
// holidays into the reminders; entry 0 is not used.
using THolidaySwitches = std::array<bool, kTodayHolidaysSwitch + 1>;
// The settings' form of the switches at their defaults.
inline constexpr const char* kDefaultHolidays = "111111111111111111111000000011";

// Entry i (1..30) on exactly when character i (1-based) is '1', so a short
// text switches the rest off.
THolidaySwitches ParseHolidaySwitches(const std::string& text);
// The 30-character form of entries 1..30.
std::string FormatHolidaySwitches(const THolidaySwitches& switches);

// 1 to 21 on, 22 to 28 off, 29 and 30 on (kDefaultHolidays).
THolidaySwitches DefaultHolidaySwitches();

// (b - a) mod 7, in 0..6.
int WeekdayOffset(int a, int b);

// Easter Sunday of a Gregorian year (1..9999), by the Gregorian computus.
TDateTime EasterDate(int year);

// The n-th (1..5) weekday (1 = Sunday .. 7 = Saturday) of the month, or 0
// when the month has no such day.
int NthWeekdayDay(const TMonthLayout& month, int day_of_week, int n);
// The last such weekday of the month.
int LastWeekdayDay(const TMonthLayout& month, int day_of_week);

// Day helpers of one month (see the file comment).
int MLKingDay(const TMonthLayout& month);        // third Monday
int PresidentsDay(const TMonthLayout& month);    // third Monday
int MothersDay(const TMonthLayout& month);       // second Sunday
int MemorialDay(const TMonthLayout& month);      // last Monday
int VictoriaDay(const TMonthLayout& month);      // the Monday from 18 to 24
int FathersDay(const TMonthLayout& month);       // third Sunday
int CanadaDay(const TMonthLayout& month);        // 2 when the 1st is a Sunday, else 1
int FirstMondayDay(const TMonthLayout& month);   // first Monday
int SecondMondayDay(const TMonthLayout& month);  // second Monday
int ElectionDay(const TMonthLayout& month);      // the Tuesday after the first Monday
int ThanksgivingDay(const TMonthLayout& month);  // fourth Thursday
int EasterDay(const TMonthLayout& month);        // 0 outside Easter's month
int DaylightStartDay(const TMonthLayout& month);
int StandardTimeDay(const TMonthLayout& month);

// The days daylight-saving time starts and ends in a year; none before 1967.
std::optional<TDateTime> DaylightStartDate(int year);
std::optional<TDateTime> StandardTimeDate(int year);

// How one holiday shows in its day cell.
struct THoliday {
  int Switch;                // 1..29
  std::string_view Caption;  // line-1 caption; empty for none
  // Sets the cell's item count to 1, so that events start on line 2.
  bool ReservesLine;
  // Canadian Thanksgiving and Remembrance Day: add one to the item count;
  // under a caption already on line 1 they write line 2 and take the
  // cell's icon away.
  bool SharesCell;
  int Icon;  // picture of the event icon list, -1 for none
  std::string_view LongName;
};

// The 29 holidays in the order every month checks them.
const std::array<THoliday, kHolidayCount>& Holidays();
// Requires 1..29.
const THoliday& HolidayBySwitch(int switch_number);
// Day of the month on which the holiday falls in that month, or 0.
int HolidayDay(int switch_number, const TMonthLayout& month);

// The holiday part of one day cell of the month fill: what the switched-on
// holidays of the day put into the cell.
struct THolidayCell {
  std::string Line1;  // caption of line 1 (the bottom line); empty for none
  std::string Line2;  // shared-day caption written on line 2 in line 1's font
  int ItemCount = 0;  // lines the holidays took (events start after them)
  int Icon = -1;      // picture of the event icon list in the icon image
  // Long names of the day's holidays in check order; the fill adds them to
  // today's list when the day is today and switch 30 is on.
  std::vector<std::string> LongNames;
};

// Requires a day of the month.
THolidayCell HolidayCell(const TMonthLayout& month, int day, const THolidaySwitches& switches);

// The holiday test of the small months and the annual page: whether a
// switched-on holiday falls on the day. Lincoln's Birthday (3) and the
// daylight-saving days (7, 15) are not part of it.
bool IsHolidayDay(const TMonthLayout& month, int day, const THolidaySwitches& switches);

}  // namespace vellora::app
