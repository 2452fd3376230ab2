// Delta T: dynamical time minus universal time, from the polynomial
// expressions of Espenak and Meeus (Five Millennium Canon of Solar
// Eclipses, 2006), with their long-term parabola -20 + 32 u^2 (u in
// centuries from 1820) outside -500..2150.
//
// The phase instants of moon.h are dynamical time; the calendar's days and
// clocks are universal time. Pure functions; anyone may call them.
#pragma once

#include "astro/astro_dates.h"

namespace vellora::astro {

// Delta T in seconds at a decimal year (2000.5 is the middle of 2000).
long double DeltaTSeconds(long double year);

// The universal time of an instant given in dynamical time (TDateTime
// counted linearly, as the astronomy layer counts it).
TDateTime DynamicalToUniversal(TDateTime dynamical);

}  // namespace vellora::astro
