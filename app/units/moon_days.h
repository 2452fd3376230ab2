// The moon-phase days of one year: on which local days the new moon, the
// first quarter, the full moon and the last quarter fall, for the month
// view's moon symbols and the almanac.
//
// Contract:
//  * Each TMoonDateTable holds, in entries 1..Count, the local days of
//    successive instants of its phase: every instant whose local day lies
//    in the year, then the first one after the year. Entry 0 is never
//    written; Count is at most 14, so nothing is written past entry 14.
//  * An instant comes from astro::NextPhase (dynamical time), is converted
//    to universal time with delta T (astro::DynamicalToUniversal), and is
//    moved onto the user's local day by the local offset from UTC in force
//    at that instant (TUtcOffset, in minutes, asked with a local date-time
//    as the clock seam answers it).
//  * Two instants less than one day apart are one phase.
//
// Who may call: the main window (at start and on every year change), the
// go-to-month dialog and the almanac; single-threaded like the rest of
// the program.
#pragma once

#include <array>
#include <functional>

#include "platform/rtl/date_time.h"

namespace vellora::app {

using rtl::TDateTime;

struct TMoonDateTable {
  std::array<TDateTime, 15> Dates{};
  int Count = 0;  // entries 1..Count are written

  bool Contains(TDateTime day) const;
};

struct TMoonTables {
  TMoonDateTable NewMoonDates;
  TMoonDateTable FirstQuarterDates;
  TMoonDateTable FullMoonDates;
  TMoonDateTable LastQuarterDates;
};

// Minutes to add to UTC for local time at a local date-time.
using TUtcOffset = std::function<int(TDateTime local_date_time)>;

// Minutes to add to UTC for local time in force at a universal instant.
// The offset is asked with local readings, and a reading in the hour a
// change skips or repeats answers the offset before the change (as the
// clock seam does): the offset before the change is taken when a reading
// made with it is answered with it and one made with the offset after is
// not; else the offset after. An empty utc_offset is 0.
int UtcOffsetAt(TDateTime utc, const TUtcOffset& utc_offset);

// The local date-time of a universal instant.
TDateTime LocalFromUtc(TDateTime utc, const TUtcOffset& utc_offset);

// The astronomy counts days linearly across 30 December 1899; the
// program's TDateTime keeps the time of day counting forwards before it.
// The two only differ for instants before that day.
TDateTime LinearToDateTime(double linear);
double DateTimeToLinear(TDateTime value);

// Requires a year 1..9998 (the scan reads into the next year). Raises what
// astro::NextPhase raises.
TMoonTables ComputeMoonPhases(int year, const TUtcOffset& utc_offset);

// Picture of the moon symbol list for a day: 3 new moon, 0 first quarter,
// 1 full moon, 2 last quarter; on a gray day 7, 4, 5, 6. -1 when no
// principal phase falls on the day.
int MoonImageIndex(const TMoonTables& tables, TDateTime day, bool gray);

}  // namespace vellora::app
