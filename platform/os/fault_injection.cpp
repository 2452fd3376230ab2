/*
 * Stands between the file layer and the system calls it makes on open files, counting each call
 * and, when a test or benchmark asks, delaying it, shortening it or failing it. Settings and
 * counters are plain process-wide globals without locking. An injected EINTR returns before
 * anything is counted; a write then passes CountWrite, and only after that come the simulated wait
 * and the real call. The fstat and fdatasync wrappers only count.
 */
#include "platform/os/fault_injection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <utility>

#include "platform/os/io_calls.h"

namespace vellora::os {

namespace {

IoFaults g_faults;
bool g_armed = false;
std::uint64_t g_writes = 0;
std::uint64_t g_calls = 0;
IoCallCounts g_counts;
std::chrono::nanoseconds g_latency{0};
std::function<void(const std::string&)> g_before_open;

// True when this call must first fail with EINTR.
bool InjectEintr() {
  if (!g_armed || g_faults.eintr_every == 0) return false;
  ++g_calls;
  // The retry after an injected EINTR is counted too. With eintr_every 3, calls 3 and 6 fail and
  // call 4 goes through; with 1 each call fails, so a loop that retries on EINTR never ends.
  return g_calls % g_faults.eintr_every == 0;
}

std::size_t Cap(std::size_t count) {
  if (g_armed && g_faults.max_chunk != 0 && count > g_faults.max_chunk) {
    return g_faults.max_chunk;
  }
  return count;
}

// Counts one write call; false (errno set) when it must fail.
bool CountWrite() {
  ++g_writes;
  // With fail_write_at 3, writes 1 and 2 pass and 3 fails; 4 passes again unless fail_from_then_on
  // is set.
  if (g_armed && g_faults.fail_write_at != 0 &&
      (g_writes == g_faults.fail_write_at ||
       (g_faults.fail_from_then_on && g_writes > g_faults.fail_write_at))) {
    if (g_faults.kill_at_write) {
      kill(getpid(), SIGKILL);
    }
    errno = g_faults.fail_errno;
    return false;
  }
  return true;
}

}  // namespace

void SetIoFaults(const IoFaults& faults) noexcept {
  g_faults = faults;
  g_armed = true;
  g_writes = 0;
  g_calls = 0;
}

void ClearIoFaults() noexcept {
  g_faults = IoFaults{};
  g_armed = false;
}

std::uint64_t WriteCallCount() noexcept {
  return g_writes;
}

IoCallCounts IoCalls() noexcept {
  return g_counts;
}

void ResetIoCallCounts() noexcept {
  g_counts = IoCallCounts{};
}

void SetBeforeOpenHook(std::function<void(const std::string& path)> hook) {
  g_before_open = std::move(hook);
}

void SetCallLatency(std::chrono::nanoseconds latency) noexcept {
  g_latency = latency;
}

void SimulateCallLatency() noexcept {
  if (g_latency.count() <= 0) return;
  const auto until = std::chrono::steady_clock::now() + g_latency;
  while (std::chrono::steady_clock::now() < until) {
  }
}

namespace detail {

ssize_t CallPread(int fd, void* buffer, std::size_t count, off_t offset) {
  if (InjectEintr()) {
    errno = EINTR;
    return -1;
  }
  ++g_counts.reads;
  SimulateCallLatency();
  const ssize_t n = pread(fd, buffer, Cap(count), offset);
  if (n > 0) g_counts.read_bytes += static_cast<std::uint64_t>(n);
  return n;
}

ssize_t CallPwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  if (InjectEintr()) {
    errno = EINTR;
    return -1;
  }
  // Counted before the injected failure, so a write made to fail shows in writes but adds nothing
  // to written_bytes.
  ++g_counts.writes;
  if (!CountWrite()) return -1;
  SimulateCallLatency();
  const ssize_t n = pwrite(fd, buffer, Cap(count), offset);
  if (n > 0) g_counts.written_bytes += static_cast<std::uint64_t>(n);
  return n;
}

int CallFtruncate(int fd, off_t size) {
  ++g_counts.writes;
  if (!CountWrite()) return -1;
  SimulateCallLatency();
  return ftruncate(fd, size);
}

int CallFcntlLock(int fd, int command, void* flock) {
  ++g_counts.locks;
  if (g_armed && g_faults.lock_errno != 0) {
    errno = g_faults.lock_errno;
    return -1;
  }
  SimulateCallLatency();
  return ::fcntl(fd, command, flock);
}

int CallFstat(int fd, void* stat_buffer) {
  ++g_counts.sizes;
  return ::fstat(fd, static_cast<struct stat*>(stat_buffer));
}

void BeforeOpen(const std::string& path) {
  if (!g_before_open) return;
  // The hook may open files itself: it does not run for its own opens.
  const auto hook = std::exchange(g_before_open, nullptr);
  hook(path);
  // Put back only if the hook did not install another one while it ran.
  if (!g_before_open) g_before_open = hook;
}

int CallFdatasync(int fd) {
  ++g_counts.syncs;
  return ::fdatasync(fd);
}

}  // namespace detail

}  // namespace vellora::os
