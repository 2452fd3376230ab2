// Opening links and mailing a file through the desktop, behind seams.
//
// ShellOpener opens http, https and mailto addresses only, with xdg-open,
// passing the address as one argument (never through a shell). Anything else
// (file:, javascript:, smb:, a bare path) is refused.
//
// Mailer hands a file to the user's mail program with
// `xdg-email --subject S --attach FILE` and answers like the mail interface
// the calendar was made for: 0 on success, -1 when the program is missing or
// cannot start, otherwise the program's exit code (128 + the signal when a
// signal ended it). It waits for the program; one still running after two
// minutes holds the message in its compose window, which counts as 0, and
// is left running.
// Who may call: the GUI thread.
#pragma once

#include <string>

#include "platform/ui/seam.h"

namespace vellora::ui {

class ShellOpener {
 public:
  virtual ~ShellOpener();
  // true when the desktop took the address; false with *error otherwise.
  [[nodiscard]] virtual bool OpenUrl(const std::string& url, std::string* error) = 0;
};

class Mailer {
 public:
  virtual ~Mailer();
  [[nodiscard]] virtual int SendMail(const std::string& subject,
                                     const std::string& attachment_path) = 0;
};

// The message for a SendMail answer other than 0: the number, and what it
// means where the mail helper gives it a meaning (3: no mail program
// answered). Requires result != 0.
std::string MailErrorText(int result);

// Whether url is one ShellOpener may open: http:// or https:// or mailto:
// (the scheme in any case), with no control characters.
bool IsOpenableUrl(const std::string& url);

// A mailto: address as the mail program may be given it: the recipients
// and at most the subject and body; every other field (attach, bcc, cc,
// from, headers of any name) is dropped. Recipients that hold anything but
// the characters of plain addresses, or begin with '-', are dropped too.
// Any other address is returned as it is.
std::string SafeMailtoUrl(const std::string& url);

using ShellSeam = TSeam<ShellOpener>;
using MailSeam = TSeam<Mailer>;
inline ShellOpener& Shell() {
  return ShellSeam::Current();
}
inline Mailer& Mail() {
  return MailSeam::Current();
}

}  // namespace vellora::ui
