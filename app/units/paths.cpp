/*
 * Builds the program folder's path from environment values, creates the folder on a first start
 * and serializes starts through a lock file inside it. PrepareProgramFolder has to run before a
 * TStartupLock is made: with the folder missing, the lock file cannot be opened and the lock stays
 * unheld. The marker is written only along with a new folder, and TablesWritable just tests for
 * it.
 */
#include "app/units/paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/os/file.h"

namespace vellora::app {

namespace fs = std::filesystem;

std::string ProgramFolderFor(const std::string& xdg_data_home, const std::string& home) {
  // The XDG base directory rules ignore a relative value.
  std::string base = xdg_data_home;
  if (base.empty() || base.front() != '/') base = JoinPath(home, ".local/share");
  std::string folder = GetLongPathName(JoinPath(base, "vellora"));
  // GetLongPathName strips the trailing "/", so it is put back; the root already ends in one.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string ProgramFolderFromEnvironment() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // With neither variable set the answer is "/.local/share/vellora/".
  return ProgramFolderFor(xdg ? xdg : "", home ? home : "/");
}

bool PrepareProgramFolder(const std::string& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) {
    // One an earlier version made open to all is the user's alone too.
    static_cast<void>(os::RestrictFolderToOwner(folder));
    return false;
  }
  fs::create_directories(folder, ec);
  // The user's own: its tables hold the user's notes, which no other local
  // user is to read.
  if (!ec) fs::permissions(folder, fs::perms::owner_all, ec);
  if (ec) {
    throw std::runtime_error("Cannot create the folder " + folder + ": " + ec.message());
  }
  const std::string marker = JoinPath(folder, kWritableMarker);
  std::ofstream out(marker, std::ios::binary | std::ios::app);
  // Closed before the test, so that a failed flush or close shows in the stream's state as well as
  // a failed open.
  out.close();
  if (!out) throw std::runtime_error("Cannot create " + marker);
  return true;
}

bool TablesWritable(const std::string& program_folder) {
  std::error_code ec;
  return fs::exists(JoinPath(program_folder, kWritableMarker), ec);
}

std::string GetLongPathName(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec);
  if (ec) p = fs::path(path);
  // Works on the text alone, so links are not resolved: "/a/b/../c/" becomes "/a/c/", then "/a/c".
  std::string text = p.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool FolderExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

TStartupLock::TStartupLock(const std::string& program_folder, int max_wait_ms) {
  const std::string path = JoinPath(program_folder, "startup.lock");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  constexpr int kStepMs = 20;
  // Counts only the sleeps. A max_wait_ms of 50 tries at 0, 20, 40 and 60, then gives up; 0 tries
  // once.
  for (int waited = 0;; waited += kStepMs) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return;
    }
    if (errno != EWOULDBLOCK || waited >= max_wait_ms) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
  }
  ::close(fd);
}

TStartupLock::~TStartupLock() {
  // Closing the descriptor releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vellora::app
