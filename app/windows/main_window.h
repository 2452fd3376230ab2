// TFormVelloraMain: the calendar's main window, the only window made at
// start. This file holds the form: its creation steps (settings, the three
// tables, the old-data conversion, the layout for the screen, today's
// month), its showing and closing, the main menu and toolbar, and the
// commands that only open another window. The rules it applies live in the
// plain units it calls (calendar_tables, old_format, app_settings, paths,
// command_line, date_pattern).
//
// Contract:
//  * The constructor runs the creation steps. When a table cannot be opened
//    the user is told and StartupAborted() answers true: the program then
//    ends without showing the window. Other failures raise.
//  * It owns the shared state (calendar_state.h) and hands each window it
//    opens the narrow host that window needs.
//  * Closing writes the settings (a failure to store them is shown) and
//    closes the help windows.
//  * The month view: DisplayMonth lays out the displayed month (the
//    state's CurYear, CurMonth) and reads its note days and gray days once (View());
//    ShowHolidays fills the cells (month_fill.h) and writes today's lists;
//    SortDayLines orders the lines. The grid widget (month_grid.h) paints
//    the result. A failure in any of them, or in the refresh, is shown to
//    the user and the program goes on with what it could show.
//  * Timer1 ticks every 30 seconds from the first show; a tick does nothing
//    while a TRefreshPause is held (refresh_guard.h). It reloads the event
//    cache when the event table's last-update time differs from
//    EventTableStamp, and redraws when the gray-day table's differs from
//    GrayTableStamp; both stamps come from the tables, never from this
//    machine's clock.
//  * A right click on a day number toggles the day's gray mark as the
//    gray-day table holds it at that moment (not as the cell shows it): a
//    gray day loses every record of that day and calendar, another gets
//    one. On a read-only table the click only redraws.
//  * A left click on a day number sets CurDay and asks for the notes
//    window (NotesWindowRequested) under a TRefreshPause.
// Who may call: the program's main block and tests; the GUI thread. The
// windows it opens reach it only through the hosts it hands them.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/units/calendar_state.h"
#include "app/units/monitor_download.h"
#include "app/units/month_fill.h"
#include "app/units/month_layout.h"

class QAction;
class QLabel;
class QToolButton;
class QMenu;
class QTimer;
class QWidget;

namespace vellora::app {

class TMonthGrid;
struct TDataHost;
struct TPagesHost;
struct TRemindersHost;

// The displayed month as the main window last laid it out, read and
// filled (cells by row * 7 + column; the day arrays by day of the month,
// index 0 unused).
struct TMonthView {
  int IconHeightFewRows = 38;
  int IconHeightSixRows = 33;
  int MonthDays = 0;
  int MonthRows = 0;
  int PrevMonthRows = 0;
  TMonthFill MonthFill;
  // The days with a note and the first note of each (the day number's
  // hint), and the gray days; read once per DisplayMonth.
  std::array<bool, 32> NoteDays{};
  std::array<std::string, 32> NoteTexts;
  std::array<bool, 32> GrayDays{};
};

class TFormVelloraMain : public QMainWindow {
  Q_OBJECT

 public:
  // arguments: the command line's arguments after the program name.
  explicit TFormVelloraMain(std::vector<std::string> arguments, QWidget* parent = nullptr);
  ~TFormVelloraMain() override;

  bool StartupAborted() const { return startup_aborted_; }

  // The state the windows share. The windows this one opens never see it
  // whole: each gets the host it needs, filled from it here.
  TCalendarState& State() { return state_; }
  const TCalendarState& State() const { return state_; }
  // The displayed month as last laid out, read and filled.
  const TMonthView& View() const { return view_; }
  TMonthGrid* Grid() const { return MonthGrid; }
  // The hosts it hands the data-folder and reminder commands.
  TDataHost DataHost();
  TRemindersHost RemindersHost();

  // ---- form components
  QWidget* Panel1 = nullptr;
  QLabel* LblMonth = nullptr;
  QLabel* LblCalType = nullptr;
  QAction* ShowMoons1 = nullptr;
  QAction* EnableReminders1 = nullptr;
  QAction* StartWeekonMonday1 = nullptr;

  // The menu item or toolbar button with this caption (access keys
  // included), for tests and the windows that change check marks.
  QAction* MenuItem(const std::string& caption) const;

  // Help requests of this window and its toolbar.
  void HelpContents1Click();
  void BtnHelpClick();

  // ---- the month view's commands and cell handlers
  void XBtnPreviousClick();
  void XBtnNextClick();
  void BtnPrevYrClick();
  void BtnNextYrClick();
  // Toggle the item's check mark and apply it.
  void ShowMoons1Click();
  void StartWeekonMonday1Click();
  // A mouse button went down on the number of a day of the displayed month.
  void LabelDateMouseDown(int day, Qt::MouseButton button);
  // The mouse is over the number of a day: it becomes CurDay.
  void LabelDateMouseMove(int day);
  // The hint of a day number: the day's note (read by DisplayMonth).
  std::string DayHint(int day) const;
  // The 30-second change check.
  void Timer1Timer();
  // Loads the event cache from Table1 again; a damaged record is reported
  // ("Database Read Error") and what was read before it stays.
  void LoadEventCache();
  // Commands that open another window.
  void BtnEditClick();
  void XBtnGoMonthClick();
  void BtnPrintClick();
  void AlternateCalendars1Click();
  void Almanac1Click();
  void BtnSelectClick();
  void ExportDatabase1Click();
  // The monitor download (monitor_download.h): offered at the first
  // activation that finds it due; its events show progress in the status
  // bar and the outcome in a message.
  void FormActivate();
  void auHTTP1Progress(int percent);
  void auHTTP1Done();
  void auHTTP1HTTPError(int code);
  // The update window; no menu item or button leads to it.
  void CheckForProgramUpdates1Click();
  // True when the reminder pass ran: the program ends without the window.
  bool ReminderPassEnded() const { return reminder_pass_ended_; }

  // Month redisplay after a change elsewhere (the notes window, the
  // event editor): DisplayMonth, ShowHolidays, SortDayLines, repaint.
  void RedisplayMonth();

 signals:
  // Left click on a day number: the notes window is to open on CurDay,
  // modally. Emitted under a TRefreshPause.
  void NotesWindowRequested();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  void FormClose();
  void BuildForm();
  void BuildMenus();
  // Makes (when missing) and opens the three tables; false after the user
  // was told that a table cannot be opened.
  [[nodiscard]] bool MakeAndOpenTables();
  [[nodiscard]] bool OpenOneTable(TCalendarTable which);
  void ConvertOldData();
  void LayOutForScreen();
  void SetToday();
  // The month view.
  void CreateCellControls();
  void LoadIconList();
  void DisplayMonth();
  void ShowHolidays();
  void SortDayLines();
  void LayOutMonth();
  void FillCells();
  void ToggleGrayDay(int day);
  void ShowMonthOnGrid();
  void Navigate(int year, int month);
  // Runs step; a failure is shown (once while failures repeat, when
  // quiet_repeats) and the program goes on.
  template <typename Step>
  bool Guarded(Step step);
  void ReportFailure(const std::string& what);
  void OpenNotesWindow();
  void StoreSetting(const char* name, bool value);
  // The reminder pass (acts only when the command line ends in "notes").
  void ShowReminders();
  void ApplyAltFont();
  // The caption and the calendar label name the calendar now shown.
  void ShowCalendarName(const std::string& name);
  // The host of the page commands (week, two-week and annual pages, the
  // printed month).
  TPagesHost PagesHost();
  // A click on a cell's line or icon (day 0 outside the month).
  void LabelMainClick(int day);
  // The status bar's "Cancel" while the monitor downloads: stops it.
  void BtnCancelDownloadClick();
  // Internet menu: the home page and the help mail (web_commands.h).
  void SorwenHomepage1Click();
  void EMail1Click();
  QAction* AddItem(QMenu* menu, const QString& caption, void (TFormVelloraMain::*handler)());

  QAction* PortraitModePrinting1 = nullptr;
  QAction* Exit1 = nullptr;
  QTimer* Timer1 = nullptr;
  TMonthGrid* MonthGrid = nullptr;
  // Shown in the status bar while the monitor downloads.
  QToolButton* BtnCancelDownload = nullptr;
  std::unique_ptr<TMonitorDownload> auHTTP1;
  int HelpContext = 10;

  TCalendarState state_;
  TMonthView view_;
  std::vector<std::string> arguments_;
  std::optional<TMonthLayout> month_;
  // The event table's stamp at a load that stopped at a damaged record:
  // the refresh loads again only once the table changed after it.
  std::optional<rtl::TDateTime> failed_event_stamp_;
  // A refresh failed and was reported; later failures stay quiet until a
  // refresh succeeds.
  bool refresh_failing_ = false;
  // The data folder refused byte-range locks at start: the tables are open
  // read-only (the user was told once).
  bool without_record_locks_ = false;
  TMonitorOffer monitor_offer_;
  bool startup_aborted_ = false;
  bool reminder_pass_ended_ = false;
  bool shown_ = false;
  bool closed_ = false;
};

}  // namespace vellora::app
