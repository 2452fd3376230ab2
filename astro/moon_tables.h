// Constant series tables of the Moon, nutation and phase computations
// (generated source, see astro/gen/generate_tables.py). Only moon.cpp reads
// them.
#pragma once

#include <cstdint>

namespace vellora::astro::moon_tables {

inline constexpr int kNutationRows = 31;
inline constexpr int kMoonRows = 60;
inline constexpr int kPhaseTerms = 25;

// Multipliers of D, M, M', F, Omega; longitude a + b T / 10 and obliquity
// c + d T / 10, in units of 0.0001 arcsecond.
struct TNutationRow {
  std::int8_t D, M, Mp, F, Omega;
  std::int32_t a, b, c, d;
};

// Multipliers of D, M, M', F; longitude sine coefficient (1e-6 degree) and
// distance cosine coefficient (0.001 km).
struct TMoonLongitudeRow {
  std::int8_t D, M, Mp, F;
  std::int32_t l, r;
};

// Multipliers of D, M, M', F; latitude sine coefficient (1e-6 degree).
struct TMoonLatitudeRow {
  std::int8_t D, M, Mp, F;
  std::int32_t b;
};

// Coefficient (days) of sin(M M + Mp M' + F F + Omega Omega), times E to
// the power EPower.
struct TPhaseTerm {
  long double coefficient;
  std::int8_t M, Mp, F, Omega;
  std::int8_t EPower;
};

extern const TNutationRow kNutation[kNutationRows];
extern const TMoonLongitudeRow kMoonLongitude[kMoonRows];
extern const TMoonLatitudeRow kMoonLatitude[kMoonRows];
extern const TPhaseTerm kNewMoonTerms[kPhaseTerms];
extern const TPhaseTerm kFullMoonTerms[kPhaseTerms];
extern const TPhaseTerm kQuarterTerms[kPhaseTerms];

}  // namespace vellora::astro::moon_tables
