// Acting as another local user of a shared folder: AsSecondUser runs a
// function in a child process that, when the tests run as root, first
// becomes the unprivileged user "nobody" (65534), so that what it plants in
// a folder is another user's, as on a real shared folder. Run as an
// ordinary user, the child keeps that user. The child only makes files and
// exits; its result is its exit status (0 when the function returned
// true). BecomeSecondUser does the same for a child forked by the caller.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace vellora::testing {

inline constexpr uid_t kSecondUser = 65534;

// A forked child shares the parent's open file descriptions, and with them
// their locks: the other user's process holds none of ours.
inline void DropInheritedFiles() {
  ::close_range(3, ~0U, 0);
}

inline bool AsSecondUser(const std::function<bool()>& act) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    DropInheritedFiles();
    if (::geteuid() == 0 && (::setgid(kSecondUser) != 0 || ::setuid(kSecondUser) != 0)) {
      ::_exit(3);
    }
    ::_exit(act() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// In a child just forked: drops the parent's files and, as root, becomes
// the second user. False when that failed.
inline bool BecomeSecondUser() {
  DropInheritedFiles();
  return ::geteuid() != 0 || (::setgid(kSecondUser) == 0 && ::setuid(kSecondUser) == 0);
}

// A folder every local user may write, as a shared data folder is (not
// sticky: any user may replace any entry).
inline void MakeShared(const std::string& folder) {
  ::mkdir(folder.c_str(), 0777);
  ::chmod(folder.c_str(), 0777);
}

// What a victim's file looks like: its bytes and its mode, to see that
// nothing outside the shared folder changed.
struct TFileState {
  std::string bytes;
  mode_t mode = 0;
  friend bool operator==(const TFileState&, const TFileState&) = default;
};

inline TFileState StateOf(const std::string& path) {
  TFileState state;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) state.mode = st.st_mode;
  std::ifstream in(path, std::ios::binary);
  state.bytes.assign(std::istreambuf_iterator<char>(in), {});
  return state;
}

}  // namespace vellora::testing
