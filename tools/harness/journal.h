// Append-only journals of acknowledged operations (JSON lines) for the
// stress and crash harnesses, read back by tools/check/journal_replay.py.
//
// Contract: each Write is one write(2) of one whole line, appended; a
// process killed meanwhile leaves at most its last line cut. Journals are
// written with plain system calls, outside the file layer, so the crash
// test's write counter only sees the engine's writes. Failures throw.
// Who may call: the harnesses under tools/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/harness/event_rows.h"

namespace vellora::harness {

class Journal {
 public:
  explicit Journal(const std::string& path);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  void Write(const std::string& line);

 private:
  int fd_ = -1;
  std::string path_;
};

std::string JsonString(std::string_view text);
// {"size": n, "crc32": c} or null for an empty memo.
std::string MemoJson(const std::string& memo);
// The fields the replay compares: sortnum, Type, title and (when
// with_memo) Note.
std::string RowJson(const EventRow& row, bool with_memo);

}  // namespace vellora::harness
