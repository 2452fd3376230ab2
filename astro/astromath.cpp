#include "astro/astromath.h"

#include <cmath>

namespace vellora::astro {

long double DegToRad(long double a) {
  return a / 180.0L * kPi;
}

long double RadToDeg(long double a) {
  return a * 180.0L / kPi;
}

long double TanRad(long double a) {
  return std::sin(a) / std::cos(a);
}

long double ArcTan2Rad(long double y, long double x) {
  if (x == 0.0L) {
    if (y == 0.0L) return 0.0L;
    return y > 0.0L ? kPi / 2.0L : -kPi / 2.0L;
  }
  long double r = std::atan(y / x);
  if (x < 0.0L) r += kPi;
  return r;
}

long double ArcSinRad(long double x) {
  return std::atan(x / std::sqrt(1.0L - x * x));
}

long double PutIn360(long double a) {
  if (!std::isfinite(a)) return NAN;
  // fmod is exact at every magnitude, so the remainder lies within one turn
  // whatever the size of a and one correction brings it into range. (A
  // remainder through a - 360 * round(a / 360) loses everything below the
  // last bit of a huge a, and a loop of additions would then run for ages.)
  long double r = std::fmod(a, 360.0L);
  if (r < 0.0L) r += 360.0L;
  // A tiny negative remainder rounds up to exactly 360 when the turn is added.
  if (r >= 360.0L) r = 0.0L;
  return r;
}

long double SinDeg(long double a) {
  return std::sin(DegToRad(PutIn360(a)));
}

long double CosDeg(long double a) {
  return std::cos(DegToRad(PutIn360(a)));
}

long double TanDeg(long double a) {
  return TanRad(DegToRad(PutIn360(a)));
}

long double ArcTan2Deg(long double y, long double x) {
  return RadToDeg(ArcTan2Rad(y, x));
}

long double ArcSinDeg(long double x) {
  return RadToDeg(ArcSinRad(x));
}

}  // namespace vellora::astro
