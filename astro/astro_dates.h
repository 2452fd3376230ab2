// Calendar dates and Julian days of the astronomy layer.
//
// A TDateTime counts days since 30 December 1899, 0 h, with the time of day
// as the fraction. Here it is a plain linear count: an instant before the
// epoch is negative as a whole (-0.25 is 29 December 1899, 18 h), and the
// day of an instant is its floor (DayNumber). The astronomy code takes every
// TDateTime as dynamical time and applies no time zone.
//
// The calendar conversions accept Julian-calendar dates before the Gregorian
// changeover (15 October 1582) and Gregorian dates from it on; they raise
// EConvertError with the user's text for a date that does not exist.
// Anyone may call them.
#pragma once

#include <cstdint>

namespace vellora::astro {

using TDateTime = double;

// Julian day of the TDateTime epoch: Julian day = TDateTime + this.
inline constexpr long double kJulianDayOffset = 2415018.5L;
// 1 January 2000, 0 h, as a TDateTime.
inline constexpr TDateTime J2000 = 36526.0;
// Julian day of 15 October 1582, the first Gregorian day.
inline constexpr long double kGregorianChangeover = 2299160.5L;

long double DateTimeToJD(TDateTime date);
TDateTime JDToDateTime(long double jd);

// The start of the day that holds the instant: the floor, so that instants
// before the epoch land on their own day (-0.25 gives -1, not 0).
TDateTime DayNumber(TDateTime date);

// Julian days of a date in either calendar. Months 1 and 2 count as months
// 13 and 14 of the previous year and month 0 as December of the previous
// year; month 13 of a year is therefore January of the next.
// Raises EConvertError "Invalid year" (outside 1..9999), "Invalid month"
// or "Invalid day".
long double JulianCalendarToJD(std::uint16_t year, std::uint16_t month, std::uint16_t day);
long double GregorianCalendarToJD(std::uint16_t year, std::uint16_t month, std::uint16_t day);

// Julian calendar before the changeover, Gregorian from it on. A Gregorian
// date before the changeover (5..14 October 1582) raises EConvertError
// "Date invalid due to calendar change".
long double CalendarDateToJD(std::uint16_t year, std::uint16_t month, std::uint16_t day,
                             long double changeover);
long double DateToJD(std::uint16_t year, std::uint16_t month, std::uint16_t day);
TDateTime EncodeDateJD(std::uint16_t year, std::uint16_t month, std::uint16_t day);

}  // namespace vellora::astro
