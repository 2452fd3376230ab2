// Recording fakes of the shell, mail and help seams for window tests. Each
// records its calls in order and answers as the test sets it up; install one
// with its seam's Override (ShellSeam, MailSeam, HelpSeam).
//
//   FakeHelpService help;
//   HelpSeam::Override use(help);
//   window.HelpButtonClick();
//   EXPECT_EQ(help.calls, std::vector<std::string>{"context 60"});
//
// Who may call: tests, on the GUI thread.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/help_window.h"
#include "platform/ui/shell_opener.h"

namespace vellora::ui {

// Refuses what the real opener refuses (IsOpenableUrl) and takes the rest,
// unless accept is false; records every address asked for, refused or not.
class FakeShellOpener : public ShellOpener {
 public:
  bool OpenUrl(const std::string& url, std::string* error) override;

  std::vector<std::string> urls;
  bool accept = true;
};

// Answers result (0: sent) and records each call as {subject, attachment}.
class FakeMailer : public Mailer {
 public:
  struct Call {
    std::string subject;
    std::string attachment_path;
  };
  int SendMail(const std::string& subject, const std::string& attachment_path) override;

  std::vector<Call> calls;
  int result = 0;
};

// Records "context N", "index KEY", "default" and "close all".
class FakeHelpService : public HelpService {
 public:
  void ShowContext(int context) override;
  void ShowIndex(const std::string& key) override;
  void ShowDefault() override;
  void CloseAll() override;

  std::vector<std::string> calls;
};

}  // namespace vellora::ui
