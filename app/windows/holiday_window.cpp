/*
 * Shows one tick box per holiday and stores the ticks as the calendar's holiday switches. The
 * constructor builds the fixed parts; the boxes are made at the first activation, and FormActivate
 * refills them from the switches on each show and each return to the window. Ticks therefore live
 * only in the boxes until Save copies them to the switches, the settings and the settings store
 * and then runs the saved callback. The font button works apart from this and changes the event
 * font in the settings directly.
 */
#include "app/windows/holiday_window.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <cmath>

#include "app/units/holidays.h"
#include "app/windows/small_window_parts.h"
#include "platform/ui/buttons.h"
#include "platform/ui/screen_info.h"
#include "platform/ui/settings_store.h"

namespace vellora::app {
namespace {

constexpr int kWidth = 632;
constexpr int kHeight = 425;

// The holidays' pictures beside their boxes: left, top, icon.
struct HolidayImage {
  // Becomes the label's object name; it is not shown to the user.
  const char* name;
  int left;
  int top;
  int icon;
};
constexpr HolidayImage kImages[] = {
    {"ImageNewYear", 10, 62, 8},         {"ImageFlag", 10, 107, 7},
    {"ImageValentine", 10, 198, 9},      {"ImageFlag1", 10, 243, 7},
    {"ImageStPats", 10, 289, 10},        {"ImageEaster", 170, 62, 11},
    {"ImageMothersDay", 170, 107, 12},   {"ImageFlag2", 170, 153, 7},
    {"ImageFlagDay", 170, 198, 13},      {"ImageDad", 170, 245, 14},
    {"ImageJuly4", 170, 289, 15},        {"ImageFlag3", 170, 334, 7},
    {"ImageSept11", 170, 379, 21},       {"ImageFlag4", 332, 107, 7},
    {"ImageHalloween", 332, 153, 16},    {"ImageFlag5", 332, 243, 7},
    {"ImageThanksgiving", 332, 289, 17}, {"ImageXmas", 332, 334, 18},
    {"ImageVic", 488, 62, 19},           {"ImageCanDay", 488, 107, 15},
    {"ImageLabourDay", 488, 198, 20},    {"ImageCanThanks", 488, 243, 17},
    {"ImageRemem", 488, 289, 20},
};

// Box captions by switch (index 0 unused); the window's own short names.
constexpr const char* kBoxCaptions[] = {
    "",
    "New Year's Day",
    "ML King Day",
    "Lincoln's Birthday",
    "St Valentine's Day",
    "President's Day",
    "St Patrick's Day",
    "Daylight Time",
    "Easter",
    "Mother's Day",
    "Memorial Day",
    "Flag Day",
    "Father's Day",
    "Independence Day",
    "Labor Day",
    "Standard Time",
    "Columbus Day",
    "Halloween",
    "Election Day",
    "Veteran's Day",
    "Thanksgiving",
    "Christmas",
    "Victoria Day",
    "Canada Day",
    "Civic Holiday",
    "Labour Day",
    "Thanksgiving",
    "Remembrance",
    "Boxing Day",
    "September 11, 2001",
};
// Boxes and switches share one numbering from 1, so a holiday added without its caption, or the
// reverse, stops the build here.
static_assert(std::size(kBoxCaptions) == kHolidayCount + 1);

struct Column {
  int left;
  int width;
};
// Four columns of seven boxes hold switches 1 to 28; switch 29 has no place in this grid and is
// positioned separately.
constexpr Column kColumns[] = {{54, 116}, {216, 112}, {380, 100}, {532, 100}};
constexpr int kBoxesPerColumn = 7;
constexpr int kSeptember11 = 29;

// Rows are 45 pixels apart: row 1 lies at 71, row 8 at 386.
int BoxTop(int row) {
  return 45 * row + 26;
}  // row 1..8

}  // namespace

// Shrinks the point size as the resolution grows, so the text keeps about the same pixel height
// and fits boxes placed in fixed pixels: 8 points at 96 dpi, 6 at 120 (6.4 rounded), 5 at 144. A
// dpi of zero or less gives 8.
int HolidayBoxPointSize(int dpi) {
  return dpi > 0 ? static_cast<int>(std::lround(8.0 * 96.0 / dpi)) : 8;
}

TFormImage::TFormImage(TAppSettings& settings, THolidaySwitches& switches,
                       const ui::TIconList& icons, QWidget* parent, std::function<void()> saved)
    : QWidget(parent), settings_(settings), switches_(switches), saved_(std::move(saved)) {
  setObjectName("FormImage");
  setWindowTitle("Vellora Holiday Selection");
  // Qt::Window makes this a window of its own although it has a parent; without it the widget
  // would be drawn inside the main window.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  // Closing destroys the window, which is what lets ShowHolidaySelection build a fresh one next
  // time.
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(kWidth, kHeight);
  setFont(ArialPoints(8));
  AddHelpKey(this, kHolidayWindowHelpContext);
  // Esc closes it as Close does (ticks not saved are dropped).
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &TFormImage::BtnCAncelClick);

  Panel1 = new QWidget(this);
  Panel1->setGeometry(0, 0, kWidth, 41);
  auto* title = new QLabel("Select Desired Holidays and Save", Panel1);
  title->setGeometry(12, 0, 440, 41);
  title->setFont(ArialPoints(14));
  SetTextColor(title, ui::clBlue);
  BtnSave = ui::MakeButton<QPushButton>(Panel1, "Save", "Save Settings", QRect(470, 8, 70, 26));
  connect(BtnSave, &QPushButton::clicked, this, &TFormImage::BtnSaveClick);
  SBtnExit = ui::MakeButton<QPushButton>(Panel1, "Close", "Close", QRect(550, 8, 70, 26));
  connect(SBtnExit, &QPushButton::clicked, this, &TFormImage::BtnCAncelClick);
  auto* line = new QFrame(this);
  line->setGeometry(0, 40, kWidth, 2);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);

  SBtnFont =
      ui::MakeButton<QPushButton>(this, "Fonts", "Change Holiday Font", QRect(544, 382, 76, 26));
  connect(SBtnFont, &QPushButton::clicked, this, &TFormImage::SBtnFontClick);

  CheckBox1 = new QCheckBox("Remind Me", this);
  CheckBox1->setGeometry(444, 386, 84, 17);
  CheckBox1->setToolTip("Remind Me Of Holidays");

  Label1 = new QLabel("Canadian", this);
  Label1->setGeometry(532, 46, 100, 18);
  auto* bevel = new QFrame(this);
  bevel->setGeometry(480, 46, 2, 330);
  bevel->setFrameShape(QFrame::VLine);
  bevel->setFrameShadow(QFrame::Sunken);

  // The pictures on the window's own face colour, as the list draws them.
  ui::TIconList on_face = icons;
  // Set on a copy, so the caller's list keeps its own background colour.
  on_face.SetBkColor(ui::clBtnFace);
  for (const HolidayImage& image : kImages) {
    auto* label = new QLabel(this);
    label->setObjectName(image.name);
    label->setGeometry(image.left, image.top, 33, 33);
    // An icon number past the end of the list leaves the label empty.
    if (image.icon < on_face.Count()) {
      label->setPixmap(QPixmap::fromImage(on_face.ImageOnBackground(image.icon)));
    }
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
}

TFormImage::~TFormImage() = default;

// Must run only once, or a second set of boxes would cover the first; callers test Boxes[1] for
// null beforehand.
void TFormImage::CreateBoxes() {
  QFont font = ArialPoints(HolidayBoxPointSize(ui::Screen().LogicalDpi()));
  for (int s = 1; s <= kHolidayCount; ++s) {
    // Switches run down the columns: 16 gives column 15 / 7 = 2 and row 15 % 7 + 1 = 2, so its box
    // stands at 380, 116. For 29 the division would give column 4, past the end of kColumns, hence
    // the fixed choice.
    const int column = s == kSeptember11 ? 3 : (s - 1) / kBoxesPerColumn;
    const int row = s == kSeptember11 ? 8 : (s - 1) % kBoxesPerColumn + 1;
    auto* box = new QCheckBox(kBoxCaptions[s], this);
    box->setObjectName(QString("Box%1").arg(s));
    box->setFont(font);
    box->setGeometry(kColumns[column].left, BoxTop(row), kColumns[column].width, 17);
    // Row 8 is kept, but the box moves to the left edge of the second column and is widened for
    // its longer caption.
    if (s == kSeptember11) box->move(216, BoxTop(row));
    if (s == kSeptember11) box->resize(150, 17);
    // Needed because the boxes are added while the window is already being shown; Qt does not show
    // such late children by itself.
    box->show();
    Boxes[s] = box;
  }
}

void TFormImage::FormActivate() {
  if (Boxes[1] == nullptr) CreateBoxes();
  const THolidaySwitches& switches = switches_;
  for (int s = 1; s <= kHolidayCount; ++s) Boxes[s]->setChecked(switches[s]);
  CheckBox1->setChecked(switches[kTodayHolidaysSwitch]);
}

void TFormImage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormActivate();
}

// Qt sends ActivationChange on losing activation as well as on gaining it, so isActiveWindow picks
// out the return.
void TFormImage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Every return to the window drops the ticks that were not saved.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TFormImage::BtnSaveClick() {
  // Keeps the loop below from using null boxes when a save comes before the first show.
  if (Boxes[1] == nullptr) CreateBoxes();
  THolidaySwitches& switches = switches_;
  // The switches are updated before any message can appear: when the window becomes active again
  // after it, FormActivate reloads the boxes and must find the new values.
  for (int s = 1; s <= kHolidayCount; ++s) switches[s] = Boxes[s]->isChecked();
  switches[kTodayHolidaysSwitch] = CheckBox1->isChecked();
  settings_.HolidaySwitches = switches;
  try {
    // Created inside the try, so an ESettingsError from opening the store is reported just like
    // one from writing.
    ui::TSettingsStore store;
    store.WriteString("Holidays", FormatHolidaySwitches(switches));
  } catch (const ui::ESettingsError& e) {
    ui::Dialogs().ShowMessage(std::string("The settings could not be saved: ") + e.what());
  }
  // The switches are in force now, stored or not: the month shows them.
  if (saved_) saved_();
}

void TFormImage::BtnCAncelClick() {
  // Leaves the switches untouched; the boxes and their ticks go with the window.
  close();
}

void TFormImage::SBtnFontClick() {
  ui::TFontRequest request;
  request.initial.name = settings_.EventFontName;
  request.initial.size = settings_.EventFontSize;
  request.initial.color = static_cast<unsigned>(settings_.EventFontColor);
  request.initial.style = FontStylesOfCode(settings_.EventFontStyle);
  const std::optional<ui::TFontChoice> choice = ui::Dialogs().ChooseFont(request);
  // A cancelled dialog returns no choice, and all four font fields stay as they are.
  if (!choice) return;
  settings_.EventFontSize = choice->size;
  settings_.EventFontName = choice->name;
  settings_.EventFontColor = static_cast<int>(choice->color);
  settings_.EventFontStyle = FontStyleCode(choice->style);
}

void ShowHolidaySelection(TAppSettings& settings, THolidaySwitches& switches,
                          const ui::TIconList& icons, QWidget* main, std::function<void()> saved) {
  // QPointer turns null when the window is destroyed, so at most one window is open. While it is,
  // a further call only brings it forward, and the arguments of that call are not used.
  static QPointer<TFormImage> open;
  if (open == nullptr) {
    open = new TFormImage(settings, switches, icons, main, std::move(saved));
    // Centred only when made, so a window the user has moved stays where it is.
    CenterOnWorkArea(open);
  }
  open->show();
  open->raise();
  open->activateWindow();
}

}  // namespace vellora::app
