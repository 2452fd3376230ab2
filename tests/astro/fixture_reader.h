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

std::vector<TPhaseCase> ReadPhaseFixture();
std::vector<TRiseSetCase> ReadRiseSetFixture();

}  // namespace vellora::astro::testing
