#include "astro/rise_set.h"

#include <cmath>

#include "astro/astromath.h"
#include "astro/moon.h"
#include "platform/rtl/format.h"

namespace vellora::astro {
namespace {

constexpr long double kTwoPi = 6.2831853L;
constexpr long double kDegree = 0.0174532925L;
constexpr long double kKmPerEarthRadius = 6378.14L;

// Fractional part with the sign of x kept.
long double Frac(long double x) {
  return x - std::trunc(x);
}

long double ArcSinByTan(long double s) {
  return std::atan(s / std::sqrt(1.0L - s * s));
}

std::string Cut(std::string s, std::size_t width) {
  if (s.size() > width) s.resize(width);
  return s;
}

}  // namespace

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
  const int h12 = hour % 12 == 0 ? 12 : hour % 12;
  return rtl::Format("%.2d:%.2d %s", {h12, minute, hour < 12 ? "am" : "pm"});
}

void TAlmanacRiseSet::Clear() {
  SunLines.clear();
  MoonLines.clear();
  SunRiseFound = SunSetFound = MoonRiseFound = MoonSetFound = false;
}

long double TAlmanacRiseSet::LST(float z, long double t) const {
  const long double s =
      24110.5L + 8640184.813L * t / 36525.0L + 86636.6L * z / 24.0L + 86400.0L * HomeLon / 360.0L;
  const long double f = Frac(s / 86400.0L);
  return (f + 1.0L) * 360.0L * kDegree;
}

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
  // t counts from J2000.0, noon of the TDateTime J2000.
  MoonPosition(moon, static_cast<TDateTime>(J2000 + 0.5L + t));
  BodyRA = PutIn360(moon.RightAscension) * kDegree;
  BodyDec = moon.Declination * kDegree;
  BodyDistance = moon.Distance / kKmPerEarthRadius;
}

long double TAlmanacRiseSet::Interp(long double f2, long double f1, long double f0, long double p) {
  const long double a = f1 - f0;
  const long double b = f2 - f1 - a;
  return f0 + p * (2.0L * a + b * (2.0L * p - 1.0L));
}

void TAlmanacRiseSet::TestHour(int hour, long double T0, long double A0, long double A2,
                               long double D0, long double D2, long double S, long double C,
                               long double Z) {
  const long double L0 = T0 + hour * K1;
  const long double L2 = L0 + K1;
  if (A0 > A2) A2 += kTwoPi;
  const long double H0 = L0 - A0;
  const long double H2 = L2 - A2;
  const long double H1 = (H0 + H2) / 2.0L;
  const long double D1 = (D0 + D2) / 2.0L;
  if (hour == 0) AltitudeStart = S * std::sin(D0) + C * std::cos(D0) * std::cos(H0) - Z;
  AltitudeEnd = S * std::sin(D2) + C * std::cos(D2) * std::cos(H2) - Z;
  if (SignOf(AltitudeStart) == SignOf(AltitudeEnd)) return;

  // The altitude over the hour as a e^2 + b e + AltitudeStart, e from 0 to 1.
  const long double mid = S * std::sin(D1) + C * std::cos(D1) * std::cos(H1) - Z;
  const long double a = 2.0L * AltitudeEnd - 4.0L * mid + 2.0L * AltitudeStart;
  const long double b = 4.0L * mid - 3.0L * AltitudeStart - AltitudeEnd;
  long double d = b * b - 4.0L * a * AltitudeStart;
  if (d < 0.0L) return;
  d = std::sqrt(d);
  // Both roots in a form that neither cancels nor divides by a zero a:
  // with q = -(b + sign(b) d) / 2 they are q / a and AltitudeStart / q.
  // "plus" is (-b + d) / (2a), tried first; "minus" is (-b - d) / (2a).
  // When a is 0 the first form is infinite and the second is the linear
  // root -AltitudeStart / b.
  const long double q = b >= 0.0L ? -(b + d) / 2.0L : (-b + d) / 2.0L;
  const long double byA = q / a;
  const long double byQ = AltitudeStart / q;
  const long double plus = b >= 0.0L ? byQ : byA;
  const long double minus = b >= 0.0L ? byA : byQ;
  long double e = plus;
  if (!(e >= 0.0L && e <= 1.0L)) e = minus;
  if (!std::isfinite(e)) return;

  const long double t3 = hour + e + 1.0L / 120.0L;  // rounds to the nearest minute
  if (!(t3 >= 0.0L && t3 < 48.0L)) return;
  int h = static_cast<int>(t3);
  int m = static_cast<int>((t3 - h) * 60.0L);
  if (h > 23) {
    h = 23;
    m = 59;
  }
  const std::string text = Cut(AlmanacTimeText(h, m), 12);
  const std::string padded = Cut(text + std::string(12, ' '), 12);
  if (AltitudeStart < 0.0L && AltitudeEnd > 0.0L) {
    RiseText = text;
    RiseTextPadded = padded;
    SunRiseFound = true;
    MoonRiseFound = true;
  } else if (AltitudeStart > 0.0L && AltitudeEnd < 0.0L) {
    SetText = text;
    SetTextPadded = padded;
    SunSetFound = true;
    MoonSetFound = true;
  }
}

TAlmanacRiseSet::TTimeBase TAlmanacRiseSet::TimeBase(int day, int bias) const {
  const long double jd = AlmanacJD(AlmanacYear, AlmanacMonth, day);
  const float z = static_cast<float>(bias) / 60.0f;
  TTimeBase base;
  base.T0 = LST(z, jd - 2451545.0L);
  base.t = jd - 2451545.0L + z / 24.0L;
  return base;
}

void TAlmanacRiseSet::ShowSunRise(int day, int bias) {
  SunRiseFound = false;
  SunSetFound = false;
  const TTimeBase base = TimeBase(day, bias);
  const long double T = (AlmanacJD(AlmanacYear, AlmanacMonth, day) - 2451545.0L) / 36525.0L + 1.0L;
  RA(T, base.t);
  const long double A0 = BodyRA;
  const long double D0 = BodyDec;
  RA(T, base.t + 1.0L);
  long double A24 = BodyRA;
  const long double D24 = BodyDec;
  if (A0 > A24) A24 += kTwoPi;
  const long double Z = std::cos(90.833L * kDegree);
  const long double S = std::sin(HomeLat * kDegree);
  const long double C = std::cos(HomeLat * kDegree);
  long double startA = A0;
  long double startD = D0;
  for (int i = 1; i <= 24; ++i) {
    const long double p = i / 24.0L;
    const long double A2 = A0 + p * (A24 - A0);
    const long double D2 = D0 + p * (D24 - D0);
    TestHour(i - 1, base.T0, startA, A2, startD, D2, S, C, Z);
    startA = A2;
    startD = D2;
    AltitudeStart = AltitudeEnd;
  }
  if (!SunRiseFound || !SunSetFound) {
    RiseTextPadded = kSunNone;
    SetTextPadded = kSunNone;
  }
  const std::string dayText = rtl::Format("%2d", {day % 100});
  SunLines.push_back(std::string(6, ' ') + dayText + std::string(6, ' ') + RiseTextPadded + " " +
                     SetTextPadded);
}

void TAlmanacRiseSet::ShowMoonRise(int day, int bias) {
  MoonRiseFound = false;
  MoonSetFound = false;
  const TTimeBase base = TimeBase(day, bias);
  long double ra[3];
  long double dec[3];
  long double distance[3];
  for (int i = 0; i < 3; ++i) {
    MoonFromSeries(base.t + 0.5L * i);
    ra[i] = BodyRA;
    dec[i] = BodyDec;
    distance[i] = BodyDistance;
  }
  if (ra[0] >= ra[1]) ra[1] += kTwoPi;
  if (ra[1] >= ra[2]) ra[2] += kTwoPi;
  const long double Z = std::cos((90.567L - 41.685L / distance[1]) * kDegree);
  const long double S = std::sin(HomeLat * kDegree);
  const long double C = std::cos(HomeLat * kDegree);
  long double startA = ra[0];
  long double startD = dec[0];
  for (int i = 1; i <= 24; ++i) {
    const long double p = i / 24.0L;
    const long double A2 = Interp(ra[2], ra[1], ra[0], p);
    const long double D2 = Interp(dec[2], dec[1], dec[0], p);
    TestHour(i - 1, base.T0, startA, A2, startD, D2, S, C, Z);
    startA = A2;
    startD = D2;
    AltitudeStart = AltitudeEnd;
  }
  if (!MoonRiseFound) RiseText = kMoonNone;
  if (!MoonSetFound) SetText = kMoonNone;
  MoonLines.push_back(RiseText + std::string(5, ' ') + SetText);
}

}  // namespace vellora::astro
