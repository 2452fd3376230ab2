// Whole-file reads and atomic whole-file writes (the icon list file, JPEG
// pictures, the calendar list, log-on entries).
//
// Contract: WriteFileAtomically leaves at the target either the file that
// was there before or the complete new one, never a part: the bytes go to a
// new file beside the target (same folder, so the rename stays on one file
// system), are flushed to the device, and only then renamed over the
// target. ReadWholeFile refuses a file larger than the caller's bound before
// reading any of it. Both throw EImageFileError with the path and the
// system's reason; a failed write removes its temporary file.
// Who may call: any unit that replaces a whole small file (the icon list,
// JPEG pictures, the calendar list, log-on entries); any thread (no shared
// state).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/ui/image_file_error.h"

namespace vellora::ui {

namespace image_file_detail {

inline std::string SystemReason(int error) {
  return std::strerror(error);
}

// Closes the descriptor when it goes out of scope unless it was closed (and
// the close checked) on purpose.
class TFd {
 public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return fd_; }
  // Closes now; false with errno set when the close reports an error.
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Removes the unfinished temporary file and reports why the write failed.
[[noreturn]] inline void FailWrite(const std::string& temp, const std::string& path, int error) {
  ::unlink(temp.c_str());
  throw EImageFileError("Cannot write \"" + path + "\": " + SystemReason(error));
}

inline std::string FolderOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace image_file_detail

// Replaces (or creates) the file at path with bytes. A replaced regular
// file keeps its read and write permissions; a new one, or one that
// replaces a link or anything else, gets 0666 less the umask. The bytes go
// to a new file of a random name, created exclusively and never through a
// link, so nothing another user left in a shared folder is written.
inline void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  using namespace image_file_detail;
  if (path.empty() || path.back() == '/') {
    throw EImageFileError("Cannot write \"" + path + "\": not a file name");
  }
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    unsigned char random[12];
    if (::getentropy(random, sizeof random) != 0) break;
    temp = path + ".tmp-";
    for (unsigned char b : random) temp += kChars[b % (sizeof kChars - 1)];
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    throw EImageFileError("Cannot write \"" + path + "\": " + SystemReason(errno));
  }
  TFd file(fd);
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
  if (!file.Close()) FailWrite(temp, path, errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) FailWrite(temp, path, errno);
  // The rename itself reaches the device with the folder's entries; a file
  // system that cannot sync a folder (EINVAL) has nothing more to do.
  TFd folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0 && ::fsync(folder.get()) != 0 && errno != EINVAL) {
    throw EImageFileError("Cannot write \"" + path + "\": " + SystemReason(errno));
  }
}

enum class TLinks { Follow, Refuse };

// The whole file at path; throws EImageFileError when it cannot be read, is
// not a regular file or holds more than max_size bytes. With
// TLinks::Refuse a link at path is refused too (for files of a folder
// other users may write: a link would read a file of the user's own and
// pass it on).
inline std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::size_t max_size,
                                               TLinks links = TLinks::Follow) {
  using namespace image_file_detail;
  // O_NONBLOCK: a FIFO in the picture's place must not hang the open; it is
  // then refused as not a regular file.
  TFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK |
                                    (links == TLinks::Refuse ? O_NOFOLLOW : 0)));
  struct stat st {};
  if (file.get() < 0 && errno == ELOOP) {
    throw EImageFileError("Cannot read \"" + path + "\": it is a link, which is not followed");
  }
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0) {
    throw EImageFileError("Cannot read \"" + path + "\": " + SystemReason(errno));
  }
  if (!S_ISREG(st.st_mode)) {
    throw EImageFileError("Cannot read \"" + path + "\": not a regular file");
  }
  if (static_cast<std::uintmax_t>(st.st_size) > max_size) {
    throw EImageFileError("Cannot read \"" + path + "\": the file is too large (" +
                          std::to_string(st.st_size) + " bytes)");
  }
  // Read one byte past the size seen, so a file that grew meanwhile is
  // noticed instead of cut.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EImageFileError("Cannot read \"" + path + "\": " + SystemReason(errno));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done > static_cast<std::size_t>(st.st_size)) {
    throw EImageFileError("Cannot read \"" + path + "\": the file changed while it was read");
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace vellora::ui
