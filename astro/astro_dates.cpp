/*
 * Turns calendar dates into Julian days and shifts between Julian days and TDateTime. Each
 * calendar conversion ends in ToJD, which lets Adjust renumber the month, checks the day against
 * MonthLength and only then computes. CalendarDateToJD chooses between the two calendars.
 */
#include "astro/astro_dates.h"

#include <cmath>

#include "astro/astro_errors.h"

namespace vellora::astro {
namespace {

struct TAdjustedDate {
  long y;  // year, moved back by one for months counted as 13 and 14
  long m;  // 3..14
};

// Starting the year in March puts the leap day at its end. January 2000 becomes y 1999, m 13;
// January of year 1 gives y 0, so y is never negative.
TAdjustedDate Adjust(std::uint16_t year, std::uint16_t month) {
  if (year < 1 || year > 9999) throw EConvertError("Invalid year");
  long y = year;
  long m = month;
  if (m == 0) {
    y -= 1;
    m = 12;
  } else if (m <= 2) {
    y -= 1;
    m += 12;
  }
  if (m < 3 || m > 14) throw EConvertError("Invalid month");
  return {y, m};
}

int MonthLength(long y, long m, bool gregorian) {
  switch (m) {
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 14: {
      // February: the leap rule applies to the year it lies in.
      long year = y + 1;
      bool leap = gregorian ? (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 : year % 4 == 0;
      return leap ? 29 : 28;
    }
    default:
      return 31;
  }
}

long double ToJD(std::uint16_t year, std::uint16_t month, std::uint16_t day, bool gregorian) {
  TAdjustedDate d = Adjust(year, month);
  if (day < 1 || day > MonthLength(d.y, d.m, gregorian)) throw EConvertError("Invalid day");
  // The extra 0.0001 keeps whole products such as 30.6 * 5 = 153 from rounding just below and
  // losing a day. For 15 October 1582: 2300344 + 336 + 15 - 1524.5 = 2299170.5, and the Gregorian
  // term 2 - 15 + 3 = -10 gives 2299160.5.
  long double jd = std::trunc(365.25L * static_cast<long double>(d.y + 4716)) +
                   std::trunc(30.6001L * static_cast<long double>(d.m + 1)) + day - 1524.5L;
  if (gregorian) {
    long a = d.y / 100;
    jd += 2 - a + a / 4;
  }
  return jd;
}

}  // namespace

long double DateTimeToJD(TDateTime date) {
  return static_cast<long double>(date) + kJulianDayOffset;
}

TDateTime JDToDateTime(long double jd) {
  return static_cast<TDateTime>(jd - kJulianDayOffset);
}

TDateTime DayNumber(TDateTime date) {
  return std::floor(date);
}

long double JulianCalendarToJD(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
  return ToJD(year, month, day, false);
}

long double GregorianCalendarToJD(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
  return ToJD(year, month, day, true);
}

long double CalendarDateToJD(std::uint16_t year, std::uint16_t month, std::uint16_t day,
                             long double changeover) {
  // Julian goes first because its leap years include all Gregorian ones, so no valid Gregorian
  // date is refused here. 5 October 1582 gives 2299160.5, not before the changeover, then
  // 2299150.5 as Gregorian, which is before it: the date does not exist. 29 February 1700 passes
  // here and fails below as "Invalid day".
  long double jd = JulianCalendarToJD(year, month, day);
  if (jd < changeover) return jd;
  jd = GregorianCalendarToJD(year, month, day);
  if (jd < changeover) throw EConvertError("Date invalid due to calendar change");
  return jd;
}

long double DateToJD(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
  return CalendarDateToJD(year, month, day, kGregorianChangeover);
}

TDateTime EncodeDateJD(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
  return JDToDateTime(DateToJD(year, month, day));
}

}  // namespace vellora::astro
