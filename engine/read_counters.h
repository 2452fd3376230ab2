// Process-wide counts of record reads, for tests and benchmarks that ask
// whether a step read anything (an idle refresh, a redraw).
//
// Two counts, both kept by the table handles of this process:
//  * RecordReads: records fetched for a caller (a cursor step, a seek, a
//    record operation, a filter evaluated on records), whether the bytes
//    came from the record cache or from the data file. A step that only
//    hands out the record the cursor already holds fetches nothing.
//  * RecordFileReads: records whose bytes were read from a data file (a
//    read-ahead run counts every record in it; verify and repair scans
//    count too).
// Both only grow (relaxed atomics: a count, never a synchronisation point).
// Compare two readings taken on one thread around the work in question;
// other threads' handles count as well.
//
// Who may call: anyone. The engine's record cache and repair scan bump
// them (NoteRecordFetch, NoteRecordFileReads); nothing else should.
#pragma once

#include <atomic>
#include <cstdint>

namespace vellora::engine {

namespace read_counters_detail {
inline std::atomic<std::uint64_t> fetches{0};
inline std::atomic<std::uint64_t> file_records{0};
}  // namespace read_counters_detail

inline void NoteRecordFetch() {
  read_counters_detail::fetches.fetch_add(1, std::memory_order_relaxed);
}

inline void NoteRecordFileReads(std::uint64_t records) {
  read_counters_detail::file_records.fetch_add(records, std::memory_order_relaxed);
}

// Records fetched for a caller, from the cache or the file.
inline std::uint64_t RecordReads() {
  return read_counters_detail::fetches.load(std::memory_order_relaxed);
}

// Records read from data files.
inline std::uint64_t RecordFileReads() {
  return read_counters_detail::file_records.load(std::memory_order_relaxed);
}

}  // namespace vellora::engine
