/*
 * Builds the main window and drives the month view from state_, the calendar state its commands
 * share. Construction makes the form and menus, then reads settings, opens the tables and lays out
 * the current month; the first show loads the events and starts the refresh timer. A redraw runs
 * in a fixed order: LayOutMonth sets month_ and the day cells, FillCells puts events and holidays
 * into them, SortDayLines orders the lines. The windows opened from here get hosts built from
 * state_ and call back to reload or redraw. TRefreshPause keeps the timer off while the tables or
 * a message are in use.
 */
#include "app/windows/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <filesystem>

#include "app/units/command_line.h"
#include "app/units/data_folder.h"
#include "app/units/help_hook.h"
#include "app/units/message_dlg.h"
#include "app/units/month_layout.h"
#include "app/units/month_marks.h"
#include "app/units/old_format.h"
#include "app/units/paths.h"
#include "app/units/refresh_guard.h"
#include "app/units/reminders.h"
#include "app/units/web_commands.h"
#include "app/units/window_captions.h"
#include "app/windows/about_box.h"
#include "app/windows/almanac_window.h"
#include "app/windows/alt_calendars_window.h"
#include "app/windows/data_commands.h"
#include "app/windows/event_editor.h"
#include "app/windows/export_database.h"
#include "app/windows/goto_month.h"
#include "app/windows/holiday_window.h"
#include "app/windows/icons_window.h"
#include "app/windows/month_grid.h"
#include "app/windows/month_picture.h"
#include "app/windows/notes_window.h"
#include "app/windows/page_preview.h"
#include "app/windows/reminder_viewer.h"
#include "app/windows/update_window.h"
#include "engine/engine_error.h"
#include "platform/os/file.h"
#include "platform/os/whole_file.h"
#include "platform/rtl/locale_settings.h"
#include "platform/ui/autostart_entries.h"
#include "platform/ui/colors.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/fonts.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/screen_info.h"
#include "platform/ui/settings_store.h"
#include "platform/ui/ui_guards.h"
#include "platform/ui/wall_clock.h"

namespace vellora::app {

namespace {

// The client area of the form as laid out: 1016 x 684, the width set to
// 1024 at creation; the status bar's 19 pixels are part of it.
constexpr int kClientWidth = 1024;
// The central widget gets 684 - 19 = 665 pixels of this, the status bar the rest.
constexpr int kClientHeight = 684;
constexpr int kStatusBarHeight = 19;
// A temporary file of today's lists this old is no write under way.
constexpr std::chrono::seconds kLeftTemporaryAge{300};

// The messages whose wording depends on the table; the other texts of opening and repairing are
// shared.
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
      // Leaves the switch for the final return, so every path gives a full set of texts.
      break;
  }
  return {"Gray day table create failure", "Gray Day Database Connection Failed",
          "Repairing gray day database, please confirm."};
}

// The toolbar's glyph files (resources/icons) by button name.
std::string GlyphOf(std::string_view button) {
  static const std::pair<std::string_view, const char*> glyphs[] = {
      {"BtnPrvYr", "tb_prev_year.png"},   {"BtnPrevMo", "tb_prev_month.png"},
      {"BtnNextMo", "tb_next_month.png"}, {"BtnNextYr", "tb_next_year.png"},
      {"BtnGoMonth", "tb_go_month.png"},  {"BtnEdit", "tb_edit.png"},
      {"BtnSelect", "tb_select.png"},     {"BtnPrint", "tb_print.png"},
      {"BtnHelp", "tb_help.png"},         {"BtnExit", "tb_exit.png"},
  };
  for (const auto& [name, file] : glyphs) {
    if (name == button) return file;
  }
  // An empty name gives a path with no picture behind it, so the button keeps its caption.
  return {};
}

std::string NoRecordLocksText(const std::string& folder) {
  return "The data folder " + folder +
         " does not support record locks (byte-range file locks), which Vellora needs to "
         "share its tables.";
}

// A locale that cannot be described falls back to US conventions rather than stopping the start.
rtl::FormatSettings ProgramFormatSettings() {
  rtl::LocaleDescription locale;
  if (!rtl::DescribePosixLocale("", locale)) return rtl::UsFormatSettings();
  return rtl::FormatSettingsFromLocale(locale);
}

}  // namespace

// The order matters: BuildMenus creates the checkable items whose marks FormCreate sets, and
// FormCreate lays out the labels that BuildForm made.
TFormVelloraMain::TFormVelloraMain(std::vector<std::string> arguments, QWidget* parent)
    : QMainWindow(parent), arguments_(std::move(arguments)) {
  setObjectName("FormVelloraMain");
  setWindowTitle("Vellora");
  BuildForm();
  BuildMenus();
  FormCreate();
}

TFormVelloraMain::~TFormVelloraMain() = default;

// ---- the form

void TFormVelloraMain::BuildForm() {
  auto* client = new QWidget(this);
  client->setObjectName("Client");
  client->setAutoFillBackground(true);
  QPalette white = client->palette();
  white.setColor(QPalette::Window, Qt::white);
  client->setPalette(white);
  client->setFixedSize(kClientWidth, kClientHeight - kStatusBarHeight);
  client->setFont(ui::ArialPixels(12, false));
  setCentralWidget(client);

  Panel1 = new QWidget(client);
  Panel1->setObjectName("Panel1");
  Panel1->setGeometry(0, 0, kClientWidth, 40);
  auto* title = new QLabel("Vellora", Panel1);
  title->setFont(ui::ArialPixels(24, true));
  QPalette navy = title->palette();
  navy.setColor(QPalette::WindowText, ui::ColorFromRef(ui::clNavy));
  title->setPalette(navy);
  title->move(16, 6);
  title->adjustSize();

  // One row of the toolbar table; left and width are pixels within Panel1, and a null handler
  // stands for closing the window.
  struct Button {
    const char* name;
    const char* caption;
    const char* hint;
    int left;
    int width;
    void (TFormVelloraMain::*handler)();
  };
  // The width also picks the style further down: 30 marks an arrow that shows its glyph alone, so
  // another button should not be given that width.
  const Button buttons[] = {
      {"BtnPrvYr", "\u00AB", "Previous Year", 254, 30, &TFormVelloraMain::BtnPrevYrClick},
      {"BtnPrevMo", "\u2039", "Previous Month", 284, 30, &TFormVelloraMain::XBtnPreviousClick},
      {"BtnNextMo", "\u203A", "Next Month", 312, 30, &TFormVelloraMain::XBtnNextClick},
      {"BtnNextYr", "\u00BB", "Next Year", 342, 30, &TFormVelloraMain::BtnNextYrClick},
      {"BtnGoMonth", "Date", "Select Date", 376, 34, &TFormVelloraMain::XBtnGoMonthClick},
      {"BtnEdit", "Edit", "Edit Calendar Events", 420, 34, &TFormVelloraMain::BtnEditClick},
      {"BtnSelect", "Select", "Select Date", 454, 34, &TFormVelloraMain::BtnSelectClick},
      {"BtnPrint", "Print", "Print Selected Calendar", 488, 34, &TFormVelloraMain::BtnPrintClick},
      {"BtnHelp", "Help", "Help", 532, 34, &TFormVelloraMain::BtnHelpClick},
      {"BtnExit", "Exit", "Exit", 566, 34, nullptr},
  };
  // Each button shows a QAction owned by the window, so the object name, the hint and the click
  // belong to the action, and MenuItem can find it by its caption.
  for (const Button& b : buttons) {
    auto* action = new QAction(QString::fromUtf8(b.caption), this);
    action->setObjectName(b.name);
    action->setToolTip(b.hint);
    action->setStatusTip(b.hint);
    if (b.handler != nullptr) {
      connect(action, &QAction::triggered, this, b.handler);
    } else {  // Exit
      connect(action, &QAction::triggered, this, &QWidget::close);
    }
    auto* button = new QToolButton(Panel1);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setGeometry(b.left, 2, b.width, 36);
    // The glyph of the button; the four arrows show it alone, the others
    // above their caption. Without the picture the caption stays.
    const QIcon glyph(QString::fromStdString(ui::IconFolder() + "/" + GlyphOf(b.name)));
    // Asking for a pixmap tells whether the file could be loaded; a QIcon made from the name of a
    // missing file need not be null itself.
    if (!glyph.pixmap(20, 20).isNull()) {
      action->setIcon(glyph);
      button->setIconSize(QSize(20, 20));
      const bool arrow = b.width == 30;
      button->setToolButtonStyle(arrow ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
      if (!arrow) button->setFont(ui::ArialPixels(11, false));
    }
  }

  LblMonth = new QLabel(client);
  LblMonth->setObjectName("LblMonth");
  LblMonth->setGeometry(358, 66, 300, 36);
  LblMonth->setAlignment(Qt::AlignCenter);
  LblMonth->setFont(ui::ArialPixels(32, true));
  QPalette blue = LblMonth->palette();
  blue.setColor(QPalette::WindowText, ui::ColorFromRef(ui::clBlue));
  LblMonth->setPalette(blue);

  LblCalType = new QLabel(client);
  LblCalType->setObjectName("LblCalType");
  LblCalType->setGeometry(258, 110, 500, 28);
  LblCalType->setAlignment(Qt::AlignCenter);
  LblCalType->setFont(ui::ArialPixels(27, true));

  statusBar()->setObjectName("StatusBar1");
  statusBar()->setFixedHeight(kStatusBarHeight);
  statusBar()->setSizeGripEnabled(false);
  // A permanent widget is not covered by showMessage, so Cancel stays visible beside the progress
  // text.
  BtnCancelDownload = new QToolButton(statusBar());
  BtnCancelDownload->setObjectName("BtnCancelDownload");
  BtnCancelDownload->setText("Cancel");
  BtnCancelDownload->setToolTip("Stop the download");
  statusBar()->addPermanentWidget(BtnCancelDownload);
  BtnCancelDownload->hide();
  connect(BtnCancelDownload, &QToolButton::clicked, this,
          &TFormVelloraMain::BtnCancelDownloadClick);

  // Single border with a minimize box only: the layout is fixed.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, [this] {
    // HelpHook takes this by reference, so it has to be a variable; the value is not read
    // afterwards.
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

void TFormVelloraMain::BuildMenus() {
  QMenuBar* bar = menuBar();

  QMenu* file = bar->addMenu("&File");
  // The data-folder commands get the main window's state at each call, so
  // they always see the current calendar and folder.
  const auto data = [this](void (*command)(TDataHost&)) {
    return [this, command] {
      TDataHost host = DataHost();
      command(host);
    };
  };
  connect(file->addAction("&New Database"), &QAction::triggered, this, data(&BtnNewClick));
  connect(file->addAction("&Select Calendar Database"), &QAction::triggered, this,
          data(&Open1Click));
  QMenu* repair = file->addMenu("Re&pair Database ");
  connect(repair->addAction("&Event Database"), &QAction::triggered, this,
          data(&Eventdatabase1Click));
  connect(repair->addAction("&Notes Database"), &QAction::triggered, this,
          data(&NotesDatabase1Click));
  connect(repair->addAction("&Gray Day Database"), &QAction::triggered, this,
          data(&GrayDayDatabase1Click));
  file->addSeparator();
  // The picture is taken when the command is chosen, so it shows the month on display then. The
  // height of Panel1 is passed so that the toolbar can be told from the month area.
  connect(file->addAction("Save As &Graphic"), &QAction::triggered, this,
          [this] { SaveAsBitmap1Click(MonthAreaPicture(centralWidget(), Panel1->height())); });
  file->addSeparator();
  connect(file->addAction("Data &Backup"), &QAction::triggered, this,
          data(&BackuptoFloppyDisk1Click));
  connect(file->addAction("Data &Restore"), &QAction::triggered, this, data(&DataRestore1Click));
  connect(file->addAction("Set Data Backup &Folder"), &QAction::triggered, this,
          data(&SetDataBackupFolder1Click));
  file->addSeparator();
  AddItem(file, "&Export Database", &TFormVelloraMain::ExportDatabase1Click);
  Exit1 = file->addAction("E&xit");
  connect(Exit1, &QAction::triggered, this, &QWidget::close);

  QMenu* edit = bar->addMenu("&Edit");
  AddItem(edit, "&Calendar Events", &TFormVelloraMain::BtnEditClick);
  // The window changes state_.IL in place; the callback then redraws the month with the new icon.
  connect(edit->addAction("Event &Icons"), &QAction::triggered, this, [this] {
    ShowEventIcons(
        state_.IL, state_.ProgramFolder, [this] { RedisplayMonth(); }, this);
  });

  QMenu* calendars = bar->addMenu("&Calendars");
  connect(calendars->addAction("&One-Week Calendar"), &QAction::triggered, this,
          [this] { ShowWeekPages(PagesHost(), false); });
  connect(calendars->addAction("&Two-Week Calendar"), &QAction::triggered, this,
          [this] { ShowWeekPages(PagesHost(), true); });
  connect(calendars->addAction("&Annual Calendar"), &QAction::triggered, this,
          [this] { ShowAnnualPage(PagesHost()); });
  connect(calendars->addAction("Today's &Reminders"), &QAction::triggered, this,
          [this] { ShowTodaysReminders(RemindersHost()); });
  calendars->addSeparator();
  AddItem(calendars, "A&lternate Calendars", &TFormVelloraMain::AlternateCalendars1Click);

  // The check marks are set from the settings in FormCreate.
  QMenu* options = bar->addMenu("&Options");
  connect(options->addAction("&Holidays"), &QAction::triggered, this, [this] {
    ShowHolidaySelection(state_.Settings, state_.HolidaySwitches, state_.IL, this,
                         [this] { RedisplayMonth(); });
  });
  ShowMoons1 = options->addAction("Show Moons");
  ShowMoons1->setCheckable(true);
  ShowMoons1->setChecked(true);
  // The item sets its own mark before it reports the click: the handler
  // sets it back and toggles it itself, as a call from code does.
  connect(ShowMoons1, &QAction::triggered, this, [this](bool now) {
    // With moons shown, the click has already cleared the mark; this ticks it again, and
    // ShowMoons1Click then clears both the setting and the mark. setChecked does not emit
    // triggered, so the handler is not entered twice.
    ShowMoons1->setChecked(!now);
    ShowMoons1Click();
  });
  EnableReminders1 = options->addAction("Enable &Reminders");
  EnableReminders1->setCheckable(true);
  connect(EnableReminders1, &QAction::triggered, this, [this](bool now) {
    // The command reads the mark as it was before the click and sets it
    // only when the log-on entries were written or removed.
    EnableReminders1->setChecked(!now);
    // A switch that failed was reported and left the mark as it was.
    (void)ToggleReminders(RemindersHost());
  });
  // Not stored: every run starts in landscape.
  PortraitModePrinting1 = options->addAction("&Portrait Mode Printing");
  PortraitModePrinting1->setCheckable(true);
  // The item's own flip is kept here and copied to the state; nothing on the screen depends on it,
  // so there is no redraw.
  connect(PortraitModePrinting1, &QAction::triggered, this,
          [this](bool now) { state_.PortraitPrinting = now; });
  StartWeekonMonday1 = options->addAction("S&tart Week on Monday");
  StartWeekonMonday1->setCheckable(true);
  connect(StartWeekonMonday1, &QAction::triggered, this, [this](bool now) {
    // Put back for the same reason as the mark of Show Moons: StartWeekonMonday1Click toggles from
    // the stored setting and then sets the mark itself.
    StartWeekonMonday1->setChecked(!now);
    StartWeekonMonday1Click();
  });

  // A menu title without items: choosing it opens the almanac.
  QAction* almanac = bar->addAction("&Almanac");
  connect(almanac, &QAction::triggered, this, &TFormVelloraMain::Almanac1Click);

  QMenu* help = bar->addMenu("&Help");
  AddItem(help, "&Contents", &TFormVelloraMain::HelpContents1Click);
  connect(help->addAction("&About"), &QAction::triggered, this, [this] { ShowAbout(this); });

  QMenu* internet = bar->addMenu("&Internet");
  AddItem(internet, "&Vellora Homepage", &TFormVelloraMain::SorwenHomepage1Click);
  AddItem(internet, "&E-Mail Help", &TFormVelloraMain::EMail1Click);
  connect(internet->addAction("&Send Calendar by E-Mail"), &QAction::triggered, this, [this] {
    SendCalendarbyEMail1Click(MonthAreaPicture(centralWidget(), Panel1->height()),
                              MonthTitle(state_.CurYear, state_.CurMonth, state_.FormatSettings));
  });
}

// Finds a command by its exact caption, ampersands and trailing spaces included, so "Edit" gives
// the toolbar button and "&Edit" the menu. The first match wins, with the window's own actions
// searched before those of the menus and the bar. Null when there is none.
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

// ---- the outside world: monitor download, update window, web commands

void TFormVelloraMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // After the activation is complete, so the offer's dialog is not shown
  // from inside the window system's event.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    // A zero timer runs the slot from the event loop once this event is finished; with this as its
    // context, the call is dropped if the window is gone by then.
    QTimer::singleShot(0, this, &TFormVelloraMain::FormActivate);
  }
}

// Runs at each activation, so it has to be cheap and repeatable: it returns when a download is
// running or when the offer is not accepted.
void TFormVelloraMain::FormActivate() {
  // Comes first because the assignment below destroys the previous download object, which must not
  // happen while it is at work.
  if (auHTTP1 != nullptr && auHTTP1->Running()) return;
  const std::string& folder = state_.ProgramFolder;
  ui::TSettingsStore settings;
  if (!monitor_offer_.Ask(folder, TrustedMonitorSha256(), settings)) return;
  TMonitorDownload::Events events;
  events.progress = [this](int percent) { auHTTP1Progress(percent); };
  events.done = [this] { auHTTP1Done(); };
  events.error = [this](int code) { auHTTP1HTTPError(code); };
  auHTTP1 =
      std::make_unique<TMonitorDownload>(folder, MonitorUrl(ReadWebSettings(settings).UpdateServer),
                                         TrustedMonitorSha256(), std::move(events));
  // Shown before the start, so that a download which ends or fails at once still has its button
  // hidden last.
  BtnCancelDownload->show();
  auHTTP1->Start();
}

// Tidies the status bar itself and so does not depend on the download reporting back after a
// cancel.
void TFormVelloraMain::BtnCancelDownloadClick() {
  if (auHTTP1 != nullptr) auHTTP1->Cancel();
  BtnCancelDownload->hide();
  statusBar()->clearMessage();
}

void TFormVelloraMain::auHTTP1Progress(int percent) {
  statusBar()->showMessage(QString::fromStdString(DownloadProgressText(percent)));
}

// The button and the progress text go before the message opens, since the window behind it would
// otherwise still offer to cancel a finished download.
void TFormVelloraMain::auHTTP1Done() {
  BtnCancelDownload->hide();
  statusBar()->clearMessage();
  ui::Dialogs().ShowMessage("Trevvik Download Complete");
}

void TFormVelloraMain::auHTTP1HTTPError(int code) {
  BtnCancelDownload->hide();
  statusBar()->clearMessage();
  ui::Dialogs().ShowMessage(DownloadErrorText(code));
}

void TFormVelloraMain::CheckForProgramUpdates1Click() {
  ShowUpdateWindow(this);
}

void TFormVelloraMain::SorwenHomepage1Click() {
  (void)OpenHomePage(ReadWebSettings(ui::TSettingsStore()));  // a refusal was reported
}

void TFormVelloraMain::EMail1Click() {
  (void)MailHelp(ReadWebSettings(ui::TSettingsStore()));  // a refusal was reported
}

// ---- creation

void TFormVelloraMain::FormCreate() {
  // 1. The client width and the help context are set by the form
  // (BuildForm); the work area is read where the layout uses it (6).

  // 2. Folders and the locale's conventions, read once: later changes of
  // the locale do not reach a running program.
  state_.ProgramFolder = ProgramFolderFromEnvironment();
  // Comes before the clean-up, the settings and the startup lock, which all work with this folder.
  PrepareProgramFolder(state_.ProgramFolder);
  // Copies killed while they rewrote today's lists (or another file of
  // theirs) left their temporary files; a rewrite of a copy still running
  // keeps its own.
  (void)os::RemoveLeftTemporaries(state_.ProgramFolder, kLeftTemporaryAge);
  // The settings folder, like the program folder, is the user's alone,
  // whatever mode an earlier version gave it.
  static_cast<void>(os::RestrictFolderToOwner(
      std::filesystem::path(ui::TSettingsStore::FilePath()).parent_path().string()));
  state_.FormatSettings = ProgramFormatSettings();

  // 3. A settings file that cannot be read (a FIFO, a huge file) leaves
  // every setting at its default; the user is told which file it is.
  if (const std::string problem = ui::TSettingsStore::FileProblem(); !problem.empty()) {
    MessageDlgCaption("", problem, ui::mtWarning, 0, ui::mbOK);
  }
  {
    const ui::TSettingsStore store;
    state_.Settings = app::ReadRegistry(store, ui::TAutostartEntries(), state_.ProgramFolder);
  }
  // A working copy of the switches: the month is drawn from these, while the settings keep the
  // copy that is stored.
  state_.HolidaySwitches = state_.Settings.HolidaySwitches;
  // This path and the next start equal but serve different ends. DatabasePath is the folder in use
  // and may fall back to the program folder; StoredDatabasePath is what FormClose writes back.
  state_.DatabasePath = state_.Settings.DataBasePath;
  state_.StoredDatabasePath = state_.Settings.DataBasePath;
  state_.CalendarName = state_.Settings.CalendarName;
  // setChecked does not emit triggered, so setting the marks here does not run the toggle handlers
  // or store anything.
  ShowMoons1->setChecked(state_.Settings.ShowMoons);
  StartWeekonMonday1->setChecked(state_.Settings.MondayStart);
  EnableReminders1->setChecked(state_.Settings.RemindersEnabled);

  // 4. and 5., one copy of the program at a time.
  {
    // Held to the end of the block, so that making, opening and converting the tables is over
    // before another copy gets its turn.
    const TStartupLock one_at_a_time(state_.ProgramFolder);
    if (!MakeAndOpenTables()) {
      // The window object still exists after this, but has no grid and no timer. showEvent and
      // FormClose test the flag and leave out the loading and the storing of settings.
      startup_aborted_ = true;
      return;
    }
    // Needs the tables open, since the old records are added to them.
    ConvertOldData();
  }

  // 6. and 7.
  LayOutForScreen();
  // Must precede the moon tables and DisplayMonth, which both read the year and month set here.
  SetToday();

  // 8. The month view draws into the cells it creates here.
  state_.TodayNotes.clear();
  state_.TodayHolidays.clear();
  state_.TodayEvents.clear();
  // Comes before LoadIconList and DisplayMonth, which hand their results to the grid; without a
  // grid they would show nothing.
  CreateCellControls();
  LoadIconList();
  // The callback gives the offset from UTC for the local time asked about, so phases on either
  // side of a clock change can each get their own offset.
  state_.MoonTables = ComputeMoonPhases(
      state_.CurYear, [](rtl::TDateTime local) { return ui::WallClock().UtcOffsetMinutes(local); });
  DisplayMonth();

  // 9.
  if (std::filesystem::exists(JoinPath(state_.ProgramFolder, "backup.fnt"))) {
    QFont f = LblMonth->font();
    f.setFamily("MS Sans Serif");
    LblMonth->setFont(f);
  }

  // 10.
  state_.CommandLine = JoinCommandLine(arguments_);
  switch (StartWindowState(arguments_)) {
    case TStartWindowState::AsStored:
      break;
    case TStartWindowState::Normal:
      // Clears these two bits and keeps the other window states, such as active.
      setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
      break;
    case TStartWindowState::Minimized:
      setWindowState(windowState() | Qt::WindowMinimized);
      break;
  }
  // Left to the end because the pass works from the state prepared above. The window has not been
  // shown yet, so FormShow has not run at this point.
  if (!arguments_.empty()) ShowReminders();
}

// Takes the tables in turn: refuse an unsuitable file, make the table, open it. The first refusal
// or failed open ends the start with false, and the tables after it are not tried.
bool TFormVelloraMain::MakeAndOpenTables() {
  const std::string& program_folder = state_.ProgramFolder;
  {
    ui::TWaitCursor wait;
    // Checked once for all three tables, so they come from one folder.
    if (!FolderExists(state_.DatabasePath)) {
      MessageDlgCaption("Database Connection Failed",
                        "Unable to find selected database, connecting to default database in "
                        "program folder.",
                        ui::mtInformation, 0, ui::mbOK);
      // For this run only: state_.StoredDatabasePath keeps the chosen folder.
      state_.DatabasePath = program_folder;
    }
  }
  for (TCalendarTable which :
       {TCalendarTable::Event, TCalendarTable::Notes, TCalendarTable::Gray}) {
    // Tested before MakeCalendarTable, so a refused file is not touched.
    if (const std::optional<std::string> refused = RefusedTableFile(state_.DatabasePath, which)) {
      MessageDlgCaption("", RefusedTableFileMessage(*refused), ui::mtError, 0, ui::mbOK);
      return false;
    }
    try {
      ui::TWaitCursor wait;
      // A failure here is reported but is not the end: OpenOneTable below decides whether the
      // program can go on.
      MakeCalendarTable(state_.Tables.Table(which), which, state_.DatabasePath);
    } catch (const std::exception& e) {
      // The reason names the file and what lies at its name.
      ui::Dialogs().ShowMessage(std::string(TextsOf(which).create_failure) + "\n\n" + e.what());
    }
    if (!OpenOneTable(which)) return false;
  }
  return true;
}

// Tries to open the table with the wanted access and, if the folder refuses record locks, once
// more read only. False comes after the user has been told that the program ends.
bool TFormVelloraMain::OpenOneTable(TCalendarTable which) {
  const TableTexts texts = TextsOf(which);
  TCalendarOpenOptions options;
  options.folder = state_.DatabasePath;
  options.calendar_name = state_.CalendarName;
  options.read_only = !TablesWritable(state_.ProgramFolder);
  options.format_settings = state_.FormatSettings;
  // Handed to OpenCalendarTable for a table the engine finds damaged. It answers true when the
  // user chose Yes and the repair ended with any result but kNotFixed.
  auto offer_repair = [&](engine::TKovrinTable& table, const engine::EKovrinEngineError& error) {
    const int answer = MessageDlgCaption(
        "Confirmation Request", std::string(error.what()) + "\n\n" + texts.repair_confirm,
        ui::mtConfirmation, 188, ui::mbYes | ui::mbNo | ui::mbHelp);
    // Any answer but Yes leaves the files alone.
    if (answer != ui::mrYes) return false;
    try {
      engine::TRepairResult result;
      {
        ui::TWaitCursor wait;
        // The inner block ends the wait cursor before a message about the result can appear.
        result = table.RepairTable();
      }
      if (result == engine::TRepairResult::kNotFixed) {
        // Repair leaves the files as they were when it cannot mend them:
        // say so rather than open a table that is still damaged.
        MessageDlgCaption("Repair Failed",
                          "The table could not be repaired; its files are as they were before "
                          "the repair.",
                          ui::mtError, 0, ui::mbOK);
        return false;
      }
      return true;
    } catch (const std::exception& e) {
      MessageDlgCaption(
          "Unable to repair, database in use by the network.",
          std::string("Please exit Vellora on networked systems and retry.\n") + e.what(),
          ui::mtWarning, 0, ui::mbOK);
      return false;
    }
  };
  // Remembers what an earlier table found: if the event table had to be opened without locks, the
  // notes and gray day tables are opened read only at once, without a failed attempt and a second
  // warning.
  options.read_only = options.read_only || without_record_locks_;
  bool locks_refused = false;
  std::string reason;
  try {
    OpenCalendarTable(state_.Tables.Table(which), which, options, offer_repair);
    return true;
  } catch (const engine::EKovrinEngineError& e) {
    // Kept in a variable because both the second attempt and the final message depend on it.
    locks_refused = engine::IsLockingUnsupported(e);
    reason = e.what();
  } catch (const std::exception& e) {
    reason = e.what();
  }
  // Without byte-range locks the tables cannot be shared safely, but they
  // can still be read: the calendar stays open read-only and says why.
  if (locks_refused && !options.read_only) {
    // Skipped when the first attempt was already read only, since a repeat would ask for the same
    // thing.
    options.read_only = true;
    // A failure of this attempt falls through to the final message, which gives the reason of the
    // first one.
    try {
      OpenCalendarTable(state_.Tables.Table(which), which, options, offer_repair);
      // Set after the open succeeded, so a failed second attempt does not mark the folder as
      // readable without locks.
      without_record_locks_ = true;
      MessageDlgCaption(
          "Read Only Database",
          NoRecordLocksText(state_.DatabasePath) + " The calendar opens it read only.",
          ui::mtWarning, 0, ui::mbOK);
      return true;
    } catch (const std::exception&) {
    }
  }
  // The engine's text may cut a long path short: the table is named whole.
  MessageDlgCaption(texts.connection_failed,
                    (locks_refused ? " " + NoRecordLocksText(state_.DatabasePath) : std::string()) +
                        " Click Help button for guidance, application terminating.\n\n" +
                        JoinPath(state_.DatabasePath, CalendarTableName(which)) + ": " + reason,
                    ui::mtError, 240, ui::mbOK | ui::mbHelp);
  return false;
}

// Brings each old file found in the program folder into its new table. Files that are absent are
// skipped without a word, and the outcome of one does not keep the next from being tried.
void TFormVelloraMain::ConvertOldData() {
  const std::string& folder = state_.ProgramFolder;
  struct Step {
    const char* file;
    TOldFileKind kind;
  };
  for (const Step& s :
       {Step{kOldEventFile, TOldFileKind::Events}, Step{kOldNotesFile, TOldFileKind::Notes},
        Step{kOldGrayFile, TOldFileKind::Gray}}) {
    if (!std::filesystem::exists(JoinPath(folder, s.file))) continue;
    TConversionResult result;
    {
      ui::TWaitCursor wait;
      switch (s.kind) {
        case TOldFileKind::Events:
          result = ConvertMaindatabase(folder, state_.Tables.Table1, state_.CalendarName);
          break;
        case TOldFileKind::Notes:
          result = Convertnotesdatabase(folder, state_.Tables.Table2, state_.FormatSettings);
          break;
        case TOldFileKind::Gray:
          result = ConvertGray(folder, state_.Tables.Table3);
          break;
      }
    }
    // Built after the wait cursor is gone; an empty text means there is nothing to tell.
    const std::string message = ConversionMessage(s.kind, result);
    if (!message.empty()) ui::Dialogs().ShowMessage(message);
  }
}

// Screens 800 or 1024 pixels wide get a window that fills the work area; any other width keeps the
// sizes of BuildForm and takes the stored position. The icon heights set here reach the grid
// through ShowMonthOnGrid.
void TFormVelloraMain::LayOutForScreen() {
  const int width = ui::Screen().Width();
  const QRect work_area = ui::Screen().WorkArea();
  view_.IconHeightFewRows = 38;
  view_.IconHeightSixRows = 33;
  if (width == 800) {
    view_.IconHeightFewRows = 30;
    view_.IconHeightSixRows = 26;
    QFont f = LblMonth->font();
    f.setPointSize(20);
    LblMonth->setFont(f);
    LblMonth->move(252, 50);
    // A QRect made from two points includes both corners, hence the - 1: columns 180 to 619 and
    // rows 80 to 109 give 440 x 30 pixels.
    LblCalType->setGeometry(QRect(QPoint(180, 80), QPoint(620 - 1, 110 - 1)));
  }
  if (width == 1024 || width == 800) {
    // The window with its frame fills the screen's width and the work
    // area's height; the frame's own room is taken from the client area.
    const QSize client(width - ui::kFrameWidth, work_area.height() - ui::kFrameHeight);
    // The menu bar and the status bar lie inside the client area, so their heights are taken off
    // to leave what the month can use.
    centralWidget()->setFixedSize(
        client.width(), client.height() - menuBar()->sizeHint().height() - kStatusBarHeight);
    // At the start there is no grid yet; CreateCellControls then takes the size set here.
    if (MonthGrid != nullptr) MonthGrid->setGeometry(centralWidget()->rect());
    move(work_area.left(), work_area.top());
    setFixedSize(client);
  } else {
    // Fixes the window at the size its contents ask for, then moves it to where it was when the
    // settings were last written.
    adjustSize();
    setFixedSize(sizeHint());
    move(state_.Settings.Left, state_.Settings.Top);
  }
}

// Makes today's month the displayed one and today the current day.
void TFormVelloraMain::SetToday() {
  int y = 0, m = 0, d = 0;
  rtl::DecodeDate(rtl::DateOf(ui::WallClock().Now()), y, m, d);
  SetDisplayedMonth(state_, y, m);
  state_.CurDay = static_cast<std::uint16_t>(d);
  // view_.MonthDays is still 0, so the first display always counts as a change
  // of the number of rows.
  view_.PrevMonthRows = (view_.MonthDays - 1 + state_.DayOneColumn) / 7 + 1;
}

void TFormVelloraMain::ShowReminders() {
  // The reminder pass shows the day's reminders; the program then ends
  // without showing this window.
  if (IsReminderPass(state_.CommandLine)) reminder_pass_ended_ = RunReminderPass(RemindersHost());
}

// ---- showing and closing

void TFormVelloraMain::showEvent(QShowEvent* event) {
  // The event also comes when the window is shown again later, so shown_ limits the loading to the
  // first time. An aborted start has no tables to load from and is left out.
  QMainWindow::showEvent(event);
  if (!shown_ && !startup_aborted_) {
    shown_ = true;
    FormShow();
  }
}

void TFormVelloraMain::FormShow() {
  // A failed load is reported and the window still opens, with the events read so far or none.
  Guarded([&] { LoadEventCache(); });
  // At this resolution the title gets 18 points, whatever LayOutForScreen chose.
  if (ui::Screen().LogicalDpi() == 120) {
    QFont f = LblMonth->font();
    f.setPointSize(18);
    LblMonth->setFont(f);
  }
  // FormCreate has laid out the month already, but before any events were loaded, so the cells are
  // filled again now.
  ShowHolidays();
  SortDayLines();
  // The stamp the refresh compares with is the table's own, so another
  // machine's clock (or this one's) never hides a change.
  Guarded([&] {
    if (state_.Tables.Table3.Active()) state_.GrayTableStamp = state_.Tables.Table3.LastUpdated();
  });
  // Started after the events and the gray day stamp have been read, so the first tick has
  // something to compare with.
  Timer1->start();
  setWindowTitle(
      QString::fromStdString(MainWindowCaption(state_.DatabasePath, state_.CalendarName)));
  ApplyAltFont();
}

// Replaces the cached events by those of the current calendar and records the table's stamp, by
// which Timer1Timer later sees a change. The cells are not redrawn here; callers do that
// afterwards.
void TFormVelloraMain::LoadEventCache() {
  state_.EventCache.clear();
  if (state_.DatabasePath.empty() || !state_.Tables.Table1.Active()) return;
  // Taken before the reading, so that a change made while the load ran gives a different stamp and
  // is tried at a later tick.
  const rtl::TDateTime stamp_before = state_.Tables.Table1.LastUpdated();
  TEventLoad load = LoadEvents(state_.Tables.Table1, state_.CalendarName);
  state_.EventCache = std::move(load.Events);
  // The events read are kept, but the stamp is noted as failed instead of loaded. Timer1Timer
  // passes it to TableChanged, so the same damaged contents need not be loaded and reported again
  // every 30 seconds.
  if (load.CorruptItem) {
    failed_event_stamp_ = stamp_before;
    const TRefreshPause no_refresh_under_the_message;
    MessageDlgCaption("Database Read Error",
                      "Item #" + std::to_string(*load.CorruptItem) +
                          " on the Event List is corrupted. Click the HELP button for "
                          "recommended procedures.",
                      ui::mtError, 240, ui::mbOK | ui::mbHelp);
    return;
  }
  // A good load ends the failed state.
  failed_event_stamp_.reset();
  if (load.Stamp) state_.EventTableStamp = *load.Stamp;
}

// Applies the stored font and colour to the calendar's name and writes the name if this is not the
// main calendar.
void TFormVelloraMain::ApplyAltFont() {
  QFont f = LblCalType->font();
  f.setFamily(QString::fromStdString(state_.Settings.AltFontName));
  // A size that is no size keeps the layout's.
  if (state_.Settings.AltFontSize > 0) f.setPointSize(state_.Settings.AltFontSize);
  // An unknown code changes neither flag, so the label keeps the weight and slant it had.
  switch (state_.Settings.AltFontStyle) {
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
             ui::ColorFromRef(static_cast<ui::TColorRef>(state_.Settings.AltFontColor)));
  LblCalType->setPalette(p);
  if (state_.CalendarName != kMainCalendar) ui::ShowPlainText(*LblCalType, state_.CalendarName);
}

// Shows the name it is given without touching state_; for the main calendar the label is emptied.
void TFormVelloraMain::ShowCalendarName(const std::string& name) {
  setWindowTitle(QString::fromStdString(MainWindowCaption(state_.DatabasePath, name)));
  // A QLabel takes text that looks like HTML as rich text unless told otherwise, so a name typed
  // by the user goes through ShowPlainText.
  ui::ShowPlainText(*LblCalType, name == kMainCalendar ? QString() : QString::fromStdString(name));
}

void TFormVelloraMain::closeEvent(QCloseEvent* event) {
  // A window can receive more than one close event; the settings are stored and help is ended
  // once. Timer1Timer reads the same flag.
  if (!closed_) {
    closed_ = true;
    FormClose();
  }
  QMainWindow::closeEvent(event);
}

void TFormVelloraMain::FormClose() {
  // The timer does not exist when the start was aborted before CreateCellControls.
  if (Timer1 != nullptr) Timer1->stop();
  state_.EventCache.clear();
  state_.TodayNotes.clear();
  state_.TodayHolidays.clear();
  state_.TodayEvents.clear();
  // An aborted start stores nothing, so the settings on disk stay as they were.
  if (!startup_aborted_) {
    state_.Settings.Left = x();
    state_.Settings.Top = y();
    // The chosen folder and not the one in use: if a drive was missing and the program folder
    // stood in for it, the next start tries the drive again.
    state_.Settings.DataBasePath = state_.StoredDatabasePath;
    state_.Settings.CalendarName = state_.CalendarName;
    try {
      ui::TSettingsStore store;
      app::WriteRegistry(store, state_.Settings);
    } catch (const std::exception& e) {
      // Reported and no more: the window closes even when the settings cannot be written.
      ui::Dialogs().ShowMessage(std::string("The settings could not be saved: ") + e.what());
    }
  }
  bool call_help = true;
  HelpHook(HELP_QUIT, 0, call_help);
}

// ---- help

void TFormVelloraMain::HelpContents1Click() {
  bool call_help = true;
  HelpHook(HELP_FINDER, 0, call_help);
}

void TFormVelloraMain::BtnHelpClick() {
  bool call_help = true;
  HelpHook(HELP_PARTIALKEY, 0, call_help);
}

// ---- the month view

namespace {

// Half a minute between checks for changes made by other programs.
constexpr int kRefreshIntervalMs = 30000;

// What the user is told when the month could not be read or shown whole;
// the program goes on with what it has.
std::string MonthViewErrorText(const std::string& what) {
  return "Error: \"" + what + "\"";
}

}  // namespace

// Runs a step and turns an exception into a message; the result tells whether the step ran to its
// end. Nothing is undone: what the step changed before it failed stays.
template <typename Step>
bool TFormVelloraMain::Guarded(Step step) {
  try {
    step();
    return true;
  } catch (const std::exception& e) {
    ReportFailure(e.what());
  }
  return false;
}

void TFormVelloraMain::ReportFailure(const std::string& what) {
  // No refresh runs while the user reads the message.
  const TRefreshPause no_refresh_under_the_message;
  ui::Dialogs().ShowMessage(MonthViewErrorText(what));
}

// Makes the grid and the timer once. The grid knows days, not dates, and reports clicks by day
// number, with 0 for a cell outside the month.
void TFormVelloraMain::CreateCellControls() {
  MonthGrid = new TMonthGrid(centralWidget());
  MonthGrid->setGeometry(centralWidget()->rect());
  // Beneath the toolbar and the two titles.
  MonthGrid->lower();
  // The lists are still to be loaded at this point; LoadIconList passes the same addresses again
  // once they are filled.
  MonthGrid->SetIconLists(&state_.IL, &state_.IL2);
  MonthGrid->OnDayMouseDown = [this](int day, Qt::MouseButton button) {
    LabelDateMouseDown(day, button);
  };
  MonthGrid->OnDayHover = [this](int day) { LabelDateMouseMove(day); };
  MonthGrid->OnCellClick = [this](int day) { LabelMainClick(day); };
  MonthGrid->HintOf = [this](int day) { return DayHint(day); };

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  // Not started here: FormShow does that after the events are loaded.
  Timer1->setInterval(kRefreshIntervalMs);
  connect(Timer1, &QTimer::timeout, this, &TFormVelloraMain::Timer1Timer);
}

void TFormVelloraMain::LoadIconList() {
  state_.IL = ui::LoadEventIcons(JoinPath(state_.ProgramFolder, ui::kIconFileName));
  state_.IL2 = ui::BuiltInMoonIcons();
  if (MonthGrid != nullptr) MonthGrid->SetIconLists(&state_.IL, &state_.IL2);
}

// The guarded form of LayOutMonth, for commands of the user. Timer1Timer calls LayOutMonth itself,
// because it needs the exception to report a run of failures once.
void TFormVelloraMain::DisplayMonth() {
  Guarded([&] { LayOutMonth(); });
}

// The guarded form of FillCells. It depends on DisplayMonth having run, which sets month_ and
// clears the cells.
void TFormVelloraMain::ShowHolidays() {
  Guarded([&] { FillCells(); });
}

void TFormVelloraMain::SortDayLines() {
  // Qualified because the member of the same name would otherwise hide the free function.
  app::SortDayLines(view_.MonthFill, state_.FormatSettings);
  ShowMonthOnGrid();
}

// First stage of a redraw: computes the month's shape and puts days, notes and gray marks in
// place. Events and holidays are missing until FillCells runs, so the two are called in this
// order.
void TFormVelloraMain::LayOutMonth() {
  month_.emplace(state_.CurYear, state_.CurMonth, state_.MondayStart());
  const TMonthLayout& month = *month_;
  state_.DayOneDate = month.DayOneDate();
  state_.DayOneColumn = month.DayOneColumn();
  view_.MonthDays = month.MonthDays();
  view_.MonthRows = month.MonthRows();

  // The cells carry their days until the fill puts the rest in.
  view_.MonthFill = TMonthFill{};
  view_.NoteDays = {};
  view_.NoteTexts = {};
  view_.GrayDays = {};
  LblMonth->setText(
      QString::fromStdString(MonthTitle(month.Year(), month.Month(), state_.FormatSettings)));
  // A lambda because it has to run on both ways out, after a good read and after a failed one.
  const auto label_cells = [&] {
    for (int row = 0; row < kGridRows; ++row) {
      for (int column = 0; column < kGridColumns; ++column) {
        // The cells are stored row by row: with seven columns, row 2 and column 3 give cell 2 * 7
        // + 3 = 17.
        TDayCell& cell = view_.MonthFill.Cells[row * kGridColumns + column];
        cell.Day = month.DayAt(column, row);
        // Day 0 marks a cell before the first or after the last day of the month; it keeps an
        // empty date.
        if (cell.Day != 0) {
          cell.Date = month.DateOf(cell.Day);
          cell.Gray = view_.GrayDays[cell.Day];
        }
      }
    }
    if (view_.MonthRows != view_.PrevMonthRows) {
      // The frame and the lines move: the whole window is drawn anew.
      update();
      view_.PrevMonthRows = view_.MonthRows;
    }
    ShowMonthOnGrid();
  };
  try {
    // Read into a local first and put in the view before the gray days are read, so if the second
    // read fails the notes are still shown.
    TMonthNotes notes = ReadMonthNotes(state_.Tables.Table2, month);
    view_.NoteDays = notes.NoteDays;
    view_.NoteTexts = std::move(notes.NoteTexts);
    view_.GrayDays = ReadMonthGrayDays(state_.Tables.Table3, month);
  } catch (...) {
    // Even when a table cannot be read, the new month appears with its day numbers instead of the
    // old month staying on screen. The exception then goes on to the caller for reporting.
    label_cells();
    throw;
  }
  label_cells();
}

// Second stage of a redraw: builds the cells anew from the cached events, the switches, the moon
// tables and the gray days of view_. Does nothing before the first layout.
void TFormVelloraMain::FillCells() {
  if (!month_) return;
  TMonthFillInput input =
      MonthFillInputOf(state_.Settings, state_.HolidaySwitches, state_.MoonTables,
                       state_.FormatSettings, rtl::DateOf(ui::WallClock().Now()), view_.GrayDays);
  input.DenseScreen = ui::Screen().LogicalDpi() == 120;
  input.Measure = TLineMeasure();
  // The width comes from the same geometry that ShowMonthOnGrid uses, so text is measured for the
  // cells it will be drawn in.
  input.CaptionWidth = TMonthGeometry::For(ui::Screen().Width(), view_.MonthRows).CaptionWidth();
  // Replaces the cells of LayOutMonth as a whole; the gray days survive because they were passed
  // in through the input.
  view_.MonthFill = FillMonth(*month_, state_.EventCache, input);
  state_.TodayHolidays = view_.MonthFill.TodayHolidays;
  state_.TodayEvents = view_.MonthFill.TodayEvents;
  ShowMonthOnGrid();
  // Comes last so that a failing write does not keep the month from being shown.
  SaveTodayLists(state_.ProgramFolder, *month_, input.Today, view_.MonthFill);
}

// Gathers what the grid needs into one record and hands it over. It has to be called after a
// change to view_ for the change to be seen, and returns quietly while there is no grid or month.
void TFormVelloraMain::ShowMonthOnGrid() {
  if (MonthGrid == nullptr || !month_) return;
  TMonthGridData data;
  data.Geometry = TMonthGeometry::For(ui::Screen().Width(), view_.MonthRows);
  data.Year = month_->Year();
  data.Month = month_->Month();
  data.MondayStart = month_->MondayStart();
  data.Cells = view_.MonthFill.Cells;
  data.NoteDays = view_.NoteDays;
  // Asked of the clock at each call, so the mark for today moves on with the first redraw after
  // midnight.
  data.TodayDay = month_->DayOfDate(rtl::DateOf(ui::WallClock().Now()));
  data.IconHeightFewRows = view_.IconHeightFewRows;
  data.IconHeightSixRows = view_.IconHeightSixRows;
  data.LogicalDpi = ui::Screen().LogicalDpi();
  data.Switches = state_.HolidaySwitches;
  data.LongDayNames = state_.FormatSettings.long_day_names;
  data.ShortDayNames = state_.FormatSettings.short_day_names;
  MonthGrid->SetMonth(data);
}

// Switches the gray mark of one day in the table, then lays the month out again from the table
// whatever the outcome, so the screen shows what is stored.
void TFormVelloraMain::ToggleGrayDay(int day) {
  // Refuses 0, the number of the empty cells, and days beyond the month, such as 31 in April.
  if (!month_ || day < 1 || day > month_->MonthDays()) return;
  Guarded([&] {
    const TGrayToggleResult result =
        app::ToggleGrayDay(state_.Tables.Table3, month_->DateOf(day), state_.CalendarName);
    switch (result.Outcome) {
      case TGrayToggle::Grayed:
      case TGrayToggle::Cleared:
        // Takes over the stamp of its own change, so the next tick does not mistake it for one
        // made elsewhere.
        state_.GrayTableStamp = result.Stamp;
        break;
      case TGrayToggle::DayInUse:
      case TGrayToggle::TableLocked:
      case TGrayToggle::Busy: {
        const TRefreshPause no_refresh_under_the_message;
        MessageDlgCaption("Database In Use",
                          result.Outcome == TGrayToggle::TableLocked
                              ? "The gray day list is locked by another user. Please try "
                                "again in a moment."
                          : result.Outcome == TGrayToggle::Busy
                              ? "The data folder is busy. Please try again in a moment."
                              : "This gray day is being changed by another user. Please "
                                "try again in a moment.",
                          ui::mtInformation, 0, ui::mbOK);
        break;
      }
      case TGrayToggle::ReadOnly: {
        // Said as the event editor and the notes window say it.
        const TRefreshPause no_refresh_under_the_message;
        MessageDlgCaption("Read Only Database", "This database is set for read only.",
                          ui::mtInformation, 0, ui::mbOK);
        break;
      }
      case TGrayToggle::Unchanged:
        break;
    }
  });
  // Holds back painting until the function returns, so layout and fill appear as one change.
  ui::TUpdatesSuspended frozen(this);
  DisplayMonth();
  ShowHolidays();
}

// The left button opens the notes of the day and any other button toggles its gray mark; an empty
// cell does nothing.
void TFormVelloraMain::LabelDateMouseDown(int day, Qt::MouseButton button) {
  if (day == 0) return;
  if (button == Qt::LeftButton) {
    state_.CurDay = static_cast<std::uint16_t>(day);
    OpenNotesWindow();
    return;
  }
  ToggleGrayDay(day);
}

void TFormVelloraMain::OpenNotesWindow() {
  // The notes window works on the tables: no refresh while it is open.
  const TRefreshPause pause;
  emit NotesWindowRequested();
  ShowNotesWindow(
      {state_.Tables.Table2, state_.CalendarName, state_.FormatSettings, state_.MondayStart(),
       [this] { RedisplayMonth(); }, state_.CurYear, state_.CurMonth},
      rtl::EncodeDate(state_.CurYear, state_.CurMonth, state_.CurDay), this);
}

// The day under the pointer becomes the current one, so a command that uses the current day gets
// the last day pointed at. Empty cells leave it unchanged.
void TFormVelloraMain::LabelDateMouseMove(int day) {
  if (day != 0) state_.CurDay = static_cast<std::uint16_t>(day);
}

// The texts are indexed by day number, so the range test also protects the array; a day without a
// note gives an empty hint.
std::string TFormVelloraMain::DayHint(int day) const {
  if (day < 1 || day > 31) return {};
  return view_.NoteTexts[day];
}

void TFormVelloraMain::LabelMainClick(int day) {
  state_.CurDay = static_cast<std::uint16_t>(day);
  if (day != 0) BtnEditClick();
}

// Shared by the toolbar, the menu and a click on a cell. The editor gets two callbacks, one to
// reload the cached events and one to redraw, because a redraw alone would show the old cache.
void TFormVelloraMain::BtnEditClick() {
  ShowEventEditor(EventEditorHostOf(state_),
                  {[this] { LoadEventCache(); }, [this] { RedisplayMonth(); }}, this);
}

void TFormVelloraMain::XBtnGoMonthClick() {
  // The callback is Navigate, so a date chosen there passes the same range test as the arrows.
  ShowGoToMonth(
      state_.FormatSettings, [this](int year, int month) { Navigate(year, month); }, this);
}

void TFormVelloraMain::BtnPrintClick() {
  PrintMonth(PagesHost(), [this] { RedisplayMonth(); });
}

// Open1Click takes the host by reference, so it needs a variable; the toolbar button then does
// what the File menu item does.
void TFormVelloraMain::BtnSelectClick() {
  TDataHost host = DataHost();
  Open1Click(host);
}

void TFormVelloraMain::Almanac1Click() {
  ShowAlmanacWindow(state_.CurYear, state_.CurMonth, state_.ProgramFolder, this,
                    state_.FormatSettings);
}

void TFormVelloraMain::ExportDatabase1Click() {
  // A cancel needs no word; a failure was reported.
  (void)ExportDatabase(state_.EventCache, state_.FormatSettings, this);
}

void TFormVelloraMain::AlternateCalendars1Click() {
  // The braces fill the host by position, so the order here must follow its declaration. Whether
  // it is read only is taken from the open event table, not from the settings.
  ShowAltCalendars(
      {state_.Tables, state_.CalendarName, state_.DatabasePath, state_.ProgramFolder,
       state_.EventCache, state_.EventTableStamp, state_.Settings, state_.FormatSettings,
       !state_.Tables.Table1.CanModify(), [this] { RedisplayMonth(); },
       [this](const std::string& name) { ShowCalendarName(name); }, [this] { ApplyAltFont(); }},
      this);
}

TPagesHost TFormVelloraMain::PagesHost() {
  return PagesHostOf(state_, this);
}

// Built for one command. Tables and folder paths are passed as pointers so that a command can
// change them in state_; names and formats are copies, which is why the host is not kept between
// commands.
TDataHost TFormVelloraMain::DataHost() {
  TDataHost host;
  host.tables = &state_.Tables;
  host.database_path = &state_.DatabasePath;
  host.stored_database_path = &state_.StoredDatabasePath;
  host.program_folder = state_.ProgramFolder;
  host.calendar_name = state_.CalendarName;
  host.format_settings = state_.FormatSettings;
  host.read_only = !TablesWritable(host.program_folder);
  host.owner = this;
  host.reload_events = [this] { LoadEventCache(); };
  host.redisplay = [this] { RedisplayMonth(); };
  host.set_caption = [this](const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
  };
  return host;
}

// The callback sets the menu mark, so the reminder code needs no access to the menu.
TRemindersHost TFormVelloraMain::RemindersHost() {
  return RemindersHostOf(state_, this, [this](bool on) { EnableReminders1->setChecked(on); });
}

// The full redraw in its required order: lay out, fill, sort. The first two report their own
// failures, so a note that cannot be read does not keep the events from being shown.
void TFormVelloraMain::RedisplayMonth() {
  DisplayMonth();
  ShowHolidays();
  SortDayLines();
  update();
}

// The one way to another month for the arrows and the date window. The month is expected in 1 to
// 12; the callers here wrap it themselves.
void TFormVelloraMain::Navigate(int year, int month) {
  // A step out of the range is ignored: from December 9998 the next month would be in 9999, so the
  // display stays.
  if (year < 1 || year > 9998) return;
  ui::TWaitCursor wait;
  // Compared before SetDisplayedMonth changes the current year. The moon tables cover one year, so
  // moving within it does not compute them again.
  const bool new_year = year != state_.CurYear;
  SetDisplayedMonth(state_, year, month);
  if (new_year) {
    // If this fails, the user is told and the month still changes.
    Guarded([&] {
      state_.MoonTables = ComputeMoonPhases(
          year, [](rtl::TDateTime local) { return ui::WallClock().UtcOffsetMinutes(local); });
    });
  }
  RedisplayMonth();
}

void TFormVelloraMain::XBtnPreviousClick() {
  // January 2024 goes back to December 2023; other months keep the year.
  if (state_.CurMonth == 1) {
    Navigate(state_.CurYear - 1, 12);
  } else {
    Navigate(state_.CurYear, state_.CurMonth - 1);
  }
}

void TFormVelloraMain::XBtnNextClick() {
  if (state_.CurMonth == 12) {
    Navigate(state_.CurYear + 1, 1);
  } else {
    Navigate(state_.CurYear, state_.CurMonth + 1);
  }
}

void TFormVelloraMain::BtnPrevYrClick() {
  Navigate(state_.CurYear - 1, state_.CurMonth);
}

void TFormVelloraMain::BtnNextYrClick() {
  Navigate(state_.CurYear + 1, state_.CurMonth);
}

// Writes one value at once, so it is kept even if the program does not end by FormClose. If it
// cannot be stored, the new setting still holds for this run.
void TFormVelloraMain::StoreSetting(const char* name, bool value) {
  try {
    ui::TSettingsStore store;
    store.WriteBool(name, value);
  } catch (const std::exception& e) {
    ui::Dialogs().ShowMessage(std::string("The settings could not be saved: ") + e.what());
  }
}

// Toggles from the setting, not from the menu mark, so a call from code and a click give the same
// result. The redraw comes before the write and so does not wait for a message about a failed one.
void TFormVelloraMain::StartWeekonMonday1Click() {
  const bool monday = !state_.MondayStart();
  state_.Settings.MondayStart = monday;
  StartWeekonMonday1->setChecked(monday);
  RedisplayMonth();
  StoreSetting("MondayStart", monday);
}

// Toggles in the state and brings the menu mark into line with it.
void TFormVelloraMain::ShowMoons1Click() {
  const bool show = !state_.ShowMoons();
  state_.Settings.ShowMoons = show;
  ShowMoons1->setChecked(show);
  StoreSetting("Show Moons", show);
  // No line sort here: the lines keep the fill's order until the next one.
  DisplayMonth();
  ShowHolidays();
}

void TFormVelloraMain::Timer1Timer() {
  // A pause means a window or message is using the tables; the tick is simply dropped, and the
  // next one comes 30 seconds later.
  if (RefreshPaused() || !shown_ || closed_) return;
  // Nothing below runs twice at once, even when a message is up.
  const TRefreshPause one_refresh_at_a_time;
  try {
    bool redraw = false;
    if (state_.Tables.Table1.Active()) {
      // Brings the table up to date with what others wrote before its stamp is read and compared.
      state_.Tables.Table1.Refresh();
      const rtl::TDateTime stamp = state_.Tables.Table1.LastUpdated();
      if (TableChanged(stamp, state_.EventTableStamp, failed_event_stamp_)) {
        // Records the new stamp itself, while the gray day stamp is set here because those days
        // are read later, in LayOutMonth.
        LoadEventCache();
        redraw = true;
      }
    }
    if (state_.Tables.Table3.Active()) {
      state_.Tables.Table3.Refresh();
      const rtl::TDateTime stamp = state_.Tables.Table3.LastUpdated();
      if (TableChanged(stamp, state_.GrayTableStamp)) {
        state_.GrayTableStamp = stamp;
        redraw = true;
      }
    }
    if (redraw) {
      // The unguarded forms, so that a failure reaches the handlers below, which limit repeated
      // messages.
      LayOutMonth();
      FillCells();
      SortDayLines();
      update();
    }
    // A clean pass ends the run of failures, so the next one is reported again.
    refresh_failing_ = false;
  } catch (const engine::EKovrinEngineError& e) {
    // Others kept the folder busy through every retry: the next tick tries
    // again, and nothing is wrong with the tables.
    if (engine::IsLockWaitExpired(e)) return;
    if (!refresh_failing_) ReportFailure(e.what());
    refresh_failing_ = true;
  } catch (const std::exception& e) {
    // One message for a run of failing refreshes (a share that went away
    // fails every 30 seconds until it is back).
    if (!refresh_failing_) ReportFailure(e.what());
    refresh_failing_ = true;
  }
}

}  // namespace vellora::app
