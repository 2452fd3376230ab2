// Rise and set times against an independent ephemeris, and the line texts.
#include "astro/rise_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "astro/astro_errors.h"
#include "tests/astro/fixture_reader.h"

namespace vellora::astro {
namespace {

using testing::ReadRiseSetFixture;
using testing::TRiseSetCase;

// "hh:mm am" -> minutes after midnight; "None" (any padding) -> nullopt.
std::optional<int> ParseTime(const std::string& text) {
  if (text.find("None") != std::string::npos) return std::nullopt;
  int h = 0;
  int m = 0;
  char ampm[3] = {};
  if (std::sscanf(text.c_str(), " %d:%d %2s", &h, &m, ampm) != 3) {
    ADD_FAILURE() << "not a time: '" << text << "'";
    return std::nullopt;
  }
  h %= 12;
  if (std::string(ampm) == "pm") h += 12;
  return h * 60 + m;
}

struct TDayTimes {
  std::string line;
  std::optional<int> rise;
  std::optional<int> set;
};

TDayTimes Compute(const TRiseSetCase& c) {
  TAlmanacRiseSet calc;
  calc.HomeLat = c.lat;
  calc.HomeLon = c.lonEast;
  calc.AlmanacYear = static_cast<std::uint16_t>(c.year);
  calc.AlmanacMonth = static_cast<std::uint16_t>(c.month);
  calc.Clear();
  TDayTimes out;
  if (c.sun) {
    calc.ShowSunRise(c.day, c.bias);
    out.line = calc.SunLines.at(0);
    out.rise = ParseTime(out.line.substr(14, 12));
    out.set = ParseTime(out.line.substr(27, 12));
  } else {
    calc.ShowMoonRise(c.day, c.bias);
    out.line = calc.MoonLines.at(0);
    out.rise = ParseTime(out.line.substr(0, 8));
    out.set = ParseTime(out.line.substr(13));
  }
  return out;
}

std::string Where(const TRiseSetCase& c) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%s %04d-%02d-%02d %s", c.city.c_str(), c.year, c.month, c.day,
                c.sun ? "sun" : "moon");
  return buf;
}

// Compares one kind of event of one day. The almanac shows the last event
// of the day; an event within `tolerance` of midnight may fall on the
// neighbouring day on either side, so only there may one side lack it.
void CompareEvent(const TRiseSetCase& c, const char* kind, const std::vector<double>& ref,
                  std::optional<int> ours, double tolerance, double& worst) {
  auto nearEdge = [tolerance](double m) { return m < tolerance || m > 1440.0 - tolerance; };
  if (ref.empty()) {
    EXPECT_TRUE(!ours || nearEdge(*ours))
        << Where(c) << " " << kind << ": found " << *ours << " min, reference has none";
    return;
  }
  const double last = ref.back();
  if (!ours) {
    EXPECT_TRUE(nearEdge(last)) << Where(c) << " " << kind << ": none found, reference " << last
                                << " min";
    return;
  }
  const double diff = std::fabs(*ours - last);
  if (diff > tolerance && nearEdge(last) && ref.size() == 1) return;  // the other day's event
  worst = std::max(worst, diff);
  EXPECT_LE(diff, tolerance) << Where(c) << " " << kind << ": " << *ours << " vs " << last;
}

TEST(RiseSetFixture, SunTimesWithinOneMinuteAndPolarDaysShowNone) {
  double worst = 0.0;
  int days = 0;
  int polar = 0;
  for (const TRiseSetCase& c : ReadRiseSetFixture()) {
    if (!c.sun) continue;
    ++days;
    const TDayTimes ours = Compute(c);
    ASSERT_EQ(ours.line.size(), 39u) << Where(c);
    if (c.rises.empty() || c.sets.empty()) {
      // Polar night or day: both columns read None.
      ++polar;
      EXPECT_EQ(ours.line.substr(14),
                std::string(TAlmanacRiseSet::kSunNone) + " " + TAlmanacRiseSet::kSunNone)
          << Where(c);
      continue;
    }
    CompareEvent(c, "rise", c.rises, ours.rise, 1.0, worst);
    CompareEvent(c, "set", c.sets, ours.set, 1.0, worst);
  }
  EXPECT_GT(polar, 20);  // the fixture reaches polar night and day at 70 N
  std::printf("sun: %d days, %d polar, worst difference %.2f min\n", days, polar, worst);
}

// Held at every latitude of the fixture: from 60 degrees up the Moon
// crosses the horizon at a shallow angle, where an error of a few minutes
// of arc in its position moves the time by a quarter of an hour.
TEST(RiseSetFixture, MoonTimesWithinTwoMinutesAtEveryLatitude) {
  double worst = 0.0;
  double worstHigh = 0.0;
  int days = 0;
  int highDays = 0;
  int noRise = 0;
  int brief = 0;
  for (const TRiseSetCase& c : ReadRiseSetFixture()) {
    if (c.sun) continue;
    const TDayTimes ours = Compute(c);
    ASSERT_EQ(ours.line.size(), 21u) << Where(c);
    const bool high = std::fabs(c.lat) > 55.0f;
    ++(high ? highDays : days);
    if (!ours.rise && !ours.set && !c.rises.empty() && !c.sets.empty() &&
        std::fabs(c.rises.back() - c.sets.back()) < 60.0) {
      // A dip below (or a peak above) the horizon within one clock hour,
      // between two samples of one sign: the search must find it.
      ++brief;
      continue;
    }
    if (c.rises.empty() && !c.sets.empty() && !(ours.rise && *ours.rise >= 1438)) {
      // A day without moonrise still shows its moonset (unless we place the
      // next day's rise, just after midnight, at 11:59 pm).
      ++noRise;
      EXPECT_EQ(ours.line.substr(0, 8), TAlmanacRiseSet::kMoonNone) << Where(c);
      EXPECT_TRUE(ours.set.has_value()) << Where(c);
    }
    double& w = high ? worstHigh : worst;
    CompareEvent(c, "rise", c.rises, ours.rise, 2.0, w);
    CompareEvent(c, "set", c.sets, ours.set, 2.0, w);
  }
  EXPECT_GT(noRise, 10);
  EXPECT_GT(highDays, 200);  // Tromso and Reykjavik
  EXPECT_EQ(brief, 0);
  std::printf(
      "moon: %d days up to 55 deg, worst difference %.2f min; %d days above, %.2f min; %d dips "
      "within an hour\n",
      days, worst, highDays, worstHigh, brief);
}

// Days of real zones, daylight-saving change days among them (23 and 25
// hours long), a Moon up for under an hour at 61 N, a Sun up for under an
// hour at 70 N and an event seconds after midnight: every rise and every
// set of the reference on the local clock, each matched by one of ours of
// the same kind, and no event of ours without its reference, except within
// the tolerance of the day's ends, where an event may belong to either day.
TEST(RiseSetFixture, EveryEventOfZoneDaysOnTheLocalClock) {
  double worst[2] = {0, 0};  // sun, moon
  int days = 0;
  int changeDays = 0;
  for (const testing::TZoneDayCase& c : testing::ReadZoneDayFixture()) {
    TAlmanacDay day;
    day.Day = c.day;
    day.Start = c.start;
    day.End = c.end;
    day.LocalMidnight = c.start + c.offsetStart / 1440.0L;
    day.OffsetAt = [&c](long double t) { return c.OffsetAt(t); };
    TAlmanacRiseSet calc;
    calc.HomeLat = c.lat;
    calc.HomeLon = c.lonEast;
    const std::vector<TCrossing> ours = c.sun ? calc.SunCrossings(day) : calc.MoonCrossings(day);
    ++days;
    if (c.offsetStart != c.offsetEnd) ++changeDays;
    const double tolerance = c.sun ? 1.0 : 2.0;
    const double length = static_cast<double>((c.end - c.start) * 1440.0L);
    // Clock minutes back to minutes since the day's start (the changes
    // fall in the small hours, far from the ends).
    const auto elapsed = [&](double clock) {
      return clock - (c.OffsetAt(c.start + clock / 1440.0L) - c.offsetStart);
    };
    const auto nearEdge = [&](double since) {
      return since < tolerance || since > length - tolerance;
    };
    std::vector<bool> used(ours.size(), false);
    for (int kind = 0; kind < 2; ++kind) {
      const bool rise = kind == 0;
      for (double ref : rise ? c.rises : c.sets) {
        double best = 1e9;
        std::size_t at = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
          if (ours[i].Rise != rise || used[i]) continue;
          const double d = std::fabs(static_cast<double>(day.LocalMinutes(ours[i].Instant)) - ref);
          if (d < best) best = d, at = i;
        }
        if (best <= tolerance) {
          used[at] = true;
          worst[c.sun ? 0 : 1] = std::max(worst[c.sun ? 0 : 1], best);
        } else {
          EXPECT_TRUE(nearEdge(elapsed(ref)))
              << c.city << " " << c.year << "-" << c.month << "-" << c.day
              << (c.sun ? " sun " : " moon ") << (rise ? "rise " : "set ") << ref << " not found";
        }
      }
    }
    for (std::size_t i = 0; i < ours.size(); ++i) {
      if (used[i]) continue;
      const double since = static_cast<double>((ours[i].Instant - c.start) * 1440.0L);
      EXPECT_TRUE(nearEdge(since))
          << c.city << " " << c.year << "-" << c.month << "-" << c.day
          << (c.sun ? " sun " : " moon ") << " extra event at " << since << " min";
    }
  }
  EXPECT_GT(changeDays, 150);
  std::printf("zone days: %d (%d change days), worst sun %.2f min, moon %.2f min\n", days,
              changeDays, worst[0], worst[1]);
}

TEST(RiseSetTexts, TwelveHourClockText) {
  const struct {
    int h, m;
    const char* text;
  } cases[] = {{0, 0, "12:00 am"},  {0, 5, "12:05 am"},   {9, 7, "09:07 am"},  {11, 59, "11:59 am"},
               {12, 0, "12:00 pm"}, {13, 30, "01:30 pm"}, {23, 59, "11:59 pm"}};
  for (const auto& c : cases) EXPECT_EQ(AlmanacTimeText(c.h, c.m), c.text);
}

// The search on altitude functions of known shape over a day of 24 steps:
// its crossings, brief peaks and dips between samples, and the ends of the
// span; then the clock texts of the events.
TEST(RiseSetSearch, FindsEveryCrossingAndBriefPeaksBetweenSamples) {
  const long double minute = 1.0L / 1440.0L;
  const struct {
    const char* what;
    std::function<long double(long double)> altitude;
    std::vector<std::pair<double, bool>> expected;  // minutes, rise
  } cases[] = {
      {"one rise at 06:10", [&](long double t) { return t - 370 * minute; }, {{370, true}}},
      {"rise then set",
       [&](long double t) { return 0.2L - std::fabs(t - 0.5L); },
       {{432, true}, {1008, false}}},
      // Up for 50 minutes around 06:30, between two samples of one sign.
      {"50 minutes up",
       [&](long double t) { return 25 * minute - std::fabs(t - 390 * minute); },
       {{365, true}, {415, false}}},
      {"smooth 20-minute peak",
       [&](long double t) {
         const long double x = (t - 617 * minute) / minute;
         return 100.0L - x * x;
       },
       {{607, true}, {627, false}}},
      {"a dip below for 40 minutes",
       [&](long double t) {
         const long double x = (t - 1000 * minute) / minute;
         return x * x - 400.0L;
       },
       {{980, false}, {1020, true}}},
      {"never crosses", [](long double t) { return 1.0L + t; }, {}},
      // Down at the start, up 5 seconds after the day's end: the next day's.
      {"just after the end", [&](long double t) { return t - 1.0L - minute / 12; }, {}},
      {"five seconds after the start",
       [&](long double t) { return t - minute / 12; },
       {{1.0 / 12, true}}},
  };
  for (const auto& c : cases) {
    const std::vector<TCrossing> found = FindCrossings(c.altitude, 0.0L, 1.0L, 24);
    ASSERT_EQ(found.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_NEAR(static_cast<double>(found[i].Instant * 86400.0L), c.expected[i].first * 60, 0.5)
          << c.what << " #" << i;
      EXPECT_EQ(found[i].Rise, c.expected[i].second) << c.what << " #" << i;
    }
  }
  // Two neighbouring spans share their common instant: a crossing 5
  // seconds after it is found in the second span only.
  const auto late = [&](long double t) { return 1.0L + minute / 12 - t; };
  EXPECT_TRUE(FindCrossings(late, 0.0L, 1.0L, 24).empty());
  EXPECT_EQ(FindCrossings(late, 1.0L, 2.0L, 24).size(), 1u);
}

TEST(RiseSetTexts, ClockTextsRoundAndStayInTheDay) {
  const struct {
    long double minutes;
    const char* text;
  } cases[] = {{0.0L, "12:00 am"},    {0.49L, "12:00 am"},   {0.5L, "12:01 am"},
               {405.0L, "06:45 am"},  {404.6L, "06:45 am"},  {750.2L, "12:30 pm"},
               {1439.4L, "11:59 pm"}, {1439.7L, "11:59 pm"}, {1440.0L, "11:59 pm"},
               {-0.2L, "12:00 am"}};
  for (const auto& c : cases) {
    EXPECT_EQ(AlmanacClockText(c.minutes), c.text) << static_cast<double>(c.minutes);
  }
}

// A day that does not exist, and a month or year outside the almanac's,
// are refused before anything is written.
TEST(RiseSetTexts, DatesOutsideTheirRangeAreRefused) {
  TAlmanacRiseSet calc;
  calc.AlmanacYear = 2026;
  calc.AlmanacMonth = 2;
  calc.Clear();
  for (int day : {-15, -1, 0, 29, 32, 100}) {
    EXPECT_THROW(calc.ShowSunRise(day, 0), EConvertError) << day;
    EXPECT_THROW(calc.ShowMoonRise(day, 0), EConvertError) << day;
  }
  EXPECT_TRUE(calc.SunLines.empty());
  EXPECT_TRUE(calc.MoonLines.empty());
  for (int month : {0, 13}) {
    calc.AlmanacMonth = static_cast<std::uint16_t>(month);
    EXPECT_THROW(calc.ShowSunRise(1, 0), EConvertError) << month;
  }
  EXPECT_THROW(FixedBiasDay(0, 1, 1, 0), EConvertError);
  EXPECT_THROW(FixedBiasDay(10000, 1, 1, 0), EConvertError);
  EXPECT_NO_THROW(FixedBiasDay(2024, 2, 29, 0));
  TAlmanacDay day = FixedBiasDay(2026, 3, 1, 0);
  day.Day = -15;
  EXPECT_THROW(calc.ShowSunRise(day), EConvertError);
  // Year 1 and year 9999 work.
  calc.AlmanacYear = 1;
  calc.AlmanacMonth = 1;
  calc.ShowSunRise(1, 0);
  calc.ShowMoonRise(1, 0);
  calc.AlmanacYear = 9999;
  calc.AlmanacMonth = 12;
  calc.ShowSunRise(31, 0);
  calc.ShowMoonRise(31, 0);
  ASSERT_EQ(calc.SunLines.size(), 2u);
  for (const std::string& line : calc.SunLines) EXPECT_EQ(line.size(), 39u) << line;
}

TEST(RiseSetTexts, LinesForAMonth) {
  // Washington DC, January 2026, Eastern Standard Time: a month of lines of
  // fixed width, the day right-aligned in two characters.
  TAlmanacRiseSet calc;
  calc.HomeLat = 38.88f;
  calc.HomeLon = -77.07f;
  calc.AlmanacYear = 2026;
  calc.AlmanacMonth = 1;
  calc.Clear();
  for (int day = 1; day <= 31; ++day) {
    calc.ShowSunRise(day, 300);
    calc.ShowMoonRise(day, 300);
  }
  ASSERT_EQ(calc.SunLines.size(), 31u);
  ASSERT_EQ(calc.MoonLines.size(), 31u);
  for (const std::string& line : calc.SunLines) EXPECT_EQ(line.size(), 39u) << line;
  for (const std::string& line : calc.MoonLines) EXPECT_EQ(line.size(), 21u) << line;
  EXPECT_EQ(calc.SunLines[0], "       1      07:27 am     04:57 pm    ");
  EXPECT_EQ(calc.SunLines[30].substr(0, 14), "      31      ");
  calc.Clear();
  EXPECT_TRUE(calc.SunLines.empty());
  EXPECT_TRUE(calc.MoonLines.empty());
}

TEST(RiseSetTexts, AlmanacJulianDayAndSign) {
  EXPECT_EQ(AlmanacJD(2000, 1, 1), 2451544.5L);
  EXPECT_EQ(AlmanacJD(2026, 3, 1), 2461100.5L);
  EXPECT_EQ(AlmanacJD(2024, 2, 29), 2460369.5L);
  EXPECT_EQ(SignOf(2.5L), 1);
  EXPECT_EQ(SignOf(-1e-30L), -1);
  EXPECT_EQ(SignOf(0.0L), 0);
}

}  // namespace
}  // namespace vellora::astro
