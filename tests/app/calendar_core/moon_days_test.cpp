// Moon-phase days against the astronomy itself.
#include "app/units/moon_days.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "astro/delta_t.h"
#include "astro/moon.h"

namespace vellora::app {
namespace {

const TMoonDateTable& TableOf(const TMoonTables& t, int phase) {
  switch (phase) {
    case 0:
      return t.NewMoonDates;
    case 2:
      return t.FirstQuarterDates;
    case 4:
      return t.FullMoonDates;
    default:
      return t.LastQuarterDates;
  }
}

std::vector<TDateTime> Entries(const TMoonDateTable& t) {
  return std::vector<TDateTime>(t.Dates.begin() + 1, t.Dates.begin() + 1 + t.Count);
}

TEST(MoonDays, TablesFrom1900To2100HoldTheYearAndOneMoreLunation) {
  for (int year = 1900; year <= 2100; ++year) {
    const TMoonTables tables = ComputeMoonPhases(year, {});
    const TDateTime first = rtl::EncodeDate(year, 1, 1);
    const TDateTime next = rtl::EncodeDate(year + 1, 1, 1);
    for (int phase : {0, 2, 4, 6}) {
      const TMoonDateTable& t = TableOf(tables, phase);
      ASSERT_GE(t.Count, 13) << year << " phase " << phase;
      ASSERT_LE(t.Count, 14) << year << " phase " << phase;
      EXPECT_EQ(t.Dates[0], 0);
      EXPECT_GE(t.Dates[1], first);
      EXPECT_LT(t.Dates[1], first + 30);
      EXPECT_LT(t.Dates[t.Count - 1], next);
      EXPECT_GE(t.Dates[t.Count], next);
      for (int i = 2; i <= t.Count; ++i) {
        ASSERT_GT(t.Dates[i] - t.Dates[i - 1], 25) << year << " phase " << phase << " #" << i;
        ASSERT_EQ(t.Dates[i], std::floor(t.Dates[i]));
      }
    }
  }
}

// The days by a scan of every day of the year, as a second way to the same
// answer: each distinct instant (a day apart or more) once, in universal
// time, up to the first one after the year.
std::vector<TDateTime> ScannedDays(int phase, int year) {
  const TDateTime first = rtl::EncodeDate(year, 1, 1);
  const TDateTime next = rtl::EncodeDate(year + 1, 1, 1);
  std::vector<TDateTime> days;
  double previous = -1e9;
  for (int d = 0; d <= 366; ++d) {
    const double x = astro::NextPhase(static_cast<astro::TMoonPhase>(phase), first + d);
    if (x - previous < 1) continue;
    previous = x;
    days.push_back(std::floor(astro::DynamicalToUniversal(x)));
    if (days.back() >= next) break;
  }
  return days;
}

TEST(MoonDays, AgreeWithADayByDayScanOfTheAstronomy) {
  // 1926 and 2064 hold instants that a single-precision comparison took
  // for two.
  for (int year : {1926, 2000, 2024, 2064}) {
    const TMoonTables tables = ComputeMoonPhases(year, {});
    for (int phase : {0, 2, 4, 6}) {
      EXPECT_EQ(Entries(TableOf(tables, phase)), ScannedDays(phase, year))
          << year << " phase " << phase;
    }
  }
}

// A full moon whose instant lies before `hours` UTC on its day.
double EarlyFullMoon(double hours) {
  double t = rtl::EncodeDate(2000, 1, 1);
  for (;;) {
    t = astro::NextPhase(4, t);
    if (t - std::floor(t) < hours / 24) return t;
    t += 1;
  }
}

TEST(MoonDays, APhaseIsShownOnTheLocalDay) {
  const double instant = EarlyFullMoon(4.5);
  const TDateTime day = std::floor(instant);
  int year = 0, month = 0, d = 0;
  rtl::DecodeDate(day, year, month, d);
  const TMoonTables utc = ComputeMoonPhases(year, [](TDateTime) { return 0; });
  const TMoonTables new_york = ComputeMoonPhases(year, [](TDateTime) { return -300; });
  EXPECT_TRUE(utc.FullMoonDates.Contains(day));
  EXPECT_FALSE(new_york.FullMoonDates.Contains(day));
  EXPECT_TRUE(new_york.FullMoonDates.Contains(day - 1));
  EXPECT_EQ(MoonImageIndex(new_york, day - 1, false), 1);
  EXPECT_EQ(MoonImageIndex(new_york, day, false), -1);
}

TEST(MoonDays, APhaseLateOnNewYearsEveIsNewYearsDayEastOfGreenwich) {
  // Find a year whose last day holds a new moon after 14:00 UTC.
  int year = 1950;
  double instant = 0;
  for (;; ++year) {
    instant = astro::NextPhase(0, rtl::EncodeDate(year, 12, 31));
    if (instant < rtl::EncodeDate(year + 1, 1, 1) && instant - std::floor(instant) > 14.5 / 24) {
      break;
    }
  }
  const auto plus_ten = [](TDateTime) { return 600; };
  const TMoonTables next = ComputeMoonPhases(year + 1, plus_ten);
  EXPECT_EQ(next.NewMoonDates.Dates[1], rtl::EncodeDate(year + 1, 1, 1)) << year;
  const TMoonTables same = ComputeMoonPhases(year, plus_ten);
  EXPECT_EQ(same.NewMoonDates.Dates[same.NewMoonDates.Count], rtl::EncodeDate(year + 1, 1, 1));
  EXPECT_FALSE(same.NewMoonDates.Contains(rtl::EncodeDate(year, 12, 31)));
}

TEST(MoonDays, TheOffsetIsAskedAtTheLocalInstant) {
  // Daylight time from 03:00 local on; the hour skipped at 02:00 answers
  // the offset before the change, as the clock seam does.
  const TDateTime change = rtl::EncodeDate(2024, 3, 10) + 3.0 / 24;
  const auto new_york = [change](TDateTime local) { return local >= change ? -240 : -300; };
  const TDateTime utc = rtl::EncodeDate(2024, 3, 10) + 7.5 / 24;  // 03:30 daylight time
  EXPECT_NEAR(LocalFromUtc(utc, new_york), utc - 4.0 / 24, 1e-9);
  const TDateTime before = rtl::EncodeDate(2024, 3, 10) + 6.5 / 24;  // 01:30 standard time
  EXPECT_NEAR(LocalFromUtc(before, new_york), before - 5.0 / 24, 1e-9);
}

// A zone like Sydney's, asked with local readings as the clock seam is: a
// skipped or repeated reading answers the offset before the change.
int SydneyLike(TDateTime local) {
  // 02:00 -> 03:00: readings from 02:00 to 03:00 do not exist.
  const TDateTime forward = rtl::EncodeDate(2026, 10, 4) + 3.0 / 24;
  // 03:00 -> 02:00: readings from 02:00 to 03:00 exist twice.
  const TDateTime back = rtl::EncodeDate(2025, 4, 6) + 3.0 / 24;
  if (local < rtl::EncodeDate(2026, 1, 1)) return local < back ? 660 : 600;
  return local < forward ? 600 : 660;
}

TEST(MoonDays, TheOffsetInForceAtAUniversalInstantAcrossBothChanges) {
  const struct {
    const char* what;
    TDateTime utc;
    int offset;
  } cases[] = {
      {"01:30 before clocks go forward", rtl::EncodeDate(2026, 10, 3) + 15.5 / 24, 600},
      {"03:30 just after", rtl::EncodeDate(2026, 10, 3) + 16.5 / 24, 660},
      {"01:30 before clocks go back", rtl::EncodeDate(2025, 4, 5) + 14.5 / 24, 660},
      {"02:30 the first time", rtl::EncodeDate(2025, 4, 5) + 15.5 / 24, 660},
      {"02:30 the second time", rtl::EncodeDate(2025, 4, 5) + 16.5 / 24, 600},
      {"03:30 after", rtl::EncodeDate(2025, 4, 5) + 17.5 / 24, 600},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UtcOffsetAt(c.utc, SydneyLike), c.offset) << c.what;
    EXPECT_NEAR(LocalFromUtc(c.utc, SydneyLike), c.utc + c.offset / 1440.0, 1e-9) << c.what;
  }
  EXPECT_EQ(UtcOffsetAt(rtl::EncodeDate(2026, 6, 1), {}), 0);
}

TEST(MoonDays, PhasesOnUniversalTimeAndTheYearsAtTheEnds) {
  // The new moon of 9 February 2024 at 22:59:07 UT, 23:59:07 in Berlin;
  // its dynamical instant is past midnight there.
  const TMoonTables berlin = ComputeMoonPhases(2024, [](TDateTime) { return 60; });
  EXPECT_TRUE(berlin.NewMoonDates.Contains(rtl::EncodeDate(2024, 2, 9)));
  EXPECT_FALSE(berlin.NewMoonDates.Contains(rtl::EncodeDate(2024, 2, 10)));
  // Year 1 looks back a day before its first; year 9998 into 9999.
  for (int year : {1, 2, 9998}) {
    const TMoonTables tables = ComputeMoonPhases(year, [](TDateTime) { return 600; });
    for (int phase : {0, 2, 4, 6}) {
      const TMoonDateTable& t = TableOf(tables, phase);
      EXPECT_GE(t.Count, 13) << year << " phase " << phase;
      EXPECT_GE(t.Dates[1], rtl::EncodeDate(year, 1, 1)) << year << " phase " << phase;
      EXPECT_LT(t.Dates[1], rtl::EncodeDate(year, 1, 1) + 30) << year << " phase " << phase;
    }
  }
}

TEST(MoonDays, SymbolsByPhaseAndShade) {
  TMoonTables t;
  const TDateTime d = rtl::EncodeDate(2024, 5, 8);
  t.NewMoonDates.Dates[1] = d;
  t.NewMoonDates.Count = 1;
  t.FirstQuarterDates.Dates[1] = d + 7;
  t.FirstQuarterDates.Count = 1;
  t.FullMoonDates.Dates[1] = d + 15;
  t.FullMoonDates.Count = 1;
  t.LastQuarterDates.Dates[1] = d + 22;
  t.LastQuarterDates.Count = 1;
  struct TCase {
    TDateTime Day;
    bool Gray;
    int Image;
  };
  for (const TCase& c :
       {TCase{d, false, 3}, TCase{d, true, 7}, TCase{d + 7, false, 0}, TCase{d + 7, true, 4},
        TCase{d + 15.75, false, 1}, TCase{d + 15, true, 5}, TCase{d + 22, false, 2},
        TCase{d + 22, true, 6}, TCase{d + 1, false, -1}, TCase{0, false, -1}}) {
    EXPECT_EQ(MoonImageIndex(t, c.Day, c.Gray), c.Image) << c.Day;
  }
}

}  // namespace
}  // namespace vellora::app
