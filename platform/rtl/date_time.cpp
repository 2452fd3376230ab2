/*
 * Converts between calendar fields, TDateTime values and TTimeStamp pairs, with a day number as
 * the meeting point: DayNumber and DayNumberToDate undo each other, and kDateDelta shifts between
 * that count and TDateTime's. DecodeDate, DecodeTime, DayOfWeek and the conversion to a stamp go
 * through TryDecodeDateTime, so they share its millisecond rounding and its carry past midnight.
 * Throwing forms wrap their Try forms and turn false into EConvertError.
 */
#include "platform/rtl/date_time.h"

#include <cmath>
#include <ctime>

#include "platform/rtl/convert_error.h"

namespace vellora::rtl {
namespace {

// Indexed by leap year, then by month 1..12; column 0 is padding so that months need no shift.
// March is 59 in a common year and 60 in a leap year.
constexpr int kDaysBeforeMonth[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

// Days from 1 January 0001 (day 1) to the given date.
long DayNumber(int year, int month, int day) {
  const long y = year - 1;
  // The divisions count the leap days in the complete years before this one. For 30 December 1899,
  // y is 1898: 692770 + 474 - 18 + 4 + 334 + 30 = 693594, which is kDateDelta.
  return y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][month] +
         day;
}

void DayNumberToDate(long n, int& year, int& month, int& day) {
  // n >= 1. Work in 400-, 100-, 4- and 1-year cycles from day 0 = 31 Dec 0000.
  long d = n - 1;
  const long y400 = d / 146097;
  d %= 146097;
  long y100 = d / 36524;
  // A 400-year cycle is one day longer than four centuries of 36524 days, so its last day divides
  // to 4. For 31 December 400, d is 146096 and must stay in the fourth century.
  if (y100 == 4) y100 = 3;
  d -= y100 * 36524;
  const long y4 = d / 1461;
  d %= 1461;
  long y1 = d / 365;
  // Likewise for the last day of a leap year: 1460 / 365 is 4, but the day belongs to the fourth
  // year, at offset 365.
  if (y1 == 4) y1 = 3;
  d -= y1 * 365;
  year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
  const int leap = IsLeapYear(year) ? 1 : 0;
  // Scans down to the last month that starts at or before d; January's offset of 0 ends the loop,
  // as d is not negative.
  month = 12;
  while (kDaysBeforeMonth[leap][month] > d) --month;
  day = static_cast<int>(d - kDaysBeforeMonth[leap][month] + 1);
}

}  // namespace

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return false;
  }
  out = static_cast<double>(DayNumber(year, month, day) - kDateDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r;
  if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
  return r;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
      msec > 999) {
    return false;
  }
  out = ((hour * 3600000.0) + minute * 60000.0 + second * 1000.0 + msec) / kMSecsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime r;
  if (!TryEncodeTime(hour, minute, second, msec, r)) {
    throw EConvertError("Invalid argument to time encode");
  }
  return r;
}

TDateTime CombineDateTime(TDateTime date, TDateTime time) {
  return date < 0 ? date - time : date + time;
}

bool TryDecodeDateTime(TDateTime value, DateTimeParts& out) {
  // NaN would pass both comparisons, so the finite test is needed before the cast below. 2958466
  // is the midnight after the last day, which admits all of 31 December 9999.
  if (!std::isfinite(value) || value < kMinDateTime || value >= 2958466.0) return false;
  // Truncation towards zero, not floor, matches the backward-counting days: -1.25 gives day -1 and
  // fraction 0.25.
  double whole = std::trunc(value);
  long day_number = static_cast<long>(whole) + kDateDelta;
  auto ms = static_cast<long long>(std::llround(std::fabs(value - whole) * kMSecsPerDay));
  if (ms >= 86400000LL) {
    // Rounding reached the next midnight.
    ms = 0;
    ++day_number;
    // There is no next day after 31 December 9999, so the time stays at its last millisecond
    // instead.
    if (day_number > DayNumber(9999, 12, 31)) {
      --day_number;
      ms = 86399999LL;
    }
  }
  DateTimeParts p;
  DayNumberToDate(day_number, p.year, p.month, p.day);
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.msec = static_cast<int>(ms % 1000);
  // Day 1 (1 January 0001) was a Monday.
  p.day_of_week = static_cast<int>(day_number % 7) + 1;
  // Assigned only here, so a rejected value leaves out unchanged.
  out = p;
  return true;
}

DateTimeParts DecodeDateTime(TDateTime value) {
  DateTimeParts p;
  if (!TryDecodeDateTime(value, p)) throw EConvertError("Invalid date and time value");
  return p;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  const DateTimeParts p = DecodeDateTime(value);
  year = p.year;
  month = p.month;
  day = p.day;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  const DateTimeParts p = DecodeDateTime(value);
  hour = p.hour;
  minute = p.minute;
  second = p.second;
  msec = p.msec;
}

int DayOfWeek(TDateTime value) {
  return DecodeDateTime(value).day_of_week;
}

namespace {
constexpr std::int32_t kMaxDayNumber = 3652059;  // 31 December 9999
}

bool TryDateTimeToTimeStamp(TDateTime value, TTimeStamp& out) {
  DateTimeParts p;
  if (!TryDecodeDateTime(value, p)) return false;
  // Rebuilt from the decoded parts, so a time rounded up to midnight has already moved the date
  // on.
  out.Date = static_cast<std::int32_t>(DayNumber(p.year, p.month, p.day));
  out.Time = ((p.hour * 60 + p.minute) * 60 + p.second) * 1000 + p.msec;
  return true;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  TTimeStamp t;
  if (!TryDateTimeToTimeStamp(value, t)) throw EConvertError("Invalid date and time value");
  return t;
}

bool TryTimeStampToDateTime(const TTimeStamp& stamp, TDateTime& out) {
  if (stamp.Date < 1 || stamp.Date > kMaxDayNumber || stamp.Time < 0 || stamp.Time >= 86400000) {
    return false;
  }
  // Date 693593 with Time 21600000 becomes -1 and 0.25, joined as -1.25.
  out = CombineDateTime(static_cast<double>(stamp.Date - kDateDelta), stamp.Time / kMSecsPerDay);
  return true;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  TDateTime v = 0;
  if (!TryTimeStampToDateTime(stamp, v)) {
    throw EConvertError("Invalid argument to date encode");
  }
  return v;
}

double TimeStampToMSecs(const TTimeStamp& stamp) {
  // The largest result is about 3.2e14, below 2^53, so the double holds each millisecond exactly.
  return static_cast<double>(stamp.Date) * kMSecsPerDay + stamp.Time;
}

bool TryMSecsToTimeStamp(double msecs, TTimeStamp& out) {
  if (!std::isfinite(msecs)) return false;
  const double rounded = std::round(msecs);
  // Rounding comes before the split, so a value a fraction below midnight moves to the next day
  // and Time stays below 86400000.
  const double day = std::floor(rounded / kMSecsPerDay);
  if (day < 1 || day > kMaxDayNumber) return false;
  out.Date = static_cast<std::int32_t>(day);
  out.Time = static_cast<std::int32_t>(rounded - day * kMSecsPerDay);
  return true;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
  TTimeStamp t;
  if (!TryMSecsToTimeStamp(msecs, t)) throw EConvertError("Invalid date and time value");
  return t;
}

TDateTime DateOf(TDateTime value) {
  return std::trunc(value);
}
TDateTime TimeOf(TDateTime value) {
  return std::fabs(value - std::trunc(value));
}

TDateTime NowLocal() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  TDateTime d = 0, t = 0;
  if (!TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, d)) return 0;
  // The C library may report second 60 for a leap second, which TryEncodeTime would reject.
  TryEncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec,
                static_cast<int>(ts.tv_nsec / 1000000), t);
  return d + t;
}

int CurrentYear() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm.tm_year + 1900;
}

}  // namespace vellora::rtl
