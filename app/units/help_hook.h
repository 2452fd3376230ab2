// The calendar's help requests, numbered as the window library numbered
// them, turned into calls of the kit's help service: a context opens its
// page, a key the index, quitting closes every help window, and anything
// else (contents, the toolbar's Help button) the default page.
// Who may call: the main window and any window with a Help command; the
// GUI thread.
#pragma once

#include <cstdint>
#include <string>

namespace vellora::app {

inline constexpr std::uint16_t HELP_CONTEXT = 1;
inline constexpr std::uint16_t HELP_QUIT = 2;
inline constexpr std::uint16_t HELP_CONTEXTPOPUP = 8;
inline constexpr std::uint16_t HELP_FINDER = 11;
inline constexpr std::uint16_t HELP_KEY = 257;
inline constexpr std::uint16_t HELP_PARTIALKEY = 261;

// Answers the request through ui::Help(); sets call_help to false (no other
// help is asked) and answers true. data is the help context of
// HELP_CONTEXT and HELP_CONTEXTPOPUP; key the index entry of HELP_KEY.
bool HelpHook(std::uint16_t command, int data, bool& call_help, const std::string& key = "");

}  // namespace vellora::app
