// The calendar's command line: how the window opens and whether the
// reminder pass runs (a command line ending in "notes", as the log-on
// entry writes it).
//
// Contract: the command line is the arguments after the program name
// joined by single blanks. With no argument the window opens as stored;
// with "/afterupgrade" as the first argument it opens normal; with any
// other first argument, minimized.
// Who may call: the program's main block and the main window.
#pragma once

#include <string>
#include <vector>

namespace vellora::app {

enum class TStartWindowState { AsStored, Normal, Minimized };

std::string JoinCommandLine(const std::vector<std::string>& arguments);
TStartWindowState StartWindowState(const std::vector<std::string>& arguments);
// True when the command line's last six characters, with blanks and
// control characters trimmed from both ends, are exactly "notes".
bool IsReminderPass(const std::string& command_line);

}  // namespace vellora::app
