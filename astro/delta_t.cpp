/*
 * Estimates Delta T, the seconds by which dynamical time runs ahead of universal time, and uses it
 * to convert an instant. DeltaTSeconds picks a polynomial fitted to the span of years holding y,
 * or the LongTerm parabola outside those spans. DynamicalToUniversal derives the decimal year from
 * the instant and subtracts the result as a fraction of a day.
 */
#include "astro/delta_t.h"

namespace vellora::astro {
namespace {

// c[0] + c[1] t + c[2] t^2 + ... by Horner's rule.
template <int N>
long double Poly(const long double (&c)[N], long double t) {
  long double sum = 0.0L;
  // Runs from the highest power down: {1, 2, 3} at t = 2 gives 3, then 8, then 17.
  for (int i = N - 1; i >= 0; --i) sum = sum * t + c[i];
  return sum;
}

long double LongTerm(long double year) {
  // u counts centuries from 1820, where the parabola is lowest at -20 seconds; 2150 gives u = 3.3
  // and about 328.5.
  const long double u = (year - 1820.0L) / 100.0L;
  return -20.0L + 32.0L * u * u;
}

}  // namespace

long double DeltaTSeconds(long double y) {
  // Written as a negation so that NaN is caught here too and comes back as NaN.
  if (!(y >= -500.0L)) return LongTerm(y);
  // Each test checks the upper bound alone, so the spans must stay in ascending order. The first
  // two polynomials take t in centuries, the later ones in years.
  if (y < 500.0L) {
    static constexpr long double c[] = {10583.6L,    -1014.41L,    33.78311L,    -5.952053L,
                                        -0.1798452L, 0.022174192L, 0.0090316521L};
    return Poly(c, y / 100.0L);
  }
  if (y < 1600.0L) {
    static constexpr long double c[] = {1574.2L,     -556.01L,      71.23472L,    0.319781L,
                                        -0.8503463L, -0.005050998L, 0.0083572073L};
    return Poly(c, (y - 1000.0L) / 100.0L);
  }
  if (y < 1700.0L) {
    static constexpr long double c[] = {120.0L, -0.9808L, -0.01532L, 1.0L / 7129.0L};
    return Poly(c, y - 1600.0L);
  }
  if (y < 1800.0L) {
    static constexpr long double c[] = {8.83L, 0.1603L, -0.0059285L, 0.00013336L,
                                        -1.0L / 1174000.0L};
    return Poly(c, y - 1700.0L);
  }
  if (y < 1860.0L) {
    static constexpr long double c[] = {13.72L,         -0.332447L,     0.0068612L,
                                        0.0041116L,     -0.00037436L,   0.0000121272L,
                                        -0.0000001699L, 0.000000000875L};
    return Poly(c, y - 1800.0L);
  }
  if (y < 1900.0L) {
    static constexpr long double c[] = {7.62L,       0.5737L,        -0.251754L,
                                        0.01680668L, -0.0004473624L, 1.0L / 233174.0L};
    return Poly(c, y - 1860.0L);
  }
  if (y < 1920.0L) {
    // The result can be negative: 1900 gives -2.79, which puts universal time ahead.
    static constexpr long double c[] = {-2.79L, 1.494119L, -0.0598939L, 0.0061966L, -0.000197L};
    return Poly(c, y - 1900.0L);
  }
  if (y < 1941.0L) {
    static constexpr long double c[] = {21.20L, 0.84493L, -0.076100L, 0.0020936L};
    return Poly(c, y - 1920.0L);
  }
  if (y < 1961.0L) {
    static constexpr long double c[] = {29.07L, 0.407L, -1.0L / 233.0L, 1.0L / 2547.0L};
    // The origin lies inside the span, so t runs from -9 to just under 11; it must match the
    // coefficients, not the span's start.
    return Poly(c, y - 1950.0L);
  }
  if (y < 1986.0L) {
    static constexpr long double c[] = {45.45L, 1.067L, -1.0L / 260.0L, -1.0L / 718.0L};
    return Poly(c, y - 1975.0L);
  }
  if (y < 2005.0L) {
    static constexpr long double c[] = {63.86L,     0.3345L,      -0.060374L,
                                        0.0017275L, 0.000651814L, 0.00002373599L};
    return Poly(c, y - 2000.0L);
  }
  if (y < 2050.0L) {
    static constexpr long double c[] = {62.92L, 0.32217L, 0.005589L};
    return Poly(c, y - 2000.0L);
  }
  // The correction shrinks to zero at 2150, so the curve meets LongTerm without a step. At 2050 it
  // gives 149.28 - 56.28 = 93.0, matching the polynomial above.
  if (y < 2150.0L) return LongTerm(y) - 0.5628L * (2150.0L - y);
  return LongTerm(y);
}

TDateTime DynamicalToUniversal(TDateTime dynamical) {
  // The year is needed to a few days only: Delta T changes by a fraction
  // of a second a year.
  const long double year = 2000.0L + (static_cast<long double>(dynamical) - J2000) / 365.2425L;
  // 86400 seconds make a day. J2000 gives year 2000 and 63.86 seconds, so the answer is about
  // 0.00074 day earlier.
  return static_cast<TDateTime>(static_cast<long double>(dynamical) -
                                DeltaTSeconds(year) / 86400.0L);
}

}  // namespace vellora::astro
