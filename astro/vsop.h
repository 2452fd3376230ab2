// Planetary positions from the VSOP87 series (version D: heliocentric
// spherical coordinates, ecliptic and equinox of date).
//
// TVSOP sums a planet's series for one date; a subclass supplies the terms
// through the three getters. TVSOPEarth holds the Earth's complete series
// (2,425 terms). Everything is computed in extended precision; the date is
// taken as dynamical time. Objects hold only their date, so a caller may
// keep one per thread; nothing is shared or cached.
#pragma once

#include "astro/astro_dates.h"

namespace vellora::astro {

// One term: contributes A cos(B + C t), t in Julian millennia from J2000.0.
// A is in units of 1e-8 of the coordinate (radians or astronomical units).
struct TVSOPTerm {
  long double A;
  long double B;
  long double C;
};

class TVSOP {
 public:
  // Signature of the three getters: term index i of series s (the power of
  // t). Each clears the term first and fills it only when the series
  // exists and i lies in it, so an index past either end yields A = 0.
  using TGetter = void (TVSOP::*)(int i, int s, TVSOPTerm& term) const;

  virtual ~TVSOP() = default;

  virtual void GetLongitudeTerm(int i, int s, TVSOPTerm& term) const = 0;
  virtual void GetLatitudeTerm(int i, int s, TVSOPTerm& term) const = 0;
  virtual void GetRadiusTerm(int i, int s, TVSOPTerm& term) const = 0;

  void SetDate(TDateTime date) { Date = date; }

  // Raw series values: radians (not reduced) and astronomical units.
  long double Longitude() const;
  long double Latitude() const;
  long double Radius() const;

  // Julian millennia from 1 January 2000, 12 h.
  long double JulianMillennia() const;
  // Sums the six series of one coordinate; each stops at its first term
  // that contributes exactly 0.
  long double SumVSOPSeries(TGetter getter) const;
  // Converts longitude and latitude (radians, in and out) to the FK5 frame.
  void FK5Correct(long double& longitude, long double& latitude) const;

  TDateTime Date = 0.0;

 protected:
  TVSOP() = default;
  TVSOP(const TVSOP&) = default;
  TVSOP& operator=(const TVSOP&) = default;
};

class TVSOPEarth final : public TVSOP {
 public:
  TVSOPEarth() = default;
  void GetLongitudeTerm(int i, int s, TVSOPTerm& term) const override;
  void GetLatitudeTerm(int i, int s, TVSOPTerm& term) const override;
  void GetRadiusTerm(int i, int s, TVSOPTerm& term) const override;
};

// Heliocentric position of the body at the date, FK5-corrected: longitude
// in degrees (0 <= L < 360), latitude in degrees, radius in astronomical
// units. Sets the body's date.
void CalcHeliocentric(TVSOP& body, TDateTime date, long double& longitude, long double& latitude,
                      long double& radius);
void EarthHeliocentric(TDateTime date, long double& longitude, long double& latitude,
                       long double& radius);

}  // namespace vellora::astro
