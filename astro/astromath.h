// Angle helpers of the astronomy layer, in extended precision.
//
// Degrees in and out unless the name ends in "Rad". The inverse functions
// keep their historical ranges: ArcTan2Rad answers -pi/2 to 3pi/2 (and
// ArcTan2Deg -90 to 270), never reduced to a full circle, because the
// callers' formulas were fitted to exactly these ranges. Pure functions;
// anyone may call them.
#pragma once

namespace vellora::astro {

inline constexpr long double kPi = 3.141592653589793238462643383279502884L;

long double DegToRad(long double a);
long double RadToDeg(long double a);
long double TanRad(long double a);
// arctan(y / x), plus pi when x is negative. x = 0 gives +-pi/2 by the sign
// of y (0 when y is 0 too) instead of a division by zero.
long double ArcTan2Rad(long double y, long double x);
// arcsin through arctan; +-1 gives +-pi/2, |x| > 1 gives NaN.
long double ArcSinRad(long double x);
// a reduced to 0 <= a < 360. NaN and infinities come back as NaN.
long double PutIn360(long double a);
long double SinDeg(long double a);
long double CosDeg(long double a);
long double TanDeg(long double a);
long double ArcTan2Deg(long double y, long double x);
long double ArcSinDeg(long double x);

}  // namespace vellora::astro
