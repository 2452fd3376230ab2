// SQLite's file calls routed through our own wrappers, so that the
// benchmark can count them and give them the same simulated network
// latency as the engine's file layer (platform/os SimulateCallLatency):
// every pread, pwrite, ftruncate and lock fcntl of SQLite's unix VFS,
// replaced through that VFS's system-call table.
//
// Contract: InstallSqliteCallShim is called once, before any database is
// opened, and stays for the process; the counts start at 0 and
// ResetSqliteCallCounts sets them back. Not thread-safe. Who may call:
// bench/.
#pragma once

#include <cstdint>

namespace vellora::harness {

struct SqliteCallCounts {
  std::uint64_t reads = 0;   // read, pread, pread64
  std::uint64_t writes = 0;  // write, pwrite, pwrite64, ftruncate
  std::uint64_t locks = 0;   // fcntl taking, releasing or testing a lock
  std::uint64_t Total() const { return reads + writes + locks; }
};

// False when the VFS refused a replacement (then nothing was replaced).
bool InstallSqliteCallShim();
SqliteCallCounts SqliteCalls();
void ResetSqliteCallCounts();

}  // namespace vellora::harness
