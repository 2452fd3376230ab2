// Angle helpers and calendar dates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "astro/astro_dates.h"
#include "astro/astro_errors.h"
#include "astro/astromath.h"

namespace vellora::astro {
namespace {

TEST(AstroMath, ReductionsAndQuadrantsKeepTheirRanges) {
  struct Case {
    const char* what;
    long double got;
    long double want;
  };
  const Case cases[] = {
      {"PutIn360(-30)", PutIn360(-30), 330},
      {"PutIn360(720)", PutIn360(720), 0},
      {"PutIn360(540)", PutIn360(540), 180},
      {"PutIn360(-360)", PutIn360(-360), 0},
      {"PutIn360(359.5)", PutIn360(359.5L), 359.5L},
      {"PutIn360(-1e-30) stays below 360", PutIn360(-1e-30L) < 360.0L ? 1.0L : 0.0L, 1},
      {"PutIn360(1e9 + 30)", PutIn360(1e9L + 30), 30 + 1e9L - 360 * 2777777},
      {"ArcTan2Deg(1, -1)", ArcTan2Deg(1, -1), 135},
      {"ArcTan2Deg(-1, -1)", ArcTan2Deg(-1, -1), 225},
      {"ArcTan2Deg(-1, 1)", ArcTan2Deg(-1, 1), -45},
      {"ArcTan2Deg(1, 0)", ArcTan2Deg(1, 0), 90},
      {"ArcTan2Deg(-1, 0)", ArcTan2Deg(-1, 0), -90},
      {"ArcTan2Deg(0, 0)", ArcTan2Deg(0, 0), 0},
      {"ArcSinDeg(0.5)", ArcSinDeg(0.5L), 30},
      {"ArcSinDeg(1)", ArcSinDeg(1), 90},
      {"ArcSinDeg(-1)", ArcSinDeg(-1), -90},
      {"SinDeg(-330)", SinDeg(-330), 0.5L},
      {"CosDeg(420)", CosDeg(420), 0.5L},
      {"TanDeg(405)", TanDeg(405), 1},
      {"DegToRad(180)", DegToRad(180), kPi},
      {"RadToDeg(pi / 2)", RadToDeg(kPi / 2), 90},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, 1e-12L) << c.what;
  EXPECT_TRUE(std::isnan(PutIn360(INFINITY)));
  EXPECT_TRUE(std::isnan(PutIn360(NAN)));
}

// Huge angles must reduce exactly: a remainder computed through a rounded
// quotient is off by up to a unit in the last place of the input (2^37 for
// 2^100), which a correction loop then works off one turn at a time.
TEST(AstroMath, PutIn360ReducesAnyFiniteValueExactly) {
  struct Case {
    const char* what;
    long double a;
    long double want;
  };
  const long double max = std::numeric_limits<long double>::max();
  const Case cases[] = {
      {"1e13 + 30", 1e13L + 30, 310},
      {"-1e13", -1e13L, 80},
      {"2^100", std::ldexp(1.0L, 100), 16},
      {"-2^100", -std::ldexp(1.0L, 100), 344},
      {"2^16000", std::ldexp(1.0L, 16000), 16},
      {"largest", max, 240},
      {"-largest", -max, 120},
      {"-360 * 2^40", -360.0L * std::ldexp(1.0L, 40), 0},
      {"-0.25", -0.25L, 359.75L},
      {"smallest negative", -std::numeric_limits<long double>::denorm_min(), 0},
      {"-0", -0.0L, 0},
  };
  for (const Case& c : cases) {
    const long double r = PutIn360(c.a);
    EXPECT_GE(r, 0.0L) << c.what;
    EXPECT_LT(r, 360.0L) << c.what;
    EXPECT_EQ(r, c.want) << c.what;
  }
  // The helpers that reduce first stay finite and exact at any size.
  EXPECT_EQ(SinDeg(std::ldexp(1.0L, 100)), SinDeg(16));
  EXPECT_NEAR(CosDeg(-max), -0.5L, 1e-15L);
}

TEST(AstroDates, CalendarDatesToJulianDays) {
  struct Case {
    std::uint16_t y, m, d;
    long double jd;
  };
  const Case cases[] = {
      {2000, 1, 1, 2451544.5L},    // J2000 day
      {1899, 12, 30, 2415018.5L},  // TDateTime epoch
      {1582, 10, 4, 2299159.5L},   // last Julian day
      {1582, 10, 15, 2299160.5L},  // first Gregorian day
      {1957, 10, 4, 2436115.5L},   // Meeus, Example 7.a (at 0 h)
      {333, 1, 27, 1842712.5L},    // Meeus, Example 7.b (at 0 h), Julian calendar
      {1, 1, 1, 1721423.5L},       // Julian calendar, year 1
      {9999, 12, 31, 5373483.5L}, {2000, 13, 1, 2451910.5L},  // month 13: January 2001
      {2001, 0, 31, 2451909.5L},                              // month 0: December 2000
      {2000, 14, 28, 2451968.5L},                             // month 14: February 2001
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateToJD(c.y, c.m, c.d), c.jd) << c.y << "-" << c.m << "-" << c.d;
  }
  EXPECT_EQ(EncodeDateJD(2000, 1, 1), J2000);
  EXPECT_EQ(EncodeDateJD(1899, 12, 30), 0.0);
  EXPECT_EQ(DateTimeToJD(JDToDateTime(2451545.25L)), 2451545.25L);
}

TEST(AstroDates, ImpossibleDatesRaiseWithTheirText) {
  struct Case {
    std::uint16_t y, m, d;
    bool gregorianOnly;
    const char* text;
  };
  const Case cases[] = {
      {0, 1, 1, false, "Invalid year"},
      {10000, 1, 1, false, "Invalid year"},
      {2000, 15, 1, false, "Invalid month"},
      {2000, 4, 31, false, "Invalid day"},
      {2000, 1, 0, false, "Invalid day"},
      {1900, 2, 29, true, "Invalid day"},  // no leap day in the Gregorian 1900
      {2001, 2, 29, false, "Invalid day"},
      {2000, 14, 29, false, "Invalid day"},  // February 2001
      {1582, 10, 10, false, "Date invalid due to calendar change"},
      {1582, 10, 5, false, "Date invalid due to calendar change"},
      {1582, 10, 14, false, "Date invalid due to calendar change"},
  };
  for (const Case& c : cases) {
    auto call = [&] {
      return c.gregorianOnly ? GregorianCalendarToJD(c.y, c.m, c.d) : DateToJD(c.y, c.m, c.d);
    };
    try {
      call();
      ADD_FAILURE() << c.y << "-" << c.m << "-" << c.d << " accepted";
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.text) << c.y << "-" << c.m << "-" << c.d;
    }
  }
  // The leap rules of the two calendars, each on the date's own year.
  EXPECT_NO_THROW(GregorianCalendarToJD(2000, 2, 29));
  EXPECT_NO_THROW(JulianCalendarToJD(1900, 2, 29));
  EXPECT_NO_THROW(DateToJD(1500, 2, 29));  // Julian leap year before the change
  EXPECT_THROW(JulianCalendarToJD(1901, 2, 29), EConvertError);
}

TEST(AstroDates, DayNumberFloorsInstantsBeforeTheEpoch) {
  const struct {
    TDateTime instant;
    TDateTime day;
  } cases[] = {{-0.25, -1}, {-1.0, -1}, {-1.5, -2}, {0.0, 0}, {0.75, 0}, {36526.99, 36526}};
  for (const auto& c : cases) EXPECT_EQ(DayNumber(c.instant), c.day) << c.instant;
}

}  // namespace
}  // namespace vellora::astro
