#include "app/units/command_line.h"

#include <string_view>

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
  return arguments.front() == "/afterupgrade" ? TStartWindowState::Normal
                                              : TStartWindowState::Minimized;
}

bool IsReminderPass(const std::string& command_line) {
  // The log-on entry ends its command in " notes"; a word that merely ends
  // in "notes" ("xnotes") is not the reminder pass.
  std::string_view tail = command_line;
  if (tail.size() > 6) tail.remove_prefix(tail.size() - 6);
  const auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!tail.empty() && is_blank(tail.front())) tail.remove_prefix(1);
  while (!tail.empty() && is_blank(tail.back())) tail.remove_suffix(1);
  return tail == "notes";
}

}  // namespace vellora::app
