/*
 * Draws calendar pages into a page store, shows them in a modal preview and hands the preview's
 * closing choice back to the host. ShowWeekPages and ShowAnnualPage wrap their drawing in a
 * TPageSource; ShowPagePreview runs it once before the dialog opens, and Step and CheckBox1Click
 * run it again on the same store. Zooming and resizing change just Zoom and the paint box, which
 * repaints from the store. FormActivate reads the window and events choices, and FormClose writes
 * them back. PrintMonth prints without a preview.
 */
#include "app/windows/page_preview.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/units/calendar_tables.h"
#include "app/units/month_marks.h"
#include "app/units/month_print.h"
#include "app/units/refresh_guard.h"
#include "platform/print/print_service.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/buttons.h"
#include "platform/ui/colors.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/help_window.h"
#include "platform/ui/icon_list.h"
#include "platform/ui/screen_info.h"
#include "platform/ui/settings_store.h"
#include "platform/ui/ui_guards.h"
#include "platform/ui/wall_clock.h"

namespace vellora::app {
namespace {

constexpr const char* kPagesKey = "2week";
constexpr int kPreviewHelpContext = 170;

// Where a window covering client may stand: within the work area together
// with its frame (title bar and borders), so nothing of it is off the screen.
QRect WithinWorkArea(const QRect& client) {
  const QRect work = ui::Screen().WorkArea();
  if (!work.isValid()) return client;
  const QRect room =
      work.adjusted(ui::kFrameBorder, ui::kFrameTitleBar, -ui::kFrameBorder, -ui::kFrameBorder);
  // Cut to the room first, so the upper bound of each clamp below never falls under the lower one,
  // as std::clamp requires. In a room 1000 wide from x = 8, a window 600 wide at x = 700 moves to
  // 8 + 1000 - 600 = 408.
  const QSize size = client.size().boundedTo(room.size());
  const QPoint top_left(
      std::clamp(client.left(), room.left(), room.left() + room.width() - size.width()),
      std::clamp(client.top(), room.top(), room.top() + room.height() - size.height()));
  return QRect(top_left, size);
}

// The page, painted from the finished recording only.
class TPageBox : public QWidget {
 public:
  TPageBox(TQVPreview& preview, QWidget* parent) : QWidget(parent), preview_(preview) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    preview_.ShownPrinter->PaintPage(painter, preview_.PageNumber, width(), height(),
                                     preview_.Zoom);
  }

 private:
  TQVPreview& preview_;
};

// The "Font Style" setting's code: 1 plain, 2 italic, 3 bold, 4 for anything else, bold italic
// included. BtnFontClick decodes the same numbers, so both must change together.
int StyleCode(const ui::TFontChoice& font) {
  if (font.style == 0) return 1;
  if (font.style == ui::fsItalic) return 2;
  if (font.style == ui::fsBold) return 3;
  return 4;
}

}  // namespace

TQVPreview::TQVPreview(print::TQVPrinter& printer, TPageSource source, TPageState state,
                       QWidget* parent)
    : QDialog(parent), ShownPrinter(&printer), source_(std::move(source)), state_(state) {
  setWindowTitle("Print Preview");
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, [] { ui::Help().ShowContext(kPreviewHelpContext); });
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* panel1 = new QWidget(this);
  panel1->setFixedHeight(32);
  auto* row = new QHBoxLayout(panel1);
  row->setContentsMargins(4, 0, 4, 0);
  CheckBox1 = new QCheckBox("Display Events", panel1);
  CheckBox1->setChecked(true);
  CheckBox1->hide();
  BtnPrev = ui::MakeButton<QToolButton>(panel1, QString::fromUtf8("\u25C0"), "Previous Week");
  BtnNext = ui::MakeButton<QToolButton>(panel1, QString::fromUtf8("\u25B6"), "Next Week");
  BtnView1 = ui::MakeButton<QToolButton>(panel1, "+", "Zoom In");
  BtnView2 = ui::MakeButton<QToolButton>(panel1, QString::fromUtf8("\u2212"), "Zoom Out");
  BtnView2->setEnabled(false);
  PrintBtn = ui::MakeButton<QToolButton>(panel1, "Print", "Print");
  BtnFont = ui::MakeButton<QToolButton>(panel1, "Font", "Select Event Font");
  BtnClose = ui::MakeButton<QToolButton>(panel1, "Close", "Close");
  row->addStretch();
  row->addWidget(CheckBox1);
  for (QToolButton* b : {BtnPrev, BtnNext, BtnView1, BtnView2, PrintBtn, BtnFont, BtnClose}) {
    b->setAutoRaise(true);
    row->addWidget(b);
  }
  row->addStretch();
  layout->addWidget(panel1);
  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setBackgroundRole(QPalette::Dark);
  PaintBox1 = new TPageBox(*this, ScrollBox1);
  ScrollBox1->setWidget(PaintBox1);
  // The box keeps the size LayoutPage gives it; a resizable widget would be stretched to the
  // viewport and lose the zoom.
  ScrollBox1->setWidgetResizable(false);
  ScrollBox1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  layout->addWidget(ScrollBox1);

  connect(BtnPrev, &QToolButton::clicked, this, [this] { BtnPrevClick(); });
  connect(BtnNext, &QToolButton::clicked, this, [this] { BtnNextClick(); });
  connect(BtnView1, &QToolButton::clicked, this, [this] { BtnView1Click(); });
  connect(BtnView2, &QToolButton::clicked, this, [this] { BtnView2Click(); });
  connect(PrintBtn, &QToolButton::clicked, this, [this] { PrintBtnClick(); });
  connect(BtnFont, &QToolButton::clicked, this, [this] { BtnFontClick(); });
  connect(BtnClose, &QToolButton::clicked, this, [this] { BtnCloseClick(); });
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });

  ShownPrinter->Finish();
  PageNumber = 1;
  resize(parent != nullptr ? WithinWorkArea(parent->geometry()).size() : QSize(800, 600));
  // Pixels per inch: 800 pixels of window and an 8 inch page give 750 / 8 = 93.75, rounded to 94.
  // The floor of 1 avoids dividing by a page width of 0.
  Zoom =
      static_cast<int>(std::lround((width() - 50.0) / std::max(1, ShownPrinter->PageWidthInches)));
  LayoutPage();
}

TQVPreview::~TQVPreview() = default;

void TQVPreview::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (activated_) return;
  // Set before the work, because FormActivate changes the window's size and resizeEvent acts only
  // once this is true. Earlier sizes are ignored, which leaves the constructor's zoom in place.
  activated_ = true;
  FormShow();
  FormActivate();
}

void TQVPreview::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (activated_) FormResize();
}

void TQVPreview::closeEvent(QCloseEvent* event) {
  FormClose();
  QDialog::closeEvent(event);
}

void TQVPreview::done(int result) {
  FormClose();
  QDialog::done(result);
}

void TQVPreview::FormShow() {
  // Without the blocker a changed check mark would emit toggled, and CheckBox1Click would draw the
  // annual page again during opening.
  const QSignalBlocker block(CheckBox1);
  CheckBox1->setChecked(state_.ShowEvents);
}

void TQVPreview::FormActivate() {
  const ui::TSettingsStore store(kPagesKey);
  const bool maximised = store.ReadBool("Window", false);
  state_.ShowEvents = store.ReadBool("Show Annual Cal Events", true);
  ZoomStep = 0;
  if (Annual()) {
    BtnNext->setToolTip("Next Year");
    BtnPrev->setToolTip("Previous Year");
    BtnFont->hide();
    CheckBox1->show();
  }
  if (maximised) {
    showMaximized();
    FormResize();
  } else if (parentWidget() != nullptr) {
    setGeometry(WithinWorkArea(parentWidget()->geometry()));
  }
}

int TQVPreview::ZoomFor(int step, bool out) const {
  const print::TPageMargins m = ShownPrinter->GetMargins();
  // Inches between the side margins, which are held in 1/1440 inch: 8 inches with two margins of
  // 720 leave 7. The floor keeps oversized margins from giving a zero or negative divisor.
  const double f = std::max(0.01, ShownPrinter->PageWidthInches - (m.Left + m.Right) / 1440.0);
  const double W = width();
  // step indexes this table, so it must lie within 0 to 3; the zoom buttons' handlers keep
  // ZoomStep there.
  static constexpr double kFactor[] = {0.5, 1.0, 1.25, 1.5};
  double zoom;
  // With W = 800 and f = 7, a week page gets 350 / 7 = 50 at step 0 and 750 / 7, rounded to 107,
  // at step 1. The annual page gets 674 / 7, rounded to 96, at step 0; at step 1 it gets 114 when
  // zooming in and 104 when zooming out.
  if (!Annual()) {
    zoom = (kFactor[step] * W - 50) / f;
  } else if (step == 0) {
    zoom = (0.93 * W - 70) / f;
  } else {
    zoom = (kFactor[step] * W - (out ? 70 : 0)) / f;
  }
  return static_cast<int>(std::lround(zoom));
}

void TQVPreview::FormResize() {
  // A resize keeps the step and takes the zoom-in figure for it, even if the step was reached by
  // zooming out.
  SetZoom(1, ZoomFor(ZoomStep, false));
}

void TQVPreview::BtnView1Click() {
  BtnView2->setEnabled(true);
  if (ZoomStep < 3) ++ZoomStep;
  SetZoom(1, ZoomFor(ZoomStep, false));
  if (ZoomStep == 3) BtnView1->setEnabled(false);
}

void TQVPreview::BtnView2Click() {
  BtnView1->setEnabled(true);
  if (ZoomStep > 0) --ZoomStep;
  SetZoom(1, ZoomFor(ZoomStep, true));
  if (ZoomStep == 0) BtnView2->setEnabled(false);
}

void TQVPreview::SetZoom(int page, int zoom) {
  PageNumber = page;
  // ZoomFor can go below zero in a narrow window: on a week page at step 0, a width of 80 gives 40
  // - 50 = -10 before the division. The floor keeps the paint box from vanishing.
  Zoom = std::max(1, zoom);
  LayoutPage();
}

void TQVPreview::LayoutPage() {
  PaintBox1->resize(Zoom * ShownPrinter->PageWidthInches, Zoom * ShownPrinter->PageHeightInches);
  // A page drawn again at the same zoom leaves the box's size unchanged, and resize alone would
  // then repaint nothing.
  PaintBox1->update();
}

void TQVPreview::Step(int step) {
  if (Annual()) {
    state_.Year += step;
    if (source_.DrawYear) source_.DrawYear(*ShownPrinter, state_.Year, state_.ShowEvents);
  } else {
    // The stored day moves, not the Monday found from it: Wednesday the 1st draws from Monday the
    // 6th, and next makes it the 8th, which draws from the 13th. The weekday stays the same, so
    // one step forward and one back end on the same page.
    state_.WeekDate += 7 * step;
    if (source_.DrawWeek) source_.DrawWeek(*ShownPrinter, FirstMondayOnOrAfter(state_.WeekDate));
  }
  LayoutPage();
}

void TQVPreview::BtnNextClick() {
  Step(1);
}

void TQVPreview::BtnPrevClick() {
  Step(-1);
}

void TQVPreview::BtnFontClick() {
  ui::TFontRequest request;
  {
    const ui::TSettingsStore store(kPagesKey);
    request.initial.name = store.ReadString("Font Name", "Arial");
    request.initial.size = store.ReadInteger("Font Size", 10);
    request.initial.color = static_cast<unsigned>(store.ReadInteger("Font Color", 0));
    const int code = store.ReadInteger("Font Style", 1);
    // A code outside 1 to 4 leaves the request's default style. Code 4 passes both tests below and
    // becomes italic and bold together.
    if (code >= 1 && code <= 4) {
      request.initial.style =
          (code == 2 || code == 4 ? ui::fsItalic : 0u) | (code == 3 || code == 4 ? ui::fsBold : 0u);
    }
  }
  request.min_size = 6;
  request.max_size = 14;
  request.show_effects = true;
  if (const auto font = ui::Dialogs().ChooseFont(request)) {
    ui::TSettingsStore store(kPagesKey);
    store.WriteString("Font Name", font->name);
    store.WriteInteger("Font Size", font->size);
    store.WriteInteger("Font Color", static_cast<int>(font->color));
    store.WriteInteger("Font Style", StyleCode(*font));
  }
  // One step back and one forward end on the same week, drawn again with the font now in the
  // settings, since WeekPageDataOf reads it on each call. This runs after a cancelled dialog too.
  const ui::TUpdatesSuspended frozen(this);
  BtnPrevClick();
  BtnNextClick();
}

void TQVPreview::CheckBox1Click() {
  if (ShownPrinter->Orientation == 0) return;
  state_.ShowEvents = CheckBox1->isChecked();
  if (source_.DrawYear) source_.DrawYear(*ShownPrinter, state_.Year, state_.ShowEvents);
  LayoutPage();
}

void TQVPreview::PrintBtnClick() {
  print::TPrintRange range{1, ShownPrinter->PageCount(), 1, ShownPrinter->PageCount(), true};
  if (!print::Printing().PrintDialog(range, this)) return;
  ShownPrinter->PrintPages(range.FromPage, range.ToPage);
}

void TQVPreview::FormClose() {
  // Closing the window comes here twice: from closeEvent, then from done, which QDialog's close
  // handling reaches through reject. The first call does the writing, while the window is still up
  // and isMaximized can be asked.
  if (closed_) return;
  closed_ = true;
  ui::TSettingsStore store(kPagesKey);
  store.WriteBool("Window", isMaximized());
  store.WriteBool("Show Annual Cal Events", state_.ShowEvents);
}

// ---- page commands

TPagesHost PagesHostOf(TCalendarState& state, QWidget* owner) {
  // Filled by position, so the order must follow the members of TPagesHost. Its reference members
  // stay bound to state, which must outlive the host; the displayed month and the switches are
  // copies taken now.
  return TPagesHost{
      state.Tables,          state.EventCache,      state.Settings,         state.MoonTables,
      state.FormatSettings,  state.CalendarName,    state.PortraitPrinting, owner,
      state.ProgramFolder,   state.CurYear,         state.CurMonth,         state.DayOneDate,
      state.HolidaySwitches, state.ShowAnnualEvents};
}

// The result points at the event cache, two tables and both icon lists, so these must outlive it.
// Gray days and notes are read from the tables when the drawing asks for them, not here.
TWeekPageData WeekPageDataOf(const TPagesHost& host, const ui::TIconList& icons,
                             const ui::TIconList& moon_icons) {
  TWeekPageData data;
  data.Events = &host.EventCache;
  data.Switches = host.HolidaySwitches;
  data.EventFont = ReadWeekPageFont(ui::TSettingsStore(kPagesKey));
  data.HolidayFont = PageFontOf(host.Settings.EventFontName, 10, host.Settings.EventFontColor,
                                host.Settings.EventFontStyle);
  engine::TKovrinTable* gray = &host.Tables.Table3;
  engine::TKovrinTable* notes = &host.Tables.Table2;
  data.GrayDates = [gray](TDateTime first, TDateTime last) {
    return ReadGrayDates(*gray, first, last);
  };
  data.NoteText = [notes](TDateTime date) { return ReadNoteText(*notes, date); };
  data.Icons = &icons;
  data.MoonIcons = &moon_icons;
  data.Format = host.FormatSettings;
  return data;
}

TAnnualPageData AnnualPageDataOf(const TPagesHost& host, bool show_events) {
  TAnnualPageData data;
  data.Events = &host.EventCache;
  data.Switches = host.HolidaySwitches;
  // The choice comes from the preview's state by way of the caller; host still holds the one the
  // preview opened with.
  data.ShowEvents = show_events;
  data.MondayStart = host.Settings.MondayStart;
  engine::TKovrinTable* gray = &host.Tables.Table3;
  data.GrayDates = [gray](TDateTime first, TDateTime last) {
    return ReadGrayDates(*gray, first, last);
  };
  data.Format = host.FormatSettings;
  return data;
}

TPageState ShowPagePreview(TPageSource source, TPageState state, QWidget* parent) {
  const TRefreshPause pause;
  // The dialog keeps a bare pointer to this store, so it is declared first and destroyed after the
  // dialog.
  auto printer = std::make_unique<print::TQVPrinter>();
  // The drawing for the chosen kind must be set, since calling an empty std::function throws. The
  // preview itself tells the kinds apart by the printer's Orientation, so a year drawing has to
  // leave it at 1.
  if (source.Annual) {
    source.DrawYear(*printer, state.Year, state.ShowEvents);
  } else {
    printer->SetOrientation(0);
    print::Printing().Printer().SetPrinterSimplex();
    source.DrawWeek(*printer, FirstMondayOnOrAfter(state.WeekDate));
  }
  TQVPreview preview(*printer, std::move(source), state, parent);
  preview.exec();
  return preview.State();
}

void ShowWeekPages(const TPagesHost& host, bool two_week) {
  const ui::TIconList icons = ui::LoadEventIcons(host.ProgramFolder + ui::kIconFileName);
  const ui::TIconList moons = ui::BuiltInMoonIcons();
  TPageSource source;
  // Capturing locals by reference works because ShowPagePreview returns only after the dialog has
  // closed and the source is gone.
  source.DrawWeek = [&host, &icons, &moons, two_week](print::TQVPrinter& printer, TDateTime start) {
    DrawWeekPages(printer, start, two_week, WeekPageDataOf(host, icons, moons));
  };
  TPageState state;
  state.WeekDate = host.DayOneDate;
  state.ShowEvents = host.ShowAnnualEvents;
  // host is const, but ShowAnnualEvents is a reference member, so this changes the shared choice.
  // If a drawing throws, the old value stays.
  host.ShowAnnualEvents = ShowPagePreview(std::move(source), state, host.Owner).ShowEvents;
}

void ShowAnnualPage(const TPagesHost& host) {
  print::Printing().Printer().SetPrinterSimplex();
  TPageSource source;
  source.Annual = true;
  source.DrawYear = [&host](print::TQVPrinter& printer, int year, bool show_events) {
    PrintYearCalendar(printer, year, AnnualPageDataOf(host, show_events));
  };
  TPageState state;
  state.Year = host.CurYear;
  state.ShowEvents = host.ShowAnnualEvents;
  host.ShowAnnualEvents = ShowPagePreview(std::move(source), state, host.Owner).ShowEvents;
}

TMonthPrintInput MonthPrintInputOf(const TPagesHost& host, const ui::TIconList& icons,
                                   const ui::TIconList& moon_icons) {
  const bool monday_start = host.Settings.MondayStart;
  const TMonthLayout layout(host.CurYear, host.CurMonth, monday_start);
  TMonthPrintInput input;
  input.Year = host.CurYear;
  input.Month = host.CurMonth;
  input.MondayStart = monday_start;
  input.Portrait = host.PortraitPrinting;
  input.Title = MonthTitle(host.CurYear, host.CurMonth, host.FormatSettings);
  if (host.CalendarName != kMainCalendar) {
    // The name in the font the main window shows it in (the Alt Font
    // settings); a size that is no size prints at the default's.
    const TAppSettings& s = host.Settings;
    input.CalendarName = host.CalendarName;
    input.CalendarFont.Name = s.AltFontName;
    input.CalendarFont.Size = s.AltFontSize > 0 ? s.AltFontSize : TAppSettings{}.AltFontSize;
    input.CalendarFont.Color =
        ui::RefFromColor(ui::ColorFromRef(static_cast<ui::TColorRef>(s.AltFontColor)));
  }
  // The gray days as the month view reads them, so the page shows what the
  // screen shows.
  const TMonthDayFlags gray_days = ReadMonthGrayDays(host.Tables.Table3, layout);
  const TMonthFillInput fill =
      MonthFillInputOf(host.Settings, host.HolidaySwitches, host.MoonTables, host.FormatSettings,
                       rtl::DateOf(ui::WallClock().Now()), gray_days);
  // The gray days were read for this same layout, so both must keep using it. Sorting works on the
  // filled cells and has to follow.
  input.Fill = FillMonth(layout, host.EventCache, fill);
  SortDayLines(input.Fill, host.FormatSettings);
  for (int c = 0; c < 7; ++c) {
    // The names start with Sunday: with a Monday start, column 0 takes index 1 and column 6 wraps
    // to (6 + 1) % 7 = 0.
    input.DayNames[static_cast<std::size_t>(c)] =
        host.FormatSettings
            .long_day_names[static_cast<std::size_t>(monday_start ? (c + 1) % 7 : c)];
  }
  input.Switches = host.HolidaySwitches;
  // Taken from the fill instead of a second clock reading, so the page keeps one date even across
  // midnight.
  input.Today = fill.Today;
  input.Format = host.FormatSettings;
  input.Icons = &icons;
  input.MoonIcons = &moon_icons;
  return input;
}

void PrintMonth(const TPagesHost& host, const std::function<void()>& refresh) {
  // The destructor calls refresh on a throwing print as well. Declared first, it runs after the
  // icon lists are gone. refresh must not throw, since an exception leaving this destructor ends
  // the program.
  struct Refresh {
    const std::function<void()>& refresh;
    ~Refresh() {
      if (refresh) refresh();
    }
  } refresh_after{refresh};
  const ui::TIconList icons = ui::LoadEventIcons(host.ProgramFolder + ui::kIconFileName);
  const ui::TIconList moons = ui::BuiltInMoonIcons();
  PrintMonthPage(MonthPrintInputOf(host, icons, moons));
}

}  // namespace vellora::app
