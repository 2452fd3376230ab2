#include "platform/os/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/os/fd_guard.h"
#include "platform/os/file.h"
#include "platform/os/os_error.h"

namespace vellora::os {

namespace {

using detail::FdGuard;

std::string SystemReason(int error) {
  return std::strerror(error);
}

[[noreturn]] void FailWrite(const std::string& path, int error) {
  throw EWholeFileError("Cannot write \"" + path + "\": " + SystemReason(error));
}

// Removes the unfinished temporary file and reports why the write failed.
[[noreturn]] void FailWrite(const std::string& temp, const std::string& path, int error) {
  ::unlink(temp.c_str());
  FailWrite(path, error);
}

std::string FolderOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

constexpr const char* kTempTag = ".tmp-";

// The name of a temporary file of path's, as RandomSideName makes it: "."
// name tag, then 12 lowercase letters or digits.
bool IsTempNameOf(const std::string& entry, const std::string& name) {
  const std::string prefix = "." + name + kTempTag;
  constexpr std::size_t kSuffix = 12;
  if (entry.size() != prefix.size() + kSuffix || entry.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
    const char c = entry[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// A new file of a random name beside path, created exclusively and never
// through a link; its name goes to temp.
FdGuard CreateTempBeside(const std::string& path, std::string& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    try {
      temp = RandomSideName(path, kTempTag);
    } catch (const EOsError& e) {
      FailWrite(path, e.Errno());
    }
    FdGuard file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.get() >= 0) return file;
    if (errno != EEXIST) break;
  }
  FailWrite(path, errno);
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (path.empty() || path.back() == '/') {
    throw EWholeFileError("Cannot write \"" + path + "\": not a file name");
  }
  std::string temp;
  FdGuard file = CreateTempBeside(path, temp);
  // Only the entry itself counts: a link's target lends no mode, and no
  // execute or set-id bit is carried over.
  struct stat old {};
  if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && old.st_uid == ::geteuid() &&
      ::fchmod(file.get(), old.st_mode & 0666) != 0) {
    FailWrite(temp, path, errno);
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailWrite(temp, path, errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(file.get()) != 0) FailWrite(temp, path, errno);
  if (const int err = file.CloseChecked(); err != 0) FailWrite(temp, path, err);
  if (::rename(temp.c_str(), path.c_str()) != 0) FailWrite(temp, path, errno);
  // The rename itself reaches the device with the folder's entries; a file
  // system that cannot sync a folder (EINVAL) has nothing more to do.
  FdGuard folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0 && ::fsync(folder.get()) != 0 && errno != EINVAL) FailWrite(path, errno);
}

std::size_t RemoveLeftTemporaries(const std::string& path, std::chrono::seconds older_than) {
  const std::string::size_type slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return 0;
  FdGuard folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return 0;
  // The listing works on its own descriptor; removals go through the
  // folder's, by name, so nothing outside the folder is ever reached.
  const int list_fd = ::dup(folder.get());
  if (list_fd < 0) return 0;
  DIR* dir = ::fdopendir(list_fd);
  if (dir == nullptr) {
    ::close(list_fd);
    return 0;
  }
  const std::time_t now = std::time(nullptr);
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string entry_name = entry->d_name;
    if (!IsTempNameOf(entry_name, name)) continue;
    struct stat st {};
    if (::fstatat(folder.get(), entry_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    if (now - st.st_mtime < older_than.count()) continue;
    if (::unlinkat(folder.get(), entry_name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

void WriteFileAtomically(const std::string& path, std::string_view text) {
  WriteFileAtomically(path,
                      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::size_t max_size,
                                        TLinks links) {
  const auto fail = [&path](const std::string& why) -> EWholeFileError {
    return EWholeFileError("Cannot read \"" + path + "\": " + why);
  };
  // O_NONBLOCK: a FIFO in the file's place must not hang the open; it is
  // then refused as not a regular file.
  FdGuard file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK |
                                        (links == TLinks::Refuse ? O_NOFOLLOW : 0)));
  struct stat st {};
  if (file.get() < 0 && errno == ELOOP) throw fail("it is a link, which is not followed");
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0) throw fail(SystemReason(errno));
  if (!S_ISREG(st.st_mode)) throw fail("not a regular file");
  if (static_cast<std::uintmax_t>(st.st_size) > max_size) {
    throw fail("the file is too large (" + std::to_string(st.st_size) + " bytes)");
  }
  // Read one byte past the size seen, so a file that grew meanwhile is
  // noticed instead of cut.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fail(SystemReason(errno));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done > static_cast<std::size_t>(st.st_size)) throw fail("the file changed while it was read");
  bytes.resize(done);
  return bytes;
}

}  // namespace vellora::os
