// The Earth's VSOP87D series as constant tables (generated source, see
// astro/gen/generate_tables.py). Only vsop.cpp reads them.
#pragma once

#include "astro/vsop.h"

namespace vellora::astro::earth_terms {

inline constexpr int kSeriesCount = 6;

struct TVSOPSeries {
  const TVSOPTerm* terms;  // nullptr for a series the coordinate lacks
  int count;
};

extern const TVSOPSeries kLongitude[kSeriesCount];
extern const TVSOPSeries kLatitude[kSeriesCount];
extern const TVSOPSeries kRadius[kSeriesCount];

}  // namespace vellora::astro::earth_terms
