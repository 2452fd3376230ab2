// The calendar with its host services answered from a script, for the
// end-to-end test that drives the real windows over the accessibility bus
// (newcomer_path.py). Everything the user sees is the real program: the
// main window, its windows and Qt's own message boxes. Only what a test
// cannot operate on a virtual screen is scripted:
//  * the clock stops at VELLORA_GUI_TODAY (YYYY-MM-DD), noon;
//  * the file and folder choosers and the print dialog take the next
//    answer of $VELLORA_GUI_SCRIPT/answers.txt, one "kind<TAB>path" a line
//    (kinds: save, open, folder, print); a missing or mismatched answer
//    cancels and is logged as such;
//  * printing goes to the PDF file the print answer names;
//  * mail and links are recorded, never sent or opened.
// Every request is appended to $VELLORA_GUI_SCRIPT/log.txt.
// Not part of the shipped program.
#include <QPageSize>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/windows/accessible_names.h"
#include "app/windows/calendar_main.h"
#include "platform/print/print_service.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/command_guard.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/shell_opener.h"
#include "platform/ui/wall_clock.h"

namespace vellora::gui_test {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The answers file and the log in the script folder.
class TScript {
 public:
  explicit TScript(std::string folder) : folder_(std::move(folder)) {}

  void Log(const std::string& line) const {
    std::ofstream(folder_ + "/log.txt", std::ios::app) << line << '\n';
  }

  // The next answer when it is of this kind; it is used up either way.
  std::optional<std::string> Take(const std::string& kind, const std::string& request) const {
    const std::string path = folder_ + "/answers.txt";
    std::vector<std::string> lines;
    {
      std::ifstream in(path);
      for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
      }
    }
    if (lines.empty()) {
      Log(kind + "\t" + request + "\tunanswered");
      return std::nullopt;
    }
    const std::string first = lines.front();
    lines.erase(lines.begin());
    {
      const std::string part = path + ".part";
      std::ofstream out(part, std::ios::trunc);
      for (const std::string& line : lines) out << line << '\n';
      out.close();
      std::filesystem::rename(part, path);
    }
    const std::size_t tab = first.find('\t');
    if (tab == std::string::npos || first.substr(0, tab) != kind) {
      Log(kind + "\t" + request + "\tmismatched answer: " + first);
      return std::nullopt;
    }
    const std::string answer = first.substr(tab + 1);
    Log(kind + "\t" + request + "\t" + answer);
    return answer;
  }

 private:
  std::string folder_;
};

// Message boxes and the font chooser stay the real ones.
class TScriptedDialogs : public ui::DialogService {
 public:
  TScriptedDialogs(ui::DialogService& real, const TScript& script) : real_(real), script_(script) {}

  int MessageDlg(const ui::TMessageRequest& request) override {
    script_.Log("message\t" + request.caption + "\t" + request.text);
    return real_.MessageDlg(request);
  }
  void ShowMessage(const std::string& text) override {
    script_.Log("message\t\t" + text);
    real_.ShowMessage(text);
  }
  std::optional<ui::TFileAnswer> OpenFile(const ui::TFileRequest& request) override {
    return FileAnswer("open", request);
  }
  std::optional<ui::TFileAnswer> SaveFile(const ui::TFileRequest& request) override {
    return FileAnswer("save", request);
  }
  std::optional<std::string> ChooseFolder(const std::string& caption, const std::string&) override {
    return script_.Take("folder", caption);
  }
  std::optional<ui::TFontChoice> ChooseFont(const ui::TFontRequest& request) override {
    return real_.ChooseFont(request);
  }

 private:
  std::optional<ui::TFileAnswer> FileAnswer(const std::string& kind,
                                            const ui::TFileRequest& request) {
    const std::optional<std::string> path = script_.Take(kind, request.caption);
    if (!path) return std::nullopt;
    return ui::TFileAnswer{*path, request.filter_index};
  }

  ui::DialogService& real_;
  const TScript& script_;
};

// A PDF printer whose dialog takes the script's answer.
class TScriptedPrinting : public print::PrintService {
 public:
  explicit TScriptedPrinting(const TScript& script)
      : printer_(print::TPrinterOptions{true, QPageSize(QPageSize::Letter), 300}),
        script_(script) {}

  print::TPrinterDevice& Printer() override { return printer_; }
  bool PrintDialog(print::TPrintRange&, QWidget*) override {
    const std::optional<std::string> path = script_.Take("print", "print dialog");
    if (!path) return false;
    printer_.SetOutputFileName(*path);
    return true;
  }

 private:
  print::TPrinterDevice printer_;
  const TScript& script_;
};

class TRecordingShell : public ui::ShellOpener {
 public:
  explicit TRecordingShell(const TScript& script) : script_(script) {}
  bool OpenUrl(const std::string& url, std::string*) override {
    script_.Log("url\t" + url);
    return true;
  }

 private:
  const TScript& script_;
};

class TRecordingMailer : public ui::Mailer {
 public:
  explicit TRecordingMailer(const TScript& script) : script_(script) {}
  int SendMail(const std::string& subject, const std::string& attachment) override {
    script_.Log("mail\t" + subject + "\t" + attachment);
    return 0;
  }

 private:
  const TScript& script_;
};

// Noon of VELLORA_GUI_TODAY; the real clock's now when it is not set.
double Today() {
  int year = 0;
  int month = 0;
  int day = 0;
  char dash1 = 0;
  char dash2 = 0;
  std::istringstream in(Env("VELLORA_GUI_TODAY"));
  rtl::TDateTime date = 0;
  if (in >> year >> dash1 >> month >> dash2 >> day && dash1 == '-' && dash2 == '-' &&
      rtl::TryEncodeDate(year, month, day, date)) {
    return date + 0.5;
  }
  return ui::WallClock().Now();
}

}  // namespace
}  // namespace vellora::gui_test

int main(int argc, char** argv) {
  using namespace vellora;
  using namespace vellora::gui_test;
  ui::TGuardedApplication application(argc, argv);
  ui::SetApplicationTitle("Vellora");
  app::InstallAccessibleNames();

  const TScript script(Env("VELLORA_GUI_SCRIPT"));
  ui::TFixedClock clock(Today());
  TScriptedDialogs dialogs(ui::Dialogs(), script);
  TScriptedPrinting printing(script);
  TRecordingShell shell(script);
  TRecordingMailer mail(script);
  const ui::ClockSeam::Override use_clock(clock);
  const ui::DialogSeam::Override use_dialogs(dialogs);
  const print::PrintSeam::Override use_printing(printing);
  const ui::ShellSeam::Override use_shell(shell);
  const ui::MailSeam::Override use_mail(mail);

  const int status = app::RunCalendar(application, app::ArgumentsOf(argc, argv));
  script.Log("exit\t" + std::to_string(status));
  return status;
}
