// The Earth's VSOP87D series against the authors' check values.
#include "astro/vsop.h"

#include <gtest/gtest.h>

#include <cmath>

#include "astro/astromath.h"

namespace vellora::astro {
namespace {

long double Wrap2Pi(long double a) {
  a = std::fmod(a, 2 * kPi);
  return a < 0 ? a + 2 * kPi : a;
}

TEST(VSOPEarth, MatchesTheAuthorsCheckValues) {
  // VSOP87D-earth.chk: l, b (radians), r (au) at ten dates, 1000 years apart
  // from JD 2451545.0 backwards.
  const struct {
    long double jd, l, b, r;
  } cases[] = {
      {2451545.0L, 1.7519238681L, -.0000039656L, .9833276819L},
      {2415020.0L, 1.7391225563L, -.0000005679L, .9832689778L},
      {2378495.0L, 1.7262638916L, .0000002083L, .9832274321L},
      {2341970.0L, 1.7134419105L, .0000025051L, .9831498441L},
      {2305445.0L, 1.7006065938L, -.0000016359L, .9831254376L},
      {2268920.0L, 1.6877624960L, -.0000020340L, .9830816756L},
      {2232395.0L, 1.6750110961L, .0000037879L, .9830754409L},
      {2195870.0L, 1.6622048657L, .0000015133L, .9830942385L},
      {2159345.0L, 1.6495143197L, -.0000013003L, .9830440397L},
      {2122820.0L, 1.6367193623L, -.0000031292L, .9830331815L},
  };
  TVSOPEarth earth;
  for (const auto& c : cases) {
    earth.SetDate(JDToDateTime(c.jd));
    EXPECT_NEAR(Wrap2Pi(earth.Longitude()), c.l, 1e-9L) << c.jd;
    EXPECT_NEAR(earth.Latitude(), c.b, 1e-9L) << c.jd;
    EXPECT_NEAR(earth.Radius(), c.r, 1e-9L) << c.jd;
  }
}

TEST(VSOPEarth, AtJ2000OnlyTheFirstSeriesCount) {
  TVSOPEarth earth;
  earth.SetDate(J2000 + 0.5);
  EXPECT_EQ(earth.JulianMillennia(), 0.0L);
  EXPECT_NEAR(RadToDeg(earth.Longitude()), 100.3778L, 0.0001L);
  EXPECT_NEAR(RadToDeg(earth.Latitude()) * 3600, -0.818L, 0.001L);
  EXPECT_NEAR(earth.Radius(), 0.983328L, 0.000001L);
}

TEST(VSOPEarth, GettersAnswerZeroOutsideTheSeries) {
  TVSOPEarth earth;
  TVSOPTerm t{1, 1, 1};
  earth.GetLongitudeTerm(0, 0, t);
  EXPECT_EQ(t.A, 175347045.673L);
  EXPECT_EQ(t.B, 0.0L);
  earth.GetLongitudeTerm(1, 0, t);
  EXPECT_EQ(t.A, 3341656.456L);
  EXPECT_EQ(t.B, 4.66925680417L);
  EXPECT_EQ(t.C, 6283.0758499914L);
  earth.GetRadiusTerm(0, 0, t);
  EXPECT_EQ(t.A, 100013988.799L);
  const struct {
    TVSOP::TGetter getter;
    int i, s;
  } outside[] = {
      {&TVSOP::GetLongitudeTerm, 559, 0}, {&TVSOP::GetLongitudeTerm, -1, 0},
      {&TVSOP::GetLongitudeTerm, 5, 5},   {&TVSOP::GetLongitudeTerm, 0, 6},
      {&TVSOP::GetLatitudeTerm, 0, 5},    {&TVSOP::GetLatitudeTerm, 184, 0},
      {&TVSOP::GetRadiusTerm, 3, 5},      {&TVSOP::GetRadiusTerm, 0, -1},
  };
  for (const auto& o : outside) {
    t = {1, 1, 1};
    (earth.*o.getter)(o.i, o.s, t);
    EXPECT_EQ(t.A, 0.0L) << o.i << " " << o.s;
    EXPECT_EQ(t.C, 0.0L) << o.i << " " << o.s;
  }
  // A last term of each series really is the last: the published counts.
  earth.GetLongitudeTerm(558, 0, t);
  EXPECT_NE(t.A, 0.0L);
  earth.GetRadiusTerm(2, 5, t);
  EXPECT_NE(t.A, 0.0L);
}

TEST(VSOPEarth, HeliocentricPositionIsReducedFK5AndEndsForAnyDate) {
  const TDateTime date = JDToDateTime(2448908.5L);  // the raw longitude is -43.6 rad here
  TVSOPEarth earth;
  earth.SetDate(date);
  long double l = 0, b = 0, r = 0;
  EarthHeliocentric(date, l, b, r);
  EXPECT_GE(l, 0.0L);
  EXPECT_LT(l, 360.0L);
  // The FK5 shift: -0.09033" in longitude, at most 0.06" in latitude.
  EXPECT_NEAR((l - RadToDeg(Wrap2Pi(earth.Longitude()))) * 3600, -0.09033L, 0.001L);
  EXPECT_NEAR((b - RadToDeg(earth.Latitude())) * 3600, 0.0L, 0.06L);
  EXPECT_EQ(r, earth.Radius());
  // A NaN date yields NaN instead of summing past the end of a series.
  EarthHeliocentric(NAN, l, b, r);
  EXPECT_TRUE(std::isnan(r));
}

}  // namespace
}  // namespace vellora::astro
