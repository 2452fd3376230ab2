/*
 * Hands web addresses and mail to the desktop's helper programs. OpenUrl asks RefusalOf first,
 * cuts a mailto address down with SafeMailtoUrl, and starts xdg-open without waiting for its
 * outcome. SendMail runs xdg-email and does wait, because its result is an exit code that
 * MailErrorText can put into words. Both services are reached through the TSeam specialisations at
 * the end, so an installed fake replaces them.
 */
#include "platform/ui/shell_opener.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <memory>
#include <string_view>

namespace vellora::ui {
namespace {

// How long SendMail waits for xdg-email. It normally hands the message to
// the mail program and returns at once; some mail programs keep it until
// their compose window closes.
constexpr int kMailWaitMs = 120'000;

// The scheme of url in lower case; "" when url does not start with one.
std::string SchemeOf(const std::string& url) {
  std::string scheme;
  for (const char c : url) {
    if (c == ':') return scheme;
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(other && !scheme.empty())) return "";
    scheme += static_cast<char>(letter && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return "";
}

bool HasControlCharacter(const std::string& url) {
  for (std::size_t i = 0; i < url.size(); ++i) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and so below 0x20;
    // unsigned keeps UTF-8 text from being refused as control characters.
    const auto c = static_cast<unsigned char>(url[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080..U+009F in UTF-8.
    if (c == 0xC2 && i + 1 < url.size()) {
      const auto next = static_cast<unsigned char>(url[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool PlainAddressCharacters(const std::string& text) {
  // A leading "-" could be read as an option by a program given the address as an argument. Empty
  // text passes, since a mailto address may name no recipient.
  if (!text.empty() && text.front() == '-') return false;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("@._+-%,").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// Why url may not be opened; "" when it may.
std::string RefusalOf(const std::string& url) {
  if (HasControlCharacter(url)) return "The address contains control characters.";
  const std::string scheme = SchemeOf(url);
  if (scheme.empty()) return "The address does not begin with http:, https: or mailto:.";
  if (scheme != "http" && scheme != "https" && scheme != "mailto") {
    return "Addresses beginning with " + scheme +
           ": are not opened; only http:, https: and mailto:.";
  }
  // A non-empty scheme was followed by a colon, so size() + 1 is at most the length and compare
  // cannot throw: "http:" compares "" and "http:/x" compares "/x", both refused.
  if (scheme != "mailto" && url.compare(scheme.size() + 1, 2, "//") != 0) {
    return "The address lacks the \"//\" after " + scheme + ":.";
  }
  return "";
}

// The program's full path on $PATH as it is now; empty when it is not there.
QString FindProgram(const char* name) {
  return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

class TDesktopShell : public ShellOpener {
 public:
  bool OpenUrl(const std::string& url, std::string* error) override {
    std::string ignored;
    if (error == nullptr) error = &ignored;
    if (std::string why = RefusalOf(url); !why.empty()) {
      *error = std::move(why);
      return false;
    }
    const QString program = FindProgram("xdg-open");
    if (program.isEmpty()) {
      *error = "The program xdg-open, which opens addresses, is not installed.";
      return false;
    }
    // The address is one argument of the program itself: no shell sees it.
    if (!QProcess::startDetached(program, {QString::fromStdString(SafeMailtoUrl(url))})) {
      *error = "The program " + program.toStdString() + " could not be started.";
      return false;
    }
    // True means only that xdg-open was started; what it does with the address is not known here.
    return true;
  }
};

class TDesktopMailer : public Mailer {
 public:
  int SendMail(const std::string& subject, const std::string& attachment_path) override {
    const QString program = FindProgram("xdg-email");
    if (program.isEmpty()) return -1;
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(program, {QStringLiteral("--subject"), QString::fromStdString(subject),
                             QStringLiteral("--attach"), QString::fromStdString(attachment_path)});
    if (!process->waitForStarted()) return -1;
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application nothing could own the process after this call, so the wait then has
    // no limit.
    if (!process->waitForFinished(app != nullptr ? kMailWaitMs : -1)) {
      if (process->state() == QProcess::NotRunning) return -1;
      // Still running: the mail program holds the message in its compose
      // window. Destroying the QProcess would kill it, so the application
      // keeps it until it ends.
      QObject::connect(process.get(), &QProcess::finished, process.get(), &QObject::deleteLater);
      // The application is now the owner, and deleteLater frees the object once the process ends.
      // The 0 returned next means handed over; a later failure is not reported.
      process.release()->setParent(app);
      return 0;
    }
    // A signal is reported as a shell reports it.
    if (process->exitStatus() == QProcess::CrashExit) return 128 + process->exitCode();
    return process->exitCode();
  }
};

}  // namespace

// Takes what SendMail returned: -1 when the helper did not run, otherwise its exit code. A code
// without a meaning here, such as 137, yields just "Error sending mail (137)."
std::string MailErrorText(int result) {
  const char* meaning = nullptr;
  switch (result) {
    case -1:
      meaning = "the mail helper xdg-email could not be started";
      break;
    case 1:
      meaning = "the mail helper did not understand the request";
      break;
    case 2:
      meaning = "the picture to attach was not found";
      break;
    case 3:
      meaning = "no mail program answered; set one up for the desktop and try again";
      break;
    case 4:
      meaning = "the mail program failed";
      break;
    case 5:
      meaning = "the picture to attach could not be read";
      break;
    default:
      break;
  }
  const std::string head = "Error sending mail (" + std::to_string(result) + ")";
  return meaning != nullptr ? head + ": " + meaning + "." : head + ".";
}

// Rebuilds a mailto address from the parts it accepts instead of deleting from the original:
// "mailto:?cc=x&Subject=Hi&subject=No&body=T" becomes "mailto:?Subject=Hi&body=T". Other schemes
// come back unchanged.
std::string SafeMailtoUrl(const std::string& url) {
  if (SchemeOf(url) != "mailto") return url;
  const std::string rest = url.substr(std::string_view("mailto:").size());
  const std::size_t question = rest.find('?');
  std::string address = rest.substr(0, question);
  // An address with other characters is dropped, not refused, so the message still opens but
  // without a recipient.
  if (!PlainAddressCharacters(address)) address.clear();
  std::string kept = "mailto:" + address;
  if (question == std::string::npos) return kept;
  bool subject = false;
  bool body = false;
  char separator = '?';
  std::size_t at = question + 1;
  // The last field sets at to size() + 1, which ends the loop. A trailing "&" leaves at equal to
  // size(), where substr gives an empty field that matches no name.
  while (at <= rest.size()) {
    std::size_t end = rest.find('&', at);
    if (end == std::string::npos) end = rest.size();
    const std::string field = rest.substr(at, end - at);
    const std::size_t equals = field.find('=');
    std::string name = field.substr(0, equals);
    for (char& c : name) c = LowerAscii(c);
    bool* seen = name == "subject" ? &subject : name == "body" ? &body : nullptr;
    // The first field of each name wins, and one without "=" is dropped without using up its turn.
    if (seen != nullptr && !*seen && equals != std::string::npos) {
      *seen = true;
      // The field keeps its own spelling; only the name compared was lowered. The separator
      // changes after a kept field, so dropped fields before it leave no stray "&".
      kept += separator + field;
      separator = '&';
    }
    at = end + 1;
  }
  return kept;
}

ShellOpener::~ShellOpener() = default;
Mailer::~Mailer() = default;

// Shares RefusalOf with OpenUrl, so both judge an address alike; whether xdg-open is installed is
// not asked.
bool IsOpenableUrl(const std::string& url) {
  return RefusalOf(url).empty();
}

// Current() falls back to this when no Override is in force. The static is made on first use and
// lives until the program ends, so references to it stay valid.
template <>
ShellOpener& TSeam<ShellOpener>::DefaultInstance() {
  static TDesktopShell shell;
  return shell;
}

template <>
Mailer& TSeam<Mailer>::DefaultInstance() {
  static TDesktopMailer mailer;
  return mailer;
}

}  // namespace vellora::ui
