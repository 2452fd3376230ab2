// The calendar's outside addresses and the commands that open them: the
// update server, the home page and the help mail address are settings
// (names and defaults below), and the Internet menu's Home Page and E-Mail
// Help open them through the desktop (ui::Shell()).
//
// Contract:
//  * ReadWebSettings answers the stored values, or the defaults for those
//    missing or empty.
//  * OpenHomePage opens only an https:// address; anything else is refused
//    with a message naming the setting, and nothing is opened.
//  * MailHelp opens "mailto:" + address + "?subject=Vellora" only when the
//    address is a plain mail address (letters, digits and ._%+- before one
//    "@", a dotted host name after it), so a stored value cannot add
//    recipients, headers or attachments to the mail; otherwise it is
//    refused with a message.
//  * A desktop that cannot open the address is reported with its reason.
// Who may call: the main window and tests; the GUI thread.
#pragma once

#include <string>

namespace vellora::ui {
class TSettingsStore;
}

namespace vellora::app {

inline constexpr const char* kUpdateServerValue = "Update Server";
inline constexpr const char* kHomePageValue = "Home Page";
inline constexpr const char* kHelpAddressValue = "Help Address";
inline constexpr const char* kDefaultUpdateServer = "https://updates.vellora.example";
inline constexpr const char* kDefaultHomePage = "https://www.vellora.example/";
inline constexpr const char* kDefaultHelpAddress = "help@vellora.example";

struct TWebSettings {
  std::string UpdateServer = kDefaultUpdateServer;
  std::string HomePage = kDefaultHomePage;
  std::string HelpAddress = kDefaultHelpAddress;
};

TWebSettings ReadWebSettings(const ui::TSettingsStore& store);

// Whether address is a plain mail address (see the file comment).
bool IsPlainMailAddress(const std::string& address);

// The two commands; true when the desktop took the address.
[[nodiscard]] bool OpenHomePage(const TWebSettings& settings);
[[nodiscard]] bool MailHelp(const TWebSettings& settings);

}  // namespace vellora::app
