// Whole-file reads, and the one way the program puts a file in place:
// atomic whole-file writes of small files (the calendar list, log-on
// entries, today's holiday and event lists, the icon list, a repaired
// table's index files) and the streamed replacement behind every file
// written for the user (exports, the month picture, printed PDFs); reads
// also of the city list and of old-format data files.
//
// Contract: a replacement leaves at the target either the file that was
// there before or the complete new one, never a part: the bytes go to a
// new file beside the target (same folder, so the rename stays on one file
// system) under a short random name, created exclusively and never through
// a link, are flushed to the device, and only then renamed over the
// target; the folder is then synced so the rename itself lasts. Only where
// the folder takes no new file but the file at the name is a regular file
// the user may write, the content is first made whole in a work file of
// the temporary folder and then written over the old one through a
// descriptor opened without following links (the old content is gone only
// once the new one is ready). ReadWholeFile refuses a file larger than the
// caller's bound, or one that is not a regular file, before reading any of
// it. Failures throw EWholeFileError with the path and the system's reason
// (a full temporary folder is named as such); a failed write removes its
// temporary file and leaves the target as it was.
// Who may call: any unit that replaces or reads a whole file; any thread
// (no shared state).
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

// What may stand at the name a file is written to.
enum class TTargetKind {
  // A file of the program's own: anything at the name is replaced by the
  // new regular file, never opened (a folder makes the rename fail).
  ProgramFile,
  // A file the user named: a folder, a FIFO, a device or a socket there, or
  // a link to one, is refused with a message naming it and is never opened;
  // so is a regular file the user may not write. A link to a regular file
  // (or to nothing) is replaced by a regular file, never written through.
  UserFile,
};

// A file being written to replace the one at a path: open it with Begin,
// write and read back at offsets, then Commit to put it in place whole, or
// Abandon (the destructor does) to leave the target as it was. The new
// file keeps the permission bits of the regular file it replaces (read
// and write bits only, never wider than a new file's when that file was
// another user's) and its group where the user may give it; a new file,
// or one replacing a link or anything else, gets 0666 less the umask.
// Not copyable, movable; one owner at a time.
class TReplacementFile {
 public:
  TReplacementFile() = default;
  ~TReplacementFile();
  TReplacementFile(const TReplacementFile&) = delete;
  TReplacementFile& operator=(const TReplacementFile&) = delete;
  TReplacementFile(TReplacementFile&& other) noexcept;
  TReplacementFile& operator=(TReplacementFile&& other) noexcept;

  // Throws EWholeFileError when the target is refused or no file for the
  // new content can be made; nothing at path has changed then.
  static TReplacementFile Begin(const std::string& path, TTargetKind kind);
  // Takes over a new file the caller made in a private temporary folder
  // (temporary_folder, named in messages when it fills up): Commit only
  // closes it.
  static TReplacementFile AdoptTemporary(int fd, std::string path, std::string temporary_folder);

  bool IsOpen() const { return fd_ >= 0; }
  // The target.
  const std::string& Path() const { return path_; }

  // Writes all of bytes at offset. Requires IsOpen().
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  void WriteAt(std::uint64_t offset, std::string_view bytes);
  // A name that opens the new content's file itself, for a library that
  // writes only to a file name: what it writes there is what Commit puts in
  // place. Requires IsOpen().
  std::string DescriptorPath() const;
  // Up to size bytes from offset into buffer; the count read (0 at the end).
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size);
  // Puts the new content in place. On failure the target is as it was
  // (except where it could only be written in place), the temporary file is
  // gone, and the file is closed either way.
  void Commit();
  void Abandon() noexcept;

 private:
  [[noreturn]] void Fail(int error);
  void CommitInPlace();

  int fd_ = -1;        // the new content (a temporary beside the target or a work file)
  int in_place_ = -1;  // the target itself, when it can only be written in place
  std::string path_;
  std::string temp_;         // the temporary beside the target, until committed
  std::string work_folder_;  // where fd_ lies when that is the temporary folder
  std::uint64_t size_ = 0;
  bool counted_ = false;  // writes go through the fault seam
};

// Replaces (or creates) the file at path with bytes, through a
// TReplacementFile of the given kind. Nothing another user left in a shared
// folder (a link at the target or at any temporary name) is ever written
// through.
void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         TTargetKind kind = TTargetKind::ProgramFile);
// The same for text, written as its bytes.
void WriteFileAtomically(const std::string& path, std::string_view text,
                         TTargetKind kind = TTargetKind::ProgramFile);

// Removes what the replacement writes of files in folder left behind when
// their process was killed: temporary files of exactly their naming
// pattern, regular files only (a link or anything else of that name stays,
// and no link is followed), last changed at least older_than ago (a write
// of a running process keeps its own). Meant for a folder of one user's
// (the program folder). Answers how many it removed; errors are skipped
// (a leftover stays until the next time).
std::size_t RemoveLeftTemporaries(const std::string& folder, std::chrono::seconds older_than);

enum class TLinks { Follow, Refuse };

// The whole file at path; throws EWholeFileError when it cannot be read, is
// not a regular file (a FIFO does not hang the open), holds more than
// max_size bytes or grows while it is read. With TLinks::Refuse a link at
// path is refused too (for files of a folder other users may write: a link
// would read a file of the user's own and pass it on).
std::vector<std::uint8_t> ReadWholeFile(const std::string& path, std::size_t max_size,
                                        TLinks links = TLinks::Follow);

}  // namespace vellora::os
