// The almanac window headless: its month table against the astronomy
// fixture in real time zones (set by TZ), the heading, the custom city's
// inputs, the year change of the moon phases, and printing.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>

#include "app/almanac_window.h"
#include "platform/ui/settings_store.h"
#include "tests/astro/fixture_reader.h"
#include "tests/platform/print/support/fake_print_service.h"
#include "tests/platform/print/support/pdf_tools.h"
#include "tests/platform/ui/support/fake_dialog_service.h"
#include "tests/platform/ui/support/test_application.h"

// Fontconfig keeps its caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace vellora::app {
namespace {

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
    setenv("XDG_CONFIG_HOME", config_.path().toUtf8().constData(), 1);
    ui::TestApplication();
  }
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

  form.EditDegLat->setText("95");
  EXPECT_EQ(form.EditDegLat->text(), "");
  form.EditDegLat->setText("90");
  EXPECT_FALSE(form.EditMinLat->isEnabled());
  form.EditDegLat->setText("45");
  EXPECT_TRUE(form.EditMinLat->isEnabled());
  form.EditMinLat->setText("75");
  EXPECT_EQ(form.EditMinLat->text(), "");  // empty minutes keep the degrees
  form.RB2->setChecked(true);

  form.EditCity->setText("");
  dialogs.Answer(ui::mrOk);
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

}  // namespace
}  // namespace vellora::app
