// One copy of the calendar for the two-copies test: the real main window,
// headless, with settings of its own (XDG_DATA_HOME, XDG_CONFIG_HOME set by
// the caller) and its data folder set to the shared one. It reads one
// command a line on standard input and answers each with one line on
// standard output; anything else the program or Qt prints goes to standard
// error, so the answers stay parseable.
//
// Usage: copy_driver DATA_FOLDER [YYYY-MM-DD]   (today, 2024-03-15 if not given)
//
// Commands (dates as YYYY-MM-DD; an event is named by its recnum or caption):
//   answer yes|no|ok|cancel|folder PATH   queue an answer for the next command
//   add-event DATE CAPTION       as the event editor's Add writes it
//   editor-add DATE DAYS CAPTION the editor's Add of a one-time event on DAYS
//                                days from DATE; the payload is the number of
//                                events the cache then holds, and when the
//                                Add was not done (the caption stays) also
//                                " offers DATE DAYS": what the editor's date
//                                and days then hold for the next Add
//   edit-event EVENT NEW         the editor: select, Edit, new caption, Save
//   edit-begin EVENT / edit-save NEW    the same in two steps, the editor open between
//   delete-event EVENT           the editor: select, Delete
//   gray DATE                    right click on the day number (shows its month first)
//   note DATE TEXT               the notes window: open on the day, type, Save, Exit
//   note-open DATE / note-save TEXT     the same in two steps, the window open between
//   refresh                      one tick of the 30-second refresh
//   events  grays  notes         the event cache, the displayed month's gray days, the notes
//   backup FOLDER  restore FOLDER    Data Backup / Data Restore with FOLDER as backup folder
//   repair event|notes|gray      the File menu's repair of one table
//   faults count|kill N|full N|clear   the file layer's fault seam for what
//                                follows: count writes only; kill this copy
//                                right before its N-th write; fail every
//                                write from the N-th on with ENOSPC (a full
//                                disk); disarm (space freed). The payload is
//                                the writes counted since it was last armed
//   writes                       the same count, the seam left as it is
//   new-database FOLDER          New Database choosing FOLDER (the rest of the line)
//   quit
// Answer line: STATUS TAB PAYLOAD TAB faults=N, then TAB CAPTION|TEXT for
// every dialog the command showed, in order (tabs, newlines and backslashes
// in texts written as \t, \n and \\). STATUS is "ok", or "error" with the
// failure as PAYLOAD. "faults" counts dialogs that found no queued answer
// or an answer they do not offer (they were dismissed). Answers the
// command did not use are dropped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include <QDate>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "app/units/calendar_state.h"
#include "app/units/event_rows.h"
#include "app/units/notes_store.h"
#include "app/windows/data_commands.h"
#include "app/windows/event_editor.h"
#include "app/windows/main_window.h"
#include "app/windows/notes_window.h"
#include "platform/os/fault_injection.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/date_edit_popup.h"
#include "platform/ui/link_text_edit.h"
#include "platform/ui/settings_store.h"
#include "platform/ui/string_grid.h"
#include "platform/ui/wall_clock.h"
#include "tests/platform/ui/support/fake_dialog_service.h"
#include "tests/platform/ui/support/fake_services.h"
#include "tests/platform/ui/support/test_application.h"

namespace vellora::app {
namespace {

struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

rtl::TDateTime ParseDate(const std::string& text) {
  int y = 0, m = 0, d = 0;
  char dash1 = 0, dash2 = 0;
  std::istringstream in(text);
  rtl::TDateTime date = 0;
  if (!(in >> y >> dash1 >> m >> dash2 >> d) || dash1 != '-' || dash2 != '-' ||
      !rtl::TryEncodeDate(y, m, d, date)) {
    throw CommandError("not a date: " + text);
  }
  return date;
}

std::string DateText(rtl::TDateTime date) {
  int y = 0, m = 0, d = 0;
  rtl::DecodeDate(date, y, m, d);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, m, d);
  return buffer;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The first word of rest, removed from it.
std::string TakeWord(std::string& rest) {
  const std::size_t start = rest.find_first_not_of(' ');
  if (start == std::string::npos) {
    rest.clear();
    return {};
  }
  const std::size_t end = rest.find(' ', start);
  std::string word = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
  rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
  return word;
}

class CopyDriver {
 public:
  CopyDriver(std::FILE* answers, const std::string& data_folder, rtl::TDateTime today)
      : answers_(answers), clock_(today + 0.5) {
    ui::TestApplication();
    ui::SetApplicationTitle("Vellora");
    {
      ui::TSettingsStore store;
      store.WriteString("DataBasePath", data_folder);
    }
    main_ = std::make_unique<TFormVelloraMain>(std::vector<std::string>{});
  }

  ~CopyDriver() {
    editor_.reset();
    notes_.reset();
    main_.reset();
    dialogs_.Clear();
  }

  bool Started() {
    if (main_->StartupAborted()) {
      Reply("error", "start-up aborted");
      return false;
    }
    main_->show();
    Reply("ok", "ready");
    return true;
  }

  // Runs one command line and answers it; false after quit.
  bool Run(const std::string& line) {
    std::string rest = line;
    const std::string command = TakeWord(rest);
    bool go_on = true;
    std::string payload;
    std::string status = "ok";
    StartCommand();
    try {
      if (command == "answer") {
        QueueAnswer(rest);
      } else {
        payload = Dispatch(command, rest, go_on);
      }
    } catch (const std::exception& e) {
      status = "error";
      payload = e.what();
    }
    Reply(status, payload);
    return go_on;
  }

 private:
  using Answer = std::pair<std::string, std::string>;  // kind, folder

  void QueueAnswer(std::string rest) {
    const std::string kind = TakeWord(rest);
    if (kind != "yes" && kind != "no" && kind != "ok" && kind != "cancel" && kind != "folder") {
      throw CommandError("unknown answer: " + kind);
    }
    queued_.emplace_back(kind, rest);
  }

  // The test's answers go to the dialog service after those the driver
  // gives itself for the command's own choosers.
  void GiveQueuedAnswers() {
    for (const Answer& a : queued_) {
      if (a.first == "yes") dialogs_.Answer(ui::mrYes);
      if (a.first == "no") dialogs_.Answer(ui::mrNo);
      if (a.first == "ok") dialogs_.Answer(ui::mrOk);
      if (a.first == "cancel") dialogs_.AnswerCancel();
      if (a.first == "folder") dialogs_.AnswerFolder(a.second);
    }
    queued_.clear();
  }

  void StartCommand() { dialogs_.Clear(); }

  // Queues answers: the driver's own first, then the test's.
  void Arm(const std::vector<Answer>& own = {}) {
    queued_.insert(queued_.begin(), own.begin(), own.end());
    GiveQueuedAnswers();
  }

  static int FailureCount() {
    const ::testing::TestResult& result = ::testing::UnitTest::GetInstance()->ad_hoc_test_result();
    int failed = 0;
    for (int i = 0; i < result.total_part_count(); ++i) {
      if (result.GetTestPartResult(i).failed()) ++failed;
    }
    return failed;
  }

  std::string Dispatch(const std::string& command, std::string& rest, bool& go_on) {
    if (command == "quit") {
      Arm();
      CloseWindows();
      main_->close();
      go_on = false;
      return {};
    }
    if (command == "add-event") {
      const rtl::TDateTime day = ParseDate(TakeWord(rest));
      Arm();
      TEventInput input;
      input.Category = kOneTime;
      input.Day = day;
      input.Title = rest;
      const auto record = BuildEventRecord(TEventWriter::Add, input);
      if (!record) throw CommandError("no record for " + rest);
      if (AppendEvent(main_->State().Tables.Table1, main_->State().CalendarName, *record) !=
          TEventWriteResult::Done) {
        return "in use";
      }
      // As the editor's Add does: the cache and the month from the table.
      main_->LoadEventCache();
      main_->RedisplayMonth();
      return "added";
    }
    if (command == "editor-add") {
      const rtl::TDateTime day = ParseDate(TakeWord(rest));
      const int days = std::stoi(TakeWord(rest));
      Arm();
      TFormEdit& editor = OpenEditor();
      int y = 0, m = 0, d = 0;
      rtl::DecodeDate(day, y, m, d);
      editor.DateEdit1->SetDate(QDate(y, m, d));
      editor.EditCaption->setText(QString::fromStdString(rest));
      editor.Spin1->setValue(days);
      editor.BtnAddClick();
      const std::size_t events = main_->State().EventCache.size();
      std::string payload = std::to_string(events);
      if (!editor.EditCaption->text().isEmpty()) {
        const auto offered = editor.DateEdit1->Date();
        payload += " offers " +
                   (offered ? offered->toString("yyyy-MM-dd").toStdString() : std::string("none")) +
                   " " + std::to_string(editor.Spin1->value());
      }
      // The window still answers: Done closes it and redraws the month.
      CloseEditor();
      return payload;
    }
    if (command == "edit-event" || command == "edit-begin") {
      const std::string which = TakeWord(rest);
      Arm();
      const std::string begun = BeginEdit(which);
      if (command == "edit-begin" || begun != "editing") return begun;
      return SaveEdit(rest);
    }
    if (command == "edit-save") {
      Arm();
      return SaveEdit(rest);
    }
    if (command == "delete-event") {
      const std::string which = TakeWord(rest);
      Arm();
      TFormEdit& editor = OpenEditor();
      editor.StringGrid1->SetRow(RowOf(which));
      if (!editor.BtnDelete->isEnabled()) {
        CloseEditor();
        return "disabled";
      }
      const std::size_t before = main_->State().EventCache.size();
      editor.BtnDeleteClick();
      const bool deleted = main_->State().EventCache.size() < before;
      CloseEditor();
      return deleted ? "deleted" : "refused";
    }
    if (command == "gray") {
      const rtl::TDateTime date = ParseDate(TakeWord(rest));
      Arm();
      int y = 0, m = 0, d = 0;
      rtl::DecodeDate(date, y, m, d);
      TCalendarState& g = main_->State();
      if (g.CurYear != y || g.CurMonth != m) {
        g.CurYear = static_cast<std::uint16_t>(y);
        g.CurMonth = static_cast<std::uint16_t>(m);
        main_->RedisplayMonth();
      }
      main_->LabelDateMouseDown(d, Qt::RightButton);
      return main_->View().GrayDays[static_cast<std::size_t>(d)] ? "gray" : "clear";
    }
    if (command == "note" || command == "note-open") {
      const rtl::TDateTime date = ParseDate(TakeWord(rest));
      Arm();
      const std::string shown = OpenNotes(date);
      if (command == "note-open") return shown;
      return SaveNote(rest);
    }
    if (command == "note-save") {
      Arm();
      return SaveNote(rest);
    }
    if (command == "refresh") {
      Arm();
      main_->Timer1Timer();
      return {};
    }
    if (command == "events") {
      std::string list;
      for (const TEventCacheRec& e : main_->State().EventCache) {
        if (!list.empty()) list += ';';
        list += e.Title;
      }
      return list;
    }
    if (command == "grays") {
      std::string list;
      const TCalendarState& g = main_->State();
      for (int day = 1; day <= main_->View().MonthDays; ++day) {
        if (!main_->View().GrayDays[static_cast<std::size_t>(day)]) continue;
        if (!list.empty()) list += ';';
        list += DateText(rtl::EncodeDate(g.CurYear, g.CurMonth, day));
      }
      return list;
    }
    if (command == "notes") {
      std::string list;
      for (const TNote& n : ReadNotes(main_->State().Tables.Table2, true)) {
        if (!list.empty()) list += ';';
        list += DateText(n.NoteDate) + "=" + n.Note;
      }
      return list;
    }
    if (command == "backup" || command == "restore") {
      const std::string folder = TakeWord(rest);
      SetBackupFolder(folder);
      Arm();
      TDataHost host = main_->DataHost();
      if (command == "backup") {
        BackuptoFloppyDisk1Click(host);
      } else {
        DataRestore1Click(host);
      }
      return {};
    }
    if (command == "repair") {
      const std::string which = TakeWord(rest);
      Arm();
      TDataHost host = main_->DataHost();
      if (which == "event") {
        Eventdatabase1Click(host);
      } else if (which == "notes") {
        NotesDatabase1Click(host);
      } else if (which == "gray") {
        GrayDayDatabase1Click(host);
      } else {
        throw CommandError("no such table: " + which);
      }
      return {};
    }
    if (command == "new-database") {
      // The rest of the line: a folder name may hold blanks.
      const std::string folder = rest;
      Arm({{"folder", folder}});
      TDataHost host = main_->DataHost();
      BtnNewClick(host);
      return main_->State().DatabasePath;
    }
    if (command == "faults") {
      const std::string mode = TakeWord(rest);
      const std::string count = std::to_string(os::WriteCallCount());
      if (mode == "count") {
        os::SetIoFaults({});
      } else if (mode == "kill" || mode == "full") {
        os::IoFaults faults;
        faults.fail_write_at = std::stoull(TakeWord(rest));
        faults.kill_at_write = mode == "kill";
        faults.fail_from_then_on = mode == "full";
        faults.fail_errno = ENOSPC;
        os::SetIoFaults(faults);
      } else if (mode == "clear") {
        os::ClearIoFaults();
      } else {
        throw CommandError("unknown faults mode: " + mode);
      }
      return count;
    }
    if (command == "writes") return std::to_string(os::WriteCallCount());
    throw CommandError("unknown command: " + command);
  }

  // The cache row (1-based, as the editor's list) of the event named by
  // recnum or caption.
  int RowOf(const std::string& which) const {
    const TEventCache& cache = main_->State().EventCache;
    for (std::size_t i = 0; i < cache.size(); ++i) {
      if (cache[i].Title == which || std::to_string(cache[i].recnum) == which) {
        return static_cast<int>(i) + 1;
      }
    }
    throw CommandError("no such event in the cache: " + which);
  }

  TFormEdit& OpenEditor() {
    if (editor_) return *editor_;
    TEventEditorHooks hooks;
    hooks.ReloadEvents = [this] { main_->LoadEventCache(); };
    hooks.RedisplayMonth = [this] { main_->RedisplayMonth(); };
    editor_ = std::make_unique<TFormEdit>(EventEditorHostOf(main_->State()), std::move(hooks));
    editor_->show();
    return *editor_;
  }

  void CloseEditor() {
    if (!editor_) return;
    editor_->BtnDoneClick();
    editor_.reset();
  }

  std::string BeginEdit(const std::string& which) {
    TFormEdit& editor = OpenEditor();
    editor.StringGrid1->SetRow(RowOf(which));
    // The user can only press what is enabled (another copy's lock
    // disables the changing buttons).
    if (!editor.BtnEdit->isEnabled()) {
      CloseEditor();
      return "disabled";
    }
    editor.BtnEditClick();
    if (editor.Editing()) return "editing";
    CloseEditor();
    return "refused";
  }

  std::string SaveEdit(const std::string& caption) {
    if (!editor_ || !editor_->Editing()) throw CommandError("no edit begun");
    editor_->EditCaption->setText(QString::fromStdString(caption));
    editor_->BtnSaveClick();
    const bool saved = !editor_->Editing();
    if (!saved) editor_->BtnCancelClick();
    CloseEditor();
    return saved ? "saved" : "refused";
  }

  std::string OpenNotes(rtl::TDateTime date) {
    if (notes_) throw CommandError("the notes window is open");
    TNotesContext context{main_->State().Tables.Table2,
                          main_->State().CalendarName,
                          main_->State().FormatSettings,
                          main_->StartWeekonMonday1->isChecked(),
                          [this] { main_->RedisplayMonth(); },
                          main_->State().CurYear,
                          main_->State().CurMonth};
    notes_ = std::make_unique<TFormNotes1>(context, date);
    notes_->show();
    return notes_->RE1->Text().toStdString();
  }

  std::string SaveNote(const std::string& text) {
    if (!notes_) throw CommandError("no notes window open");
    notes_->RE1->selectAll();
    notes_->RE1->insertPlainText(QString::fromStdString(text));
    notes_->BtnSaveClick();
    const bool saved = !notes_->NoteModified();
    notes_->SBtnExitClick();
    notes_.reset();
    return saved ? "saved" : "not saved";
  }

  // The copy's own backup folder setting, through its command (answered
  // by the driver itself; these dialogs are not reported).
  void SetBackupFolder(const std::string& folder) {
    std::error_code ec;
    if (std::filesystem::equivalent(folder, main_->State().DatabasePath, ec)) {
      // The command refuses the data folder itself; a settings file of an
      // earlier version may hold it all the same.
      ui::TSettingsStore().WriteString("Backup Directory", folder);
      return;
    }
    dialogs_.Answer(ui::mrOk);
    dialogs_.AnswerFolder(folder);
    TDataHost host = main_->DataHost();
    SetDataBackupFolder1Click(host);
    dialogs_.Clear();
  }

  void CloseWindows() {
    if (editor_) CloseEditor();
    if (notes_) {
      notes_->SBtnExitClick();
      notes_.reset();
    }
  }

  void Reply(const std::string& status, const std::string& payload) {
    const std::vector<ui::TDialogRequest>& requests = dialogs_.Requests();
    // The dialog service reports a dialog without an answer, or an answer
    // of the wrong kind, as a test failure (printed on standard error).
    const int failures = FailureCount();
    const int faults = failures - failures_reported_;
    failures_reported_ = failures;
    std::string line = status + "\t" + Escaped(payload) + "\tfaults=" + std::to_string(faults);
    for (const ui::TDialogRequest& r : requests) {
      line += "\t" + Escaped(r.caption) + "|" + Escaped(r.text);
    }
    // Unused answers are dropped: a dialog that may or may not come (a
    // race the other copy wins or loses) is scripted without harm.
    dialogs_.Clear();
    std::fputs((line + "\n").c_str(), answers_);
    std::fflush(answers_);
  }

  std::FILE* answers_;
  ui::FakeDialogService dialogs_;
  ui::DialogSeam::Override use_dialogs_{dialogs_};
  ui::FakeHelpService help_;
  ui::HelpSeam::Override use_help_{help_};
  ui::TFixedClock clock_;
  ui::ClockSeam::Override use_clock_{clock_};
  std::vector<Answer> queued_;
  int failures_reported_ = 0;
  std::unique_ptr<TFormVelloraMain> main_;
  std::unique_ptr<TFormEdit> editor_;
  std::unique_ptr<TFormNotes1> notes_;
};

}  // namespace
}  // namespace vellora::app

int main(int argc, char** argv) {
  using namespace vellora;
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: copy_driver DATA_FOLDER [YYYY-MM-DD]\n";
    return 2;
  }
  // The answers get the real standard output; everything else printed goes
  // to standard error.
  std::FILE* answers = fdopen(dup(STDOUT_FILENO), "w");
  if (answers == nullptr || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 2;
  try {
    const rtl::TDateTime today =
        app::ParseDate(argc == 3 ? std::string(argv[2]) : std::string("2024-03-15"));
    app::CopyDriver driver(answers, argv[1], today);
    if (!driver.Started()) return 1;
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!driver.Run(line)) break;
    }
  } catch (const std::exception& e) {
    std::fprintf(answers, "error\t%s\tunanswered=0\n", e.what());
    std::fflush(answers);
    return 1;
  }
  std::fclose(answers);
  return 0;
}
