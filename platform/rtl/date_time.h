// TDateTime and the calendar arithmetic behind it.
//
// A TDateTime is a double counting days since 30 December 1899; the fraction
// is the time of day. Before that day the whole part counts backwards while
// the fraction still counts forwards (-1.25 is 29 December 1899, 06:00).
// Dates run from 1 January 0001 to 31 December 9999 in the proleptic
// Gregorian calendar. Weekdays number 1 = Sunday to 7 = Saturday.
// The Encode functions throw EConvertError for values outside the ranges;
// their Try forms return false instead. Decode functions throw EConvertError
// for a TDateTime that is not finite or outside the date range.
#pragma once

#include <cstdint>

namespace vellora::rtl {

using TDateTime = double;

inline constexpr double kMSecsPerDay = 86400000.0;
// Day number of 30 December 1899 counted from 1 January 0001 as day 1.
inline constexpr int kDateDelta = 693594;
inline constexpr TDateTime kMinDateTime = -693593.0;         // 1 January 0001
inline constexpr TDateTime kMaxDateTime = 2958465.99999999;  // 31 December 9999

bool IsLeapYear(int year);
// 0 for a month outside 1..12.
int DaysInMonth(int year, int month);

bool TryEncodeDate(int year, int month, int day, TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);
// hour 0..23, minute and second 0..59, msec 0..999.
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
// Joins a date and a time of day as the calendar does: for dates before
// 30 December 1899 the time is subtracted.
TDateTime CombineDateTime(TDateTime date, TDateTime time);

struct DateTimeParts {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, msec = 0;
  int day_of_week = 0;  // 1 = Sunday .. 7 = Saturday
};

// Splits a value into its parts, the time rounded to the millisecond.
bool TryDecodeDateTime(TDateTime value, DateTimeParts& out);
DateTimeParts DecodeDateTime(TDateTime value);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
int DayOfWeek(TDateTime value);

// The whole-day part and the time-of-day part.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// A date-time as the engine stores it: the day number counted from
// 1 January 0001 as day 1 (30 December 1899 is 693594) and the milliseconds
// of the day.
struct TTimeStamp {
  std::int32_t Time = 0;  // 0 .. 86399999
  std::int32_t Date = 0;  // 1 .. 3652059
};
// Throw EConvertError for values outside the date range or a time outside
// the day; the Try forms return false instead.
bool TryDateTimeToTimeStamp(TDateTime value, TTimeStamp& out);
TTimeStamp DateTimeToTimeStamp(TDateTime value);
bool TryTimeStampToDateTime(const TTimeStamp& stamp, TDateTime& out);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
// Milliseconds since 1 January 0001 00:00 counted from day 0: Date *
// 86400000 + Time, the engine's stored date-time form.
double TimeStampToMSecs(const TTimeStamp& stamp);
bool TryMSecsToTimeStamp(double msecs, TTimeStamp& out);
TTimeStamp MSecsToTimeStamp(double msecs);

// The machine's local date and time; tests pass explicit values instead.
TDateTime NowLocal();
int CurrentYear();

}  // namespace vellora::rtl
