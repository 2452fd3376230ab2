// TQVPreview: the print preview of the one-week, two-week and annual pages,
// with zoom, stepping to the next or previous week or year, the event font
// and the print button; and the page commands that open it.
//
// Contract:
//  * The preview shows the page store's page 1; painting, scrolling and
//    zooming only paint the finished page, while next, previous, the font
//    and the "Display Events" box draw it again.
//  * The preview keeps its own page position (TPageState): next and
//    previous move it, and nothing outside the preview sees it change. The
//    displayed month stays as it is.
//  * Its FormActivate work (the "2week" settings, the window's place, the
//    annual page's hints) runs once per showing. It loads the annual page's
//    events choice, which the pages drawn after it take; the page drawn at
//    opening takes the choice the last preview of the run left (off at
//    program start), and closing stores the preview's choice.
//  * The page commands hold a TRefreshPause while the preview is open and
//    free the page store however they end: a drawing routine that throws
//    leaves no page store, no pause and no print job behind.
// Who may call: the main window's menu commands; tests. The GUI thread.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "app/units/annual_page.h"
#include "app/units/calendar_state.h"
#include "app/units/holidays.h"
#include "app/units/month_print.h"
#include "app/units/week_pages.h"
#include "platform/print/page_printer.h"

class QCheckBox;
class QScrollArea;
class QToolButton;
class QWidget;

namespace vellora::app {

// What redraws a page of the store: the week pages from a start (a
// Monday), or the annual page of a year with or without its events.
struct TPageSource {
  bool Annual = false;
  std::function<void(print::TQVPrinter&, TDateTime start)> DrawWeek;
  std::function<void(print::TQVPrinter&, int year, bool show_events)> DrawYear;
};

// Where a preview stands and what its annual page shows.
struct TPageState {
  // The week pages start on the first Monday on or after this day; next
  // and previous move it by seven days.
  TDateTime WeekDate = 0;
  // The annual page's year; next and previous move it by one.
  int Year = 0;
  // The annual page shows the legend, the gray days and the event days.
  bool ShowEvents = false;
};

class TQVPreview : public QDialog {
  Q_OBJECT

 public:
  // printer holds the page drawn for state.
  TQVPreview(print::TQVPrinter& printer, TPageSource source, TPageState state,
             QWidget* parent = nullptr);
  ~TQVPreview() override;

  const TPageState& State() const { return state_; }

  int Zoom = 0;
  int PageNumber = 1;
  int ZoomStep = 0;
  print::TQVPrinter* ShownPrinter = nullptr;

  QCheckBox* CheckBox1 = nullptr;
  QToolButton* BtnPrev = nullptr;
  QToolButton* BtnNext = nullptr;
  QToolButton* BtnView1 = nullptr;
  QToolButton* BtnView2 = nullptr;
  QToolButton* PrintBtn = nullptr;
  QToolButton* BtnClose = nullptr;
  QToolButton* BtnFont = nullptr;
  QScrollArea* ScrollBox1 = nullptr;
  QWidget* PaintBox1 = nullptr;

  void FormShow();
  void FormActivate();
  void FormResize();
  void BtnView1Click();
  void BtnView2Click();
  void BtnNextClick();
  void BtnPrevClick();
  void BtnFontClick();
  void CheckBox1Click();
  void PrintBtnClick();
  void BtnCloseClick() { close(); }
  void FormClose();

  void LayoutPage();
  void SetZoom(int page, int zoom);
  // Zoom for a step by the zoom table; `out` for the zoom-out column.
  int ZoomFor(int step, bool out) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Esc ends the dialog without a close event: it keeps the choices too.
  void done(int result) override;

 private:
  bool Annual() const { return ShownPrinter->Orientation == 1; }
  // Moves the page by step weeks or years and draws it.
  void Step(int step);

  TPageSource source_;
  TPageState state_;
  bool activated_ = false;
  bool closed_ = false;
};

// ---- page commands

// What the page commands need of the main window.
struct TPagesHost {
  TCalendarTables& Tables;  // the gray days (Table3) and notes (Table2)
  const TEventCache& EventCache;
  // The event font, the moons, the week start and the calendar name's font.
  const TAppSettings& Settings;
  const TMoonTables& MoonTables;
  rtl::FormatSettings FormatSettings;
  std::string CalendarName;  // the main calendar prints no name
  bool PortraitPrinting = false;
  QWidget* Owner = nullptr;  // the previews' parent
  // The per-user program folder, ending in "/" (the event icons).
  std::string ProgramFolder;
  // The displayed month and the date of its day 1.
  int CurYear = 0;
  int CurMonth = 0;
  TDateTime DayOneDate = 0;
  THolidaySwitches HolidaySwitches{};
  // The annual page's events choice as the last preview of the run left
  // it; a preview opens with it and gives back its own at the end.
  bool& ShowAnnualEvents;
};

// The host filled from the shared state.
TPagesHost PagesHostOf(TCalendarState& state, QWidget* owner);

// The data of the week pages and the annual page.
TWeekPageData WeekPageDataOf(const TPagesHost& host, const ui::TIconList& icons,
                             const ui::TIconList& moon_icons);
TAnnualPageData AnnualPageDataOf(const TPagesHost& host, bool show_events);

// One-week (two_week false) or two-week page of the displayed month, from
// its day 1.
void ShowWeekPages(const TPagesHost& host, bool two_week);
// The annual page of the displayed year.
void ShowAnnualPage(const TPagesHost& host);
// Draws the page of state with source and shows the preview modally (the
// common part of the page commands; tests call it with their own drawing).
// Returns where the preview stood when it closed.
TPageState ShowPagePreview(TPageSource source, TPageState state, QWidget* parent);

// What the printed month shows of the displayed month: its title, the
// calendar's name in the Alt Font settings (none for the main calendar; a
// size of 0 prints at the default size), the filled cells with the gray
// days of Table3, and the icons, which must outlive the result.
TMonthPrintInput MonthPrintInputOf(const TPagesHost& host, const ui::TIconList& icons,
                                   const ui::TIconList& moon_icons);

// The main window's Print button: the displayed month printed (portrait
// when asked); refresh is called afterwards, printed or not. The title and
// the calendar's name come from the month and the settings, as the main
// window shows them.
void PrintMonth(const TPagesHost& host, const std::function<void()>& refresh);

}  // namespace vellora::app
