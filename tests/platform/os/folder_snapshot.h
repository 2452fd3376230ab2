// Test support for writes to names another user may have prepared: what a
// folder holds (to show nothing beside the target changed), and a deadline
// that ends the test process when a write hangs in an open (a FIFO).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace vellora::testing {

// Every entry of a folder: a file with its bytes, a link with where it
// leads, anything else as a mark.
inline std::map<std::string, std::string> FolderSnapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      entries[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      entries[name] = std::string(std::istreambuf_iterator<char>(in), {});
    } else {
      entries[name] = "(not a file)";
    }
  }
  return entries;
}

// While it lives, a hang of more than a generous while kills the test
// process (SIGALRM), so a blocked open fails the test instead of the run.
class THangDeadline {
 public:
  explicit THangDeadline(unsigned seconds = 300) { ::alarm(seconds); }
  ~THangDeadline() { ::alarm(0); }
  THangDeadline(const THangDeadline&) = delete;
  THangDeadline& operator=(const THangDeadline&) = delete;
};

}  // namespace vellora::testing
