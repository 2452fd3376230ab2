// Moon positions and the instants of the Moon's phases.
//
// Principal phases (new moon, quarters, full moon) come from Meeus's phase
// series (mean phase, periodic and planetary corrections); the phases in
// between from an iteration on the Moon's age, which rests on the apparent
// longitudes of the Sun (VSOP87 Earth series) and of the Moon (Meeus's
// periodic terms from ELP-2000/82), with IAU 1980 nutation. Extended
// precision throughout. Dates in and out are TDateTime values taken as
// dynamical time: no time zone and no correction between universal and
// dynamical time is applied here (delta_t.h converts).
//
// The calendar's month view and the almanac call NextPhase; the rest is
// exposed for them and for tests. Pure functions of their arguments.
#pragma once

#include <cstdint>

#include "astro/astro_dates.h"

namespace vellora::astro {

// 0 new moon, 2 first quarter, 4 full moon, 6 last quarter; 1, 3, 5, 7 the
// ages of 1/8, 3/8, 5/8 and 7/8 of the synodic month.
using TMoonPhase = std::uint8_t;

struct TCelestialPosition {
  long double Longitude = 0;       // degrees
  long double Latitude = 0;        // degrees
  long double Distance = 0;        // kilometres
  long double RightAscension = 0;  // degrees, -90 to 270
  long double Declination = 0;     // degrees
};

// Nutation in longitude and the true obliquity of the ecliptic, degrees.
void CalcNutation(TDateTime date, long double& nutationInLongitude, long double& obliquity);

// Adds the nutation in longitude to the position's longitude (reduced to
// 0..360) and fills its right ascension and declination.
void EclipticToEquatorial(TCelestialPosition& position, TDateTime date);

// Apparent geocentric positions of the Sun and the Moon.
void SunPosition(TCelestialPosition& position, TDateTime date);
void MoonPosition(TCelestialPosition& position, TDateTime date);

// Days since the last new moon, from the apparent longitudes: 0..29.530589.
long double MoonAge(TDateTime date);

struct TPhaseArguments {
  long double MeanJDE;  // Julian ephemeris day of the mean phase
  long double k;        // lunation number plus phase / 8
  long double E;        // eccentricity factor at the date's own century
  long double Omega;    // degrees
  long double F;
  long double Mp;  // M'
  long double M;
};

// Arguments of Meeus's phase series for the lunation nearest the date.
TPhaseArguments PhaseArguments(TMoonPhase phase, TDateTime date);

// Instant of the principal phase (0, 2, 4 or 6) of the lunation nearest
// the date. Raises E_OutOfAlgorithmRange "Invalid TMoonPhase" for any
// other phase.
TDateTime PrincipalPhase(TMoonPhase phase, TDateTime date);

// Instant at which the Moon's age reaches phase / 8 of a synodic month,
// found by iteration from the date (within 1e-7 day). Raises
// E_OutOfAlgorithmRange "No TDateTime possible" when 100 steps do not
// settle.
TDateTime IntermediatePhase(TMoonPhase phase, TDateTime date);

// PrincipalPhase for 0, 2, 4, 6; IntermediatePhase for 1, 3, 5, 7; 0 for
// any other phase.
TDateTime PhaseInstant(TMoonPhase phase, TDateTime date);

// The first instant of the phase that is not before the date.
// Requires a phase 0..7 and a date within the years 1 to 9999 (or the two
// days before 1 January 1); anything else raises E_OutOfAlgorithmRange "No TDateTime possible".
// Guarantees: date <= result < date + one lunation (at most 29.93 days
// from quarter to quarter, 29.83 from new moon to new moon), never 0; a
// date within a second of the phase's instant is returned unchanged, so
// NextPhase(p, NextPhase(p, d)) == NextPhase(p, d).
TDateTime NextPhase(TMoonPhase phase, TDateTime date);

}  // namespace vellora::astro
