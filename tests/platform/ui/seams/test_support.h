// Helpers of the host-service tests: whole-file reads and writes, and
// stand-in programs that log how they were called.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vellora::ui::testing {

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// The text in single quotes for /bin/sh.
inline std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Writes an executable /bin/sh script at path that appends its arguments
// to log (their count, each on a line, then "end") and then runs tail
// (for instance "exit 3"). The script uses shell built-ins only, so it
// runs with any PATH.
inline void WriteLoggingProgram(const std::string& path, const std::string& log,
                                const std::string& tail = "exit 0") {
  WriteWholeFile(path,
                 "#!/bin/sh\n{ printf '%s\\n' \"$#\"\n"
                 "  for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"
                 "  printf 'end\\n'; } >> " +
                     ShellQuoted(log) + "\n" + tail + "\n");
  ::chmod(path.c_str(), 0755);
}

// The calls a logging program recorded, each as its argument list.
using Calls = std::vector<std::vector<std::string>>;

inline Calls ParseCalls(const std::string& log) {
  Calls calls;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) break;
    std::vector<std::string> args(static_cast<std::size_t>(std::stoi(line)));
    for (std::string& arg : args) std::getline(in, arg);
    std::getline(in, line);  // "end"
    calls.push_back(std::move(args));
  }
  return calls;
}

// Waits until a program started without waiting has logged count calls
// (complete ones), then answers them. Gives up after a minute, far beyond
// any start-up time, so a slow machine does not fail the test.
inline Calls WaitForCalls(const std::string& log, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    const std::string text = ReadWholeFile(log);
    std::size_t ends = 0;
    for (std::size_t at = text.find("end\n"); at != std::string::npos;
         at = text.find("end\n", at + 1)) {
      if (at == 0 || text[at - 1] == '\n') ++ends;
    }
    if (ends >= count || std::chrono::steady_clock::now() > deadline) return ParseCalls(text);
    const timespec pause{0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace vellora::ui::testing
