// Sun and Moon positions, nutation and the phase instants: Meeus's worked
// examples, the NextPhase contract, and 200 phases of an independent
// ephemeris.
#include "astro/moon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "astro/astro_errors.h"
#include "astro/delta_t.h"
#include "tests/astro/fixture_reader.h"

namespace vellora::astro {
namespace {

constexpr long double kSecond = 1.0L / 86400.0L;

long double Dms(long double d, long double m, long double s) {
  return d + m / 60 + s / 3600;
}

TEST(MeeusExamples, NutationSunAndMoon) {
  // Example 22.a, 1987 April 10, 0 h TD.
  long double nutation = 0;
  long double obliquity = 0;
  CalcNutation(EncodeDateJD(1987, 4, 10), nutation, obliquity);
  EXPECT_NEAR(nutation * 3600, -3.788L, 0.005L);
  EXPECT_NEAR(obliquity, Dms(23, 26, 36.850L), 0.005L / 3600);

  // Example 25.b, 1992 October 13, 0 h TD: the apparent Sun within 1".
  TCelestialPosition sun;
  SunPosition(sun, EncodeDateJD(1992, 10, 13));
  const long double arcsecond = 1.0L / 3600;
  EXPECT_NEAR(sun.Longitude, Dms(199, 54, 21.818L), arcsecond);
  EXPECT_NEAR(sun.Latitude * 3600, 0.72L, 1.0L);
  EXPECT_NEAR(sun.RightAscension, Dms(13, 13, 30.749L) * 15, arcsecond);
  EXPECT_NEAR(sun.Declination, -Dms(7, 47, 1.74L), arcsecond);
  EXPECT_NEAR(sun.Distance / 149597869.0L, 0.99760853L, 0.0000001L);

  // Example 47.a, 1992 April 12, 0 h TD: the apparent Moon.
  TCelestialPosition moon;
  MoonPosition(moon, EncodeDateJD(1992, 4, 12));
  EXPECT_NEAR(moon.Longitude, 133.167265L, 0.00001L);
  EXPECT_NEAR(moon.Latitude, -3.229126L, 0.00001L);
  EXPECT_NEAR(moon.Distance, 368409.7L, 0.1L);
  EXPECT_NEAR(moon.RightAscension, 134.688470L, 0.00001L);
  EXPECT_NEAR(moon.Declination, 13.768368L, 0.00001L);
}

TEST(MeeusExamples, PrincipalPhasesWithinFiveSeconds) {
  const struct {
    const char* what;
    TMoonPhase phase;
    TDateTime from;
    long double jde;
  } cases[] = {
      {"49.a new moon, February 1977", 0, EncodeDateJD(1977, 2, 1), 2443192.65118L},
      {"49.b last quarter, January 2044", 6, EncodeDateJD(2044, 1, 1), 2467636.49186L},
      {"new moon of 6 January 2000", 0, EncodeDateJD(2000, 1, 1), 2451550.26L},
  };
  for (const auto& c : cases) {
    const long double got = DateTimeToJD(NextPhase(c.phase, c.from));
    const long double tolerance = c.phase == 0 && c.jde == 2451550.26L ? 0.005L : 5 * kSecond;
    EXPECT_NEAR(got, c.jde, tolerance) << c.what;
    EXPECT_NEAR(DateTimeToJD(PrincipalPhase(c.phase, c.from)), got, 1e-6L) << c.what;
  }
  // The full moon after that new moon: 21 January 2000, 04:41 TD.
  const TDateTime full = NextPhase(4, NextPhase(0, EncodeDateJD(2000, 1, 1)));
  EXPECT_NEAR(full, EncodeDateJD(2000, 1, 21) + (4 * 60 + 41) / 1440.0, 2 / 1440.0);
}

TEST(MoonPhases, InvalidPhasesAndDatesRaise) {
  const TDateTime day = EncodeDateJD(2026, 5, 1);
  for (TMoonPhase phase : {8, 9, 255}) {
    EXPECT_EQ(PhaseInstant(phase, day), 0.0) << int(phase);
    try {
      NextPhase(phase, day);
      ADD_FAILURE() << int(phase) << " accepted";
    } catch (const E_OutOfAlgorithmRange& e) {
      EXPECT_STREQ(e.what(), "No TDateTime possible");
    }
  }
  for (TMoonPhase phase : {1, 3, 5, 7, 8}) {
    try {
      PrincipalPhase(phase, day);
      ADD_FAILURE() << int(phase) << " accepted";
    } catch (const E_OutOfAlgorithmRange& e) {
      EXPECT_STREQ(e.what(), "Invalid TMoonPhase");
    }
  }
  // Dates that would make the search loop for ever end in an error.
  for (TDateTime date : {double(NAN), double(INFINITY), -1e300, 1e18, -700000.0, 3e6}) {
    EXPECT_THROW(NextPhase(0, date), E_OutOfAlgorithmRange) << date;
    EXPECT_THROW(NextPhase(3, date), E_OutOfAlgorithmRange) << date;
  }
  // An iteration that cannot settle stops after its 100 steps.
  EXPECT_THROW(IntermediatePhase(3, NAN), E_OutOfAlgorithmRange);
}

// Far outside the calendar the series are meaningless, but every phase must
// still come back at once, with a finite number (never a NaN or an
// infinity a caller would carry on with) or with the range error.
TEST(MoonPhases, PhaseInstantEndsForDatesFarOutside) {
  for (TDateTime date : {1e13, -1e13}) {
    for (TMoonPhase phase = 0; phase < 8; ++phase) {
      SCOPED_TRACE(::testing::Message() << "date " << date << ", phase " << int(phase));
      try {
        const TDateTime instant = PhaseInstant(phase, date);
        EXPECT_TRUE(std::isfinite(instant)) << instant;
        EXPECT_NE(instant, 0.0);
      } catch (const E_OutOfAlgorithmRange& e) {
        EXPECT_STREQ(e.what(), "No TDateTime possible");
      }
    }
  }
}

TEST(MoonPhases, NextPhaseIsTheFirstInstantAtOrAfterTheDate) {
  // Every phase from dates spread over the calendar's range of use, at odd
  // times of day. The result is not before the date and within one
  // lunation of it; the instant itself maps to itself; just after it, the
  // search moves to the next lunation. From one phase to the same phase
  // takes 29.27 to 29.83 days for new and full moon, 29.18 to 29.93 for the
  // quarters (1900-2100).
  for (int i = 0; i < 24; ++i) {
    const TDateTime date =
        EncodeDateJD(static_cast<std::uint16_t>(1901 + 8 * i), 1, 1) + i * 17.37 + 0.123 * i;
    for (TMoonPhase phase = 0; phase < 8; ++phase) {
      const TDateTime next = NextPhase(phase, date);
      EXPECT_GE(next, date) << i << " " << int(phase);
      EXPECT_LT(next - date, 29.95) << i << " " << int(phase);
      EXPECT_EQ(NextPhase(phase, next), next) << i << " " << int(phase);
      const TDateTime after = NextPhase(phase, next + 1.0 / 1440);
      EXPECT_GT(after - next, 29.15) << i << " " << int(phase);
      EXPECT_LT(after - next, 29.95) << i << " " << int(phase);
    }
  }
}

TEST(MoonPhases, IntermediatePhasesHaveTheirAge) {
  const TDateTime from = EncodeDateJD(2026, 3, 1);
  for (TMoonPhase phase = 1; phase < 8; phase += 2) {
    const TDateTime t = NextPhase(phase, from);
    EXPECT_NEAR(MoonAge(t), phase * 29.530589L / 8, 1e-6L) << int(phase);
  }
}

TEST(MoonPhases, TwoHundredInstantsWithinTwoAndAHalfMinutesOfAnIndependentEphemeris) {
  // The reference is in universal time; the phases take no delta T, which
  // is 61 to 84 seconds over the fixture's years and is inside the bound.
  const auto cases = testing::ReadPhaseFixture();
  ASSERT_EQ(cases.size(), 200u);
  double worst = 0;
  std::string worstWhere;
  for (const auto& c : cases) {
    const TDateTime ours = NextPhase(static_cast<TMoonPhase>(c.phase), c.instantUT - 10);
    const double minutes = (ours - c.instantUT) * 1440;
    EXPECT_LT(std::fabs(minutes), 2.5) << "phase " << c.phase << " at " << c.iso;
    if (std::fabs(minutes) > std::fabs(worst)) {
      worst = minutes;
      worstWhere = "phase " + std::to_string(c.phase) + " at " + c.iso;
    }
  }
  std::printf("phases: worst difference %+.2f min (%s)\n", worst, worstWhere.c_str());
}

TEST(DeltaT, PolynomialsAtTheirPublishedValues) {
  // Values of the Espenak-Meeus expressions at the starts of their spans
  // (the constant terms), and the long-term parabola.
  const struct {
    long double year, seconds, tolerance;
  } cases[] = {
      {-1000, 25428.0L, 1},  {0, 10583.6L, 0.05L},  {1000, 1574.2L, 0.05L}, {1600, 120.0L, 0.01L},
      {1700, 8.83L, 0.01L},  {1800, 13.72L, 0.01L}, {1860, 7.62L, 0.01L},   {1900, -2.79L, 0.01L},
      {1920, 21.20L, 0.01L}, {1950, 29.07L, 0.01L}, {1975, 45.45L, 0.01L},  {2000, 63.86L, 0.01L},
      {2020, 71.62L, 0.05L}, {2150, 328.5L, 0.1L},  {9998, 213995.0L, 1},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(DeltaTSeconds(c.year), c.seconds, c.tolerance) << static_cast<double>(c.year);
  }
  // The spans join within a few seconds (a jump would move a phase).
  for (long double y : {-500.0L, 500.0L, 1600.0L, 1700.0L, 1800.0L, 1860.0L, 1900.0L, 1920.0L,
                        1941.0L, 1961.0L, 1986.0L, 2005.0L, 2050.0L, 2150.0L}) {
    EXPECT_NEAR(DeltaTSeconds(y - 1e-6L), DeltaTSeconds(y), 5.0L) << static_cast<double>(y);
  }
  const TDateTime td = EncodeDateJD(2024, 2, 9) + 0.9;
  EXPECT_NEAR((td - DynamicalToUniversal(td)) * 86400, 73.94, 0.05);
}

TEST(MoonPhases, PrincipalPhases1900To2100InUniversalTime) {
  // Every fifth lunation's four phases: the dynamical instant is a minute
  // or more late against universal time; with delta T the rest is the
  // phase series' own error, and after 2030 the difference between the
  // two ephemerides' forecasts of delta T (half a minute by 2090).
  const auto cases = testing::ReadPhaseUtFixture();
  ASSERT_GT(cases.size(), 1900u);
  double worstRaw = 0;
  double worst = 0;
  std::string worstWhere;
  for (const auto& c : cases) {
    const TDateTime td = NextPhase(static_cast<TMoonPhase>(c.phase), c.instantUT - 10);
    const double raw = (td - c.instantUT) * 1440;
    const double minutes = (DynamicalToUniversal(td) - c.instantUT) * 1440;
    EXPECT_LT(std::fabs(minutes), c.iso < "2030" ? 0.3 : 0.6)
        << "phase " << c.phase << " at " << c.iso;
    worstRaw = std::max(worstRaw, std::fabs(raw));
    if (std::fabs(minutes) > std::fabs(worst)) {
      worst = minutes;
      worstWhere = "phase " + std::to_string(c.phase) + " at " + c.iso;
    }
  }
  std::printf("phases 1900-2100: worst %.2f min in dynamical time, %+.2f min in universal (%s)\n",
              worstRaw, worst, worstWhere.c_str());
}

}  // namespace
}  // namespace vellora::astro
