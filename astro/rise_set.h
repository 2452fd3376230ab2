// Sunrise, sunset, moonrise and moonset for the almanac.
//
// A low-precision Sun (a few dozen terms, good to about a minute of time),
// the Moon from the full lunar series of moon.h (the short series is kept
// in Mooncalc), the local sidereal time, and an hour-by-hour search for
// a change of sign of the body's altitude above the horizon, with a
// quadratic inside the hour. Upper limb, 34' of refraction; the Moon's
// parallax is allowed for.
//
// Dates: a day is the local calendar day of a time zone given as the bias
// in minutes (universal time = local time + bias, positive west of
// Greenwich), from local midnight to the next. Times are that zone's local
// clock times, whatever the city's longitude. Angles are radians with the
// almanac's own constants (2 pi = 6.2831853, one degree = 0.0174532925).
//
// TAlmanacRiseSet holds the almanac window's computation state. Set
// HomeLat, HomeLon, AlmanacYear and AlmanacMonth, call Clear, then
// ShowSunRise and ShowMoonRise once per day: each appends the day's line to
// SunLines or MoonLines. One object per window; not for concurrent use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellora::astro {

// Julian day at 0 h of the date; months 1 and 2 count as 13 and 14 of the
// previous year. No validation.
long double AlmanacJD(int year, int month, int day);

// 1 for x > 0, 0 for x = 0, -1 for x < 0 (and for NaN: 0).
int SignOf(long double x);

// "hh:mm am" on the 12-hour clock: 0:05 is "12:05 am", 12:30 "12:30 pm".
std::string AlmanacTimeText(int hour, int minute);

class TAlmanacRiseSet {
 public:
  // The sidereal angle of one hour, radians.
  static constexpr long double K1 = 0.26251616804303624L;
  // Shown in both sun columns when the sun does not both rise and set.
  static constexpr const char* kSunNone = "   None     ";
  // Shown in a moon column when the Moon does not rise (or set) that day.
  static constexpr const char* kMoonNone = "    None";

  // Starts new line lists and clears the found flags.
  void Clear();

  // Local sidereal time at local midnight, radians, for a time zone of z
  // hours (the bias / 60) and t days from Julian day 2451545 at 0 h UT.
  long double LST(float z, long double t) const;
  // The Sun at t (days from J2000.0, universal time); T in centuries from
  // 1900. Writes BodyRA and BodyDec.
  void RA(long double T, long double t);
  // The Moon at t from the short series (a quarter of a degree off at
  // worst). Writes BodyRA, BodyDec and BodyDistance (Earth radii).
  void Mooncalc(long double t);
  // The Moon at t from the full lunar series of moon.h, as Mooncalc writes
  // it (BodyRA from 0 to 2 pi). The rise and set search uses this one: at
  // high latitudes the Moon crosses the horizon so slowly that the short
  // series' error moves the times by a quarter of an hour.
  void MoonFromSeries(long double t);
  // The parabola through f0 at 0, f1 at 0.5 and f2 at 1, at p.
  static long double Interp(long double f2, long double f1, long double f0, long double p);
  // Tests one hour for a rise or a set (see rise_set.cpp) and records it
  // in the found flags and the texts; a later event of the same kind
  // replaces an earlier one.
  void TestHour(int hour, long double T0, long double A0, long double A2, long double D0,
                long double D2, long double S, long double C, long double Z);

  // Appends one line of 39 characters to SunLines: six blanks, the day in
  // two characters, six blanks, sunrise and sunset in 12 characters each
  // with one blank between.
  void ShowSunRise(int day, int bias);
  // Appends moonrise, five blanks and moonset (21 characters) to MoonLines.
  void ShowMoonRise(int day, int bias);

  // The city: degrees, north and east positive.
  float HomeLat = 0.0f;
  float HomeLon = 0.0f;
  std::uint16_t AlmanacYear = 2000;
  std::uint16_t AlmanacMonth = 1;

  long double AltitudeStart = 0.0L;
  long double AltitudeEnd = 0.0L;
  long double BodyRA = 0.0L;
  long double BodyDec = 0.0L;
  long double BodyDistance = 0.0L;
  bool SunRiseFound = false;
  bool SunSetFound = false;
  bool MoonRiseFound = false;
  bool MoonSetFound = false;
  std::string RiseText;
  std::string SetText;
  std::string RiseTextPadded;
  std::string SetTextPadded;
  std::vector<std::string> SunLines;
  std::vector<std::string> MoonLines;

 private:
  struct TTimeBase {
    long double t;   // universal days from J2000.0 at local midnight
    long double T0;  // local sidereal time at local midnight
  };
  TTimeBase TimeBase(int day, int bias) const;
};

}  // namespace vellora::astro
