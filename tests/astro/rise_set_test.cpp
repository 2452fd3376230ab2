// Rise and set times against an independent ephemeris, and the line texts.
#include "astro/rise_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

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
      // A dip below (or a peak above) the horizon within one clock hour: the
      // hour-by-hour search sees the same sign at both ends and cannot find it.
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
  EXPECT_LE(brief, 3);
  std::printf(
      "moon: %d days up to 55 deg, worst difference %.2f min; %d days above, %.2f min; %d dips "
      "within an hour\n",
      days, worst, highDays, worstHigh, brief);
}

TEST(RiseSetTexts, TwelveHourClockText) {
  const struct {
    int h, m;
    const char* text;
  } cases[] = {{0, 0, "12:00 am"},  {0, 5, "12:05 am"},   {9, 7, "09:07 am"},  {11, 59, "11:59 am"},
               {12, 0, "12:00 pm"}, {13, 30, "01:30 pm"}, {23, 59, "11:59 pm"}};
  for (const auto& c : cases) EXPECT_EQ(AlmanacTimeText(c.h, c.m), c.text);
}

// Drives TestHour at the pole of the sky (sine of the latitude 1, cosine
// 0), where the altitude function is sin(declination) - Z: the
// declinations alone place the event inside the hour.
TEST(RiseSetTexts, TestHourRootsRoundingAndLaterEvents) {
  const long double x = 0.01L;
  const struct {
    const char* what;
    int hour;
    long double d0, d2, z;
    const char* rise;  // expected RiseText, "" when none
    const char* set;
  } cases[] = {
      // Symmetric about 0: the quadratic term is exactly 0 and the linear
      // root gives the middle of the hour.
      {"linear rise", 0, -x, x, 0, "12:30 am", ""},
      {"linear set", 13, x, -x, 0, "", "01:30 pm"},
      // A root at 0.998 of the last hour rounds to 24:00; shown as 23:59.
      {"clamped to 23:59", 23, 0, x, std::sin(0.00998L), "11:59 pm", ""},
      {"no change of sign", 5, x, 2 * x, 0, "", ""},
      {"rounded to the nearest minute", 6, 0, x, std::sin(0.0075L), "06:45 am", ""},
  };
  for (const auto& c : cases) {
    TAlmanacRiseSet calc;
    calc.AltitudeStart = std::sin(c.d0) - c.z;  // as left by the hour before
    calc.TestHour(c.hour, 0, 0, 0, c.d0, c.d2, 1, 0, c.z);
    EXPECT_EQ(calc.RiseText, c.rise) << c.what;
    EXPECT_EQ(calc.SetText, c.set) << c.what;
    EXPECT_EQ(calc.MoonRiseFound, *c.rise != 0) << c.what;
    EXPECT_EQ(calc.SunSetFound, *c.set != 0) << c.what;
    if (*c.rise) {
      EXPECT_EQ(calc.RiseTextPadded, std::string(c.rise) + "    ") << c.what;
    }
  }

  // Two sets in one day: the later one stays.
  TAlmanacRiseSet calc;
  for (int hour : {2, 20}) {
    calc.AltitudeStart = std::sin(x);
    calc.TestHour(hour, 0, 0, 0, x, -x, 1, 0, 0);
  }
  EXPECT_EQ(calc.SetText, "08:30 pm");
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
