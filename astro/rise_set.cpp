/*
 * Finds when the Sun and Moon cross the horizon during a local day and formats the times as
 * almanac lines. ShowSunRise and ShowMoonRise get the crossings from SunCrossings or
 * MoonCrossings, which build an altitude function from a few body positions and hand it to
 * FindCrossings; TakeLastEvents then turns the instants into text. RA and MoonFromSeries leave
 * their result in the shared Body fields, so it must be copied before the next call. The Found
 * flags and the rise and set texts are also shared by both bodies. HomeLat and HomeLon must be set
 * first, as must AlmanacYear and AlmanacMonth for the overloads taking a bias.
 */
#include "astro/rise_set.h"

#include <cmath>

#include "astro/astro_errors.h"
#include "astro/astromath.h"
#include "astro/delta_t.h"
#include "astro/moon.h"
#include "platform/rtl/format.h"

namespace vellora::astro {
namespace {

constexpr long double kTwoPi = 6.2831853L;
constexpr long double kDegree = 0.0174532925L;
constexpr long double kKmPerEarthRadius = 6378.14L;
// A crossing is bisected until its bracket is shorter than this (days).
constexpr long double kHalfSecond = 0.5L / 86400.0L;

// Fractional part with the sign of x kept.
long double Frac(long double x) {
  return x - std::trunc(x);
}

// Arcsine in radians by way of the arctangent. The argument must lie within -1 to 1; beyond that
// the square root yields a NaN.
long double ArcSinByTan(long double s) {
  return std::atan(s / std::sqrt(1.0L - s * s));
}

std::string Cut(std::string s, std::size_t width) {
  if (s.size() > width) s.resize(width);
  return s;
}

// Zero counts as down, and so does a NaN. A body that only touches the threshold therefore makes
// no crossing.
bool Up(long double altitude) {
  return altitude > 0.0L;
}

// Local sidereal time at universal time t (days from JD 2451545.0), radians.
long double LocalSidereal(long double t, long double lonEast) {
  // Before 2000 the remainder can be negative. That does no harm, since the result is only used
  // inside a cosine.
  const long double degrees = std::fmod(280.46061837L + 360.98564736629L * t + lonEast, 360.0L);
  return degrees * kDegree;
}

// The result is the sine of the body's altitude minus the threshold Z, not an angle. S and C are
// the sine and cosine of the latitude; the sign tells whether the body is up.
long double Altitude(long double S, long double C, long double lst, long double ra, long double dec,
                     long double Z) {
  return S * std::sin(dec) + C * std::cos(dec) * std::cos(lst - ra) - Z;
}

bool LeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

// Refines a change of sign between lo (sign of fLo) and hi.
long double Bisect(const std::function<long double(long double)>& altitude, long double lo,
                   long double hi, bool upLo) {
  // The state at lo stays equal to upLo and the state at hi stays opposite, so the crossing
  // remains enclosed. A half-hour bracket needs 12 halvings, and the midpoint returned is then
  // within a quarter second.
  while (hi - lo > kHalfSecond) {
    const long double mid = (lo + hi) / 2.0L;
    if (Up(altitude(mid)) == upLo) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return (lo + hi) / 2.0L;
}

}  // namespace

// January and February count as months 13 and 14 of the year before, which puts the leap day last.
// For 1 January 2000 the terms are 2452653 + 428 + 1 - 13 - 1524.5 = 2451544.5. The day is simply
// added, so one past the month's end gives the first of the next month; FixedBiasDay relies on
// that.
long double AlmanacJD(int year, int month, int day) {
  if (month < 3) {
    year -= 1;
    month += 12;
  }
  const int a = year / 100;
  const int b = 2 - a + a / 4;
  return std::trunc(365.25L * (year + 4716)) + std::trunc(30.6001L * (month + 1)) + day + b -
         1524.5L;
}

int SignOf(long double x) {
  if (x > 0.0L) return 1;
  if (x < 0.0L) return -1;
  return 0;
}

std::string AlmanacTimeText(int hour, int minute) {
  // Hours 0 and 12 both show as 12: 0:05 becomes 12:05 am and 13:07 becomes 01:07 pm.
  const int h12 = hour % 12 == 0 ? 12 : hour % 12;
  return rtl::Format("%.2d:%.2d %s", {h12, minute, hour < 12 ? "am" : "pm"});
}

std::string AlmanacClockText(long double minutes) {
  long double rounded = std::floor(minutes + 0.5L);
  // The negated test also turns a NaN into 0 before the conversion to int. The upper limit keeps
  // 1439.6, which rounds to 1440, at 11:59 pm instead of running into the next day.
  if (!(rounded >= 0.0L)) rounded = 0.0L;
  if (rounded > 1439.0L) rounded = 1439.0L;
  const int m = static_cast<int>(rounded);
  return AlmanacTimeText(m / 60, m % 60);
}

long double TAlmanacDay::LocalMinutes(long double instant) const {
  // OffsetAt may vary within the day, as when clocks change; without it the offset at the day's
  // start serves throughout. With midnight local at 300 minutes past midnight universal, the
  // fallback is -300, so the start itself comes out as minute 0.
  const long double offset =
      OffsetAt ? static_cast<long double>(OffsetAt(instant)) : (LocalMidnight - Start) * 1440.0L;
  return (instant - LocalMidnight) * 1440.0L + offset;
}

TAlmanacDay FixedBiasDay(int year, int month, int day, int bias) {
  if (year < 1 || year > 9999) throw EConvertError("Invalid year");
  if (month < 1 || month > 12) throw EConvertError("Invalid month");
  if (day < 1 || day > DaysInMonth(year, month)) throw EConvertError("Invalid day");
  // Both ends from the same expression, so that one day's end is exactly
  // the next day's start.
  const auto midnight = [&](int d) { return AlmanacJD(year, month, d) - 2451545.0L; };
  TAlmanacDay out;
  out.Day = day;
  out.LocalMidnight = midnight(day);
  // The bias is the minutes added to local time to reach universal time, positive west of
  // Greenwich; OffsetAt returns its negative.
  out.Start = out.LocalMidnight + bias / 1440.0L;
  out.End = midnight(day + 1) + bias / 1440.0L;
  out.OffsetAt = [bias](long double) { return -bias; };
  return out;
}

std::vector<TCrossing> FindCrossings(const std::function<long double(long double)>& altitude,
                                     long double start, long double end, int steps) {
  std::vector<TCrossing> out;
  // An empty, reversed or NaN interval gives no crossings.
  if (!(end > start) || steps < 1) return out;
  const int n = 2 * steps;
  const long double h = (end - start) / n;
  // The last sample is exactly end, not a rounded sum. The altitude functions compare against
  // day.End to use the position computed for that instant.
  const auto at = [&](int k) { return k == n ? end : start + k * h; };
  std::vector<long double> y(static_cast<std::size_t>(n) + 1);
  for (int k = 0; k <= n; ++k) y[static_cast<std::size_t>(k)] = altitude(at(k));
  for (int w = 0; w < steps; ++w) {
    const int k0 = 2 * w;
    const long double y0 = y[static_cast<std::size_t>(k0)];
    const long double y1 = y[static_cast<std::size_t>(k0) + 1];
    const long double y2 = y[static_cast<std::size_t>(k0) + 2];
    // The parabola through the three samples, x from -1 to 1: its extreme.
    const long double a = (y0 + y2) / 2.0L - y1;
    const long double b = (y2 - y0) / 2.0L;
    // Vertex of a x^2 + b x + y1. A straight line has none, and 2 lies outside both halves, so the
    // test below skips it.
    long double xe = a != 0.0L ? -b / (2.0L * a) : 2.0L;
    if (!std::isfinite(xe)) xe = 2.0L;
    for (int half = 0; half < 2; ++half) {
      const int k = k0 + half;
      const long double lo = at(k);
      const long double hi = at(k + 1);
      const bool upLo = Up(y[static_cast<std::size_t>(k)]);
      const bool upHi = Up(y[static_cast<std::size_t>(k) + 1]);
      // Differing states at the two ends mean one crossing to refine; the extreme is then not
      // examined for this half.
      if (upLo != upHi) {
        out.push_back({Bisect(altitude, lo, hi, upLo), !upLo});
        continue;
      }
      const long double xLo = half == 0 ? -1.0L : 0.0L;
      // Equal states at both ends can hide a short rise and set. Samples -3, -0.1 and -0.2 give a
      // = -1.5, b = 1.4 and a peak at x = 0.47, in the second half, where the parabola reaches
      // about 0.23.
      if (!(xe > xLo && xe < xLo + 1.0L)) continue;
      const long double te = at(k0 + 1) + xe * h;
      // The parabola is only an estimate, so the real altitude at the extreme decides. If it has
      // changed state, that point splits the half into two brackets, and their crossings are added
      // in time order, which TakeLastEvents needs.
      if (Up(altitude(te)) == upLo) continue;
      out.push_back({Bisect(altitude, lo, te, upLo), !upLo});
      out.push_back({Bisect(altitude, te, hi, !upLo), upLo});
    }
  }
  return out;
}

void TAlmanacRiseSet::Clear() {
  SunLines.clear();
  MoonLines.clear();
  SunRiseFound = SunSetFound = MoonRiseFound = MoonSetFound = false;
}

// L and G are turned from revolutions into radians, and V, U and W are combined into right
// ascension and declination. T only scales two tiny slow terms. The right ascension is not reduced
// to a single turn, and BodyDistance is left alone.
void TAlmanacRiseSet::RA(long double T, long double t) {
  const long double L = kTwoPi * Frac(0.779072L + 0.00273790931L * t);
  const long double G = kTwoPi * Frac(0.993126L + 0.0027377785L * t);
  const long double V = 0.39785L * std::sin(L) - 0.01L * std::sin(L - G) +
                        0.00333L * std::sin(L + G) - 0.00021L * T * std::sin(L);
  const long double U =
      1.0L - 0.03349L * std::cos(G) - 0.00014L * std::cos(2.0L * L) + 0.00008L * std::cos(L);
  const long double W = -0.0001L - 0.04129L * std::sin(2.0L * L) + 0.03211L * std::sin(G) +
                        0.00104L * std::sin(2.0L * L - G) - 0.00035L * std::sin(2.0L * L + G) -
                        0.00008L * T * std::sin(G);
  BodyRA = L + ArcSinByTan(W / std::sqrt(U - V * V));
  BodyDec = ArcSinByTan(V / std::sqrt(U));
}
// Fills the same three fields as MoonFromSeries, in radians and Earth radii, from a shorter
// series. Adding 1 to each fraction keeps the angles positive for instants before 2000.
void TAlmanacRiseSet::Mooncalc(long double t) {
  auto angle = [t](long double a, long double b) { return kTwoPi * (Frac(a + b * t) + 1.0L); };
  const long double L = angle(0.606434L, 0.03660110129L);
  const long double M = angle(0.374897L, 0.03629164709L);
  const long double F = angle(0.259091L, 0.0367481952L);
  const long double D = angle(0.827362L, 0.03386319198L);
  const long double N = angle(0.347343L, -0.00014709391L);
  const long double G = angle(0.993126L, 0.0027377785L);
  using std::cos;
  using std::sin;
  const long double V = 0.39558L * sin(F + N) + 0.082L * sin(F) + 0.03257L * sin(M - F - N) +
                        0.01092L * sin(M + F + N) + 0.00666L * sin(M - F) -
                        0.00644L * sin(M + F - 2 * D + N) - 0.00331L * sin(F - 2 * D + N) -
                        0.00304L * sin(F - 2 * D) - 0.0024L * sin(M - F - 2 * D - N) +
                        0.00226L * sin(M + F) - 0.00108L * sin(M + F - 2 * D) -
                        0.00079L * sin(F - N) + 0.00078L * sin(2 * D + F + N);
  const long double U = 1.0L - 0.10828L * cos(M) - 0.0188L * cos(M - 2 * D) -
                        0.01479L * cos(2 * D) + 0.00181L * cos(2 * M - 2 * D) -
                        0.00147L * cos(2 * M) - 0.00105L * cos(2 * D - G) -
                        0.00075L * cos(M - 2 * D + G);
  const long double W = 0.10478L * sin(M) - 0.04105L * sin(2 * F + 2 * N) -
                        0.0213L * sin(M - 2 * D) - 0.01779L * sin(2 * F + N) + 0.01774L * sin(N) +
                        0.00987L * sin(2 * D) - 0.00338L * sin(M - 2 * F - 2 * N) -
                        0.00309L * sin(G) - 0.0019L * sin(2 * F) - 0.00144L * sin(M + N) -
                        0.00144L * sin(M - 2 * F - N) - 0.00113L * sin(2 * F + M + 2 * N) -
                        0.00094L * sin(M - 2 * D + G) - 0.00092L * sin(2 * M - 2 * D);
  BodyRA = L + ArcSinByTan(W / std::sqrt(U - V * V));
  BodyDec = ArcSinByTan(V / std::sqrt(U));
  BodyDistance = 60.40974L * std::sqrt(U);
}

void TAlmanacRiseSet::MoonFromSeries(long double t) {
  TCelestialPosition moon;
  // t counts from J2000.0, noon of the TDateTime J2000; the series runs on
  // dynamical time.
  const long double year = 2000.0L + t / 365.2425L;
  MoonPosition(moon, static_cast<TDateTime>(J2000 + 0.5L + t + DeltaTSeconds(year) / 86400.0L));
  BodyRA = PutIn360(moon.RightAscension) * kDegree;
  BodyDec = moon.Declination * kDegree;
  BodyDistance = moon.Distance / kKmPerEarthRadius;
}

// Parabola through three equally spaced values, passed latest first; p runs from 0 at f0 through
// 0.5 at f1 to 1 at f2. For f0 = 0, f1 = 1, f2 = 4, p = 0.25 gives 0.25.
long double TAlmanacRiseSet::Interp(long double f2, long double f1, long double f0, long double p) {
  const long double a = f1 - f0;
  const long double b = f2 - f1 - a;
  return f0 + p * (2.0L * a + b * (2.0L * p - 1.0L));
}

namespace {

// Steps of about an hour over the day.
int HourSteps(const TAlmanacDay& day) {
  const long double hours = (day.End - day.Start) * 24.0L;
  // Days of 23 or 25 hours get as many windows; a length outside 1 to 48 hours, or a NaN, falls
  // back to 24.
  if (!(hours >= 1.0L && hours <= 48.0L)) return 24;
  return static_cast<int>(std::lround(hours));
}

}  // namespace

std::vector<TCrossing> TAlmanacRiseSet::SunCrossings(const TAlmanacDay& day) {
  // T follows the instant, so that two days agree on their common one.
  RA(day.Start / 36525.0L + 1.0L, day.Start);
  const long double a0 = BodyRA;
  const long double d0 = BodyDec;
  RA(day.End / 36525.0L + 1.0L, day.End);
  const long double a1 = BodyRA;
  const long double d1 = BodyDec;
  // Right ascension restarts after a full turn. Going from 6.28 to 0.01 must be read as 6.28 to
  // 6.29, or the interpolation would run backwards through the whole circle.
  const long double a1Unwrapped = a0 > a1 ? a1 + 2.0L * kPi : a1;
  // The Sun counts as up until its centre is 0.833 degree below the horizon, which allows for
  // refraction and the radius of its disc.
  const long double Z = std::cos(90.833L * kDegree);
  const long double S = std::sin(HomeLat * kDegree);
  const long double C = std::cos(HomeLat * kDegree);
  const long double lon = HomeLon;
  const auto altitude = [&](long double t) {
    long double ra = a0;
    long double dec = d0;
    // The end uses the position as computed, not an interpolated one, so the next day, starting
    // from the same numbers, sees the same state and no crossing is lost or doubled at the
    // boundary.
    if (t == day.End) {
      ra = a1;
      dec = d1;
    } else if (t != day.Start) {
      const long double p = (t - day.Start) / (day.End - day.Start);
      ra = a0 + p * (a1Unwrapped - a0);
      dec = d0 + p * (d1 - d0);
    }
    return Altitude(S, C, LocalSidereal(t, lon), ra, dec, Z);
  };
  return FindCrossings(altitude, day.Start, day.End, HourSteps(day));
}

std::vector<TCrossing> TAlmanacRiseSet::MoonCrossings(const TAlmanacDay& day) {
  long double ra[3];
  long double dec[3];
  long double distance[3];
  // The Moon moves too fast for a straight line between the ends, so a midday position is added
  // and Interp bends the path through all three.
  const long double at[3] = {day.Start, (day.Start + day.End) / 2.0L, day.End};
  for (int i = 0; i < 3; ++i) {
    MoonFromSeries(at[i]);
    ra[i] = BodyRA;
    dec[i] = BodyDec;
    distance[i] = BodyDistance;
  }
  long double unwrapped[3] = {ra[0], ra[1], ra[2]};
  if (unwrapped[0] >= unwrapped[1]) unwrapped[1] += 2.0L * kPi;
  // This compares with the middle value after its own shift, so a wrap in the first half carries
  // on: 6.2, 0.1, 0.3 becomes 6.2, 6.38, 6.58.
  if (unwrapped[1] >= unwrapped[2]) unwrapped[2] += 2.0L * kPi;
  const long double S = std::sin(HomeLat * kDegree);
  const long double C = std::cos(HomeLat * kDegree);
  const long double lon = HomeLon;
  const auto altitude = [&](long double t) {
    long double r = ra[0];
    long double d = dec[0];
    long double dist = distance[0];
    if (t == day.End) {
      r = ra[2];
      d = dec[2];
      dist = distance[2];
    } else if (t != day.Start) {
      const long double p = (t - day.Start) / (day.End - day.Start);
      r = Interp(unwrapped[2], unwrapped[1], unwrapped[0], p);
      d = Interp(dec[2], dec[1], dec[0], p);
      dist = Interp(distance[2], distance[1], distance[0], p);
    }
    // The threshold follows the Moon's distance, since parallax lowers a near Moon more. At 60.4
    // Earth radii it is 89.88 degrees from the zenith, so the centre must stand slightly above the
    // horizon.
    const long double Z = std::cos((90.567L - 41.685L / dist) * kDegree);
    return Altitude(S, C, LocalSidereal(t, lon), r, d, Z);
  };
  return FindCrossings(altitude, day.Start, day.End, HourSteps(day));
}

// Later events overwrite earlier ones, so a day with two rises shows the second. With no event of
// a kind the old text stays, and the callers must check the flags and replace it. The flags of
// both bodies are set together and describe only the latest call.
void TAlmanacRiseSet::TakeLastEvents(const TAlmanacDay& day, const std::vector<TCrossing>& events) {
  bool rise = false;
  bool set = false;
  for (const TCrossing& e : events) {
    const std::string text = Cut(AlmanacClockText(day.LocalMinutes(e.Instant)), 12);
    const std::string padded = Cut(text + std::string(12, ' '), 12);
    if (e.Rise) {
      RiseText = text;
      RiseTextPadded = padded;
      rise = true;
    } else {
      SetText = text;
      SetTextPadded = padded;
      set = true;
    }
  }
  SunRiseFound = MoonRiseFound = rise;
  SunSetFound = MoonSetFound = set;
}

void TAlmanacRiseSet::ShowSunRise(const TAlmanacDay& day) {
  if (day.Day < 1 || day.Day > 31) throw EConvertError("Invalid day");
  TakeLastEvents(day, SunCrossings(day));
  // If either event is missing, both columns show the replacement text.
  if (!SunRiseFound || !SunSetFound) {
    RiseTextPadded = kSunNone;
    SetTextPadded = kSunNone;
  }
  const std::string dayText = rtl::Format("%2d", {day.Day});
  SunLines.push_back(std::string(6, ' ') + dayText + std::string(6, ' ') + RiseTextPadded + " " +
                     SetTextPadded);
}

void TAlmanacRiseSet::ShowMoonRise(const TAlmanacDay& day) {
  if (day.Day < 1 || day.Day > 31) throw EConvertError("Invalid day");
  TakeLastEvents(day, MoonCrossings(day));
  // Rise and set are replaced separately here, because the Moon rises later from day to day and a
  // date can have one event without the other.
  if (!MoonRiseFound) RiseText = kMoonNone;
  if (!MoonSetFound) SetText = kMoonNone;
  MoonLines.push_back(RiseText + std::string(5, ' ') + SetText);
}

void TAlmanacRiseSet::ShowSunRise(int day, int bias) {
  // The day is checked against the length of AlmanacMonth in FixedBiasDay, which throws before any
  // line is added.
  ShowSunRise(FixedBiasDay(AlmanacYear, AlmanacMonth, day, bias));
}

void TAlmanacRiseSet::ShowMoonRise(int day, int bias) {
  ShowMoonRise(FixedBiasDay(AlmanacYear, AlmanacMonth, day, bias));
}

}  // namespace vellora::astro
