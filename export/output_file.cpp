#include "export/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "export/export_types.h"

namespace vellora::exporter {
namespace {
constexpr std::size_t kFlushAt = 64 * 1024;
}

TOutputFile::TOutputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

TOutputFile::~TOutputFile() {
  Abandon();
}

TOutputFile::TOutputFile(TOutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      temp_path_(std::exchange(other.temp_path_, {})),
      buffer_(std::move(other.buffer_)),
      flushed_(std::exchange(other.flushed_, 0)) {}

TOutputFile& TOutputFile::operator=(TOutputFile&& other) noexcept {
  if (this != &other) {
    Abandon();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    temp_path_ = std::exchange(other.temp_path_, {});
    buffer_ = std::move(other.buffer_);
    flushed_ = std::exchange(other.flushed_, 0);
  }
  return *this;
}

TOutputFile TOutputFile::Create(const std::string& path) {
  const auto refuse = [&path](int err) {
    throw EExportIOError("Cannot create file \"" + path + "\": " + std::strerror(err));
  };
  // What opening the file itself would refuse, refused before anything is
  // written: a folder, a file the user may not write.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) refuse(EISDIR);
    if (!S_ISREG(st.st_mode)) {
      // A device or a pipe cannot be replaced: it is written in place.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) refuse(errno);
      return TOutputFile(fd, path);
    }
    if (::access(path.c_str(), W_OK) != 0) refuse(errno);
  } else if (errno != ENOENT) {
    refuse(errno);
  }
  const std::filesystem::path target(path);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    const std::string temp =
        (folder / ("." + target.filename().string() + "." + suffix + ".part")).string();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      TOutputFile file(fd, path);
      file.temp_path_ = temp;
      return file;
    }
    if (errno != EEXIST) refuse(errno);
  }
  refuse(EEXIST);
  return {};
}

void TOutputFile::Fail(const char* what, int err) {
  throw EExportIOError(std::string(what) + " \"" + path_ + "\": " + std::strerror(err));
}

void TOutputFile::Write(std::string_view bytes) {
  if (fd_ < 0) Fail("Write to closed file", EBADF);
  buffer_.append(bytes);
  if (buffer_.size() >= kFlushAt) Flush();
}

void TOutputFile::Flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      buffer_.erase(0, done);
      flushed_ += done;
      Fail("Cannot write file", err);
    }
    done += static_cast<std::size_t>(n);
  }
  flushed_ += done;
  buffer_.clear();
}

void TOutputFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
  if (fd_ < 0) Fail("Write to closed file", EBADF);
  if (offset + bytes.size() > Size()) Fail("Write beyond the end of", EINVAL);
  if (offset >= flushed_) {
    buffer_.replace(static_cast<std::size_t>(offset - flushed_), bytes.size(), bytes);
    return;
  }
  Flush();
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write file", errno);
    }
    done += static_cast<std::size_t>(n);
  }
}

std::string TOutputFile::ReadAll() {
  if (fd_ < 0) Fail("Read from closed file", EBADF);
  Flush();
  std::string out;
  out.reserve(static_cast<std::size_t>(flushed_));
  char chunk[16384];
  off_t pos = 0;
  for (;;) {
    ssize_t n = ::pread(fd_, chunk, sizeof chunk, pos);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot read file", errno);
    }
    if (n == 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
    pos += n;
  }
  if (out.size() != flushed_) Fail("Short read of", EIO);
  return out;
}

void TOutputFile::Close() {
  if (fd_ < 0) return;
  try {
    Flush();
  } catch (...) {
    Abandon();
    throw;
  }
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) {
    const int err = errno;
    Abandon();
    Fail("Cannot close file", err);
  }
  if (!temp_path_.empty()) {
    if (::rename(temp_path_.c_str(), path_.c_str()) != 0) {
      const int err = errno;
      Abandon();
      Fail("Cannot write file", err);
    }
    temp_path_.clear();
  }
}

void TOutputFile::Abandon() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  buffer_.clear();
  if (!temp_path_.empty()) ::unlink(std::exchange(temp_path_, {}).c_str());
}

}  // namespace vellora::exporter
