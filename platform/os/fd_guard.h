// A descriptor owned for the length of a scope. Private to platform/os.
//
// Contract: the descriptor is closed when the guard goes out of scope,
// unless it was released (handed to another owner) or closed on purpose
// with CloseChecked, which reports the close's errno so a failed close is
// never taken for success. -1 means "no descriptor".
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vellora::os::detail {

class FdGuard {
 public:
  explicit FdGuard(int fd) noexcept : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  FdGuard(FdGuard&& other) noexcept : fd_(other.release()) {}
  int get() const noexcept { return fd_; }
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes now, reporting the errno of a failed close (0 on success).
  [[nodiscard]] int CloseChecked() noexcept {
    const int fd = std::exchange(fd_, -1);
    return (fd >= 0 && ::close(fd) != 0) ? errno : 0;
  }

 private:
  int fd_;
};

}  // namespace vellora::os::detail
