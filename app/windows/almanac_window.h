// The almanac: a month's sunrise, sunset, moonrise, moonset and principal
// moon phases for the home city, in a read-only rich-text box, with the
// city picked from city.dat or typed in, and printing. The month's table is
// plain lines (AlmanacLines); the box shows them and the printed page is set
// from the same lines, never read back from the box.
//
// Contract: the times come from astro::TAlmanacRiseSet; each day runs from
// its local midnight to the next in the computer's zone (the clock seam),
// 23, 24 or 25 hours, and each event shows the clock time in force at its
// instant, so every row is clock time, also across a daylight-saving
// change, and no event is listed on two days. The window takes years 1 to
// 9998 and months 1 to 12 and raises std::invalid_argument for others. The
// window keeps the moon phases of the year it shows in its own tables, so
// the main window's tables are never changed. The month and the home city
// are read once, when the window is made. "Home Lat" and "Home Lon" are
// written and read with a "." decimal separator whatever the locale; a
// value that is not a number in range reads as the default. The main
// window's refresh is paused while the window exists.
// Who may call: the main window's Almanac command (ShowAlmanacWindow) and
// tests; the GUI thread.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "app/units/city_list.h"
#include "app/units/moon_days.h"
#include "app/units/refresh_guard.h"
#include "astro/rise_set.h"
#include "platform/rtl/format_settings.h"

class QAction;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QToolButton;
class QWidget;

namespace vellora::app {

inline constexpr const char* kDefaultHomeCity = "Washington DC";
inline constexpr double kDefaultHomeLat = 38.88;  // north positive
inline constexpr double kDefaultHomeLon = 77.07;  // west positive

// The home city as stored: name, latitude north positive, longitude WEST
// positive (as the settings and city.dat hold it).
struct THomeCity {
  std::string Name = kDefaultHomeCity;
  double Lat = kDefaultHomeLat;
  double Lon = kDefaultHomeLon;
};
THomeCity ReadHomeCity();
void WriteHomeCity(const THomeCity& home);

// "38º 30' S": whole degrees, minutes rounded, the hemisphere letter by the
// sign (positive, negative).
std::string CoordinateText(double degrees, char positive, char negative);

// The zone heading of a month: the zone's name on the 1st, then " / " and
// the other name when the month crosses a change.
std::string MonthZoneName(int year, int month);

// One day of the computer's zone (the clock seam) for the almanac: from
// its local midnight to the next, with the offset in force at each
// instant. A midnight the clock skips starts the day at the change.
astro::TAlmanacDay LocalAlmanacDay(int year, int month, int day);

// Appends to calc's SunLines and MoonLines one line per day of
// calc.AlmanacYear and calc.AlmanacMonth, in the computer's zone.
void ComputeAlmanacMonth(astro::TAlmanacRiseSet& calc);

// How one line of the almanac's table is set.
enum class TAlmanacLineStyle {
  Title,        // the month and year: large, bold, blue, centred
  CenteredGap,  // an empty line, centred
  Heading,      // the city and the zone: bold, centred
  Gap,          // an empty line
  Columns,      // the column heads: monospaced, bold, blue
  Day,          // a day's row: monospaced
  Today,        // today's row: monospaced, red on the screen
};

struct TAlmanacLine {
  TAlmanacLineStyle Style = TAlmanacLineStyle::Day;
  std::string Text;
};

// The table of the month of calc (AlmanacYear, AlmanacMonth, at HomeLat
// and HomeLon) for city: the month's name from format, the heading with
// the zone, the column heads, and one row per day with the moon's phases
// of phases on their days. Clears and computes calc's lines first
// (ComputeAlmanacMonth); today's date marks its row.
std::vector<TAlmanacLine> AlmanacLines(astro::TAlmanacRiseSet& calc, const TMoonTables& phases,
                                       const std::string& city, const rtl::FormatSettings& format,
                                       rtl::TDateTime today);

class TFormAlmanac : public QDialog {
  Q_OBJECT

 public:
  // year, month: the month shown first (the main window's); format gives
  // the month names of the heading (the main window's locale settings);
  // program_folder may hold the user's own city.dat (CityFilePath).
  TFormAlmanac(int year, int month, QWidget* parent = nullptr,
               const rtl::FormatSettings& format = rtl::UsFormatSettings(),
               std::string program_folder = {});
  ~TFormAlmanac() override;

  // Builds the month's table for city and shows it.
  void ShowAlmanac(const std::string& city);

  // ---- handlers
  void BtnPrevClick();
  void BtnNextClick();
  void BtnPrevYrClick();
  void BtnNextYrClick();
  void BtnPrintClick();
  void SelectYourCity1Click();
  void ReadCities();
  void ListBox1Click();
  void BtnSaveClick();
  void SetCustomCity1Click();
  void EditDegLatChange();
  void EditDegLonChange();
  void BtnSave2Click();

  int AlmanacYear() const { return calc_.AlmanacYear; }
  int AlmanacMonth() const { return calc_.AlmanacMonth; }
  const TMoonTables& Phases() const { return phases_; }
  const std::string& HomeCity() const { return home_city_; }
  double HomeLat() const { return calc_.HomeLat; }
  double HomeLon() const { return calc_.HomeLon; }  // east positive
  // The box's text, one line per paragraph.
  std::string AlmanacText() const;

  QAction* SelectYourCity1 = nullptr;
  QAction* SetCustomCity1 = nullptr;
  QWidget* Panel1 = nullptr;
  QToolButton* BtnPrvYr = nullptr;
  QToolButton* BtnPrevMo = nullptr;
  QToolButton* BtnNextMo = nullptr;
  QToolButton* BtnNextYr = nullptr;
  QToolButton* BtnPrint = nullptr;
  QToolButton* BtnExit = nullptr;
  QLabel* Label3 = nullptr;
  QTextEdit* RE1 = nullptr;
  QWidget* Panel2 = nullptr;
  QListWidget* ListBox1 = nullptr;
  QLineEdit* EditLat = nullptr;
  QLineEdit* EditLon = nullptr;
  QPushButton* BtnSave = nullptr;
  QPushButton* BtmCnx = nullptr;
  QLabel* Label4 = nullptr;
  QWidget* Panel4 = nullptr;
  QLineEdit* EditCity = nullptr;
  QRadioButton* RB1 = nullptr;
  QRadioButton* RB2 = nullptr;
  QRadioButton* RB3 = nullptr;
  QRadioButton* RB4 = nullptr;
  QLineEdit* EditDegLat = nullptr;
  QLineEdit* EditMinLat = nullptr;
  QLineEdit* EditDegLon = nullptr;
  QLineEdit* EditMinLon = nullptr;
  QPushButton* BtnSave2 = nullptr;
  QPushButton* BtnCnx2 = nullptr;

 private:
  void BuildForm();
  QWidget* BuildCityPanel();
  QWidget* BuildCustomPanel();
  void Navigate(int year, int month);
  void SaveHome(const std::string& city, double lat, double lon_east);

  TRefreshPause pause_;
  rtl::FormatSettings format_;
  std::string program_folder_;
  astro::TAlmanacRiseSet calc_;
  TMoonTables phases_;
  int phases_year_ = 0;
  std::string home_city_;
  std::string picked_city_;
  double picked_lat_ = 0;
  double picked_lon_ = 0;  // east positive
  std::vector<TCityRec> cities_;
  // The table shown, and printed.
  std::vector<TAlmanacLine> lines_;
};

// The Almanac command: the window over the displayed month (year, month),
// modal over parent (the main window).
void ShowAlmanacWindow(int year, int month, const std::string& program_folder, QWidget* parent,
                       const rtl::FormatSettings& format);

}  // namespace vellora::app
