// Test seam for the file layer's writes and reads.
//
// Every pwrite and ftruncate of platform/os counts as one write call. A test
// may arm the seam to make the k-th write call from now fail with an errno,
// or to kill the process just before it (crash simulation); to cap every
// pread/pwrite to a few bytes (short counts); to make calls fail with EINTR
// first (the layer must retry); or to make lock calls fail; and benchmarks
// simulate a network's latency on each call. Process-wide and not thread-safe, like
// the rest of the engine; production code never arms it.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vellora::os {

struct IoFaults {
  // 1-based index, counted from SetIoFaults, of the write call that fails or
  // kills; 0 means none.
  std::uint64_t fail_write_at = 0;
  int fail_errno = EIO;
  // Instead of failing, the process kills itself (SIGKILL) right before the
  // chosen write call, so nothing of that call reaches the file.
  bool kill_at_write = false;
  // Every write call from the chosen one on fails (a disk that filled up),
  // until the seam is disarmed or armed again.
  bool fail_from_then_on = false;
  // Caps each pread/pwrite to this many bytes; 0 means no cap.
  std::size_t max_chunk = 0;
  // Every n-th pread/pwrite call first fails with EINTR; 0 means never.
  unsigned eintr_every = 0;
  // Every lock call (take, release, test) fails with this errno; 0 means
  // none. Shows how callers treat locking that is unavailable or broken.
  int lock_errno = 0;
};

// Arms the seam and resets the write counter.
void SetIoFaults(const IoFaults& faults) noexcept;
// Disarms the seam (the counter keeps counting).
void ClearIoFaults() noexcept;
// Write calls (pwrite and ftruncate) made since the last SetIoFaults, or
// since the start of the process.
std::uint64_t WriteCallCount() noexcept;

// System calls the file layer made on open files, by kind, since the last
// ResetIoCallCounts (or the start of the process). Benchmarks read them to
// report calls per operation; opening and closing files is not counted.
struct IoCallCounts {
  std::uint64_t reads = 0;   // pread
  std::uint64_t writes = 0;  // pwrite and ftruncate
  std::uint64_t locks = 0;   // fcntl lock take, release and test
  std::uint64_t sizes = 0;   // fstat for the file size
  std::uint64_t syncs = 0;   // fdatasync
  std::uint64_t read_bytes = 0;
  std::uint64_t written_bytes = 0;
  std::uint64_t Total() const { return reads + writes + locks + sizes + syncs; }
};
IoCallCounts IoCalls() noexcept;
void ResetIoCallCounts() noexcept;

// Runs before every open of a file by name in the file layer (opening,
// creating, copying to a new file, deleting, renaming, whole-file reads and
// writes, putting content back), with the path about to be opened. A test
// swaps a link or a FIFO in at that moment, as another user of a shared
// folder could, and so reaches every open deterministically. An empty
// function disarms it.
void SetBeforeOpenHook(std::function<void(const std::string& path)> hook);

// Simulated network latency for benchmarks: every read, write (pwrite and
// ftruncate) and lock call (take, release, test) of the file layer first
// waits this long, as a call to a file server would. 0 (the default) adds
// nothing. Independent of SetIoFaults. Other file code in the process (a
// benchmark's SQLite) applies the same wait on its calls through
// SimulateCallLatency.
void SetCallLatency(std::chrono::nanoseconds latency) noexcept;
// Waits the simulated latency (spinning on the monotonic clock, so short
// waits are exact); nothing when it is 0.
void SimulateCallLatency() noexcept;

}  // namespace vellora::os
