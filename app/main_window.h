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
//  * DatabasePath is the folder in use; StoredDatabasePath is what closing
//    writes back. Only a command that chooses a folder changes the stored
//    one, so a data folder that is missing for one run (an unmounted share)
//    never moves the user to the program folder for good.
//  * Closing writes the settings (a failure to store them is shown) and
//    closes the help windows.
//  * The month grid (cell controls, icons, DisplayMonth, the month fill and
//    the timer) is drawn by the month view, which hooks into
//    CreateCellControls, LoadIconList, DisplayMonth and ShowHolidays.
// Who may call: the program's main block, tests, and the windows it opens
// (through FormVelloraMain()); the GUI thread.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "app/calendar_tables.h"
#include "app/command_line.h"
#include "app/event_cache.h"
#include "app/moon_days.h"
#include "platform/rtl/format_settings.h"

class QAction;
class QLabel;
class QMenu;
class QWidget;

namespace vellora::app {

class TFormVelloraMain : public QMainWindow {
  Q_OBJECT

 public:
  // arguments: the command line's arguments after the program name.
  explicit TFormVelloraMain(std::vector<std::string> arguments, QWidget* parent = nullptr);
  ~TFormVelloraMain() override;

  bool StartupAborted() const { return startup_aborted_; }

  // ---- fields shared with the other windows
  std::string DatabasePath;
  std::string StoredDatabasePath;
  std::string CalendarName;
  TAppSettings Settings;  // fonts and position as read, written at close
  rtl::FormatSettings FormatSettings;
  TCalendarTables Tables;
  TEventCache EventCache;
  TMoonTables MoonTables;
  rtl::TDateTime EventTableStamp = 0;
  rtl::TDateTime GrayTableStamp = 0;
  std::vector<std::string> TodayHolidays;
  std::vector<std::string> TodayEvents;
  std::vector<std::string> TodayNotes;
  int IconHeightFewRows = 38;
  int IconHeightSixRows = 33;
  int MonthDays = 0;
  int PrevMonthRows = 0;
  int HelpContext = 10;
  std::string CommandLine;

  // ---- form components
  QWidget* Panel1 = nullptr;
  QLabel* LblMonth = nullptr;
  QLabel* LblCalType = nullptr;
  QAction* ShowMoons1 = nullptr;
  QAction* EnableReminders1 = nullptr;
  QAction* PortraitModePrinting1 = nullptr;
  QAction* StartWeekonMonday1 = nullptr;
  QAction* Exit1 = nullptr;

  // The menu item or toolbar button with this caption (access keys
  // included), for tests and the windows that change check marks.
  QAction* MenuItem(const std::string& caption) const;

  // Help requests of this window and its toolbar.
  void HelpContents1Click();
  void BtnHelpClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  void FormClose();
  void BuildForm();
  void BuildMenus();
  // Makes (when missing) and opens the three tables; false after the user
  // was told that a table cannot be opened.
  bool MakeAndOpenTables();
  bool OpenOneTable(TCalendarTable which);
  void ConvertOldData();
  void LayOutForScreen();
  void SetToday();
  void LoadEventCache();
  // Hooks of the month view (filled by the month view's work).
  void CreateCellControls() {}
  void LoadIconList() {}
  void DisplayMonth() {}
  void ShowHolidays() {}
  void SortDayLines() {}
  // The reminder pass (acts only when the command line ends in "notes").
  void ShowReminders();
  void ApplyAltFont();
  // A command whose window comes later: says so and does nothing else.
  void NotYetAvailable(const QString& caption);
  QAction* AddItem(QMenu* menu, const QString& caption, void (TFormVelloraMain::*handler)());
  QAction* AddPlaceholder(QMenu* menu, const QString& caption);
  QAction* AddCheckPlaceholder(QMenu* menu, const QString& caption, bool checked);

  std::vector<std::string> arguments_;
  bool startup_aborted_ = false;
  bool shown_ = false;
  bool closed_ = false;
};

// The main window while it exists (the other windows reach the tables and
// fields through it); nullptr otherwise.
TFormVelloraMain* FormVelloraMain();

}  // namespace vellora::app
