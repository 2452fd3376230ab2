/*
 * Puts counting wrappers in the system-call table of SQLite's default VFS. InstallSqliteCallShim
 * saves each original function and sets the wrapper in its place; from then on a call adds to the
 * shared counts, waits for the simulated latency and goes on to the original. The counts are plain
 * globals, covering every connection in the process that uses that VFS.
 */
#include "tools/harness/sqlite_calls.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdarg>

#include "platform/os/fault_injection.h"

namespace vellora::harness {
namespace {

using ReadCall = ssize_t (*)(int, void*, size_t);
using PreadCall = ssize_t (*)(int, void*, size_t, off_t);
using WriteCall = ssize_t (*)(int, const void*, size_t);
using PwriteCall = ssize_t (*)(int, const void*, size_t, off_t);
using TruncateCall = int (*)(int, off_t);
using FcntlCall = int (*)(int, int, ...);

SqliteCallCounts g_counts;
// Originals saved by Replace. A pointer stays null when the VFS has no such call, and then its
// wrapper is not installed either.
ReadCall g_read = nullptr;
PreadCall g_pread = nullptr;
PreadCall g_pread64 = nullptr;
WriteCall g_write = nullptr;
PwriteCall g_pwrite = nullptr;
PwriteCall g_pwrite64 = nullptr;
TruncateCall g_ftruncate = nullptr;
FcntlCall g_fcntl = nullptr;

ssize_t ShimRead(int fd, void* b, size_t n) {
  ++g_counts.reads;
  os::SimulateCallLatency();
  return g_read(fd, b, n);
}
ssize_t ShimPread(int fd, void* b, size_t n, off_t at) {
  ++g_counts.reads;
  os::SimulateCallLatency();
  return g_pread(fd, b, n, at);
}
ssize_t ShimPread64(int fd, void* b, size_t n, off_t at) {
  ++g_counts.reads;
  os::SimulateCallLatency();
  return g_pread64(fd, b, n, at);
}
ssize_t ShimWrite(int fd, const void* b, size_t n) {
  ++g_counts.writes;
  os::SimulateCallLatency();
  return g_write(fd, b, n);
}
ssize_t ShimPwrite(int fd, const void* b, size_t n, off_t at) {
  ++g_counts.writes;
  os::SimulateCallLatency();
  return g_pwrite(fd, b, n, at);
}
ssize_t ShimPwrite64(int fd, const void* b, size_t n, off_t at) {
  ++g_counts.writes;
  os::SimulateCallLatency();
  return g_pwrite64(fd, b, n, at);
}
int ShimFtruncate(int fd, off_t size) {
  ++g_counts.writes;
  os::SimulateCallLatency();
  return g_ftruncate(fd, size);
}
int ShimFcntl(int fd, int op, ...) {
  va_list args;
  va_start(args, op);
  void* arg = va_arg(args, void*);
  va_end(args);
  // Only lock operations are counted and delayed; other fcntl uses, such as setting descriptor
  // flags, go straight through.
  if (op == F_SETLK || op == F_SETLKW || op == F_GETLK || op == F_OFD_SETLK || op == F_OFD_SETLKW ||
      op == F_OFD_GETLK) {
    ++g_counts.locks;
    os::SimulateCallLatency();
  }
  return g_fcntl(fd, op, arg);
}

template <typename F>
bool Replace(sqlite3_vfs* vfs, const char* name, F shim, F& saved) {
  const sqlite3_syscall_ptr old = vfs->xGetSystemCall(vfs, name);
  if (old == nullptr) return true;  // this build never calls it
  // The original is saved before the wrapper goes in, so the wrapper cannot run with a null
  // pointer to call.
  saved = reinterpret_cast<F>(old);
  return vfs->xSetSystemCall(vfs, name, reinterpret_cast<sqlite3_syscall_ptr>(shim)) == SQLITE_OK;
}

}  // namespace

bool InstallSqliteCallShim() {
  static bool installed = false;
  if (installed) return true;
  // Initializing registers the default VFS, which the lookup after it needs.
  if (sqlite3_initialize() != SQLITE_OK) return false;
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  // The system-call members exist only from version 3 of the VFS structure, so the version is
  // tested before xSetSystemCall is read.
  if (vfs == nullptr || vfs->iVersion < 3 || vfs->xSetSystemCall == nullptr) return false;
  // The chain stops at the first refusal, which can leave earlier calls already replaced; the
  // reset below undoes those.
  const bool ok =
      Replace(vfs, "read", &ShimRead, g_read) && Replace(vfs, "pread", &ShimPread, g_pread) &&
      Replace(vfs, "pread64", &ShimPread64, g_pread64) &&
      Replace(vfs, "write", &ShimWrite, g_write) && Replace(vfs, "pwrite", &ShimPwrite, g_pwrite) &&
      Replace(vfs, "pwrite64", &ShimPwrite64, g_pwrite64) &&
      Replace(vfs, "ftruncate", &ShimFtruncate, g_ftruncate) &&
      Replace(vfs, "fcntl", &ShimFcntl, g_fcntl);
  if (!ok) {
    vfs->xSetSystemCall(vfs, nullptr, nullptr);  // every call back to its default
    return false;
  }
  // Set only after full success, so a failed attempt can be repeated, while a second successful
  // one would save the wrappers as the originals and make them call themselves.
  installed = true;
  return true;
}

// Gives a copy, so a caller can take one before and one after a step and subtract.
SqliteCallCounts SqliteCalls() {
  return g_counts;
}

void ResetSqliteCallCounts() {
  g_counts = SqliteCallCounts{};
}

}  // namespace vellora::harness
