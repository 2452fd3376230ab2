/*
 * Computes and shows a month of sun and moon times for a home city, and lets the user change
 * month, year and city or print the table. Navigate puts year and month into calc_ and renews the
 * phase tables, then ShowAlmanac has AlmanacLines turn calc_ and phases_ into styled lines. Those
 * lines stay in lines_, and WriteAlmanac sets both the text box and the printed page from them.
 * Both city panels end in SaveHome, which updates calc_, redraws and stores the city. Longitude is
 * east positive in calc_ but west positive in the settings and the city list.
 */
#include "app/windows/almanac_window.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimeZone>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "platform/print/print_service.h"
#include "platform/print/rich_text_print.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_number.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/parse_number.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/help_window.h"
#include "platform/ui/screen_info.h"
#include "platform/ui/settings_store.h"
#include "platform/ui/wall_clock.h"

namespace vellora::app {

namespace {

constexpr int kAlmanacHelpContext = 185;

// A stored coordinate; the default when it is missing, not a number or
// beyond limit.
double ReadCoordinate(const ui::TSettingsStore& store, const char* name, double dflt,
                      double limit) {
  double value = 0;
  // A NaN compares false with limit, so the range test alone would let it through; the finite test
  // must stay with it. The limit itself is accepted: for a latitude 90 is kept, while 90.01 gives
  // dflt.
  if (!rtl::TryStrToFloat(store.ReadString(name, ""), value, rtl::UsFormatSettings()) ||
      !std::isfinite(value) || std::fabs(value) > limit)
    return dflt;
  return value;
}

// Hands over the offset of the same clock that ClockOffset asks, so the phases are dated in the
// zone that also bounds the day rows.
TMoonTables PhasesOf(int year) {
  return ComputeMoonPhases(
      year, [](rtl::TDateTime local) { return ui::WallClock().UtcOffsetMinutes(local); });
}

// Minutes by which local time is ahead of universal time, negative west of Greenwich.
// MidnightInstant subtracts them, and LocalAlmanacDay passes this function on to UtcOffsetAt, so
// both directions of the conversion rest on one clock.
int ClockOffset(rtl::TDateTime local) {
  return ui::WallClock().UtcOffsetMinutes(local);
}

// A TDateTime's days from Julian day 2451545.0, the almanac's count.
constexpr long double kAlmanacEpoch = 36526.5L;

// The universal instant of a local midnight, on the almanac's count.
long double MidnightInstant(rtl::TDateTime midnight) {
  // Taking the offset away turns local time into universal time. 1 January 2000 is day 36526,
  // which is -0.5 on the count; with an offset of -300 minutes the result is -0.5 + 300/1440,
  // about -0.2917, or 05:00 universal.
  return midnight - kAlmanacEpoch - ClockOffset(midnight) / 1440.0L;
}

// An empty field or a lone sign sets ok to false and returns 0, so callers must look at ok before
// they use the number.
int WholeNumber(const QLineEdit* edit, bool* ok) {
  return edit->text().toInt(ok);
}

void AddLine(QTextCursor& c, const QString& text, const QTextCharFormat& format,
             Qt::Alignment align) {
  // The block is inserted before its text, so the paragraph an empty document already has stays
  // empty in front of the first line. AlmanacText therefore begins with an empty paragraph too.
  QTextBlockFormat block;
  block.setAlignment(align);
  c.insertBlock(block, format);
  c.insertText(text, format);
}

QTextCharFormat Font(const QString& family, int points, bool bold, const QColor& color) {
  QTextCharFormat f;
  // Courier New and Arial where installed, else their metric twins.
  f.setFontFamilies({family, family == "Arial" ? "Liberation Sans" : "Liberation Mono"});
  f.setFontPointSize(points);
  f.setFontWeight(bold ? QFont::Bold : QFont::Normal);
  f.setForeground(color);
  return f;
}

// Sets lines into the empty document; increase enlarges every font
// (printing) and drops the red mark of today.
void WriteAlmanac(QTextDocument& document, const std::vector<TAlmanacLine>& lines, int increase) {
  QTextCursor c(&document);
  const QColor blue(Qt::blue);
  const QColor black(Qt::black);
  // On the screen increase is 0, which gives 8 points for the table and 14 for the title; printing
  // passes 2 and gets 10 and 16. Zero also stands for "screen" in the test for the red row below.
  const int size = 8 + increase;
  c.setCharFormat(Font("Arial", size, false, black));
  for (const TAlmanacLine& line : lines) {
    const QString text = QString::fromStdString(line.Text);
    switch (line.Style) {
      case TAlmanacLineStyle::Title:
        AddLine(c, text, Font("Arial", 14 + increase, true, blue), Qt::AlignHCenter);
        break;
      case TAlmanacLineStyle::CenteredGap:
        AddLine(c, text, Font("Arial", size, false, black), Qt::AlignHCenter);
        break;
      case TAlmanacLineStyle::Heading:
        AddLine(c, text, Font("Arial", size, true, black), Qt::AlignHCenter);
        break;
      case TAlmanacLineStyle::Gap:
        AddLine(c, text, Font("Arial", size, false, black), Qt::AlignLeft);
        break;
      case TAlmanacLineStyle::Columns:
        AddLine(c, text, Font("Courier New", size, true, blue), Qt::AlignLeft);
        break;
      case TAlmanacLineStyle::Day:
      case TAlmanacLineStyle::Today: {
        const bool red = line.Style == TAlmanacLineStyle::Today && increase == 0;
        AddLine(c, text, Font("Courier New", size, false, red ? QColor(Qt::red) : black),
                Qt::AlignLeft);
        break;
      }
    }
  }
}

}  // namespace

std::vector<TAlmanacLine> AlmanacLines(astro::TAlmanacRiseSet& calc, const TMoonTables& phases,
                                       const std::string& city, const rtl::FormatSettings& format,
                                       rtl::TDateTime today) {
  // ComputeAlmanacMonth appends, and the rows below are picked by index day - 1. Without this
  // call, lines of a month computed earlier would be shown in place of the new ones.
  calc.Clear();
  const int year = calc.AlmanacYear;
  const int month = calc.AlmanacMonth;
  std::vector<TAlmanacLine> lines;
  lines.push_back(
      {TAlmanacLineStyle::Title,
       format.long_month_names[static_cast<std::size_t>(month - 1)] + " " + std::to_string(year)});
  lines.push_back({TAlmanacLineStyle::CenteredGap, ""});
  lines.push_back({TAlmanacLineStyle::Heading,
                   "Almanac For " + city + " - Times " + MonthZoneName(year, month)});
  lines.push_back({TAlmanacLineStyle::Gap, ""});
  // Each heading starts in the column of its times; the phase names stand
  // 14 columns after the moonset.
  lines.push_back(
      {TAlmanacLineStyle::Columns,
       "     DATE     SUNRISE      SUNSET       MOONRISE     MOONSET               MOONPHASE"});

  ComputeAlmanacMonth(calc);
  const int days = rtl::DaysInMonth(year, month);
  for (int day = 1; day <= days; ++day) {
    const rtl::TDateTime date = rtl::EncodeDate(year, month, day);
    // These ten spaces and the four that open each phase name make up the 14 columns. The four
    // tests are independent, so a date held by two tables would show both names, and a day without
    // a phase just keeps the ten blanks.
    std::string phase(10, ' ');
    if (phases.NewMoonDates.Contains(date)) phase += "    New moon";
    if (phases.FullMoonDates.Contains(date)) phase += "    Full moon";
    if (phases.FirstQuarterDates.Contains(date)) phase += "    First Quarter";
    if (phases.LastQuarterDates.Contains(date)) phase += "    Last Quarter";
    const std::size_t row = static_cast<std::size_t>(day - 1);
    // The exact comparison works because EncodeDate gives a day without a time part. today must
    // come in the same form; ShowAlmanac rounds the clock down for this reason.
    lines.push_back({date == today ? TAlmanacLineStyle::Today : TAlmanacLineStyle::Day,
                     calc.SunLines[row] + " " + calc.MoonLines[row] + phase});
  }
  return lines;
}

// Each setting falls back by itself: a stored name with an unreadable latitude keeps the name and
// its longitude but takes the default latitude.
THomeCity ReadHomeCity() {
  const ui::TSettingsStore store;
  THomeCity home;
  home.Name = store.ReadString("Home", kDefaultHomeCity);
  home.Lat = ReadCoordinate(store, "Home Lat", kDefaultHomeLat, 90.0);
  home.Lon = ReadCoordinate(store, "Home Lon", kDefaultHomeLon, 180.0);
  return home;
}

// Two decimals are kept, so a latitude of 38.8833 is stored as 38.88. The next window then
// computes from the rounded value, up to 0.005 degrees away from the one used in this session.
void WriteHomeCity(const THomeCity& home) {
  ui::TSettingsStore store;
  store.WriteString("Home", home.Name);
  store.WriteString("Home Lat", rtl::FormatFloat("0.00", home.Lat, rtl::UsFormatSettings()));
  store.WriteString("Home Lon", rtl::FormatFloat("0.00", home.Lon, rtl::UsFormatSettings()));
}

// Works on the magnitude and lets the sign choose only the letter; zero takes the positive one.
// 38.88 gives 38 and 0.88 * 60 = 52.8, rounded to 53 minutes. Rounding can reach 60: 10.995 gives
// 59.7 minutes, which is carried to 11 degrees and 0 minutes.
std::string CoordinateText(double degrees, char positive, char negative) {
  const double magnitude = std::fabs(degrees);
  int whole = static_cast<int>(magnitude);
  int minutes = static_cast<int>(std::lround((magnitude - whole) * 60.0));
  if (minutes == 60) {
    ++whole;
    minutes = 0;
  }
  return std::to_string(whole) + "º " + std::to_string(minutes) + "' " +
         (degrees < 0 ? negative : positive);
}

astro::TAlmanacDay LocalAlmanacDay(int year, int month, int day) {
  const rtl::TDateTime midnight = rtl::EncodeDate(year, month, day);
  astro::TAlmanacDay out;
  out.Day = day;
  // Clock time on the almanac's count, with no offset taken off, unlike Start and End, which are
  // universal instants.
  out.LocalMidnight = midnight - kAlmanacEpoch;
  // Each end from the same function, so that a day ends exactly where the
  // next one starts.
  out.Start = MidnightInstant(midnight);
  // A TDateTime counts days, so adding 1 reaches the next date at the end of a month or year as
  // well. The offset is asked again for that midnight: when it goes from -300 to -240 minutes
  // during the day, End - Start is 1 - 60/1440, which is 23 hours.
  out.End = MidnightInstant(midnight + 1);
  // The instant is universal while ClockOffset expects local time, so UtcOffsetAt has to find the
  // offset between the two. The lambda captures nothing and so stays usable after this function
  // has returned.
  out.OffsetAt = [](long double instant) {
    return UtcOffsetAt(LinearToDateTime(static_cast<double>(instant + kAlmanacEpoch)), ClockOffset);
  };
  return out;
}

void ComputeAlmanacMonth(astro::TAlmanacRiseSet& calc) {
  const int year = calc.AlmanacYear;
  const int month = calc.AlmanacMonth;
  // The days must run upwards from 1 with one sun and one moon line each, since AlmanacLines finds
  // a day's lines by position. Both calls get the same TAlmanacDay, so sun and moon share the
  // day's bounds.
  for (int day = 1; day <= rtl::DaysInMonth(year, month); ++day) {
    const astro::TAlmanacDay local = LocalAlmanacDay(year, month, day);
    calc.ShowSunRise(local);
    calc.ShowMoonRise(local);
  }
}

std::string MonthZoneName(int year, int month) {
  const QTimeZone zone = QTimeZone::systemTimeZone();
  // Noon lies clear of the night hours in which clocks usually change, so the day of a change
  // already gives the new name. In a zone that goes from EST to EDT in March, that month reads
  // "EST / EDT". The search stops at the first differing name, so a later change in the same month
  // is not listed.
  const auto name_on = [&](int day) {
    return zone.abbreviation(QDateTime(QDate(year, month, day), QTime(12, 0), zone));
  };
  const QString first = name_on(1);
  QString other;
  for (int day = 2; day <= rtl::DaysInMonth(year, month); ++day) {
    if (name_on(day) != first) {
      other = name_on(day);
      break;
    }
  }
  return (other.isEmpty() ? first : first + " / " + other).toStdString();
}

// ---------------------------------------------------------------------------

TFormAlmanac::TFormAlmanac(int year, int month, QWidget* parent, const rtl::FormatSettings& format,
                           std::string program_folder)
    : QDialog(parent), format_(format), program_folder_(std::move(program_folder)) {
  // Navigate returns silently for a month out of range, which would leave a window without a
  // table; the constructor therefore refuses such values itself, before a widget is made.
  if (year < 1 || year > 9998) throw std::invalid_argument("Invalid year");
  if (month < 1 || month > 12) throw std::invalid_argument("Invalid month");
  // The order matters: Navigate ends in ShowAlmanac, which writes into RE1 and computes with the
  // home coordinates, so the widgets and the home city must be there first.
  BuildForm();
  const THomeCity home = ReadHomeCity();
  home_city_ = home.Name;
  calc_.HomeLat = static_cast<float>(home.Lat);
  // The sign turns from west positive to east positive here: the default 77.07 becomes -77.07.
  calc_.HomeLon = static_cast<float>(-home.Lon);
  Navigate(year, month);
}

TFormAlmanac::~TFormAlmanac() = default;

// Places the widgets for a width of 592 first, then measures the row font and the screen and sizes
// the menu bar, the tool strip and the box again. The two city panels are made after RE1 and so
// lie over the table; they stay hidden until a menu command shows them.
void TFormAlmanac::BuildForm() {
  setWindowTitle("Vellora Almanac");
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, [] { ui::Help().ShowContext(kAlmanacHelpContext); });
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  QFont form_font("Arial");
  form_font.setPointSize(8);
  setFont(form_font);

  auto* bar = new QMenuBar(this);
  QMenu* setup = bar->addMenu("&Setup");
  SelectYourCity1 = setup->addAction("S&elect A City");
  SetCustomCity1 = setup->addAction("Set Custom &City");
  connect(SelectYourCity1, &QAction::triggered, this, [this] { SelectYourCity1Click(); });
  connect(SetCustomCity1, &QAction::triggered, this, [this] { SetCustomCity1Click(); });
  const int top = bar->sizeHint().height();
  bar->setGeometry(0, 0, 592, top);

  Panel1 = new QWidget(this);
  Panel1->setGeometry(0, top, 592, 44);
  const auto button = [this](const QString& hint, QStyle::StandardPixmap pixmap, int x, int width) {
    auto* b = new QToolButton(Panel1);
    b->setAutoRaise(true);
    b->setToolTip(hint);
    b->setIcon(style()->standardIcon(pixmap));
    b->setGeometry(x, 4, width, 36);
    return b;
  };
  BtnPrvYr = button("Previous Year", QStyle::SP_MediaSkipBackward, 36, 36);
  BtnPrevMo = button("Previous Month", QStyle::SP_MediaSeekBackward, 74, 36);
  BtnNextMo = button("Next Month", QStyle::SP_MediaSeekForward, 112, 36);
  BtnNextYr = button("Next Year", QStyle::SP_MediaSkipForward, 150, 36);
  BtnPrint = button("Print Selected Calendar", QStyle::SP_FileDialogDetailedView, 242, 34);
  BtnExit = button("Close the Almanac", QStyle::SP_DialogCloseButton, 278, 34);
  const QIcon print_icon = QIcon::fromTheme("document-print");
  // A theme without this icon returns a null one; the standard pixmap set above then stays.
  if (!print_icon.isNull()) BtnPrint->setIcon(print_icon);
  QFont small = font();
  small.setPointSize(7);
  for (QToolButton* b : {BtnPrint, BtnExit}) {
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIconSize(QSize(16, 16));
    b->setFont(small);
  }
  BtnPrint->setText("Print");
  BtnExit->setText("Close");
  Label3 = new QLabel("Note: Almanac may be meaningless for cities not in your time zone.", Panel1);
  Label3->setGeometry(376, 8, 177, 28);
  Label3->setWordWrap(true);
  connect(BtnPrvYr, &QToolButton::clicked, this, [this] { BtnPrevYrClick(); });
  connect(BtnPrevMo, &QToolButton::clicked, this, [this] { BtnPrevClick(); });
  connect(BtnNextMo, &QToolButton::clicked, this, [this] { BtnNextClick(); });
  connect(BtnNextYr, &QToolButton::clicked, this, [this] { BtnNextYrClick(); });
  connect(BtnPrint, &QToolButton::clicked, this, [this] { BtnPrintClick(); });
  connect(BtnExit, &QToolButton::clicked, this, &QDialog::accept);

  RE1 = new QTextEdit(this);
  RE1->setReadOnly(true);
  RE1->setFocusPolicy(Qt::NoFocus);
  RE1->viewport()->setCursor(Qt::ArrowCursor);
  RE1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RE1->setLineWrapMode(QTextEdit::NoWrap);

  Panel2 = BuildCityPanel();
  Panel2->setGeometry(0, top + 46, 321, 346);
  Panel2->hide();
  Panel4 = BuildCustomPanel();
  Panel4->setGeometry(346, top + 46, 229, 200);
  Panel4->hide();

  // The longest row (a day with its phase) must fit without a horizontal
  // scroll bar; where the fixed-pitch font is wider than planned, the
  // window grows rather than cutting the phase off.
  QFont mono;
  mono.setFamilies({"Courier New", "Liberation Mono"});
  mono.setPointSize(8);
  // Measured as 90 characters of the row font plus the vertical scroll bar and 16 pixels of room.
  // At 7 pixels a character and a 16-pixel scroll bar that is 630 + 16 + 16 = 662, so the window
  // becomes 662 wide instead of 592.
  const int row_width = QFontMetrics(mono).horizontalAdvance(QString(90, 'M')) +
                        style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16;
  const int width = std::max(592, row_width);
  // The table scrolls: on a short screen the window gives up rows rather
  // than reach past the work area with its frame.
  int client_height = 578;
  if (const QRect work = ui::Screen().WorkArea(); work.isValid()) {
    // The height leaves out the menu bar, which setFixedSize adds again as top. If frame and menu
    // bar take 60 pixels together, a work area of 600 gives 540 and one of 800 keeps 578; it never
    // falls below 200, even if the window then overhangs.
    client_height = std::max(200, std::min(client_height, work.height() - ui::kFrameHeight - top));
  }
  bar->setGeometry(0, 0, width, top);
  Panel1->setGeometry(0, top, width, 44);
  RE1->document()->setDocumentMargin(4);
  RE1->setGeometry(0, top + 44, width, client_height - 44);
  setFixedSize(width, top + client_height);
}

QWidget* TFormAlmanac::BuildCityPanel() {
  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setAutoFillBackground(true);
  ListBox1 = new QListWidget(panel);
  ListBox1->setGeometry(0, 0, 136, 346);
  auto* label5 = new QLabel("Selected Coordinates", panel);
  label5->setGeometry(150, 12, 160, 16);
  EditLat = new QLineEdit(panel);
  EditLat->setGeometry(150, 32, 160, 22);
  EditLon = new QLineEdit(panel);
  EditLon->setGeometry(150, 60, 160, 22);
  for (QLineEdit* e : {EditLat, EditLon}) {
    e->setReadOnly(true);
    e->setCursor(Qt::ArrowCursor);
    e->setFocusPolicy(Qt::NoFocus);
  }
  BtnSave = new QPushButton("Save City", panel);
  BtnSave->setToolTip("Save Location");
  BtnSave->setGeometry(150, 96, 75, 25);
  BtmCnx = new QPushButton("Cancel", panel);
  BtmCnx->setGeometry(235, 96, 75, 25);
  auto* panel3 = new QFrame(panel);
  panel3->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel3->setGeometry(146, 140, 168, 120);
  auto* label1 =
      new QLabel("If you can't find a city near your home, use Set Custom City option.", panel3);
  label1->setGeometry(2, 2, 164, 116);
  label1->setWordWrap(true);
  label1->setAutoFillBackground(true);
  label1->setBackgroundRole(QPalette::ToolTipBase);
  label1->setForegroundRole(QPalette::ToolTipText);
  label1->setMargin(6);
  Label4 = new QLabel("<a href=\"custom\" style=\"color:blue\">Set Custom City</a>", panel);
  Label4->setGeometry(150, 280, 160, 18);
  // Two signals lead to the same handler: currentRowChanged covers the keyboard, itemClicked a
  // click on the row that is current already. One click may run it twice, which does no harm, as
  // it only copies the row again.
  connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
  connect(ListBox1, &QListWidget::currentRowChanged, this, [this] { ListBox1Click(); });
  connect(BtnSave, &QPushButton::clicked, this, [this] { BtnSaveClick(); });
  connect(BtmCnx, &QPushButton::clicked, panel, &QWidget::hide);
  connect(Label4, &QLabel::linkActivated, this, [this] { SetCustomCity1Click(); });
  return panel;
}

QWidget* TFormAlmanac::BuildCustomPanel() {
  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setAutoFillBackground(true);
  auto* label2 = new QLabel("City Name", panel);
  label2->setGeometry(8, 6, 120, 16);
  EditCity = new QLineEdit(panel);
  EditCity->setGeometry(8, 22, 213, 22);
  EditCity->setMaxLength(21);
  // The validators restrict the characters, not the range: 99 minutes can be typed, and the limits
  // are left to CheckCustomCity on saving.
  auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), panel);
  // Degrees may carry a sign: "-5" is 5 degrees on the other side.
  auto* signed_digits = new QRegularExpressionValidator(QRegularExpression("[-+]?[0-9]*"), panel);
  const auto group = [&](const QString& title, int y, const QString& a, const QString& b,
                         QRadioButton*& ra, QRadioButton*& rb, QLineEdit*& deg, int deg_len,
                         QLineEdit*& min) {
    auto* g = new QGroupBox(title, panel);
    g->setGeometry(8, y, 213, 58);
    g->setToolTip("example: 15.5 ");
    // Radio buttons exclude each other within one parent. Having g as the parent keeps the N/S
    // choice apart from the W/E choice.
    ra = new QRadioButton(a, g);
    ra->setGeometry(8, 18, 40, 16);
    ra->setChecked(true);
    rb = new QRadioButton(b, g);
    rb->setGeometry(8, 36, 40, 16);
    auto* deg_label = new QLabel("Deg", g);
    deg_label->setGeometry(70, 14, 40, 14);
    deg = new QLineEdit(g);
    deg->setGeometry(70, 29, 44, 22);
    // One character more than the digits leaves room for a sign: "-38" needs three places in the
    // latitude field.
    deg->setMaxLength(deg_len + 1);
    auto* min_label = new QLabel("Min", g);
    min_label->setGeometry(130, 14, 40, 14);
    min = new QLineEdit(g);
    min->setGeometry(130, 29, 44, 22);
    min->setMaxLength(2);
    deg->setValidator(signed_digits);
    min->setValidator(digits);
  };
  group("Latitude", 48, "N", "S", RB1, RB2, EditDegLat, 2, EditMinLat);
  group("Longitude", 108, "W", "E", RB3, RB4, EditDegLon, 3, EditMinLon);
  BtnSave2 = new QPushButton("Save City", panel);
  BtnSave2->setToolTip("Save Location");
  BtnSave2->setGeometry(30, 170, 75, 25);
  BtnCnx2 = new QPushButton("Cancel", panel);
  BtnCnx2->setGeometry(124, 170, 75, 25);
  connect(EditDegLat, &QLineEdit::textChanged, this, [this] { EditDegLatChange(); });
  connect(EditDegLon, &QLineEdit::textChanged, this, [this] { EditDegLonChange(); });
  connect(BtnSave2, &QPushButton::clicked, this, [this] { BtnSave2Click(); });
  connect(BtnCnx2, &QPushButton::clicked, panel, &QWidget::hide);
  return panel;
}

void TFormAlmanac::Navigate(int year, int month) {
  // The phase tables cover years 1 to 9998 only.
  if (year < 1 || year > 9998 || month < 1 || month > 12) return;
  // The phases depend on the year alone, so stepping through its months reuses the tables.
  // phases_year_ starts at 0, which the range check above excludes, so the first call fills them.
  if (year != phases_year_) {
    phases_ = PhasesOf(year);
    phases_year_ = year;
  }
  calc_.AlmanacYear = static_cast<std::uint16_t>(year);
  calc_.AlmanacMonth = static_cast<std::uint16_t>(month);
  ShowAlmanac(home_city_);
}

// January steps back to December of the year before: from January 2024 the call is Navigate(2023,
// 12). In January of year 1 that asks for year 0, which Navigate ignores, so the table stays as it
// is.
void TFormAlmanac::BtnPrevClick() {
  const int m = AlmanacMonth();
  Navigate(m == 1 ? AlmanacYear() - 1 : AlmanacYear(), m == 1 ? 12 : m - 1);
}

void TFormAlmanac::BtnNextClick() {
  const int m = AlmanacMonth();
  Navigate(m == 12 ? AlmanacYear() + 1 : AlmanacYear(), m == 12 ? 1 : m + 1);
}

void TFormAlmanac::BtnPrevYrClick() {
  Navigate(AlmanacYear() - 1, AlmanacMonth());
}

void TFormAlmanac::BtnNextYrClick() {
  Navigate(AlmanacYear() + 1, AlmanacMonth());
}

void TFormAlmanac::ShowAlmanac(const std::string& city) {
  // Rounding the clock down drops the time of day and leaves the date that AlmanacLines compares
  // with. The lines are kept in lines_ because BtnPrintClick sets its page from them.
  lines_ = AlmanacLines(calc_, phases_, city, format_, std::floor(ui::WallClock().Now()));
  RE1->clear();
  WriteAlmanac(*RE1->document(), lines_, 0);
  RE1->moveCursor(QTextCursor::Start);
}

std::string TFormAlmanac::AlmanacText() const {
  return RE1->toPlainText().toStdString();
}

void TFormAlmanac::BtnPrintClick() {
  print::TPrintRange range;
  if (!print::Printing().PrintDialog(range, this)) return;
  // The page is set as the box is, two points larger.
  QTextDocument page;
  // A new QTextDocument has its own defaults, so font, text options and margin are taken over from
  // the box before the lines are written with their larger sizes.
  page.setDefaultFont(RE1->document()->defaultFont());
  page.setDefaultTextOption(RE1->document()->defaultTextOption());
  page.setDocumentMargin(RE1->document()->documentMargin());
  WriteAlmanac(page, lines_, 2);
  // Failures in getting the printer or printing end here as a message; they would otherwise leave
  // a Qt signal handler as an exception, which Qt does not support.
  try {
    print::TPrinterDevice& printer = print::Printing().Printer();
    print::PrintRichText(printer, page, print::InsetRect(printer, {0.75, 1.5, 0.75, 1.5}), "");
  } catch (const std::exception& e) {
    ui::TMessageRequest r;
    r.text = e.what();
    r.type = ui::mtError;
    ui::Dialogs().MessageDlg(r);
  }
}

// ---- the city list

void TFormAlmanac::SelectYourCity1Click() {
  ReadCities();
  Panel2->show();
  Panel2->raise();
  Panel4->hide();
}

void TFormAlmanac::ReadCities() {
  std::string error;
  // cities_ and the rows of ListBox1 must keep the same order and length, as ListBox1Click uses
  // the row as an index into cities_. Sorting the list box alone would pair names with the wrong
  // coordinates. After an error message the list still shows whatever was returned.
  cities_ = ReadCityFile(CityFilePath(program_folder_), &error);
  if (!error.empty()) ui::Dialogs().ShowMessage(error);
  ListBox1->clear();
  for (const TCityRec& city : cities_) ListBox1->addItem(QString::fromStdString(city.Name));
}

void TFormAlmanac::ListBox1Click() {
  const int row = ListBox1->currentRow();
  // The row is -1 when nothing is current, which can occur while ReadCities clears and refills the
  // list.
  if (row < 0 || row >= static_cast<int>(cities_.size())) return;
  const TCityRec& city = cities_[static_cast<std::size_t>(row)];
  EditLat->setText(QString::fromStdString(CoordinateText(city.Lat, 'N', 'S')));
  EditLon->setText(QString::fromStdString(CoordinateText(city.Lon, 'W', 'E')));
  picked_city_ = QString::fromStdString(city.Name).trimmed().toStdString();
  picked_lat_ = city.Lat;
  // The city list counts west as positive, so 77.07 is shown as 77º 4' W and kept here as -77.07,
  // the form SaveHome takes.
  picked_lon_ = -city.Lon;
}

// Takes the longitude east positive and turns it back to west positive for the settings. The month
// in calc_ and its phases stay valid, since neither depends on the place; only the rise and set
// lines are computed again.
void TFormAlmanac::SaveHome(const std::string& city, double lat, double lon_east) {
  home_city_ = city;
  calc_.HomeLat = static_cast<float>(lat);
  calc_.HomeLon = static_cast<float>(lon_east);
  ShowAlmanac(home_city_);
  WriteHomeCity({city, lat, -lon_east});
}

void TFormAlmanac::BtnSaveClick() {
  // Nothing has been picked until ListBox1Click has run for a row, so Save does nothing and the
  // panel stays open.
  if (picked_city_.empty()) return;
  SaveHome(picked_city_, picked_lat_, picked_lon_);
  Panel2->hide();
}

// ---- the custom city

void TFormAlmanac::SetCustomCity1Click() {
  const double lat = calc_.HomeLat;
  const double lon = calc_.HomeLon;
  // Splits without the sign and carries 60 rounded minutes into the degrees, as CoordinateText
  // does. The sign goes to the radio buttons instead: -77.07 becomes 77, 04 and the W button.
  const auto split = [](double v, int& whole, int& minutes) {
    const double m = std::fabs(v);
    whole = static_cast<int>(m);
    minutes = static_cast<int>(std::lround((m - whole) * 60.0));
    if (minutes == 60) {
      ++whole;
      minutes = 0;
    }
  };
  int deg = 0;
  int min = 0;
  EditCity->setText(QString::fromStdString(home_city_));
  split(lat, deg, min);
  // Setting the degrees runs EditDegLatChange when the text changes, so the minutes field is
  // enabled or disabled to match the home city at once.
  EditDegLat->setText(QString::number(deg));
  EditMinLat->setText(QString::number(min));
  split(lon, deg, min);
  EditDegLon->setText(QString::number(deg));
  EditMinLon->setText(QString("%1").arg(min, 2, 10, QChar('0')));
  (lat < 0 ? RB2 : RB1)->setChecked(true);
  (lon >= 0 ? RB4 : RB3)->setChecked(true);
  Panel2->hide();
  Panel4->show();
  Panel4->raise();
  EditCity->setFocus();
}

namespace {

// At the limit the minutes do not count. Out-of-range values stay as typed
// until Save City refuses them with a message (CheckCustomCity).
void DegreesChanged(QLineEdit* degrees, QLineEdit* minutes, int limit) {
  bool ok = false;
  const int v = WholeNumber(degrees, &ok);
  // "-90" counts as the limit as well, because the sign is ignored. A field that is empty or holds
  // just a sign leaves the minutes enabled, so they do not lock while the user is typing.
  minutes->setEnabled(!ok || std::abs(v) != limit);
}

}  // namespace

void TFormAlmanac::EditDegLatChange() {
  DegreesChanged(EditDegLat, EditMinLat, 90);
}
void TFormAlmanac::EditDegLonChange() {
  DegreesChanged(EditDegLon, EditMinLon, 180);
}
void TFormAlmanac::BtnSave2Click() {
  TCustomCityEntry entry;
  entry.Name = EditCity->text().toStdString();
  entry.DegLat = EditDegLat->text().toStdString();
  entry.MinLat = EditMinLat->text().toStdString();
  entry.DegLon = EditDegLon->text().toStdString();
  entry.MinLon = EditMinLon->text().toStdString();
  entry.South = RB2->isChecked();
  entry.West = RB3->isChecked();
  TCustomCity city;
  // CheckCustomCity returns the reason for a refusal, and an empty text means that city has been
  // filled in. After a refusal the panel stays open with the entries as typed. LonEast is passed
  // on unchanged, as SaveHome expects east positive.
  if (const std::string why = CheckCustomCity(entry, city); !why.empty()) {
    ui::Dialogs().ShowMessage(why);
    return;
  }
  SaveHome(city.Name, city.Lat, city.LonEast);
  Panel4->hide();
  Panel2->hide();
}

void ShowAlmanacWindow(int year, int month, const std::string& program_folder, QWidget* parent,
                       const rtl::FormatSettings& format) {
  // exec returns only once the window is closed. The form lives on the stack, so its TRefreshPause
  // member ends with this function.
  TFormAlmanac form(year, month, parent, format, program_folder);
  form.exec();
}

}  // namespace vellora::app
