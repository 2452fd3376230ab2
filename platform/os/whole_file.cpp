#include "platform/os/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/fd_guard.h"
#include "platform/os/io_calls.h"

namespace vellora::os {

namespace {

using detail::FdGuard;

std::string SystemReason(int error) {
  return std::strerror(error);
}

[[noreturn]] void FailWrite(const std::string& path, const std::string& why) {
  throw EWholeFileError("Cannot write \"" + path + "\": " + why);
}

[[noreturn]] void FailWrite(const std::string& path, int error) {
  FailWrite(path, SystemReason(error));
}

std::string FolderOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string KindName(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// What stood at the target's name when the write began.
struct TOldEntry {
  bool regular = false;  // a regular file, not a link to one
  struct stat st {};
};

TOldEntry CheckTarget(const std::string& path, TTargetKind kind) {
  TOldEntry old;
  if (::lstat(path.c_str(), &old.st) != 0) {
    // Nothing there (or a missing folder, which the temporary file's
    // creation then reports).
    if (errno != ENOENT && kind == TTargetKind::UserFile) FailWrite(path, errno);
    return old;
  }
  old.regular = S_ISREG(old.st.st_mode);
  if (kind == TTargetKind::ProgramFile) return old;
  if (S_ISLNK(old.st.st_mode)) {
    // Looking where the link leads opens nothing; a link to a regular file
    // or to nothing is replaced, the link alone.
    struct stat to {};
    if (::stat(path.c_str(), &to) == 0 && !S_ISREG(to.st_mode)) {
      FailWrite(path, "it is a link to " + KindName(to.st_mode) + ", which is not written to");
    }
    return old;
  }
  if (!old.regular) FailWrite(path, "it is " + KindName(old.st.st_mode) + ", not a regular file");
  // Replacing by rename would pass over the file's own protection.
  if (::access(path.c_str(), W_OK) != 0) FailWrite(path, errno);
  return old;
}

constexpr char kTempTag[] = ".vtmp";
constexpr char kTempChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTempRandom = 8;

// A short random name beside path: a name near the folder's limit still
// leaves room for it, as it is not made from the target's name.
std::string TempNameBeside(const std::string& path) {
  unsigned char bytes[kTempRandom];
  if (::getentropy(bytes, sizeof bytes) != 0) FailWrite(path, errno);
  std::string name = kTempTag;
  for (unsigned char b : bytes) name += kTempChars[b % (sizeof kTempChars - 1)];
  const std::string::size_type slash = path.find_last_of('/');
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
}

std::string TemporaryFolder() {
  const char* env = std::getenv("TMPDIR");
  return (env != nullptr && env[0] == '/') ? env : "/tmp";
}

// An unnamed file in the temporary folder, gone when closed.
int MakeWorkFile(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = folder + "/.vtmpXXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// The new file gets the old one's read and write bits and group. From a
// file of another user it takes no bit a new file would not have.
int GiveModeOf(int fd, const TOldEntry& old) {
  if (!old.regular) return 0;
  struct stat fresh {};
  if (::fstat(fd, &fresh) != 0) return errno;
  mode_t mode = old.st.st_mode & 0666;
  if (old.st.st_uid != ::geteuid()) mode &= fresh.st_mode;
  // Only a group the user belongs to can be given; otherwise the new
  // file keeps the user's own.
  if (old.st.st_gid != fresh.st_gid) {
    const int refused = ::fchown(fd, static_cast<uid_t>(-1), old.st.st_gid);
    (void)refused;
  }
  return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

// Writes of files for the user count as the file layer's writes, so the
// fault seam can fill the disk under them; the program's own small files
// stay out of that count, which numbers the table writes.
ssize_t Pwrite(bool counted, int fd, const void* bytes, std::size_t size, off_t offset) {
  return counted ? detail::CallPwrite(fd, bytes, size, offset) : ::pwrite(fd, bytes, size, offset);
}

bool IsFull(int error) {
  return error == ENOSPC || error == EDQUOT;
}

int CloseChecked(int& fd) {
  const int was = std::exchange(fd, -1);
  return (was >= 0 && ::close(was) != 0 && errno != EINTR) ? errno : 0;
}

}  // namespace

TReplacementFile::~TReplacementFile() {
  Abandon();
}

TReplacementFile::TReplacementFile(TReplacementFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      in_place_(std::exchange(other.in_place_, -1)),
      path_(std::move(other.path_)),
      temp_(std::exchange(other.temp_, {})),
      work_folder_(std::move(other.work_folder_)),
      size_(std::exchange(other.size_, 0)),
      counted_(other.counted_) {}

TReplacementFile& TReplacementFile::operator=(TReplacementFile&& other) noexcept {
  if (this != &other) {
    Abandon();
    fd_ = std::exchange(other.fd_, -1);
    in_place_ = std::exchange(other.in_place_, -1);
    path_ = std::move(other.path_);
    temp_ = std::exchange(other.temp_, {});
    work_folder_ = std::move(other.work_folder_);
    size_ = std::exchange(other.size_, 0);
    counted_ = other.counted_;
  }
  return *this;
}

TReplacementFile TReplacementFile::Begin(const std::string& path, TTargetKind kind) {
  if (path.empty() || path.back() == '/') FailWrite(path, "not a file name");
  const TOldEntry old = CheckTarget(path, kind);
  TReplacementFile file;
  file.path_ = path;
  file.counted_ = kind == TTargetKind::UserFile;
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    std::string temp = TempNameBeside(path);
    detail::BeforeOpen(temp);
    const int fd =
        ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd >= 0) {
      file.fd_ = fd;
      file.temp_ = std::move(temp);
      if (const int err = GiveModeOf(fd, old); err != 0) file.Fail(err);
      return file;
    }
    error = errno;
  }
  if ((error != EACCES && error != EPERM) || !old.regular) FailWrite(path, error);
  // The folder takes no new file, but the file there may be writable: it
  // is written in place, through a descriptor that is that regular file.
  detail::BeforeOpen(path);
  FdGuard target(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (target.get() < 0 || ::fstat(target.get(), &st) != 0) FailWrite(path, errno);
  if (!S_ISREG(st.st_mode) || st.st_dev != old.st.st_dev || st.st_ino != old.st.st_ino) {
    FailWrite(path, "it changed while it was opened");
  }
  file.work_folder_ = TemporaryFolder();
  file.fd_ = MakeWorkFile(file.work_folder_);
  if (file.fd_ < 0) {
    FailWrite(path, "no work file can be made in the temporary folder \"" + file.work_folder_ +
                        "\": " + SystemReason(errno));
  }
  file.in_place_ = target.release();
  return file;
}

TReplacementFile TReplacementFile::AdoptTemporary(int fd, std::string path,
                                                  std::string temporary_folder) {
  TReplacementFile file;
  file.fd_ = fd;
  file.path_ = std::move(path);
  file.work_folder_ = std::move(temporary_folder);
  file.counted_ = true;
  return file;
}

void TReplacementFile::Fail(int error) {
  std::string why = SystemReason(error);
  if (!work_folder_.empty() && IsFull(error)) {
    why = "the temporary folder \"" + work_folder_ + "\" is full (" + why + ")";
  }
  Abandon();
  FailWrite(path_, why);
}

void TReplacementFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) FailWrite(path_, EBADF);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = Pwrite(counted_, fd_, bytes.data() + done, bytes.size() - done,
                             static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  size_ = std::max<std::uint64_t>(size_, offset + bytes.size());
}

void TReplacementFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
  WriteAt(offset, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string TReplacementFile::DescriptorPath() const {
  return "/proc/self/fd/" + std::to_string(fd_);
}

std::size_t TReplacementFile::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
  if (fd_ < 0) FailWrite(path_, EBADF);
  for (;;) {
    const ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) Fail(errno);
  }
}

void TReplacementFile::Commit() {
  if (fd_ < 0) FailWrite(path_, EBADF);
  if (in_place_ >= 0) {
    CommitInPlace();
    return;
  }
  if (temp_.empty()) {
    // A file of the temporary folder: it only has to reach the folder.
    if (const int err = CloseChecked(fd_); err != 0) Fail(err);
    return;
  }
  if (::fsync(fd_) != 0) Fail(errno);
  if (const int err = CloseChecked(fd_); err != 0) Fail(err);
  if (::rename(temp_.c_str(), path_.c_str()) != 0) Fail(errno);
  temp_.clear();
  // The rename itself reaches the device with the folder's entries; a file
  // system that cannot sync a folder (EINVAL) has nothing more to do.
  FdGuard folder(::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0 && ::fsync(folder.get()) != 0 && errno != EINVAL) FailWrite(path_, errno);
}

void TReplacementFile::CommitInPlace() {
  // The new content is whole in the work file; only now is the old one
  // overwritten, and cut to the new length last. The work file's own size
  // counts, as a library may have written it by name.
  struct stat st {};
  if (::fstat(fd_, &st) != 0) Fail(errno);
  size_ = static_cast<std::uint64_t>(st.st_size);
  std::vector<std::uint8_t> chunk(64 * 1024);
  std::uint64_t offset = 0;
  while (offset < size_) {
    const std::size_t n = ReadAt(offset, chunk.data(), chunk.size());
    if (n == 0) Fail(EIO);
    std::size_t done = 0;
    while (done < n) {
      const ssize_t w = Pwrite(counted_, in_place_, chunk.data() + done, n - done,
                               static_cast<off_t>(offset + done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        const int err = errno;
        work_folder_.clear();  // the target, not the work file, failed
        Fail(err);
      }
      done += static_cast<std::size_t>(w);
    }
    offset += n;
  }
  work_folder_.clear();
  const off_t size = static_cast<off_t>(size_);
  if ((counted_ ? detail::CallFtruncate(in_place_, size) : ::ftruncate(in_place_, size)) != 0) {
    Fail(errno);
  }
  if (::fsync(in_place_) != 0) Fail(errno);
  if (const int err = CloseChecked(in_place_); err != 0) Fail(err);
  (void)CloseChecked(fd_);
}

void TReplacementFile::Abandon() noexcept {
  (void)CloseChecked(fd_);
  (void)CloseChecked(in_place_);
  if (!temp_.empty()) ::unlink(std::exchange(temp_, {}).c_str());
  size_ = 0;
}

void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         TTargetKind kind) {
  TReplacementFile file = TReplacementFile::Begin(path, kind);
  file.WriteAt(0, bytes);
  file.Commit();
}

void WriteFileAtomically(const std::string& path, std::string_view text, TTargetKind kind) {
  WriteFileAtomically(
      path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), kind);
}

namespace {

// A name TempNameBeside makes: the tag, then its random characters.
bool IsTempName(const std::string& entry) {
  const std::size_t tag = sizeof kTempTag - 1;
  if (entry.size() != tag + kTempRandom || entry.compare(0, tag, kTempTag) != 0) return false;
  for (std::size_t i = tag; i < entry.size(); ++i) {
    const char c = entry[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

std::size_t RemoveLeftTemporaries(const std::string& folder, std::chrono::seconds older_than) {
  FdGuard dir_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() < 0) return 0;
  // The listing works on its own descriptor; removals go through the
  // folder's, by name, so nothing outside the folder is ever reached.
  const int list_fd = ::dup(dir_fd.get());
  if (list_fd < 0) return 0;
  DIR* dir = ::fdopendir(list_fd);
  if (dir == nullptr) {
    ::close(list_fd);
    return 0;
  }
  const std::time_t now = std::time(nullptr);
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsTempName(name)) continue;
    struct stat st {};
    if (::fstatat(dir_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    if (now - st.st_mtime < older_than.count()) continue;
    if (::unlinkat(dir_fd.get(), name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::size_t max_size,
                                        TLinks links) {
  const auto fail = [&path](const std::string& why) -> EWholeFileError {
    return EWholeFileError("Cannot read \"" + path + "\": " + why);
  };
  // O_NONBLOCK: a FIFO in the file's place must not hang the open; it is
  // then refused as not a regular file.
  detail::BeforeOpen(path);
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
