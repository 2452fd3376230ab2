// TFileHandler: one file of a table (data, index or blob file), on disk
// through platform/os or as a memory file of the current engine session.
// It opens, creates, reads, writes, seeks, flushes, copies, renames and
// deletes its file, locks byte regions, and raises every failure as an
// engine error naming FileName().
//
// Contract:
//  * The handler keeps its own position; reads and writes are positional
//    underneath. A seek outside 0..kMaxFilePosition answers -1 and makes
//    the next read fail with 0x2401 and the next write with 0x2402 (a
//    read or write never runs at the position before the failed seek).
//  * Every write, flush, copy and close is checked; OS failures are mapped
//    through MapOSError. A failed copy leaves no destination behind.
//  * Region locks never wait. An exclusive handler takes none (LockRegion
//    answers true at once). A refused lock is not an error: LockRegion
//    answers false and LockRegionStatus tells "held elsewhere" (worth a
//    retry) from "cannot lock here" (no retry helps).
//  * Handle() is -1 while closed.
//
// Data, index and blob files derive from it and override BuildFileName,
// OpenFile, CloseFile and CreateFile to handle their headers around the
// base operations. The destructor closes the file without raising, through
// the base CloseFile only: a derived class whose CloseFile must write
// something calls it from its own destructor.
//
// Who may call: the engine's file classes and the table code above them;
// one handler is used by one caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/memory_file.h"
#include "platform/os/file.h"

namespace vellora::engine {

// Highest position a seek may reach; table files use 32-bit offsets.
inline constexpr std::int64_t kMaxFilePosition = 0x7FFFFFFF;

enum class TSeekOrigin : int { kBegin = 0, kCurrent = 1, kEnd = 2 };

enum class [[nodiscard]] TLockOutcome {
  kGranted,     // locked / unlocked (or nothing to do)
  kBusy,        // held by another handle or process: a retry may succeed
  kRefused,     // overlaps this handle's own lock, unlock of a range not held
  kUnavailable  // the file system cannot lock, or the call failed: do not retry
};

class TFileHandler {
 public:
  TFileHandler() = default;
  virtual ~TFileHandler();
  TFileHandler(const TFileHandler&) = delete;
  TFileHandler& operator=(const TFileHandler&) = delete;

  bool InMemory() const { return in_memory_; }
  TMemoryFile* MemoryFile() const { return memory_file_; }
  const std::string& FileName() const { return file_name_; }
  // OS descriptor or memory handle number; -1 while closed.
  std::int64_t Handle() const;
  bool Exclusive() const { return exclusive_; }
  bool ReadOnly() const { return read_only_; }
  bool ReadOnlyOnDisk() const { return read_only_on_disk_; }
  // Open read-only on a file system without byte-range locks (see OpenFile).
  bool LocksUnavailable() const { return is_open_ && !in_memory_ && file_.LocksUnavailable(); }
  bool IsOpen() const { return is_open_; }
  bool WriteThrough() const { return write_through_; }
  // The open file on disk (closed for a memory file or a closed handler):
  // what a repair copies aside and compares through, never the name again.
  const os::OsFile& DiskFile() const { return file_; }
  // The position the next read or write uses (may be out of range after a
  // refused seek).
  std::int64_t Position() const { return position_; }

  // The full name for a name: the base returns it unchanged; descendants
  // add their extension.
  virtual std::string BuildFileName(std::string_view name);
  // Opens the existing file (a missing name is looked up ignoring ASCII
  // case in its folder). A file with the read-only attribute opens read
  // only and sets ReadOnlyOnDisk. A read-only handle on a file system
  // without byte-range locks opens without them and sets ReadOnlyOnDisk
  // too (it takes no locks). Nothing when already open.
  // Raises 0x2B02 missing, mapped codes, 0x2B05 on a share conflict.
  virtual void OpenFile();
  // Closes; a failure of the close is raised (mapped) after the handler is
  // closed anyway. Nothing when closed.
  virtual void CloseFile();
  // Creates (or empties) the file and keeps it open. Raises 0x272F when
  // open, 0x280D when not Exclusive (nothing is created then), mapped
  // codes, 0x2B05 when another handle has the file open.
  virtual void CreateFile();
  // 0x272F when open; 0x2404 when the file could not be deleted.
  virtual void DeleteFile();
  // Renames to BuildFileName(new_name) and takes that name. 0x272F when
  // open; 0x2B27 when it could not be renamed (also when the target
  // exists: a rename never replaces).
  virtual void RenameFile(std::string_view new_name);
  // Copies the open file to destination (taken as given). Nothing when
  // closed; mapped codes on failure, with the partial copy deleted.
  virtual void CopyFile(std::string_view destination);
  // Reads up to count bytes at the position and advances it by what was
  // read. 0x2401 when fewer arrive and !allow_short, when the position is
  // out of range, or on an I/O failure.
  virtual std::size_t ReadBuffer(void* buffer, std::size_t count, bool allow_short);
  // Writes count bytes at the position and advances it; count 0 sets the
  // end of the file at the position (truncating, or extending with zeros).
  // 0x2402 on any failure, a read-only handler, or a position (or end)
  // out of range.
  virtual void WriteBuffer(const void* buffer, std::size_t count);
  // Makes written data durable (disk); mapped codes on failure.
  virtual void FlushBuffers();

  // origin 0/1/2. Answers the new position, or -1 when it lies outside
  // 0..kMaxFilePosition (see the contract).
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin);
  std::int64_t Seek(std::int64_t offset, int origin) {
    return Seek(offset, static_cast<TSeekOrigin>(origin));
  }
  // The size in bytes; the position moves to the end.
  std::int64_t GetFileSize();
  bool FileExists();
  [[nodiscard]] bool LockRegion(std::uint32_t offset, std::uint32_t length, bool lock) {
    return LockRegionStatus(offset, length, lock) == TLockOutcome::kGranted;
  }
  TLockOutcome LockRegionStatus(std::uint32_t offset, std::uint32_t length, bool lock);
  // A shared lock (others may share it, nobody may lock it exclusively);
  // released by LockRegionStatus(..., false). Memory files have no shared
  // locks: there it is granted without taking anything, and so is its
  // release.
  TLockOutcome LockSharedRegion(std::uint32_t offset, std::uint32_t length);
  // Tests whether the region could be locked now without taking it:
  // kGranted when free (and always on an exclusive handler), kBusy when
  // another handle holds part of it, kRefused when this handle does.
  TLockOutcome ProbeRegion(std::uint32_t offset, std::uint32_t length);

  // Positional conveniences: Seek(offset, 0) then read or write.
  std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t count, bool allow_short);
  void WriteAt(std::int64_t offset, const void* buffer, std::size_t count);

  // Setters: 0x272F on a change while open.
  void SetInMemory(bool value);
  void SetExclusive(bool value);
  void SetReadOnly(bool value);
  // Stores BuildFileName(name) when name differs from FileName(); 0x2B02
  // when the result is longer than a short string.
  void SetFileName(std::string_view name);
  // Ignored while open.
  void SetWriteThrough(bool value);
  // Runs before every write and size change of an operating-system file
  // (never of a memory file) with the position written at, and keeps the
  // handler's position: the table marks its data header there before the
  // first write of a write-back. A failure it raises stops the write.
  void SetBeforeWrite(std::function<void(std::int64_t position)> hook) {
    before_write_ = std::move(hook);
  }

 protected:
  // Raises code naming this file as it is named on disk once opened.
  [[noreturn]] void Raise(std::uint16_t code) const;
  // Records the OS error and raises its mapped code.
  [[noreturn]] void RaiseOS(const os::EOsError& error) const;

 private:
  TMemoryFileList& MemoryFiles() const;
  void CheckClosed() const;
  void CloseQuietly() noexcept;

  bool in_memory_ = false;
  TMemoryFile* memory_file_ = nullptr;  // not owned: the session's list owns it
  std::string file_name_;
  // The name the file had on disk at its last open (open finds a file
  // ignoring case): failures name the file as the user sees it.
  std::string disk_name_;
  std::int64_t memory_handle_ = -1;
  os::OsFile file_;
  bool exclusive_ = false;
  bool read_only_ = false;
  bool read_only_on_disk_ = false;
  bool is_open_ = false;
  bool write_through_ = false;
  std::int64_t position_ = 0;
  std::function<void(std::int64_t position)> before_write_;
};

// Waits at least ms milliseconds, sleeping (never spinning).
void DelayMs(std::uint32_t ms);

}  // namespace vellora::engine
