/*
 * Evaluates trigonometric series for the Sun and Moon and uses them to search for the instants of
 * lunar phases. NextPhase drives the search through PhaseInstant, which goes to PrincipalPhase for
 * even phases (one pass through a corrected series) and to IntermediatePhase for odd ones
 * (repeated calls of MoonAge). MoonAge compares the longitudes left by MoonPosition and
 * SunPosition, which both finish in EclipticToEquatorial, where CalcNutation supplies the nutation
 * and obliquity. Nothing is kept between calls; results travel by return value or through the
 * reference arguments.
 */
#include "astro/moon.h"

#include <cmath>

#include "astro/astro_errors.h"
#include "astro/astromath.h"
#include "astro/moon_tables.h"
#include "astro/vsop.h"

namespace vellora::astro {
namespace {

using moon_tables::kMoonRows;
using moon_tables::kNutationRows;
using moon_tables::kPhaseTerms;

// MoonAge and the target in IntermediatePhase both scale by this value, so a phase stands for a
// fixed angle: phase 1 is 3.69 days, or 45 degrees.
constexpr long double kSynodicMonth = 29.530589L;
constexpr long double kKmPerAU = 149597869.0L;
// Dates the phase search accepts: 1 January 1 to 31 December 9999, and the
// two days before, so that a table of year 1 can start its search a day
// early as every other year's does.
constexpr TDateTime kFirstDate = -693593.0 - 2.0;
constexpr TDateTime kLastDate = 2958466.0;
// A phase instant this close to the date (either side) counts as at the
// date, so that the instant found for a date maps to itself. The instants
// carry this much noise: the eccentricity factor follows the date the
// search starts from, and the in-between phases settle only to 1e-7 day.
constexpr long double kSameInstant = 1e-5L;

long double Centuries(TDateTime date) {
  return (DateTimeToJD(date) - 2451545.0L) / 36525.0L;
}

long double Arcseconds(long double a) {
  return a / 3600.0L;
}

// The sum is in days, ready to be added to a Julian day. An EPower other than 1 or 2 leaves the
// coefficient unscaled.
long double PhaseSeries(const moon_tables::TPhaseTerm* terms, const TPhaseArguments& a) {
  long double sum = 0.0L;
  for (int i = 0; i < kPhaseTerms; ++i) {
    const moon_tables::TPhaseTerm& t = terms[i];
    long double factor = t.EPower == 2 ? a.E * a.E : t.EPower == 1 ? a.E : 1.0L;
    sum += t.coefficient * factor * SinDeg(t.M * a.M + t.Mp * a.Mp + t.F * a.F + t.Omega * a.Omega);
  }
  return sum;
}

}  // namespace

// The table sums are in 0.0001 arcsecond, hence the factor 0.0001 / 3600 to reach degrees. The
// obliquity adds its periodic part to a mean value that starts at 84381.448 arcseconds, about
// 23.44 degrees.
void CalcNutation(TDateTime date, long double& nutationInLongitude, long double& obliquity) {
  const long double T = Centuries(date);
  const long double T2 = T * T;
  const long double T3 = T2 * T;
  // Reducing the angles first is harmless because the table multiplies them by whole numbers, so
  // only full turns drop out. A fractional multiplier would break this.
  const long double omega =
      PutIn360(125.04452L - 1934.136261L * T + 0.0020708L * T2 + T3 / 450000.0L);
  const long double D = PutIn360(297.85036L + 445267.11148L * T - 0.0019142L * T2 + T3 / 189474.0L);
  const long double M = PutIn360(357.52772L + 35999.05034L * T - 0.0001603L * T2 - T3 / 300000.0L);
  const long double Mp =
      PutIn360(134.96298L + 477198.867398L * T + 0.0086972L * T2 + T3 / 56250.0L);
  const long double F = PutIn360(93.27191L + 483202.017538L * T - 0.0036825L * T2 + T3 / 327270.0L);
  long double sumLongitude = 0.0L;
  long double sumObliquity = 0.0L;
  for (int i = 0; i < kNutationRows; ++i) {
    const moon_tables::TNutationRow& r = moon_tables::kNutation[i];
    const long double arg = r.D * D + r.M * M + r.Mp * Mp + r.F * F + r.Omega * omega;
    sumLongitude += SinDeg(arg) * (r.a + r.b * T / 10.0L);
    sumObliquity += CosDeg(arg) * (r.c + r.d * T / 10.0L);
  }
  nutationInLongitude = sumLongitude * 0.0001L / 3600.0L;
  obliquity = (84381.448L - 46.815L * T - 0.00059L * T2 + 0.001813L * T3 + sumObliquity * 0.0001L) /
              3600.0L;
}

// Longitude and latitude must be filled in beforehand. The longitude is changed in place, so a
// second call on the same position would add the nutation twice. The right ascension and
// declination use the longitude after nutation: longitude 90 and latitude 0 give right ascension
// 90 and a declination equal to the obliquity.
void EclipticToEquatorial(TCelestialPosition& position, TDateTime date) {
  long double nutation = 0.0L;
  long double epsilon = 0.0L;
  CalcNutation(date, nutation, epsilon);
  position.Longitude = PutIn360(position.Longitude + nutation);
  const long double lambda = position.Longitude;
  const long double beta = position.Latitude;
  position.RightAscension =
      ArcTan2Deg(SinDeg(lambda) * CosDeg(epsilon) - TanDeg(beta) * SinDeg(epsilon), CosDeg(lambda));
  position.Declination =
      ArcSinDeg(SinDeg(beta) * CosDeg(epsilon) + CosDeg(beta) * SinDeg(epsilon) * SinDeg(lambda));
}

void SunPosition(TCelestialPosition& position, TDateTime date) {
  long double L = 0.0L;
  long double B = 0.0L;
  long double R = 0.0L;
  EarthHeliocentric(date, L, B, R);
  // Seen from the Earth, the Sun stands opposite to the Earth's heliocentric position: half a turn
  // on in longitude, with the latitude's sign reversed.
  long double lambda = L + 180.0L;
  long double beta = -B;
  const long double T = Centuries(date);
  const long double lambda1 = lambda + (-1.397L - 0.00031L * T) * T;
  // The FK5 shift is applied here as well as in EarthHeliocentric; twice
  // it moves the Sun by 0.09 arcsecond, far below what the phases need.
  lambda -= Arcseconds(0.09033L);
  beta += Arcseconds(0.03916L) * (CosDeg(lambda1) - SinDeg(lambda1));
  lambda -= Arcseconds(20.4898L) / R;  // aberration
  position.Longitude = PutIn360(lambda);
  position.Latitude = beta;
  position.Distance = R * kKmPerAU;
  EclipticToEquatorial(position, date);
}

void MoonPosition(TCelestialPosition& position, TDateTime date) {
  const long double T = Centuries(date);
  const long double T2 = T * T;
  const long double T3 = T2 * T;
  const long double T4 = T3 * T;
  const long double Lp = PutIn360(218.3164591L + 481267.88134236L * T - 0.0013268L * T2 +
                                  T3 / 538841.0L - T4 / 65194000.0L);
  const long double D = PutIn360(297.8502042L + 445267.1115168L * T - 0.00163L * T2 +
                                 T3 / 545868.0L - T4 / 113065000.0L);
  const long double M =
      PutIn360(357.5291092L + 35999.0502909L * T - 0.0001536L * T2 + T3 / 24490000.0L);
  const long double Mp = PutIn360(134.9634114L + 477198.8676313L * T + 0.008997L * T2 +
                                  T3 / 69699.0L - T4 / 14712000.0L);
  const long double F = PutIn360(93.2720993L + 483202.0175273L * T - 0.0034029L * T2 -
                                 T3 / 3526000.0L + T4 / 863310000.0L);
  const long double E = 1.0L - 0.002516L * T - 0.0000074L * T2;
  const long double A1 = PutIn360(119.75L + 131.849L * T);
  const long double A2 = PutIn360(53.09L + 479264.29L * T);
  const long double A3 = PutIn360(313.45L + 481266.484L * T);

  // Terms containing the Sun's mean anomaly M shrink with the eccentricity of the Earth's orbit:
  // once for a multiplier of 1 or -1, squared for larger ones.
  auto eFactor = [E](int m) { return m == 0 ? 1.0L : (m == 1 || m == -1) ? E : E * E; };

  long double sumL = 0.0L;
  long double sumR = 0.0L;
  long double sumB = 0.0L;
  for (int i = 0; i < kMoonRows; ++i) {
    const moon_tables::TMoonLongitudeRow& r = moon_tables::kMoonLongitude[i];
    const long double arg = r.D * D + r.M * M + r.Mp * Mp + r.F * F;
    const long double e = eFactor(r.M);
    sumL += r.l * e * SinDeg(arg);
    sumR += r.r * e * CosDeg(arg);
  }
  for (int i = 0; i < kMoonRows; ++i) {
    const moon_tables::TMoonLatitudeRow& r = moon_tables::kMoonLatitude[i];
    sumB += r.b * eFactor(r.M) * SinDeg(r.D * D + r.M * M + r.Mp * Mp + r.F * F);
  }
  // These extra terms share the table's unit of a millionth of a degree (3958 is 0.003958 degree),
  // so they must be added before the division below.
  sumL += 3958.0L * SinDeg(A1) + 1962.0L * SinDeg(Lp - F) + 318.0L * SinDeg(A2);
  sumB += -2235.0L * SinDeg(Lp) + 382.0L * SinDeg(A3) + 175.0L * SinDeg(A1 - F) +
          175.0L * SinDeg(A1 + F) + 127.0L * SinDeg(Lp - Mp) - 115.0L * SinDeg(Lp + Mp);
  position.Longitude = Lp + sumL / 1000000.0L;
  position.Latitude = sumB / 1000000.0L;
  position.Distance = 385000.56L + sumR / 1000.0L;
  EclipticToEquatorial(position, date);
}

// The age is an angle turned into days at the mean rate, not a measured time. With the Moon at 10
// degrees and the Sun at 350, the difference of -340 wraps to 20, giving 1.64 days.
long double MoonAge(TDateTime date) {
  TCelestialPosition moon;
  TCelestialPosition sun;
  MoonPosition(moon, date);
  SunPosition(sun, date);
  return PutIn360(moon.Longitude - sun.Longitude) / 360.0L * kSynodicMonth;
}

TPhaseArguments PhaseArguments(TMoonPhase phase, TDateTime date) {
  TPhaseArguments a{};
  const long double years = (static_cast<long double>(date) - J2000) / 36525.0L;
  // The lunation is rounded before the phase fraction is added, so the phase's instant may fall on
  // either side of the date. For example, 0.01 century after J2000 gives 12.3685, rounded to 12,
  // and phase 4 makes k 12.5.
  a.k = std::nearbyint(years * 1236.85L) + phase / 8.0L;
  const long double k = a.k;
  const long double T = k / 1236.85L;
  const long double T2 = T * T;
  a.MeanJDE = 2451550.09765L + 29.530588853L * k +
              T2 * (0.0001337L - (0.00000015L - 0.00000000073L * T) * T);
  a.M = 2.5534L + 29.10535669L * k - T2 * (0.0000218L + 0.00000011L * T);
  a.Mp = 201.5643L + 385.81693528L * k + T2 * (0.0107438L + (0.00001239L - 0.000000058L * T) * T);
  a.F = 160.7108L + 390.67050274L * k - T2 * (0.0016341L + (0.00000227L - 0.000000011L * T) * T);
  a.Omega = 124.7746L - 1.5637558L * k + T2 * (0.0020691L + 0.00000215L * T);
  a.E = 1.0L - 0.002516L * years - 0.0000074L * years * years;
  return a;
}

TDateTime PrincipalPhase(TMoonPhase phase, TDateTime date) {
  if (phase != 0 && phase != 2 && phase != 4 && phase != 6) {
    throw E_OutOfAlgorithmRange("Invalid TMoonPhase");
  }
  const TPhaseArguments a = PhaseArguments(phase, date);
  long double jde = a.MeanJDE;
  if (phase == 0) {
    jde += PhaseSeries(moon_tables::kNewMoonTerms, a);
  } else if (phase == 4) {
    jde += PhaseSeries(moon_tables::kFullMoonTerms, a);
  } else {
    // Both quarters share one table. W, about 0.003 day or four minutes, separates them: it is
    // added for the first quarter and subtracted for the last.
    jde += PhaseSeries(moon_tables::kQuarterTerms, a);
    const long double W = 0.00306L - 0.00038L * a.E * CosDeg(a.M) + 0.00026L * CosDeg(a.Mp) -
                          0.00002L * CosDeg(a.Mp - a.M) + 0.00002L * CosDeg(a.Mp + a.M) +
                          0.00002L * CosDeg(2.0L * a.F);
    jde += phase == 2 ? W : -W;
  }
  const long double k = a.k;
  const long double T = k / 1236.85L;
  static constexpr long double kCoefficients[14] = {
      0.000325L, 0.000165L, 0.000164L, 0.000126L, 0.00011L,  0.000062L, 0.00006L,
      0.000056L, 0.000047L, 0.000042L, 0.00004L,  0.000037L, 0.000035L, 0.000023L};
  // Each angle pairs by position with the coefficient above, so the two lists must keep the same
  // order and length. Together these terms shift the instant by less than two minutes, whatever
  // the phase.
  const long double angles[14] = {
      299.77L + 0.107408L * k - 0.009173L * T * T,
      251.88L + 0.016321L * k,
      251.83L + 26.651886L * k,
      349.42L + 36.412478L * k,
      84.66L + 18.206239L * k,
      141.74L + 53.303771L * k,
      207.14L + 2.453732L * k,
      154.84L + 7.30686L * k,
      34.52L + 27.261239L * k,
      207.19L + 0.121824L * k,
      291.34L + 1.844379L * k,
      161.72L + 24.198154L * k,
      239.56L + 25.513099L * k,
      331.55L + 3.592518L * k,
  };
  for (int i = 0; i < 14; ++i) jde += kCoefficients[i] * SinDeg(angles[i]);
  return JDToDateTime(jde);
}

TDateTime IntermediatePhase(TMoonPhase phase, TDateTime date) {
  const long double target = phase * kSynodicMonth / 8.0L;
  long double instant = date;
  // Each step removes most of the error (the Moon's age runs at 0.8 to 1.2
  // days a day), so the loop settles in a few dozen steps or never.
  for (int step = 0; step < 100; ++step) {
    long double d = MoonAge(static_cast<TDateTime>(instant)) - target;
    // An age just before new moon is really short of an early target. For phase 1 (target 3.69) an
    // age of 28 gives 24.31, wrapped to -5.22, so the instant moves 5.22 days forward instead of
    // 24.31 back. Large negative differences stay as they are and move the instant forward.
    if (d > kSynodicMonth / 2.0L) d -= kSynodicMonth;
    instant -= d;
    // The test follows the correction, so the returned instant already includes the last small
    // step.
    if (std::fabs(d) < 0.0000001L) return static_cast<TDateTime>(instant);
  }
  throw E_OutOfAlgorithmRange("No TDateTime possible");
}

TDateTime PhaseInstant(TMoonPhase phase, TDateTime date) {
  switch (phase) {
    case 0:
    case 2:
    case 4:
    case 6:
      return PrincipalPhase(phase, date);
    case 1:
    case 3:
    case 5:
    case 7:
      return IntermediatePhase(phase, date);
    default:
      // NextPhase takes this zero as its sign of an invalid phase and throws.
      return 0.0;
  }
}

TDateTime NextPhase(TMoonPhase phase, TDateTime date) {
  // Outside the calendar's years the 28-day steps may no longer move a
  // double (or meet a NaN), and the search would never end.
  if (!(date >= kFirstDate && date <= kLastDate)) {
    throw E_OutOfAlgorithmRange("No TDateTime possible");
  }
  // 28-day steps are shorter than any lunation, so they visit every
  // lunation in turn; two or three steps reach the first one at or after
  // the date.
  TDateTime start = date - 28.0;
  // With new moons 20 days before and 9.5 days after the date, the first pass starts at date - 28
  // and finds the earlier one, and the second starts at the date and returns the later one.
  for (int step = 0; step < 8; ++step) {
    const TDateTime result = PhaseInstant(phase, start);
    if (result == 0.0) throw E_OutOfAlgorithmRange("No TDateTime possible");
    // This must come before the comparison below: an instant a hair before the date would
    // otherwise be passed over and the next lunation returned.
    if (std::fabs(result - date) < kSameInstant) return date;
    if (result > date) return result;
    start += 28.0;
  }
  throw E_OutOfAlgorithmRange("No TDateTime possible");
}

}  // namespace vellora::astro
