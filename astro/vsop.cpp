/*
 * Sums a planet's term tables into longitude, latitude and radius for one date and converts the
 * angles to FK5 degrees. CalcHeliocentric stores the date in the body, then each coordinate runs
 * SumVSOPSeries with its own getter, which for the Earth reads the tables through GetTerm. The
 * date must be set before a coordinate is asked for, since the sums read it from the object.
 */
#include "astro/vsop.h"

#include <cmath>

#include "astro/astromath.h"
#include "astro/vsop_earth_terms.h"

namespace vellora::astro {
namespace {

constexpr long double kArcsecond = kPi / (180.0L * 3600.0L);

// The zero term left for an index outside the table is the end mark that stops the loop in
// SumVSOPSeries.
void GetTerm(const earth_terms::TVSOPSeries* table, int i, int s, TVSOPTerm& term) {
  term = TVSOPTerm{0.0L, 0.0L, 0.0L};
  if (s < 0 || s >= earth_terms::kSeriesCount) return;
  const earth_terms::TVSOPSeries& series = table[s];
  if (series.terms == nullptr || i < 0 || i >= series.count) return;
  term = series.terms[i];
}

}  // namespace

long double TVSOP::Longitude() const {
  return SumVSOPSeries(&TVSOP::GetLongitudeTerm);
}

long double TVSOP::Latitude() const {
  return SumVSOPSeries(&TVSOP::GetLatitudeTerm);
}

long double TVSOP::Radius() const {
  return SumVSOPSeries(&TVSOP::GetRadiusTerm);
}

long double TVSOP::JulianMillennia() const {
  // A date 36525 days (one Julian century) after the epoch gives t = 0.1.
  return (static_cast<long double>(Date) - J2000 - 0.5L) / 365250.0L;
}

long double TVSOP::SumVSOPSeries(TGetter getter) const {
  const long double t = JulianMillennia();
  long double sums[6] = {};
  for (int s = 0; s < 6; ++s) {
    TVSOPTerm term;
    for (int i = 0;; ++i) {
      (this->*getter)(i, s, term);
      // A zero amplitude ends the series even when t is not finite and the
      // product would be NaN.
      if (term.A == 0.0L) break;
      long double c = term.A * std::cos(term.B + term.C * t);
      if (c == 0.0L) break;
      sums[s] += c;
    }
  }
  // Horner's scheme, from the highest power of t down, so no power is computed by itself.
  long double r = sums[5];
  for (int s = 4; s >= 0; --s) r = r * t + sums[s];
  return r * 1e-8L;
}

void TVSOP::FK5Correct(long double& longitude, long double& latitude) const {
  const long double T = 10.0L * JulianMillennia();
  const long double l1 = longitude + DegToRad(-1.397L - 0.00031L * T) * T;
  const long double c = std::cos(l1);
  const long double s = std::sin(l1);
  // Longitude goes first because its correction needs the latitude before that is changed; c and s
  // already hold the uncorrected longitude.
  longitude += -0.09033L * kArcsecond + 0.03916L * kArcsecond * (c + s) * TanRad(latitude);
  latitude += 0.03916L * kArcsecond * (c - s);
}

void TVSOPEarth::GetLongitudeTerm(int i, int s, TVSOPTerm& term) const {
  GetTerm(earth_terms::kLongitude, i, s, term);
}

void TVSOPEarth::GetLatitudeTerm(int i, int s, TVSOPTerm& term) const {
  GetTerm(earth_terms::kLatitude, i, s, term);
}

void TVSOPEarth::GetRadiusTerm(int i, int s, TVSOPTerm& term) const {
  GetTerm(earth_terms::kRadius, i, s, term);
}

void CalcHeliocentric(TVSOP& body, TDateTime date, long double& longitude, long double& latitude,
                      long double& radius) {
  body.SetDate(date);
  radius = body.Radius();
  long double l = body.Longitude();
  long double b = body.Latitude();
  // The correction works in radians, so the change to degrees has to follow it.
  body.FK5Correct(l, b);
  longitude = PutIn360(RadToDeg(l));
  latitude = RadToDeg(b);
}

void EarthHeliocentric(TDateTime date, long double& longitude, long double& latitude,
                       long double& radius) {
  TVSOPEarth earth;
  CalcHeliocentric(earth, date, longitude, latitude, radius);
}

}  // namespace vellora::astro
