// Reads the committed reference data of tests/astro/fixture (made by
// make_fixture.py with an independent ephemeris).
#pragma once

#include <string>
#include <vector>

#include "astro/astro_dates.h"

namespace vellora::astro::testing {

struct TPhaseCase {
  int phase;
  TDateTime instantUT;
  std::string iso;
};

struct TRiseSetCase {
  std::string city;
  float lat;
  float lonEast;
  int bias;
  int year, month, day;
  bool sun;                   // else the Moon
  std::vector<double> rises;  // minutes after local midnight
  std::vector<double> sets;
};

// A local day of a real time zone (zone_days.csv): its span in universal
// days from Julian day 2451545.0, the offsets at its ends and the instant
// of the change between them (when they differ).
struct TZoneDayCase {
  std::string city;
  float lat;
  float lonEast;
  std::string zone;  // as the TZ variable takes it
  int year, month, day;
  bool sun;
  long double start, end;
  int offsetStart, offsetEnd;  // minutes, local minus universal
  long double change;          // meaningful when the offsets differ
  std::vector<double> rises;   // minutes after local midnight on the local clock
  std::vector<double> sets;

  // The offset in force at an instant of the day.
  int OffsetAt(long double instant) const {
    return offsetStart == offsetEnd || instant < change ? offsetStart : offsetEnd;
  }
};

std::vector<TPhaseCase> ReadPhaseFixture();
// Principal phases 1900-2100 in universal time (phases_ut.csv).
std::vector<TPhaseCase> ReadPhaseUtFixture();
std::vector<TZoneDayCase> ReadZoneDayFixture();
std::vector<TRiseSetCase> ReadRiseSetFixture();

}  // namespace vellora::astro::testing
