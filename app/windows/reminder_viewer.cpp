/*
 * Shows the day's holidays, events and notes in a small window, and holds the commands that open
 * it or switch the reminders. RunReminderPass works the lists out from the tables, while
 * ShowTodaysReminders loads saved holidays and events; both store them through the host, and
 * ViewerInput passes them on to a TFormView. Showing the window builds its text, and dismissing it
 * records the day as read. The window's check box calls back into ToggleReminders, which changes
 * the log-on entries first and the setting after them.
 */
#include "app/windows/reminder_viewer.h"

#include "app/windows/print_text.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <utility>

#include "app/units/app_settings.h"
#include "app/units/command_line.h"
#include "app/units/message_dlg.h"
#include "app/units/refresh_guard.h"
#include "app/windows/small_window_parts.h"
#include "platform/rtl/format_date_time.h"
#include "platform/ui/autostart_entries.h"
#include "platform/ui/buttons.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/link_text_edit.h"
#include "platform/ui/settings_store.h"
#include "platform/ui/wall_clock.h"

namespace vellora::app {
namespace {

const QColor kCream(251, 238, 204);
constexpr int kWidth = 632;
constexpr int kHeight = 453;
constexpr int kPanelHeight = 44;
constexpr int kStripLines = 51;

// Strips spaces only, not tabs; a string of nothing but spaces comes back empty. In "  a b " the
// first letter is at 2 and the last at 4, so 4 - 2 + 1 = 3 characters are kept.
std::string Trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

TDateTime Today() {
  return rtl::DateOf(ui::WallClock().Now());
}

}  // namespace

TFormView::TFormView(TReminderViewerInput input, QWidget* parent)
    : QDialog(parent), input_(std::move(input)) {
  setObjectName("FormView");
  setWindowTitle(QString::fromStdString(input_.Caption));
  // A dialog frame without title-bar buttons, above the other windows.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowStaysOnTopHint);
  setFixedSize(kWidth, kHeight);
  SetBackground(this, kCream);
  AddHelpKey(this, kReminderViewerHelpContext);

  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Panel1->setGeometry(0, 0, kWidth, kPanelHeight);
  Panel1->setAutoFillBackground(true);
  Panel1->setPalette(QPalette());
  Panel1->setFocusPolicy(Qt::ClickFocus);

  RxLabel1 = new QLabel("Vellora", Panel1);
  RxLabel1->setGeometry(12, 4, 150, 36);
  RxLabel1->setFont(ArialPoints(18, true));
  SetTextColor(RxLabel1, ui::clNavy);

  CheckBox1 = new QCheckBox("Disable Reminders", Panel1);
  CheckBox1->setGeometry(262, 12, 160, 20);
  SetTextColor(CheckBox1, ui::clNavy);
  CheckBox1->setVisible(input_.ShowDisableBox);
  connect(CheckBox1, &QCheckBox::clicked, this, &TFormView::CheckBox1Click);

  BtnPrt = ui::MakeButton<QPushButton>(Panel1, "Print", "Print Reminder", QRect(446, 9, 80, 26));
  connect(BtnPrt, &QPushButton::clicked, this, &TFormView::BtnPrtClick);
  BtnClose = ui::MakeButton<QPushButton>(Panel1, "Close", "", QRect(536, 9, 80, 26));
  connect(BtnClose, &QPushButton::clicked, this, &TFormView::BtnCloseClick);

  RE1 = new ui::TLinkTextEdit(this);
  RE1->setObjectName("RE1");
  RE1->setGeometry(kReminderStripWidth, kPanelHeight, kWidth - kReminderStripWidth,
                   kHeight - kPanelHeight - 4);
  RE1->setReadOnly(true);
  RE1->setFrameShape(QFrame::NoFrame);
  RE1->setLineWrapMode(QPlainTextEdit::NoWrap);
  RE1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RE1->setFont(ArialPoints(10));
  SetBackground(RE1, kCream);
  SetBackground(RE1->viewport(), kCream);
  // Mouse presses go to the viewport and not to the edit itself, so the filter has to sit there.
  RE1->viewport()->installEventFilter(this);

  Bevel1 = new QFrame(this);
  Bevel1->setGeometry(kReminderStripWidth, kHeight - 4, kWidth - kReminderStripWidth, 4);
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
}

TFormView::~TFormView() = default;

QColor TFormView::StripColor(int x) {
  // k counts leftward from the strip's right edge: x = 50 gives k = 0 and the window's cream (251,
  // 238, 204), and x = 0 gives k = 50 and (151, 38, 4). More than 52 lines would push blue below
  // 0, which is no valid QColor.
  const int k = (kStripLines - 1) - x;
  return QColor(251 - 2 * k, 238 - 4 * k, 204 - 4 * k);
}

void TFormView::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter painter(this);
  for (int x = kStripLines - 1; x >= 0; --x) {
    painter.setPen(StripColor(x));
    painter.drawLine(x, 0, x, height());
  }
}

void TFormView::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CenterOnWorkArea(this);
  FormActivate();
}

void TFormView::FormActivate() {
  struct Line {
    std::string text;
    bool heading;
  };
  std::vector<Line> lines;
  auto section = [&](const char* heading, const std::vector<std::string>& items, bool trim) {
    lines.push_back({"", false});
    lines.push_back({heading, true});
    lines.push_back({"", false});
    for (const std::string& item : items) lines.push_back({trim ? Trimmed(item) : item, false});
  };
  if (input_.RemindHolidays) section("Holidays", input_.Lists.Holidays, false);
  section("Events", input_.Lists.Events, true);
  section("Notes", input_.Lists.Notes, false);

  // Plain text only: a reminder line is never read as markup.
  QString text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += QString::fromStdString(lines[i].text);
  }
  RE1->SetText(text);

  QTextCharFormat plain;
  plain.setFont(ArialPoints(10));
  plain.setForeground(Qt::black);
  QTextCharFormat heading;
  heading.setFont(ArialPoints(14, true));
  heading.setForeground(ui::ColorFromRef(ui::clNavy));
  QTextBlock block = RE1->document()->firstBlock();
  // Line i is text block i, because the lines were joined with one line break each. An item must
  // therefore hold no line break of its own, or the formats after it would land on the wrong
  // blocks.
  for (std::size_t i = 0; i < lines.size() && block.isValid(); ++i, block = block.next()) {
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.setCharFormat(lines[i].heading ? heading : plain);
  }
  RE1->SetModified(false);
}

std::unique_ptr<QTextDocument> TFormView::PrintDocument() const {
  // Works on a clone, so the title goes to the printer while the window keeps its text. The blank
  // line that opens the first section stays below the title.
  std::unique_ptr<QTextDocument> copy(RE1->document()->clone());
  QTextCursor cursor(copy.get());
  cursor.movePosition(QTextCursor::Start);
  QTextCharFormat plain;
  plain.setFont(ArialPoints(10));
  cursor.insertText(windowTitle(), plain);
  cursor.insertBlock();
  return copy;
}

void TFormView::BtnPrtClick() {
  PrintTextDocument(*PrintDocument(), this);
}

void TFormView::BtnCloseClick() {
  close();
}

void TFormView::CheckBox1Click() {
  // The click has already changed the box by now. A missing callback counts as a failed switch.
  const bool switched = input_.ToggleReminders && input_.ToggleReminders();
  if (!switched) {
    // The reminders stayed as they were, and so does the box.
    const QSignalBlocker quiet(CheckBox1);
    CheckBox1->setChecked(!CheckBox1->isChecked());
  }
}

bool TFormView::eventFilter(QObject* watched, QEvent* event) {
  // The read-only text never holds the caret.
  if (watched == RE1->viewport() && event->type() == QEvent::MouseButtonPress) {
    Panel1->setFocus();
  }
  // The press is passed on, not swallowed, so the text still reacts to it.
  return QDialog::eventFilter(watched, event);
}

void TFormView::reject() {
  // Esc comes to reject directly and close() by way of QDialog's close event, so both write the
  // read mark.
  FormClose();
  QDialog::reject();
}

void TFormView::FormClose() {
  // Marked closed before the write, so a failed write is reported once and not tried again. The
  // date written is that of closing, which differs from that of opening if the window stays up
  // past midnight.
  if (std::exchange(closed_, true)) return;
  try {
    ui::TSettingsStore settings;
    settings.WriteBinary(kNoteReadValue, NoteReadBytes(Today()));
  } catch (const ui::ESettingsError& e) {
    ui::Dialogs().ShowMessage(std::string("The settings could not be saved: ") + e.what());
  }
}

// ---- the main window's reminder commands

namespace {

TReminderViewerInput ViewerInput(const TRemindersHost& host, std::string caption) {
  TReminderViewerInput input;
  input.Caption = std::move(caption);
  input.Lists = TTodayLists{host.TodayHolidays, host.TodayEvents, host.TodayNotes};
  input.RemindHolidays = host.HolidaySwitches[kTodayHolidaysSwitch];
  // The callback keeps its own copy of host, but the references in it still lead to the shared
  // state, which must outlive the viewer.
  input.ToggleReminders = [host] { return ToggleReminders(host); };
  return input;
}

std::string LongDate(const TRemindersHost& host, TDateTime day) {
  return rtl::FormatDateTime("dddddd", day, host.FormatSettings);
}

}  // namespace

TRemindersHost RemindersHostOf(TCalendarState& state, QWidget* owner,
                               std::function<void(bool)> switched) {
  return TRemindersHost{state.Tables,         state.EventCache,      state.CalendarName,
                        state.FormatSettings, state.Settings,        state.TodayHolidays,
                        state.TodayEvents,    state.TodayNotes,      state.CommandLine,
                        state.ProgramFolder,  state.HolidaySwitches, owner,
                        std::move(switched)};
}

bool RunReminderPass(const TRemindersHost& host) {
  // The answer tells whether the command line asked for a reminder pass, not whether a window
  // appeared: a day without reminders gives true as well.
  if (!IsReminderPass(host.CommandLine)) return false;
  if (host.Owner != nullptr) host.Owner->hide();
  const TRefreshPause pause;
  const TDateTime today = Today();
  // The note and the events are loaded first, because the lists below are collected from them.
  host.TodayNotes = TodaysNote(host.Tables.Table2, today);
  host.EventCache = LoadEvents(host.Tables.Table1, host.CalendarName).Events;
  TReminderPassInput pass;
  pass.Today = today;
  pass.Switches = host.HolidaySwitches;
  pass.MondayStart = host.Settings.MondayStart;
  pass.Format = host.FormatSettings;
  pass.ProgramFolder = host.ProgramFolder;
  TTodayLists lists = CollectReminderPassLists(host.EventCache, host.TodayNotes, pass);
  host.TodayHolidays = std::move(lists.Holidays);
  host.TodayEvents = std::move(lists.Events);
  if (host.TodayHolidays.empty() && host.TodayEvents.empty() && host.TodayNotes.empty()) {
    return true;
  }
  // The viewer gets no parent here, as the owner has just been hidden.
  TFormView view(ViewerInput(host, "Reminders for " + LongDate(host, today)));
  view.exec();
  return true;
}

void ShowTodaysReminders(const TRemindersHost& host) {
  if (!host.Settings.RemindersEnabled) {
    MessageDlgCaption("Reminders Disabled",
                      "Reminders can be enabled under Options on the Menu bar. ", ui::mtInformation,
                      0, ui::mbOK);
    return;
  }
  const TRefreshPause pause;
  const TDateTime today = Today();
  host.TodayNotes = TodaysNote(host.Tables.Table2, today);
  // Holidays and events come from the lists saved in the program folder, while the note was just
  // read from the table. The viewer opens even when all three are empty.
  TTodayLists saved = ReadSavedTodayLists(host.ProgramFolder);
  host.TodayHolidays = std::move(saved.Holidays);
  host.TodayEvents = std::move(saved.Events);
  TReminderViewerInput input = ViewerInput(host, LongDate(host, today));
  input.ShowDisableBox = false;
  TFormView view(std::move(input), host.Owner);
  view.exec();
}

bool ToggleReminders(const TRemindersHost& host) {
  // A copy of the state before the switch; the steps below still need it after the setting has
  // changed.
  const bool on = host.Settings.RemindersEnabled;
  const std::string& folder = host.ProgramFolder;
  ui::TAutostartEntries entries;
  ui::TSettingsStore settings;
  std::string error;
  const std::string program = QCoreApplication::applicationFilePath().toStdString();
  // The setting changes only after the log-on entries did, so a failure leaves it as it was and
  // the viewer turns its box back. With on true, false is passed in and an error reads "could not
  // be removed".
  if (!SetLogOnReminders(!on, program, folder, entries, settings, &error)) {
    ui::Dialogs().ShowMessage(std::string("The log-on reminders could not be ") +
                              (on ? "removed" : "written") + ": " + error);
    return false;
  }
  host.Settings.RemindersEnabled = !on;
  if (host.RemindersSwitched) host.RemindersSwitched(!on);
  // Switching off leaves a running monitor alone. A monitor that is not
  // there (not downloaded, or failing its check) is not started: the
  // log-on entries are written all the same.
  if (!on) (void)StartMonitor(folder);
  return true;
}

}  // namespace vellora::app
