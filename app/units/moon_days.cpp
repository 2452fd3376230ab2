/*
 * Scans forward from phase to phase and files the user's local day of each instant in a table per
 * phase, which a linear search then answers for a calendar cell. ComputeMoonPhases runs the same
 * scan four times, and MoonImageIndex asks the four tables in turn. Arithmetic is done on a linear
 * day count; values are converted to TDateTime where they are stored or handed to the offset
 * function, and back before anything is added.
 */
#include "app/units/moon_days.h"

#include <cmath>

#include "astro/delta_t.h"
#include "astro/moon.h"

namespace vellora::app {
namespace {

constexpr double kMinutesPerDay = 24.0 * 60.0;
constexpr int kMaxEntries = 14;

TMoonDateTable PhaseDays(astro::TMoonPhase phase, int year, const TUtcOffset& utc_offset) {
  TMoonDateTable table;
  const double first_day = DateTimeToLinear(rtl::EncodeDate(year, 1, 1));
  const double next_year = DateTimeToLinear(rtl::EncodeDate(year + 1, 1, 1));
  // A day early: east of Greenwich an instant of 31 December is already
  // 1 January on the user's clock. (Delta T, the phases' dynamical time
  // ahead of universal time, only moves instants later into the year.)
  double instant = astro::NextPhase(phase, first_day - 1);
  // Minus infinity lets the first instant pass the one-day distance test below.
  double previous = -HUGE_VAL;
  while (table.Count < kMaxEntries) {
    const double utc = astro::DynamicalToUniversal(instant);
    const double local = DateTimeToLinear(LocalFromUtc(LinearToDateTime(utc), utc_offset));
    const double day = std::floor(local);
    if (day >= first_day && instant - previous >= 1.0) {
      table.Dates[++table.Count] = LinearToDateTime(day);
      // The test comes after the store, so the table ends with one day past the year, unless it
      // fills up first.
      if (day >= next_year) break;
    }
    previous = instant;
    instant = astro::NextPhase(phase, instant + 1.0);
  }
  return table;
}

}  // namespace

bool TMoonDateTable::Contains(TDateTime day) const {
  const TDateTime whole = rtl::DateOf(day);
  for (int i = 1; i <= Count; ++i) {
    if (Dates[i] == whole) return true;
  }
  return false;
}

TDateTime LinearToDateTime(double linear) {
  const double day = std::floor(linear);
  const double time = linear - day;
  // Before day 0 the time is subtracted from the whole day: linear -1.25 has day -2 and time 0.75
  // and becomes -2.75. DateTimeToLinear turns that back into -2 + 0.75 = -1.25.
  return day < 0 ? day - time : day + time;
}

double DateTimeToLinear(TDateTime value) {
  const double day = std::trunc(value);
  return day + std::fabs(value - day);
}

int UtcOffsetAt(TDateTime utc, const TUtcOffset& utc_offset) {
  if (!utc_offset) return 0;
  const double linear = DateTimeToLinear(utc);
  // A day either side lies clear of any change near the instant.
  const int before = utc_offset(LinearToDateTime(linear - 1.0));
  const int after = utc_offset(LinearToDateTime(linear + 1.0));
  if (before == after) return before;
  const auto holds = [&](int offset) {
    return utc_offset(LinearToDateTime(linear + offset / kMinutesPerDay)) == offset;
  };
  // Say the offset goes from 60 to 120 at 01:00 UTC. At 01:30 UTC the reading 02:30 is answered
  // with 60 and 03:30 with 120; both hold, so the result is 120.
  return holds(before) && !holds(after) ? before : after;
}

TDateTime LocalFromUtc(TDateTime utc, const TUtcOffset& utc_offset) {
  if (!utc_offset) return utc;
  const double linear = DateTimeToLinear(utc);
  return LinearToDateTime(linear + UtcOffsetAt(utc, utc_offset) / kMinutesPerDay);
}

TMoonTables ComputeMoonPhases(int year, const TUtcOffset& utc_offset) {
  TMoonTables tables;
  tables.FirstQuarterDates = PhaseDays(2, year, utc_offset);
  tables.FullMoonDates = PhaseDays(4, year, utc_offset);
  tables.LastQuarterDates = PhaseDays(6, year, utc_offset);
  tables.NewMoonDates = PhaseDays(0, year, utc_offset);
  return tables;
}

int MoonImageIndex(const TMoonTables& tables, TDateTime day, bool gray) {
  int image = -1;
  if (tables.NewMoonDates.Contains(day)) {
    image = 3;
  } else if (tables.FirstQuarterDates.Contains(day)) {
    image = 0;
  } else if (tables.FullMoonDates.Contains(day)) {
    image = 1;
  } else if (tables.LastQuarterDates.Contains(day)) {
    image = 2;
  }
  return image >= 0 && gray ? image + 4 : image;
}

}  // namespace vellora::app
