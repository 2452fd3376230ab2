/*
 * Reads the outside addresses from the settings and hands two of them to the desktop. Each command
 * checks its setting first and only then goes through Open, the one place that calls the shell.
 * Every path that returns false has already shown a message, so a caller need not report the
 * failure again.
 */
#include "app/units/web_commands.h"

#include "platform/net/network.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/settings_store.h"
#include "platform/ui/shell_opener.h"

namespace vellora::app {
namespace {

std::string ReadOr(const ui::TSettingsStore& store, const char* name, const char* dflt) {
  // The default given to the store covers a missing value; the test below covers one stored as
  // empty.
  std::string value = store.ReadString(name, dflt);
  return value.empty() ? dflt : value;
}

bool IsAsciiAlnum(char c) {
  // Plain ranges keep the answer independent of the locale and refuse every byte of a non-ASCII
  // character.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool Open(const std::string& url) {
  std::string error;
  if (ui::Shell().OpenUrl(url, &error)) return true;
  ui::Dialogs().ShowMessage("Unable to open " + url + ": " + error);
  return false;
}

}  // namespace

TWebSettings ReadWebSettings(const ui::TSettingsStore& store) {
  TWebSettings settings;
  settings.UpdateServer = ReadOr(store, kUpdateServerValue, kDefaultUpdateServer);
  settings.HomePage = ReadOr(store, kHomePageValue, kDefaultHomePage);
  settings.HelpAddress = ReadOr(store, kHelpAddressValue, kDefaultHelpAddress);
  return settings;
}

bool IsPlainMailAddress(const std::string& address) {
  const std::size_t at = address.find('@');
  // Refusing an "@" at the very end also guarantees that host below is not empty, as front() and
  // back() require.
  if (at == std::string::npos || at == 0 || at + 1 >= address.size()) return false;
  for (std::size_t i = 0; i < at; ++i) {
    const char c = address[i];
    if (!IsAsciiAlnum(c) && std::string_view("._%+-").find(c) == std::string_view::npos) {
      return false;
    }
  }
  const std::string host = address.substr(at + 1);
  if (host.front() == '.' || host.back() == '.' || host.find("..") != std::string::npos ||
      host.find('.') == std::string::npos) {
    return false;
  }
  // A second "@" lands in host, because the split is at the first one, and is refused here.
  for (const char c : host) {
    if (!IsAsciiAlnum(c) && c != '.' && c != '-') return false;
  }
  return true;
}

bool OpenHomePage(const TWebSettings& settings) {
  if (!net::IsHttpsUrl(settings.HomePage)) {
    ui::Dialogs().ShowMessage(std::string("The \"") + kHomePageValue +
                              "\" setting is not an https:// address: " + settings.HomePage);
    return false;
  }
  return Open(settings.HomePage);
}

bool MailHelp(const TWebSettings& settings) {
  if (!IsPlainMailAddress(settings.HelpAddress)) {
    ui::Dialogs().ShowMessage(std::string("The \"") + kHelpAddressValue +
                              "\" setting is not a mail address: " + settings.HelpAddress);
    return false;
  }
  // The address goes into the link unescaped, so the check above has to come first.
  return Open("mailto:" + settings.HelpAddress + "?subject=Vellora");
}

}  // namespace vellora::app
