// Whole-file reads and atomic whole-file writes of small files: the
// calendar list, log-on entries, today's holiday and event lists (Hol.txt,
// Event.txt), the icon list file, JPEG pictures, a repaired table's index
// files; reads also of the city list and of old-format data files.
//
// Contract: WriteFileAtomically leaves at the target either the file that
// was there before or the complete new one, never a part: the bytes go to a
// new file beside the target (same folder, so the rename stays on one file
// system), created exclusively and never through a link, are flushed to the
// device, and only then renamed over the target; the folder is then synced
// so the rename itself lasts. ReadWholeFile refuses a file larger than the
// caller's bound, or one that is not a regular file, before reading any of
// it. Both throw EWholeFileError with the path and the system's reason; a
// failed write removes its temporary file and leaves the target as it was.
// Who may call: any unit that replaces or reads a whole small file; any
// thread (no shared state).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::os {

// A whole-file read or write that failed: the text names the file and the
// reason, ready to be shown.
class EWholeFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Replaces (or creates) the file at path with bytes. A replaced regular
// file of this user keeps its read and write permissions; a new one, or one
// that replaces a link or anything else, gets 0666 less the umask. Nothing
// another user left in a shared folder (a link at the target or at any
// temporary name) is ever written through.
void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);
// The same for text, written as its bytes.
void WriteFileAtomically(const std::string& path, std::string_view text);

// Removes what WriteFileAtomically of path left behind when its process
// was killed: temporary files of exactly its naming pattern beside path,
// regular files only (a link or anything else of that name stays, and no
// link is followed), last changed at least older_than ago (a write of a
// running process keeps its own). Answers how many it removed; errors
// are skipped (a leftover stays until the next time).
std::size_t RemoveLeftTemporaries(const std::string& path, std::chrono::seconds older_than);

enum class TLinks { Follow, Refuse };

// The whole file at path; throws EWholeFileError when it cannot be read, is
// not a regular file (a FIFO does not hang the open), holds more than
// max_size bytes or grows while it is read. With TLinks::Refuse a link at
// path is refused too (for files of a folder other users may write: a link
// would read a file of the user's own and pass it on).
std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::size_t max_size,
                                        TLinks links = TLinks::Follow);

}  // namespace vellora::os
