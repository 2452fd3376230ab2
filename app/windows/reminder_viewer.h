// TFormView, the reminder viewer: the day's holidays, events and note under
// three headings, with a switch for the log-on reminders; and the three
// reminder commands of the main window that open it: the reminder pass of
// a log-on start, Today's Reminders and Enable Reminders.
//
// Contract:
//  * The reminder lines are plain text (they come from tables that other
//    users write): nothing in them is read as markup. Links in them open
//    through the shell seam (http, https and mailto only).
//  * Closing the viewer (Close, Esc) stores "Note Read" as today's date.
//    The viewer never ends the program itself: RunReminderPass answers
//    whether the program is to end, and the caller returns without
//    entering its loop (a quit asked for before the loop runs would be
//    lost, and the hidden program would keep running).
//  * PrintDocument is a copy of the text with the caption as its first
//    line, so printing never changes what the window shows.
//  * ToggleReminders switches the setting (and, through the host, the
//    menu's check mark) only when both log-on entries were written or
//    removed; otherwise the user is told why.
//
// Who may call: the main window's commands (the GUI thread); tests.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "app/units/calendar_state.h"
#include "app/units/reminders.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QTextDocument;

namespace vellora::ui {
class TLinkTextEdit;
}

namespace vellora::app {

inline constexpr int kReminderViewerHelpContext = 110;
inline constexpr int kReminderStripWidth = 62;

// What the reminder commands need of the main window.
struct TRemindersHost {
  TCalendarTables& Tables;  // today's note (Table2), the events (Table1)
  TEventCache& EventCache;  // loaded again by the reminder pass
  std::string CalendarName;
  rtl::FormatSettings FormatSettings;
  // The week start; RemindersEnabled is read and switched.
  TAppSettings& Settings;
  std::vector<std::string>& TodayHolidays;
  std::vector<std::string>& TodayEvents;
  std::vector<std::string>& TodayNotes;
  std::string CommandLine;
  // The per-user program folder: today's saved lists, the log-on entry.
  std::string ProgramFolder;
  // The holiday switches in force (30: the holidays' heading).
  THolidaySwitches HolidaySwitches{};
  // The parent of Today's Reminders; hidden by the reminder pass.
  QWidget* Owner = nullptr;
  // Called after the reminders were switched, with the new setting (the
  // menu's check mark follows it); may be empty.
  std::function<void(bool)> RemindersSwitched;
};

// The host filled from the shared state.
TRemindersHost RemindersHostOf(TCalendarState& state, QWidget* owner,
                               std::function<void(bool)> switched);

struct TReminderViewerInput {
  std::string Caption;
  TTodayLists Lists;
  // Holiday switch 30: the holidays' heading is shown.
  bool RemindHolidays = true;
  // The reminder pass shows "Disable Reminders"; Today's Reminders hides it.
  bool ShowDisableBox = true;
  // Switches the log-on reminders; true when it switched them.
  std::function<bool()> ToggleReminders;
};

class TFormView : public QDialog {
  Q_OBJECT

 public:
  explicit TFormView(TReminderViewerInput input, QWidget* parent = nullptr);
  ~TFormView() override;

  QWidget* Panel1;
  QLabel* RxLabel1;
  QCheckBox* CheckBox1;
  QPushButton* BtnPrt;
  QPushButton* BtnClose;
  ui::TLinkTextEdit* RE1;
  QFrame* Bevel1;

  // Builds the text: the headings in bold navy 14 point, the lines plain.
  void FormActivate();
  void BtnPrtClick();
  void BtnCloseClick();
  void CheckBox1Click();
  std::unique_ptr<QTextDocument> PrintDocument() const;

  // The colour of the left strip's column x (0..50).
  static QColor StripColor(int x);

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override;

 private:
  void FormClose();

  TReminderViewerInput input_;
  bool closed_ = false;
};

// The reminder pass of a log-on start: when the command line ends in
// "notes", collects today's note, events and holidays (rewriting Hol.txt
// and Event.txt), shows the viewer modally when there is anything to show,
// and answers true: the program is then to end without showing the main
// window. Answers false (and does nothing) for any other command line.
[[nodiscard]] bool RunReminderPass(const TRemindersHost& host);

// Calendars > Today's Reminders.
void ShowTodaysReminders(const TRemindersHost& host);

// Options > Enable Reminders, and the viewer's "Disable Reminders": answers
// true when the reminders were switched (and the check mark with them).
[[nodiscard]] bool ToggleReminders(const TRemindersHost& host);

}  // namespace vellora::app
