/*
 * Joins the start arguments into one line and derives from them how the window opens and whether
 * the run is a reminder pass.
 */
#include "app/command_line.h"

namespace vellora::app {

std::string JoinCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) line += ' ';
    line += arguments[i];
  }
  return line;
}

TStartWindowState StartWindowState(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return TStartWindowState::AsStored;
  // Just the first argument is compared, so "/afterupgrade" in second place still starts
  // minimized.
  return arguments.front() == "/afterupgrade" ? TStartWindowState::Normal
                                              : TStartWindowState::Minimized;
}

bool IsReminderPass(const std::string& command_line) {
  // A plain suffix test: "/x notes" and "mynotes" both match.
  return command_line.ends_with("notes");
}

}  // namespace vellora::app
