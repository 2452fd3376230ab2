// Sunrise, sunset, moonrise and moonset for the almanac.
//
// A low-precision Sun (a few dozen terms, good to about a minute of time),
// the Moon from the full lunar series of moon.h (the short series is kept
// in Mooncalc), the local sidereal time of each instant, and a search for
// every change of sign of the body's altitude above the horizon: samples
// every half hour, a parabola through each three to find a peak or a dip
// that rises above (or sinks below) the horizon between samples, and
// bisection of each crossing to a fraction of a second. Upper limb, 34' of
// refraction; the Moon's parallax and semi-diameter follow its distance at
// the instant itself, so that the altitude at an instant does not depend on
// the day it is looked at from.
//
// Dates: a day (TAlmanacDay) runs from one local midnight to the next, in
// universal time, and may be 23, 24 or 25 hours long across a
// daylight-saving change. Each event's clock time is its universal time
// plus the offset in force at that instant. An event belongs to the day
// whose span (start exclusive, end inclusive, to the sampling's
// resolution) holds its instant, so no event is listed on two days. Angles
// are radians with the almanac's own constants (2 pi = 6.2831853, one
// degree = 0.0174532925).
//
// TAlmanacRiseSet holds the almanac window's computation state. Set
// HomeLat, HomeLon, AlmanacYear and AlmanacMonth, call Clear, then
// ShowSunRise and ShowMoonRise once per day: each appends the day's line to
// SunLines or MoonLines. One object per window; not for concurrent use.
#pragma once

#include <cstdint>
#include <functional>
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

// The clock text of an event `minutes` after local midnight, rounded to
// the nearest minute; 24:00 and later (an event in the last half minute)
// shows "11:59 pm", anything before midnight "12:00 am".
std::string AlmanacClockText(long double minutes);

// Instants are universal days from Julian day 2451545.0 (1 January 2000,
// 12 h UT).
struct TAlmanacDay {
  int Day = 1;                    // day of the month, 1..31, for the line
  long double LocalMidnight = 0;  // the local clock at the day's start, on the same count
  long double Start = 0;          // universal instant of the local midnight
  long double End = 0;            // universal instant of the next local midnight
  // Minutes to add to universal time for the local clock at an instant;
  // empty: LocalMidnight - Start all day.
  std::function<int(long double instant)> OffsetAt;

  // Minutes after local midnight on the local clock at an instant.
  long double LocalMinutes(long double instant) const;
};

// A day of a zone with a fixed bias in minutes (universal time = local
// time + bias, positive west of Greenwich). Raises EConvertError "Invalid
// year" (outside 1..9999), "Invalid month" or "Invalid day".
TAlmanacDay FixedBiasDay(int year, int month, int day, int bias);

struct TCrossing {
  long double Instant;
  bool Rise;  // from not above the horizon (altitude <= 0) to above it
};

// Every change of sign of altitude(t) over the span from start to end,
// in order: `steps` equal steps, each sampled at its ends and middle; a
// change between two samples is bisected to under half a second; where a
// parabola through a step's three samples has its extreme between two
// samples of one sign, the altitude there is tested too, and a pair of
// crossings found around it. A change between the start's sample and the
// next counts, one at the start itself does not.
std::vector<TCrossing> FindCrossings(const std::function<long double(long double)>& altitude,
                                     long double start, long double end, int steps);

class TAlmanacRiseSet {
 public:
  // Shown in both sun columns when the sun does not both rise and set.
  static constexpr const char* kSunNone = "   None     ";
  // Shown in a moon column when the Moon does not rise (or set) that day.
  static constexpr const char* kMoonNone = "    None";

  // Starts new line lists and clears the found flags.
  void Clear();

  // The Sun at t (days from J2000.0, universal time); T in centuries from
  // 1900. Writes BodyRA and BodyDec.
  void RA(long double T, long double t);
  // The Moon at t from the short series (a quarter of a degree off at
  // worst). Writes BodyRA, BodyDec and BodyDistance (Earth radii).
  void Mooncalc(long double t);
  // The Moon at universal time t from the full lunar series of moon.h,
  // taken at the dynamical time t + delta T, as Mooncalc writes it (BodyRA
  // from 0 to 2 pi).
  void MoonFromSeries(long double t);
  // The parabola through f0 at 0, f1 at 0.5 and f2 at 1, at p.
  static long double Interp(long double f2, long double f1, long double f0, long double p);

  // Every rise and set of the day, in order.
  std::vector<TCrossing> SunCrossings(const TAlmanacDay& day);
  std::vector<TCrossing> MoonCrossings(const TAlmanacDay& day);

  // Appends one line of 39 characters to SunLines: six blanks, the day in
  // two characters, six blanks, sunrise and sunset in 12 characters each
  // with one blank between. The last rise and the last set of the day are
  // shown. Raises EConvertError "Invalid day" for a day outside 1..31.
  void ShowSunRise(const TAlmanacDay& day);
  // Appends moonrise, five blanks and moonset (21 characters) to MoonLines.
  void ShowMoonRise(const TAlmanacDay& day);
  // The same for a day of AlmanacYear and AlmanacMonth in a zone of fixed
  // bias (FixedBiasDay, which raises for a date that does not exist).
  void ShowSunRise(int day, int bias);
  void ShowMoonRise(int day, int bias);

  // The city: degrees, north and east positive.
  float HomeLat = 0.0f;
  float HomeLon = 0.0f;
  std::uint16_t AlmanacYear = 2000;
  std::uint16_t AlmanacMonth = 1;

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
  // The last rise and set of the day into the texts and found flags.
  void TakeLastEvents(const TAlmanacDay& day, const std::vector<TCrossing>& events);
};

}  // namespace vellora::astro
