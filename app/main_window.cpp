/*
 * Builds the calendar's main window and carries it from start to close. The constructor lays out
 * the widgets and menus, then FormCreate reads the settings, opens and converts the tables, fits
 * the layout to the screen and works out today's month. The first show event loads the events and
 * sets the title; the first close event writes the settings back. The steps share the window's
 * public fields and Globals(), and later ones rely on earlier ones. A table that cannot be opened
 * sets startup_aborted_, which makes the show and close steps skip their work on events and
 * settings.
 */
#include "app/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QShowEvent>
#include <QStatusBar>
#include <QToolButton>
#include <filesystem>

#include "app/globals.h"
#include "app/help_hook.h"
#include "app/message_dlg.h"
#include "app/month_layout.h"
#include "app/old_format.h"
#include "app/paths.h"
#include "platform/rtl/locale_settings.h"
#include "platform/ui/autostart_entries.h"
#include "platform/ui/colors.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/screen_info.h"
#include "platform/ui/settings_store.h"
#include "platform/ui/ui_guards.h"
#include "platform/ui/wall_clock.h"

namespace vellora::app {

namespace {

// Set by the constructor and cleared by the destructor; the window does not belong to this
// pointer.
TFormVelloraMain* g_main_window = nullptr;

// The client area of the form as laid out: 1016 x 684, the width set to
// 1024 at creation; the status bar's 19 pixels are part of it.
constexpr int kClientWidth = 1024;
constexpr int kClientHeight = 684;
constexpr int kStatusBarHeight = 19;

// Sizes in pixels keep the text in step with the fixed pixel geometry, whatever the screen's DPI.
// Later calls of setPointSize on such a font replace the pixel size.
QFont ArialPixels(int pixels, bool bold) {
  QFont f("Arial");
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

// The members point at string literals, so the struct can be returned and copied freely.
struct TableTexts {
  const char* create_failure;
  const char* connection_failed;
  const char* repair_confirm;
};

TableTexts TextsOf(TCalendarTable which) {
  switch (which) {
    case TCalendarTable::Event:
      return {"Table create failure", "Event Database Connection Failed",
              "Repairing event database, please confirm."};
    case TCalendarTable::Notes:
      return {"Notes table create failure", "Notes Database Connection Failed",
              "Repairing notes database, please confirm."};
    case TCalendarTable::Gray:
      // Gray leaves the switch for the return below it, which also gives the function a result for
      // a value outside the enum.
      break;
  }
  return {"Gray day table create failure", "Gray Day Database Connection Failed",
          "Repairing gray day database, please confirm."};
}

rtl::FormatSettings ProgramFormatSettings() {
  rtl::LocaleDescription locale;
  // A locale that cannot be described gives the US conventions, so the program always has a
  // complete set of formats.
  if (!rtl::DescribePosixLocale("", locale)) return rtl::UsFormatSettings();
  return rtl::FormatSettingsFromLocale(locale);
}

}  // namespace

TFormVelloraMain* FormVelloraMain() {
  return g_main_window;
}

TFormVelloraMain::TFormVelloraMain(std::vector<std::string> arguments, QWidget* parent)
    : QMainWindow(parent), arguments_(std::move(arguments)) {
  // Published before the build steps, so code called during creation can already reach the window
  // through FormVelloraMain(). FormCreate must come last: it sets check marks and label fonts on
  // objects that BuildForm and BuildMenus create.
  g_main_window = this;
  setObjectName("FormVelloraMain");
  setWindowTitle("Vellora");
  BuildForm();
  BuildMenus();
  FormCreate();
}

TFormVelloraMain::~TFormVelloraMain() {
  // The test keeps the pointer intact when another window has taken it over in the meantime.
  if (g_main_window == this) g_main_window = nullptr;
}

// ---- the form

void TFormVelloraMain::BuildForm() {
  auto* client = new QWidget(this);
  client->setObjectName("Client");
  // Qt does not paint a plain child widget's own background unless this is set; without it the
  // white palette below would have no effect.
  client->setAutoFillBackground(true);
  QPalette white = client->palette();
  white.setColor(QPalette::Window, Qt::white);
  client->setPalette(white);
  // The status bar lies outside the central widget, so its height is taken off: 684 - 19 leaves
  // 665 pixels.
  client->setFixedSize(kClientWidth, kClientHeight - kStatusBarHeight);
  client->setFont(ArialPixels(12, false));
  setCentralWidget(client);

  Panel1 = new QWidget(client);
  Panel1->setObjectName("Panel1");
  Panel1->setGeometry(0, 0, kClientWidth, 40);
  auto* title = new QLabel("Vellora", Panel1);
  title->setFont(ArialPixels(24, true));
  QPalette navy = title->palette();
  navy.setColor(QPalette::WindowText, ui::ColorFromRef(ui::clNavy));
  title->setPalette(navy);
  title->move(16, 6);
  title->adjustSize();

  struct Button {
    const char* name;
    const char* caption;
    const char* hint;
    int left;
    int width;
    // Null means there is no handler of its own: the loop below then links BtnExit to close() and
    // gives the other buttons the "not available" message.
    void (TFormVelloraMain::*handler)();
  };
  const Button buttons[] = {
      {"BtnPrvYr", "\u00AB", "Previous Year", 254, 30, nullptr},
      {"BtnPrevMo", "\u2039", "Previous Month", 284, 30, nullptr},
      {"BtnNextMo", "\u203A", "Next Month", 312, 30, nullptr},
      {"BtnNextYr", "\u00BB", "Next Year", 342, 30, nullptr},
      {"BtnGoMonth", "Date", "Select Date", 376, 34, nullptr},
      {"BtnEdit", "Edit", "Edit Calendar Events", 420, 34, nullptr},
      {"BtnSelect", "Select", "Select Date", 454, 34, nullptr},
      {"BtnPrint", "Print", "Print Selected Calendar", 488, 34, nullptr},
      {"BtnHelp", "Help", "Help", 532, 34, &TFormVelloraMain::BtnHelpClick},
      {"BtnExit", "Exit", "Exit", 566, 34, nullptr},
  };
  for (const Button& b : buttons) {
    auto* action = new QAction(QString::fromUtf8(b.caption), this);
    action->setObjectName(b.name);
    action->setToolTip(b.hint);
    action->setStatusTip(b.hint);
    const QString caption = QString::fromUtf8(b.hint);
    if (b.handler != nullptr) {
      connect(action, &QAction::triggered, this, b.handler);
    } else if (std::string_view(b.name) == "BtnExit") {
      connect(action, &QAction::triggered, this, &QWidget::close);
    } else {
      connect(action, &QAction::triggered, this, [this, caption] { NotYetAvailable(caption); });
    }
    auto* button = new QToolButton(Panel1);
    // The button takes its text, hint and click from the action. The action belongs to the window,
    // so MenuItem finds toolbar commands as well.
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setGeometry(b.left, 2, b.width, 36);
  }

  LblMonth = new QLabel(client);
  LblMonth->setObjectName("LblMonth");
  LblMonth->setGeometry(358, 66, 300, 36);
  LblMonth->setAlignment(Qt::AlignCenter);
  LblMonth->setFont(ArialPixels(32, true));
  QPalette blue = LblMonth->palette();
  blue.setColor(QPalette::WindowText, ui::ColorFromRef(ui::clBlue));
  LblMonth->setPalette(blue);

  LblCalType = new QLabel(client);
  LblCalType->setObjectName("LblCalType");
  LblCalType->setGeometry(258, 110, 500, 28);
  LblCalType->setAlignment(Qt::AlignCenter);
  LblCalType->setFont(ArialPixels(27, true));

  statusBar()->setObjectName("StatusBar1");
  statusBar()->setFixedHeight(kStatusBarHeight);
  statusBar()->setSizeGripEnabled(false);

  // Single border with a minimize box only: the layout is fixed.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

  // HelpContext is read when the key is pressed, not when the shortcut is made, so a later change
  // of the field decides which page opens.
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, [this] {
    bool call_help = true;
    HelpHook(HELP_CONTEXT, HelpContext, call_help);
  });
}

QAction* TFormVelloraMain::AddItem(QMenu* menu, const QString& caption,
                                   void (TFormVelloraMain::*handler)()) {
  QAction* action = menu->addAction(caption);
  connect(action, &QAction::triggered, this, handler);
  return action;
}

QAction* TFormVelloraMain::AddPlaceholder(QMenu* menu, const QString& caption) {
  QAction* action = menu->addAction(caption);
  // The caption is captured by value because the handler outlives this call and its argument.
  connect(action, &QAction::triggered, this, [this, caption] { NotYetAvailable(caption); });
  return action;
}

QAction* TFormVelloraMain::AddCheckPlaceholder(QMenu* menu, const QString& caption, bool checked) {
  QAction* action = menu->addAction(caption);
  action->setCheckable(true);
  action->setChecked(checked);
  // Qt flips the mark before it sends triggered, so `now` is already the new state and !now is the
  // old one. setChecked does not send triggered, so putting the mark back does not run this
  // handler again.
  connect(action, &QAction::triggered, this, [this, action, caption](bool now) {
    // The command that owns the mark is not there yet: keep it as it was.
    action->setChecked(!now);
    NotYetAvailable(caption);
  });
  return action;
}

void TFormVelloraMain::BuildMenus() {
  QMenuBar* bar = menuBar();

  QMenu* file = bar->addMenu("&File");
  AddPlaceholder(file, "&New Database");
  AddPlaceholder(file, "&Select Calendar Database");
  QMenu* repair = file->addMenu("Re&pair Database ");
  AddPlaceholder(repair, "&Event Database");
  AddPlaceholder(repair, "&Notes Database");
  AddPlaceholder(repair, "&Gray Day Database");
  file->addSeparator();
  AddPlaceholder(file, "Save As &Graphic");
  file->addSeparator();
  AddPlaceholder(file, "Data &Backup");
  AddPlaceholder(file, "Data &Restore");
  AddPlaceholder(file, "Set Data Backup &Folder");
  file->addSeparator();
  AddPlaceholder(file, "&Export Database");
  Exit1 = file->addAction("E&xit");
  // Going through close() rather than quitting directly brings closeEvent into play, which saves
  // the settings.
  connect(Exit1, &QAction::triggered, this, &QWidget::close);

  QMenu* edit = bar->addMenu("&Edit");
  AddPlaceholder(edit, "&Calendar Events");
  AddPlaceholder(edit, "Event &Icons");

  QMenu* calendars = bar->addMenu("&Calendars");
  AddPlaceholder(calendars, "&One-Week Calendar");
  AddPlaceholder(calendars, "&Two-Week Calendar");
  AddPlaceholder(calendars, "&Annual Calendar");
  AddPlaceholder(calendars, "Today's &Reminders");
  calendars->addSeparator();
  AddPlaceholder(calendars, "A&lternate Calendars");

  // The check marks are set from the settings in FormCreate.
  QMenu* options = bar->addMenu("&Options");
  AddPlaceholder(options, "&Holidays");
  ShowMoons1 = AddCheckPlaceholder(options, "Show Moons", true);
  EnableReminders1 = AddCheckPlaceholder(options, "Enable &Reminders", false);
  PortraitModePrinting1 = AddCheckPlaceholder(options, "&Portrait Mode Printing", false);
  StartWeekonMonday1 = AddCheckPlaceholder(options, "S&tart Week on Monday", false);

  // A menu title without items: choosing it opens the almanac.
  QAction* almanac = bar->addAction("&Almanac");
  connect(almanac, &QAction::triggered, this, [this] { NotYetAvailable("&Almanac"); });

  QMenu* help = bar->addMenu("&Help");
  AddItem(help, "&Contents", &TFormVelloraMain::HelpContents1Click);
  AddPlaceholder(help, "&About");

  QMenu* internet = bar->addMenu("&Internet");
  AddPlaceholder(internet, "&Vellora Homepage");
  AddPlaceholder(internet, "&E-Mail Help");
  AddPlaceholder(internet, "&Send Calendar by E-Mail");
}

// The text must match exactly, with access keys and trailing spaces: "Exit" is the toolbar button,
// "E&xit" the menu item, and "Re&pair Database " ends in a space. The first match wins, and
// nullptr means no such caption.
QAction* TFormVelloraMain::MenuItem(const std::string& caption) const {
  const QString wanted = QString::fromStdString(caption);
  for (QAction* a : findChildren<QAction*>()) {
    if (a->text() == wanted) return a;
  }
  for (QMenu* m : findChildren<QMenu*>()) {
    for (QAction* a : m->actions()) {
      if (a->text() == wanted) return a;
    }
  }
  for (QAction* a : menuBar()->actions()) {
    if (a->text() == wanted) return a;
  }
  return nullptr;
}

void TFormVelloraMain::NotYetAvailable(const QString& caption) {
  QString plain = caption;
  // Removes the access key marks, so "Today's &Reminders" is shown as "Today's Reminders".
  plain.remove('&');
  ui::Dialogs().ShowMessage(plain.trimmed().toStdString() +
                            " is not available in this version yet.");
}

// ---- creation

void TFormVelloraMain::FormCreate() {
  // 1. The client width and the help context are set by the form
  // (BuildForm); the work area is read where the layout uses it (6).

  // 2. Folders and the locale's conventions, read once: later changes of
  // the locale do not reach a running program.
  TGlobals& g = Globals();
  g.RegKeyPath = kRegKeyPath;
  g.ProgramFolder = ProgramFolderFromEnvironment();
  PrepareProgramFolder(g.ProgramFolder);
  FormatSettings = ProgramFormatSettings();

  // 3.
  {
    // The store lives just for this read; FormClose opens one of its own to write.
    const ui::TSettingsStore store;
    Settings = app::ReadRegistry(store, ui::TAutostartEntries(), g.ProgramFolder);
  }
  g.HolidaySwitches = Settings.HolidaySwitches;
  // Both paths start out equal. MakeAndOpenTables may later replace the first one, while the
  // second keeps the folder that goes back into the settings.
  DatabasePath = Settings.DataBasePath;
  StoredDatabasePath = Settings.DataBasePath;
  CalendarName = Settings.CalendarName;
  ShowMoons1->setChecked(Settings.ShowMoons);
  // This mark must be set before SetToday, which reads the check mark and not the setting to find
  // the first day's column.
  StartWeekonMonday1->setChecked(Settings.MondayStart);
  EnableReminders1->setChecked(Settings.RemindersEnabled);

  // 4. and 5., one copy of the program at a time.
  {
    // The lock is held while tables are made, opened and converted, so two copies starting
    // together do not do this work at once. It ends with this block, before the layout work.
    const TStartupLock one_at_a_time(g.ProgramFolder);
    if (!MakeAndOpenTables()) {
      // Returning here leaves the layout, the month and the start arguments undone. The program's
      // main block reads the flag and ends with status 1.
      startup_aborted_ = true;
      return;
    }
    ConvertOldData();
  }

  // 6. and 7.
  LayOutForScreen();
  // Must run before the moon phases are computed, because they are computed for the g.CurYear set
  // here.
  SetToday();

  // 8. The month view draws into the cells it creates here.
  TodayNotes.clear();
  TodayHolidays.clear();
  TodayEvents.clear();
  CreateCellControls();
  LoadIconList();
  // The callback looks up the offset for the moment it is given, so dates on either side of a
  // clock change can get different offsets.
  MoonTables = ComputeMoonPhases(
      g.CurYear, [](rtl::TDateTime local) { return ui::WallClock().UtcOffsetMinutes(local); });
  DisplayMonth();

  // 9.
  if (std::filesystem::exists(JoinPath(g.ProgramFolder, "backup.fnt"))) {
    // Starting from the label's current font keeps the size and weight that the layout steps
    // chose; just the family changes.
    QFont f = LblMonth->font();
    f.setFamily("MS Sans Serif");
    LblMonth->setFont(f);
  }

  // 10.
  CommandLine = JoinCommandLine(arguments_);
  switch (StartWindowState(arguments_)) {
    case TStartWindowState::AsStored:
      break;
    case TStartWindowState::Normal:
      // Clears just these two bits and leaves other state flags as they are.
      setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
      break;
    case TStartWindowState::Minimized:
      setWindowState(windowState() | Qt::WindowMinimized);
      break;
  }
  if (!arguments_.empty()) ShowReminders();
}

// Takes the tables in a fixed order and stops at the first one that cannot be opened, leaving the
// later ones untouched. A missing data folder does not end the start: the program folder takes its
// place.
bool TFormVelloraMain::MakeAndOpenTables() {
  const std::string& program_folder = Globals().ProgramFolder;
  {
    ui::TWaitCursor wait;
    if (!FolderExists(DatabasePath)) {
      MessageDlgCaption("Database Connection Failed",
                        "Unable to find selected database, connecting to default database in "
                        "program folder.",
                        ui::mtInformation, 0, ui::mbOK);
      // For this run only: StoredDatabasePath keeps the chosen folder.
      DatabasePath = program_folder;
    }
  }
  for (TCalendarTable which :
       {TCalendarTable::Event, TCalendarTable::Notes, TCalendarTable::Gray}) {
    try {
      // The wait cursor belongs to the try block, so it is gone before the failure message
      // appears.
      ui::TWaitCursor wait;
      MakeCalendarTable(Tables.Table(which), which, DatabasePath);
    } catch (const std::exception&) {
      // A failure to make the table is just reported; opening is still tried, and that result
      // decides whether the start goes on.
      ui::Dialogs().ShowMessage(TextsOf(which).create_failure);
    }
    if (!OpenOneTable(which)) return false;
  }
  return true;
}

// Turns every standard exception from opening into a message and a false result, so the caller
// needs no handler of its own. The repair question is handed to OpenCalendarTable as a callback.
bool TFormVelloraMain::OpenOneTable(TCalendarTable which) {
  const TableTexts texts = TextsOf(which);
  TCalendarOpenOptions options;
  options.folder = DatabasePath;
  options.calendar_name = CalendarName;
  options.read_only = !TablesWritable(Globals().ProgramFolder);
  options.format_settings = FormatSettings;
  // Answers true only after RepairTable has returned without an exception. The lambda holds
  // references to local variables, so it must not be kept beyond this call.
  auto offer_repair = [&](engine::TKovrinTable& table, const engine::EKovrinEngineError& error) {
    const int answer = MessageDlgCaption(
        "Confirmation Request", std::string(error.what()) + "\n\n" + texts.repair_confirm,
        ui::mtConfirmation, 188, ui::mbYes | ui::mbNo | ui::mbHelp);
    // Any answer other than Yes counts as a refusal and leaves the table as it is.
    if (answer != ui::mrYes) return false;
    try {
      ui::TWaitCursor wait;
      table.RepairTable();
      return true;
    } catch (const std::exception& e) {
      MessageDlgCaption(
          "Unable to repair, database in use by the network.",
          std::string("Please exit Vellora on networked systems and retry.\n") + e.what(),
          ui::mtWarning, 0, ui::mbOK);
      return false;
    }
  };
  try {
    OpenCalendarTable(Tables.Table(which), which, options, offer_repair);
    return true;
  } catch (const std::exception&) {
    MessageDlgCaption(texts.connection_failed,
                      " Click Help button for guidance, application terminating.", ui::mtError, 240,
                      ui::mbOK | ui::mbHelp);
    return false;
  }
}

void TFormVelloraMain::ConvertOldData() {
  // The old files are looked for in the program folder, even when DatabasePath is elsewhere; their
  // contents go into the tables opened just before.
  const std::string& folder = Globals().ProgramFolder;
  struct Step {
    const char* file;
    TOldFileKind kind;
  };
  for (const Step& s :
       {Step{kOldEventFile, TOldFileKind::Events}, Step{kOldNotesFile, TOldFileKind::Notes},
        Step{kOldGrayFile, TOldFileKind::Gray}}) {
    // With no old file present the step is skipped silently, which makes this a cheap check at
    // each start.
    if (!std::filesystem::exists(JoinPath(folder, s.file))) continue;
    TConversionResult result;
    {
      // The inner block ends the wait cursor before the result message is shown.
      ui::TWaitCursor wait;
      switch (s.kind) {
        case TOldFileKind::Events:
          result = ConvertMaindatabase(folder, Tables.Table1, CalendarName);
          break;
        case TOldFileKind::Notes:
          result = Convertnotesdatabase(folder, Tables.Table2, FormatSettings);
          break;
        case TOldFileKind::Gray:
          result = ConvertGray(folder, Tables.Table3);
          break;
      }
    }
    const std::string message = ConversionMessage(s.kind, result);
    // An empty text means there is nothing to tell the user about this step.
    if (!message.empty()) ui::Dialogs().ShowMessage(message);
  }
}

// Widths of exactly 800 and 1024 get a window that fills the work area; any other width gets the
// natural size at the stored position. Runs after the settings are read, as it needs Left and Top.
void TFormVelloraMain::LayOutForScreen() {
  const int width = ui::Screen().Width();
  const QRect work_area = ui::Screen().WorkArea();
  IconHeightFewRows = 38;
  IconHeightSixRows = 33;
  if (width == 800) {
    IconHeightFewRows = 30;
    IconHeightSixRows = 26;
    QFont f = LblMonth->font();
    f.setPointSize(20);
    LblMonth->setFont(f);
    LblMonth->move(252, 50);
    // A QRect built from two points includes both corners, hence the - 1: this one is 440 wide and
    // 30 high.
    LblCalType->setGeometry(QRect(QPoint(180, 80), QPoint(620 - 1, 110 - 1)));
  }
  if (width == 1024 || width == 800) {
    // The layout fills the screen's width and the work area's height.
    centralWidget()->setFixedSize(width, centralWidget()->height());
    move(work_area.left(), work_area.top());
    // The height comes from the work area, so the window stays clear of the taskbar or panels.
    setFixedSize(width, work_area.height());
  } else {
    adjustSize();
    setFixedSize(sizeHint());
    // The stored position is used in this branch alone; on the two fixed widths it has no effect.
    move(Settings.Left, Settings.Top);
  }
}

void TFormVelloraMain::SetToday() {
  TGlobals& g = Globals();
  int y = 0, m = 0, d = 0;
  // DateOf drops the time of day, so DayOneDate below is a whole date as well.
  const rtl::TDateTime today = rtl::DateOf(ui::WallClock().Now());
  rtl::DecodeDate(today, y, m, d);
  g.CurYear = static_cast<std::uint16_t>(y);
  g.CurMonth = static_cast<std::uint16_t>(m);
  g.CurDay = static_cast<std::uint16_t>(d);
  // On the 15th this is today - 14, which is the first of the month.
  g.DayOneDate = today - d + 1;
  // With MonthDays at 0, a first column from 0 to 6 makes the row count below come out as 1, fewer
  // than the four rows any real month needs.
  g.DayOneColumn = WeekdayColumn(rtl::DayOfWeek(g.DayOneDate), StartWeekonMonday1->isChecked());
  // MonthDays is still 0, so the first display always counts as a change
  // of the number of rows.
  PrevMonthRows = (MonthDays - 1 + g.DayOneColumn) / 7 + 1;
}

void TFormVelloraMain::ShowReminders() {
  // The reminder pass shows the day's reminders and ends the program; until
  // the reminder viewer is there the window simply opens.
  if (IsReminderPass(CommandLine)) NotYetAvailable("Today's &Reminders");
}

// ---- showing and closing

void TFormVelloraMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Qt sends show events again when a window is restored or shown anew; shown_ keeps the loading
  // to the first one.
  if (!shown_ && !startup_aborted_) {
    shown_ = true;
    FormShow();
  }
}

void TFormVelloraMain::FormShow() {
  LoadEventCache();
  // At 120 DPI, 18 points are 30 pixels, close to the 32 the label was laid out with. This also
  // replaces the 20 points set for an 800-pixel screen.
  if (ui::Screen().LogicalDpi() == 120) {
    QFont f = LblMonth->font();
    f.setPointSize(18);
    LblMonth->setFont(f);
  }
  ShowHolidays();
  SortDayLines();
  GrayTableStamp = ui::WallClock().Now();
  // Shows the folder in use, so after a fallback the title names the program folder and not the
  // stored one.
  setWindowTitle(QString::fromStdString("Vellora - " + GetLongPathName(DatabasePath) +
                                        "/event.dat - " + CalendarName + " Calendar"));
  ApplyAltFont();
}

// Empties the cache first, so with no folder or no open table it stays empty instead of keeping
// old events.
void TFormVelloraMain::LoadEventCache() {
  EventCache.clear();
  if (DatabasePath.empty() || !Tables.Table1.Active()) return;
  TEventLoad load = LoadEvents(Tables.Table1, CalendarName);
  // Whatever was loaded is kept even when a corrupt item is reported below.
  EventCache = std::move(load.Events);
  if (load.CorruptItem) {
    MessageDlgCaption("Database Read Error",
                      "Item #" + std::to_string(*load.CorruptItem) +
                          " on the Event List is corrupted. Click the HELP button for "
                          "recommended procedures.",
                      ui::mtError, 240, ui::mbOK | ui::mbHelp);
    // Leaves EventTableStamp at its earlier value, as the load was not clean.
    return;
  }
  if (load.Stamp) EventTableStamp = *load.Stamp;
}

void TFormVelloraMain::ApplyAltFont() {
  QFont f = LblCalType->font();
  f.setFamily(QString::fromStdString(Settings.AltFontName));
  // A size that is no size keeps the layout's.
  if (Settings.AltFontSize > 0) f.setPointSize(Settings.AltFontSize);
  // 1 is plain, 2 italic, 3 bold and 4 both. Any other number keeps the weight and slant the label
  // already has.
  switch (Settings.AltFontStyle) {
    case 1:
      f.setBold(false);
      f.setItalic(false);
      break;
    case 2:
      f.setBold(false);
      f.setItalic(true);
      break;
    case 3:
      f.setBold(true);
      f.setItalic(false);
      break;
    case 4:
      f.setBold(true);
      f.setItalic(true);
      break;
    default:
      break;
  }
  LblCalType->setFont(f);
  QPalette p = LblCalType->palette();
  p.setColor(QPalette::WindowText,
             ui::ColorFromRef(static_cast<ui::TColorRef>(Settings.AltFontColor)));
  LblCalType->setPalette(p);
  // The main calendar gets no heading here; its name still appears in the window title.
  if (CalendarName != "Main") LblCalType->setText(QString::fromStdString(CalendarName));
}

void TFormVelloraMain::closeEvent(QCloseEvent* event) {
  // A window can get more than one close event; the flag makes sure the settings are written once.
  if (!closed_) {
    closed_ = true;
    FormClose();
  }
  QMainWindow::closeEvent(event);
}

void TFormVelloraMain::FormClose() {
  EventCache.clear();
  TodayNotes.clear();
  TodayHolidays.clear();
  TodayEvents.clear();
  // After an aborted start the stored settings stay as they were.
  if (!startup_aborted_) {
    // x() and y() include the window frame, as move() does, so the window returns to the same spot
    // without drifting.
    Settings.Left = x();
    Settings.Top = y();
    Settings.DataBasePath = StoredDatabasePath;
    Settings.CalendarName = CalendarName;
    // A failed save is shown and then dropped, so it cannot keep the window from closing.
    try {
      ui::TSettingsStore store;
      app::WriteRegistry(store, Settings);
    } catch (const std::exception& e) {
      ui::Dialogs().ShowMessage(std::string("The settings could not be saved: ") + e.what());
    }
  }
  bool call_help = true;
  // Stands outside the test above, so help is told to quit after an aborted start too.
  HelpHook(HELP_QUIT, 0, call_help);
}

// ---- help

void TFormVelloraMain::HelpContents1Click() {
  bool call_help = true;
  HelpHook(HELP_FINDER, 0, call_help);
}

void TFormVelloraMain::BtnHelpClick() {
  bool call_help = true;
  // Passes 0 where the F1 key passes HelpContext, so the button does not depend on that field.
  HelpHook(HELP_PARTIALKEY, 0, call_help);
}

}  // namespace vellora::app
