// The layer's own entry points to pread, pwrite and ftruncate, routed
// through the fault-injection seam. Private to platform/os.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace vellora::os::detail {

[[nodiscard]] ssize_t CallPread(int fd, void* buffer, std::size_t count, off_t offset);
[[nodiscard]] ssize_t CallPwrite(int fd, const void* buffer, std::size_t count, off_t offset);
[[nodiscard]] int CallFtruncate(int fd, off_t size);
// fcntl with a lock command and a struct flock.
[[nodiscard]] int CallFcntlLock(int fd, int command, void* flock);
[[nodiscard]] int CallFstat(int fd, void* stat_buffer);
[[nodiscard]] int CallFdatasync(int fd);
// Runs the test hook armed by SetBeforeOpenHook, if any.
void BeforeOpen(const std::string& path);

}  // namespace vellora::os::detail
