// The almanac window headless: its month table against the astronomy
// fixture in real time zones (set by TZ), the heading, the custom city's
// inputs, the year change of the moon phases, and printing; the month's
// table as plain lines, without the window.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <stdexcept>

#include "app/windows/almanac_window.h"
#include "astro/rise_set.h"
#include "platform/ui/settings_store.h"
#include "tests/astro/fixture_reader.h"
#include "tests/platform/print/support/fake_print_service.h"
#include "tests/platform/print/support/pdf_tools.h"
#include "tests/platform/ui/support/fake_dialog_service.h"
#include "tests/platform/ui/support/test_application.h"
#include "tests/support/scoped_env.h"

namespace vellora::app {
namespace {

bool Panel4Hidden(const TFormAlmanac& form) {
  return form.Panel4->isHidden();
}

// Sunrise and sunset of each day of the window's table, minutes after
// local midnight; -1 where the table says None.
struct TSunTimes {
  double rise = -1, set = -1;
};

double Minutes(const QString& text) {
  static const QRegularExpression re(R"((\d{1,2}):(\d{2}) ([ap])m)");
  const auto m = re.match(text);
  if (!m.hasMatch()) return -1;
  int hour = m.captured(1).toInt() % 12;
  if (m.captured(3) == "p") hour += 12;
  return hour * 60 + m.captured(2).toInt();
}

std::map<int, TSunTimes> SunTable(const std::string& text) {
  std::map<int, TSunTimes> days;
  static const QRegularExpression row(R"(^ {6}([ \d]\d) {6})");
  for (const QString& line : QString::fromStdString(text).split('\n')) {
    const auto m = row.match(line);
    if (!m.hasMatch()) continue;
    days[m.captured(1).trimmed().toInt()] = {Minutes(line.mid(14, 12)), Minutes(line.mid(27, 12))};
  }
  return days;
}

class Almanac : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config_.isValid());
    config_home_.emplace("XDG_CONFIG_HOME", config_.path().toStdString());
    ui::TestApplication();
  }
  void TearDown() override { config_home_.reset(); }
  void Zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  // Every sun time of the fixture's city in this month, shifted by the
  // hours the zone's clock differs from the fixture's, within 2 minutes.
  void ExpectFixtureMonth(TFormAlmanac& form, const std::string& city, int month,
                          double shift_minutes) {
    const auto table = SunTable(form.AlmanacText());
    int compared = 0;
    for (const auto& c : astro::testing::ReadRiseSetFixture()) {
      if (c.city != city || c.month != month || !c.sun || c.rises.size() != 1 || c.sets.size() != 1)
        continue;
      ASSERT_TRUE(table.count(c.day)) << c.day;
      EXPECT_NEAR(table.at(c.day).rise, c.rises[0] + shift_minutes, 2.0) << city << " " << c.day;
      EXPECT_NEAR(table.at(c.day).set, c.sets[0] + shift_minutes, 2.0) << city << " " << c.day;
      ++compared;
    }
    EXPECT_GE(compared, 28);
  }
  QTemporaryDir config_;
  std::optional<test_support::TScopedEnv> config_home_;
};

TEST_F(Almanac, WashingtonIsTheDefaultAndFollowsDaylightSaving) {
  Zone("America/New_York");
  TFormAlmanac december(2026, 12);
  EXPECT_EQ(december.HomeCity(), "Washington DC");
  EXPECT_NE(december.AlmanacText().find("Almanac For Washington DC - Times EST"),
            std::string::npos);
  ExpectFixtureMonth(december, "Washington DC", 12, 0);
  TFormAlmanac june(2026, 6);
  EXPECT_NE(june.AlmanacText().find("- Times EDT"), std::string::npos);
  ExpectFixtureMonth(june, "Washington DC", 6, 60);  // the fixture keeps standard time
}

TEST_F(Almanac, MarchShiftsFromTheDayOfTheChange) {
  Zone("America/New_York");
  TFormAlmanac march(2026, 3);
  EXPECT_NE(march.AlmanacText().find("- Times EST / EDT"), std::string::npos);
  const auto table = SunTable(march.AlmanacText());
  for (const auto& c : astro::testing::ReadRiseSetFixture()) {
    if (c.city != "Washington DC" || c.month != 3 || !c.sun) continue;
    const double shift = c.day >= 8 ? 60 : 0;  // the change is on 8 March 2026
    EXPECT_NEAR(table.at(c.day).rise, c.rises.at(0) + shift, 2.0) << c.day;
  }
}

TEST_F(Almanac, NairobiWithoutDaylightSavingMatchesEveryMonth) {
  Zone("Africa/Nairobi");
  WriteHomeCity({"Nairobi", -1.29, -36.82});
  TFormAlmanac form(2026, 3);
  EXPECT_NEAR(form.HomeLon(), 36.82, 1e-4);  // east positive inside the window
  for (int month : {3, 6, 9, 12}) {
    SCOPED_TRACE(month);
    while (form.AlmanacMonth() != month) form.BtnNextClick();
    EXPECT_NE(form.AlmanacText().find("Almanac For Nairobi - Times EAT"), std::string::npos);
    ExpectFixtureMonth(form, "Nairobi", month, 0);
  }
}

TEST_F(Almanac, StoredCoordinatesReadWithAPointAndFallBack) {
  ui::TSettingsStore store;
  store.WriteString("Home", "Somewhere");
  store.WriteString("Home Lat", "12,50");  // not a number with "."
  store.WriteString("Home Lon", "400");    // beyond 180
  THomeCity home = ReadHomeCity();
  EXPECT_EQ(home.Name, "Somewhere");
  EXPECT_DOUBLE_EQ(home.Lat, kDefaultHomeLat);
  EXPECT_DOUBLE_EQ(home.Lon, kDefaultHomeLon);
  WriteHomeCity({"Quito", -0.18, 78.47});
  EXPECT_EQ(store.ReadString("Home Lat", ""), "-0.18");
  EXPECT_EQ(store.ReadString("Home Lon", ""), "78.47");
}

TEST_F(Almanac, PickingACityFromTheListSavesIt) {
  Zone("UTC");
  TFormAlmanac form(2026, 6);
  form.SelectYourCity1Click();
  const auto found = form.ListBox1->findItems("Reykjavik", Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1);
  form.ListBox1->setCurrentItem(found[0]);
  EXPECT_EQ(form.EditLat->text(), "64º 9' N");
  EXPECT_EQ(form.EditLon->text(), "21º 51' W");
  form.BtnSaveClick();
  EXPECT_EQ(form.HomeCity(), "Reykjavik");
  EXPECT_NEAR(form.HomeLon(), -21.85, 1e-4);
  EXPECT_EQ(ReadHomeCity().Name, "Reykjavik");
  EXPECT_NEAR(ReadHomeCity().Lon, 21.85, 1e-9);
}

TEST_F(Almanac, CoordinateTexts) {
  EXPECT_EQ(CoordinateText(-38.5, 'N', 'S'), "38º 30' S");
  EXPECT_EQ(CoordinateText(77.07, 'W', 'E'), "77º 4' W");
  EXPECT_EQ(CoordinateText(10.9999, 'N', 'S'), "11º 0' N");
}

TEST_F(Almanac, CustomCityInputs) {
  Zone("UTC");
  ui::FakeDialogService dialogs;
  ui::DialogSeam::Override use(dialogs);
  TFormAlmanac form(2026, 6);
  form.SetCustomCity1Click();
  EXPECT_EQ(form.EditCity->text(), "Washington DC");
  EXPECT_EQ(form.EditDegLat->text(), "38");
  EXPECT_EQ(form.EditMinLon->text(), "04");
  EXPECT_TRUE(form.RB3->isChecked());  // west

  // Out-of-range values stay as typed; Save City refuses them with a
  // message naming the field and keeps the stored city.
  for (int i = 0; i < 3; ++i) dialogs.Answer(ui::mrOk);
  form.EditCity->setText("Nowhere");
  form.EditDegLat->setText("95");
  EXPECT_EQ(form.EditDegLat->text(), "95");
  form.EditMinLat->setText("99");
  form.BtnSave2Click();
  form.EditDegLat->setText("45");
  form.BtnSave2Click();
  form.EditMinLat->setText("");
  form.EditDegLon->setText("181");
  form.BtnSave2Click();
  EXPECT_EQ(dialogs.Texts(),
            (std::vector<std::string>{"Latitude degrees must be from -90 to 90.",
                                      "Latitude minutes must be from 0 to 59.",
                                      "Longitude degrees must be from -180 to 180."}));
  EXPECT_FALSE(Panel4Hidden(form));
  EXPECT_EQ(form.EditDegLat->text(), "45");
  EXPECT_EQ(form.HomeCity(), "Washington DC");
  EXPECT_NEAR(form.HomeLat(), kDefaultHomeLat, 1e-5);
  EXPECT_EQ(ReadHomeCity().Name, "Washington DC");
  EXPECT_NEAR(ReadHomeCity().Lat, kDefaultHomeLat, 1e-9);
  form.EditDegLon->setText("77");
  form.EditMinLon->setText("04");

  form.EditDegLat->setText("90");
  EXPECT_FALSE(form.EditMinLat->isEnabled());
  form.EditDegLat->setText("45");
  EXPECT_TRUE(form.EditMinLat->isEnabled());
  form.RB2->setChecked(true);

  dialogs.Clear();
  dialogs.Answer(ui::mrOk);
  form.EditCity->setText("");
  form.BtnSave2Click();
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Enter City Name"});
  EXPECT_EQ(form.HomeCity(), "Washington DC");

  form.EditCity->setText("Testville");
  form.BtnSave2Click();
  EXPECT_EQ(form.HomeCity(), "Testville");
  EXPECT_NEAR(form.HomeLat(), -45.0, 1e-5);
  EXPECT_NEAR(form.HomeLon(), -77.0667, 1e-3);
  EXPECT_EQ(ReadHomeCity().Name, "Testville");
  EXPECT_NEAR(ReadHomeCity().Lat, -45.0, 1e-9);
  EXPECT_NE(form.AlmanacText().find("Almanac For Testville"), std::string::npos);

  // The degrees take a sign as typed (the field's own checks): "-5" with
  // N and E is 5 degrees south and west; minutes take none.
  const struct {
    QLineEdit* edit;
    const char* typed;
    const char* kept;
  } typing[] = {{form.EditDegLat, "-5", "-5"},
                {form.EditDegLon, "-120", "-120"},
                {form.EditMinLat, "-3", ""},
                {form.EditDegLat, "5-", ""}};
  for (const auto& t : typing) {
    t.edit->clear();
    t.edit->insert(t.typed);
    EXPECT_EQ(t.edit->text().toStdString(), t.kept) << t.typed;
  }
  form.EditDegLat->clear();
  form.EditDegLat->insert("-5");
  form.EditDegLon->clear();
  form.EditDegLon->insert("-180");
  EXPECT_FALSE(form.EditMinLon->isEnabled());
  form.EditMinLat->setText("30");
  form.RB1->setChecked(true);
  form.RB4->setChecked(true);
  form.BtnSave2Click();
  EXPECT_NEAR(form.HomeLat(), -5.5, 1e-9);
  EXPECT_NEAR(ReadHomeCity().Lat, -5.5, 1e-9);
  EXPECT_NEAR(form.HomeLon(), -180, 1e-9);
}

TEST(CustomCity, RangesOfDegreesAndMinutes) {
  struct Case {
    TCustomCityEntry entry;
    std::string why;
    double lat, lon_east;
  } cases[] = {
      {{"A", "38", "53", "77", "04", false, true}, "", 38 + 53 / 60.0, -(77 + 4 / 60.0)},
      {{"A", "", "", "", "", false, false}, "", 0, 0},              // empty counts 0
      {{"A", "90", "30", "180", "59", true, false}, "", -90, 180},  // minutes off at the limit
      {{"A", "0", "59", "179", "59", false, false}, "", 59 / 60.0, 179 + 59 / 60.0},
      {{"  ", "1", "", "1", "", false, false}, "Enter City Name", 0, 0},
      {{"A", "91", "", "1", "", false, false}, "Latitude degrees must be from -90 to 90.", 0, 0},
      {{"A", "95", "99", "1", "", false, false}, "Latitude degrees must be from -90 to 90.", 0, 0},
      {{"A", "89", "60", "1", "", false, false}, "Latitude minutes must be from 0 to 59.", 0, 0},
      {{"A", "1", "x", "1", "", false, false}, "Latitude minutes must be from 0 to 59.", 0, 0},
      {{"A", "1", "", "181", "", false, false},
       "Longitude degrees must be from -180 to 180.",
       0,
       0},
      // A sign turns the coordinate to the other side of its button.
      {{"A", "-5", "30", "-1", "", false, false}, "", -5.5, -1},
      {{"A", "-5", "", "-77", "04", true, true}, "", 5, 77 + 4 / 60.0},
      {{"A", "+5", "", "+1", "", false, false}, "", 5, 1},
      {{"A", "-90", "30", "-180", "", false, false}, "", -90, -180},
      {{"A", "-", "", "1", "", false, false}, "Latitude degrees must be from -90 to 90.", 0, 0},
      {{"A", "-91", "", "1", "", false, false}, "Latitude degrees must be from -90 to 90.", 0, 0},
      {{"A", "1", "", "--1", "", false, false},
       "Longitude degrees must be from -180 to 180.",
       0,
       0},
      {{"A", "1", "", "1-", "", false, false}, "Longitude degrees must be from -180 to 180.", 0, 0},
      {{"A", "1", "", "1", "99", false, false}, "Longitude minutes must be from 0 to 59.", 0, 0},
  };
  for (const Case& c : cases) {
    TCustomCity city;
    city.Lat = 1234;
    EXPECT_EQ(CheckCustomCity(c.entry, city), c.why) << c.entry.DegLat << " " << c.entry.DegLon;
    if (c.why.empty()) {
      EXPECT_NEAR(city.Lat, c.lat, 1e-9);
      EXPECT_NEAR(city.LonEast, c.lon_east, 1e-9);
      EXPECT_EQ(city.Name, c.entry.Name);
    } else {
      EXPECT_EQ(city.Lat, 1234);  // a refused entry changes nothing
    }
  }
}

TEST_F(Almanac, TheMonthHeadingUsesTheLocalesMonthNames) {
  Zone("UTC");
  rtl::FormatSettings format = rtl::UsFormatSettings();
  format.long_month_names[5] = "juin";
  format.long_month_names[6] = "juillet";
  TFormAlmanac form(2026, 6, nullptr, format);
  EXPECT_EQ(form.AlmanacText().find("June"), std::string::npos);
  EXPECT_NE(form.AlmanacText().find("juin 2026"), std::string::npos);
  form.BtnNextClick();
  EXPECT_NE(form.AlmanacText().find("juillet 2026"), std::string::npos);
}

TEST_F(Almanac, TheTableIsPlainLinesWithTodayMarkedAndTheBoxShowsThem) {
  Zone("UTC");
  const auto offset = [](rtl::TDateTime) { return 0; };
  const TMoonTables phases = ComputeMoonPhases(2026, offset);
  astro::TAlmanacRiseSet calc;
  calc.HomeLat = static_cast<float>(kDefaultHomeLat);
  calc.HomeLon = static_cast<float>(-kDefaultHomeLon);
  calc.AlmanacYear = 2026;
  calc.AlmanacMonth = 6;
  const rtl::TDateTime today = rtl::EncodeDate(2026, 6, 10);
  const std::vector<TAlmanacLine> lines =
      AlmanacLines(calc, phases, "Testville", rtl::UsFormatSettings(), today);
  ASSERT_EQ(lines.size(), 5u + 30u);
  using S = TAlmanacLineStyle;
  const std::pair<S, std::string> head[] = {
      {S::Title, "June 2026"},
      {S::CenteredGap, ""},
      {S::Heading, "Almanac For Testville - Times " + MonthZoneName(2026, 6)},
      {S::Gap, ""},
      {S::Columns,
       "     DATE     SUNRISE      SUNSET       MOONRISE     MOONSET               MOONPHASE"}};
  for (std::size_t i = 0; i < std::size(head); ++i) {
    EXPECT_EQ(lines[i].Style, head[i].first) << i;
    EXPECT_EQ(lines[i].Text, head[i].second) << i;
  }
  int phase_rows = 0;
  for (int day = 1; day <= 30; ++day) {
    const TAlmanacLine& row = lines[4 + static_cast<std::size_t>(day)];
    const rtl::TDateTime date = rtl::EncodeDate(2026, 6, day);
    EXPECT_EQ(row.Style, day == 10 ? S::Today : S::Day) << day;
    EXPECT_EQ(row.Text.rfind(calc.SunLines[static_cast<std::size_t>(day - 1)] + " ", 0), 0u)
        << row.Text;
    EXPECT_EQ(row.Text.find("Full moon") != std::string::npos, phases.FullMoonDates.Contains(date))
        << day;
    if (row.Text.find("moon") != std::string::npos || row.Text.find("Quarter") != std::string::npos)
      ++phase_rows;
  }
  EXPECT_GE(phase_rows, 3);
  // Built again, the month is computed again, not added to.
  EXPECT_EQ(AlmanacLines(calc, phases, "Testville", rtl::UsFormatSettings(), today).size(),
            lines.size());

  // The box shows the home city's lines as they are, under the empty first
  // paragraph, and printing leaves them.
  TFormAlmanac form(2026, 6);
  std::string shown;
  for (const TAlmanacLine& line :
       AlmanacLines(calc, phases, kDefaultHomeCity, rtl::UsFormatSettings(), today)) {
    shown += "\n" + line.Text;
  }
  EXPECT_EQ(form.AlmanacText(), shown);
  QTemporaryDir dir;
  print::FakePrintService printing;
  print::PrintSeam::Override use(printing);
  printing.AnswerPdf(dir.path().toStdString() + "/almanac.pdf");
  form.BtnPrintClick();
  EXPECT_EQ(form.AlmanacText(), shown);
}

TEST_F(Almanac, YearChangeRecomputesThePhases) {
  Zone("UTC");
  const auto offset = [](rtl::TDateTime) { return 0; };
  TFormAlmanac form(2026, 12);
  EXPECT_EQ(form.Phases().FullMoonDates.Dates, ComputeMoonPhases(2026, offset).FullMoonDates.Dates);
  form.BtnNextClick();
  EXPECT_EQ(form.AlmanacYear(), 2027);
  EXPECT_EQ(form.AlmanacMonth(), 1);
  EXPECT_EQ(form.Phases().FullMoonDates.Dates, ComputeMoonPhases(2027, offset).FullMoonDates.Dates);
  EXPECT_NE(form.AlmanacText().find("Full moon"), std::string::npos);
}

// Each heading stands over its column: the day, the four times, and the
// names of the moon's phases, in the monospaced table.
TEST_F(Almanac, HeadingsStandOverTheirColumns) {
  Zone("UTC");
  TFormAlmanac form(2026, 12);
  const QStringList lines = QString::fromStdString(form.AlmanacText()).split('\n');
  const auto heading = std::find_if(lines.begin(), lines.end(),
                                    [](const QString& l) { return l.contains("MOONPHASE"); });
  ASSERT_NE(heading, lines.end());
  static const QRegularExpression time(R"(\d\d:\d\d [ap]m|None)");
  static const QRegularExpression phase("New moon|Full moon|First Quarter|Last Quarter");
  int phases = 0;
  for (const QString& line : lines) {
    if (!line.startsWith("      ") || line.contains("MOONPHASE")) continue;
    // The four times (or None), left to right.
    auto times = time.globalMatch(line);
    const char* heads[] = {"SUNRISE", "SUNSET", "MOONRISE", "MOONSET"};
    for (const char* head : heads) {
      ASSERT_TRUE(times.hasNext()) << line.toStdString();
      const qsizetype at = times.next().capturedStart();
      const qsizetype over = heading->indexOf(head);
      // "None" is right-aligned in its column; the times start it.
      EXPECT_TRUE(at == over || line.mid(over, at - over).trimmed().isEmpty())
          << head << " at " << over << ", the time at " << at << ": " << line.toStdString();
    }
    const auto p = phase.match(line);
    if (!p.hasMatch()) continue;
    ++phases;
    EXPECT_EQ(p.capturedStart(), heading->indexOf("MOONPHASE")) << line.toStdString();
  }
  EXPECT_GE(phases, 3);
}

TEST_F(Almanac, PrintShowsTheDialogAndPrintsTheMonth) {
  Zone("UTC");
  QTemporaryDir dir;
  print::FakePrintService printing;
  print::PrintSeam::Override use(printing);
  TFormAlmanac form(2026, 6);
  printing.AnswerCancel();
  form.BtnPrintClick();  // cancelled: nothing printed
  const std::string pdf = dir.path().toStdString() + "/almanac.pdf";
  printing.AnswerPdf(pdf);
  form.BtnPrintClick();
  const std::string text =
      print::testing::RunTool("pdftotext -layout " + print::testing::Quoted(pdf) + " -");
  EXPECT_NE(text.find("June 2026"), std::string::npos);
  EXPECT_NE(text.find("Almanac For Washington DC"), std::string::npos);
  EXPECT_NE(text.find("30"), std::string::npos);
  EXPECT_EQ(printing.Requests().size(), 2u);
}

// The four times of one day of the month's lines, minutes after local
// midnight, nullopt for None.
struct TDayRow {
  std::optional<double> sunrise, sunset, moonrise, moonset;
};

std::optional<double> Clock(const std::string& text) {
  const double m = Minutes(QString::fromStdString(text));
  return m < 0 ? std::nullopt : std::optional<double>(m);
}

TDayRow RowOf(float lat, float lon_east, int year, int month, int day) {
  astro::TAlmanacRiseSet calc;
  calc.HomeLat = lat;
  calc.HomeLon = lon_east;
  calc.AlmanacYear = static_cast<std::uint16_t>(year);
  calc.AlmanacMonth = static_cast<std::uint16_t>(month);
  calc.Clear();
  ComputeAlmanacMonth(calc);
  const std::string& sun = calc.SunLines.at(static_cast<std::size_t>(day - 1));
  const std::string& moon = calc.MoonLines.at(static_cast<std::size_t>(day - 1));
  return {Clock(sun.substr(14, 12)), Clock(sun.substr(27, 12)), Clock(moon.substr(0, 8)),
          Clock(moon.substr(13))};
}

// Days on which the old almanac was an hour off, listed an event twice or
// lost one: a clock change forward and back in Sydney, the eve of a change,
// an event five seconds after midnight, a Moon and a Sun up for under an
// hour. Reference minutes from zone_days.csv (the independent ephemeris on
// the zone's clock); within a minute, None where it has none.
TEST_F(Almanac, ChangeDaysMidnightsAndBriefDaysInRealZones) {
  constexpr double kNone = -1;
  const struct {
    const char* zone;
    float lat, lon;
    int year, month, day;
    double sunrise, sunset, moonrise, moonset;  // kNone: None; NAN: not checked
  } cases[] = {
      // Clocks forward at 02:00: moonrise 01:17 standard time.
      {"Australia/Sydney", -33.87f, 151.21f, 2026, 10, 4, 388.77, 1139.78, 77.05, 724.36},
      {"Australia/Sydney", -33.87f, 151.21f, 2026, 10, 5, 387.42, 1140.52, NAN, 795.35},
      // The eve's 11:29 pm moonrise is not listed again as 12:29 am.
      {"Australia/Sydney", -33.87f, 151.21f, 2012, 10, 6, 325.54, 1081.54, 1408.77, 540.35},
      {"Australia/Sydney", -33.87f, 151.21f, 2012, 10, 7, 384.20, 1142.30, kNone, 650.04},
      // Clocks back at 03:00: the moonset at 00:17 daylight time is kept.
      {"Australia/Sydney", -33.87f, 151.21f, 2025, 4, 5, 430.17, 1125.10, 875.97, kNone},
      {"Australia/Sydney", -33.87f, 151.21f, 2025, 4, 6, 370.92, 1063.79, 860.61, 17.12},
      {"Australia/Sydney", -33.87f, 151.21f, 2025, 4, 7, 371.66, 1062.48, 897.15, 22.78},
      // Moonset at 00:00:05.
      {"America/Denver", 39.74f, -104.99f, 2017, 11, 26, 417.06, 997.49, 766.86, kNone},
      {"America/Denver", 39.74f, -104.99f, 2017, 11, 27, 418.11, 997.11, 799.17, 0.08},
      // The Moon up for 50 minutes, the Sun for 51 and for 38.
      {"America/Anchorage", 61.22f, -149.90f, 1950, 4, 8, NAN, NAN, 304.97, 354.83},
      {"Europe/Oslo", 69.65f, 18.96f, 1950, 11, 27, 665.74, 716.87, NAN, NAN},
      {"Europe/Oslo", 69.65f, 18.96f, 2027, 11, 27, 672.07, 710.54, NAN, NAN},
  };
  for (const auto& c : cases) {
    Zone(c.zone);
    const TDayRow row = RowOf(c.lat, c.lon, c.year, c.month, c.day);
    const std::string where = std::string(c.zone) + " " + std::to_string(c.year) + "-" +
                              std::to_string(c.month) + "-" + std::to_string(c.day);
    const auto expect = [&](const char* what, std::optional<double> ours, double ref) {
      if (std::isnan(ref)) return;
      if (ref == kNone) {
        EXPECT_FALSE(ours.has_value()) << where << " " << what << ": " << *ours;
      } else {
        ASSERT_TRUE(ours.has_value()) << where << " " << what << " is None";
        EXPECT_NEAR(*ours, ref, 1.0) << where << " " << what;
      }
    };
    expect("sunrise", row.sunrise, c.sunrise);
    expect("sunset", row.sunset, c.sunset);
    expect("moonrise", row.moonrise, c.moonrise);
    expect("moonset", row.moonset, c.moonset);
  }
}

// A year of days in a zone that changes its clocks twice: the days tile the
// year without gap or overlap, each 23, 24 or 25 hours; rises and sets
// alternate all year (none lost, none twice); and each event's day and
// clock time are those the zone's own conversion gives its instant.
TEST_F(Almanac, AYearOfDaysInAChangingZoneListsEachEventOnceOnItsDay) {
  Zone("Australia/Sydney");
  const QTimeZone zone = QTimeZone::systemTimeZone();
  astro::TAlmanacRiseSet calc;
  calc.HomeLat = -33.87f;
  calc.HomeLon = 151.21f;
  std::optional<long double> previous_end;
  std::optional<bool> last_moon_rise;
  std::optional<bool> last_sun_rise;
  int events = 0;
  int short_days = 0;
  int long_days = 0;
  for (int month = 1; month <= 12; ++month) {
    for (int day = 1; day <= rtl::DaysInMonth(2026, month); ++day) {
      const astro::TAlmanacDay d = LocalAlmanacDay(2026, month, day);
      if (previous_end) {
        EXPECT_EQ(*previous_end, d.Start) << month << "-" << day;
      }
      previous_end = d.End;
      const long double hours = (d.End - d.Start) * 24;
      short_days += std::fabs(static_cast<double>(hours) - 23) < 1e-6;
      long_days += std::fabs(static_cast<double>(hours) - 25) < 1e-6;
      for (bool sun : {true, false}) {
        for (const astro::TCrossing& e : sun ? calc.SunCrossings(d) : calc.MoonCrossings(d)) {
          ++events;
          std::optional<bool>& last = sun ? last_sun_rise : last_moon_rise;
          EXPECT_TRUE(!last || *last != e.Rise) << month << "-" << day << (sun ? " sun" : " moon");
          last = e.Rise;
          const auto ms = static_cast<qint64>(
              std::llround(static_cast<double>((e.Instant + 10957.5L) * 86400000.0L)));
          const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, zone);
          EXPECT_EQ(local.date(), QDate(2026, month, day)) << month << "-" << day;
          const double clock = local.time().msecsSinceStartOfDay() / 60000.0;
          EXPECT_NEAR(static_cast<double>(d.LocalMinutes(e.Instant)), clock, 0.01)
              << month << "-" << day;
        }
      }
    }
  }
  EXPECT_EQ(short_days, 1);
  EXPECT_EQ(long_days, 1);
  EXPECT_GT(events, 4 * 330);
}

TEST_F(Almanac, YearOneAndMonthsOutsideTheYear) {
  Zone("UTC");
  TFormAlmanac form(1, 1);
  EXPECT_NE(form.AlmanacText().find("January 1"), std::string::npos);
  EXPECT_GE(form.Phases().NewMoonDates.Count, 13);
  EXPECT_EQ(SunTable(form.AlmanacText()).size(), 31u);
  form.BtnPrevYrClick();  // no year 0: stays
  EXPECT_EQ(form.AlmanacYear(), 1);
  for (int month : {0, 13, -1}) {
    EXPECT_THROW(TFormAlmanac(2026, month), std::invalid_argument) << month;
  }
  EXPECT_THROW(TFormAlmanac(0, 1), std::invalid_argument);
  EXPECT_THROW(TFormAlmanac(9999, 1), std::invalid_argument);
}

// The new moon of 9 February 2024 at 22:59:07 UT is 23:59:07 in Berlin:
// on the 9th, not the 10th (the dynamical instant is 74 seconds later).
TEST_F(Almanac, ANewMoonAMinuteBeforeMidnightIsOnItsDay) {
  Zone("Europe/Berlin");
  TFormAlmanac form(2024, 2);
  EXPECT_TRUE(form.Phases().NewMoonDates.Contains(rtl::EncodeDate(2024, 2, 9)));
  EXPECT_FALSE(form.Phases().NewMoonDates.Contains(rtl::EncodeDate(2024, 2, 10)));
  const QStringList lines = QString::fromStdString(form.AlmanacText()).split('\n');
  int seen = 0;
  for (const QString& line : lines) {
    seen += line.startsWith("       9 ") || line.startsWith("      10 ");
    if (line.startsWith("       9 ")) {
      EXPECT_TRUE(line.contains("New moon")) << line.toStdString();
    } else if (line.startsWith("      10 ")) {
      EXPECT_FALSE(line.contains("New moon")) << line.toStdString();
    }
  }
  EXPECT_EQ(seen, 2);
}

}  // namespace
}  // namespace vellora::app
