// In-memory files: the byte images, handles and byte-range locks of the
// tables a session keeps in memory instead of on disk.
//
// Contract: pure logic, no operating-system calls and no exceptions for
// expected failures; operations answer handle numbers, byte counts, or a
// negated engine error code (see engine_error.h), and TFileHandler turns
// those into raised errors. Positions, sizes and capacities are 64-bit.
// Each handle has its own position; a lock belongs to the handle that took
// it (two handles of one file still exclude each other) and goes with it
// when the handle closes. Images grow and shrink in steps of 65,535 bytes;
// whatever growing exposes reads as zero.
//
// Who may call: the engine session (which owns one TMemoryFileList) and
// TFileHandler. Not thread-safe: the engine runs on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::engine {

// Step in which memory images grow and shrink, and the chunk of copies.
inline constexpr std::int64_t kMemoryFileStep = 65535;

class TMemoryFile {
 public:
  explicit TMemoryFile(std::string name);
  TMemoryFile(const TMemoryFile&) = delete;
  TMemoryFile& operator=(const TMemoryFile&) = delete;

  // Set at create, and to the requested mode when the first handle opens.
  bool Exclusive = false;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  std::int64_t Size() const { return size_; }
  // 0, or Size rounded up to a multiple of kMemoryFileStep.
  std::int64_t Capacity() const { return static_cast<std::int64_t>(data_.size()); }
  int OpenCount() const { return static_cast<int>(handles_.size()); }
  const std::uint8_t* Data() const { return data_.data(); }

  // Opens a handle at position 0; its number is the smallest number from 1
  // that no open handle of this file holds.
  std::uint32_t OpenHandle();
  // Closes a handle and releases its locks; an unknown number does nothing.
  void CloseHandle(std::uint32_t number);
  bool HasHandle(std::uint32_t number) const;
  // The handle's position; nullopt for an unknown handle.
  std::optional<std::int64_t> Position(std::uint32_t number) const;

  // Copies up to count bytes from the handle's position and advances it.
  // Answers the bytes copied: 0 for an unknown handle, a negative count, or
  // a position outside 0..Size.
  std::int64_t Read(std::uint32_t number, void* buffer, std::int64_t count);
  // Writes count bytes at the handle's position (growing the file, the gap
  // zero-filled) and advances it; count 0 sets the size to the position.
  // Answers count, or -0x2402 for an unknown handle, a negative position or
  // count, or an end past INT64_MAX, or -0x2B08 when the image cannot grow.
  std::int64_t Write(std::uint32_t number, const void* buffer, std::int64_t count);
  // origin 0 start, 1 current, 2 end. Answers the new position, 0 for an
  // unknown handle. A position that would overflow becomes -1, which reads
  // and writes refuse.
  std::int64_t Seek(std::uint32_t number, std::int64_t offset, int origin);
  // Sets the logical size; false (nothing changed) when n < 0 or memory
  // runs out.
  [[nodiscard]] bool SetSize(std::int64_t n);

  // Locks [start, start + length) for the handle. Refused (false) when it
  // overlaps any lock of this file, also one of the same handle, or when
  // the handle is unknown.
  [[nodiscard]] bool AddLock(std::uint32_t handle, std::int64_t start, std::int64_t length);
  // Removes the handle's lock with exactly this start and length; false
  // when it holds none.
  [[nodiscard]] bool RemoveLock(std::uint32_t handle, std::int64_t start, std::int64_t length);
  // True when the handle itself holds a lock overlapping the range.
  bool OverlapsOwnLock(std::uint32_t handle, std::int64_t start, std::int64_t length) const;
  std::size_t LockCount() const { return locks_.size(); }

 private:
  struct Lock {
    std::int64_t first;
    std::int64_t last;
    std::int64_t length;
    std::uint32_t handle;
  };
  struct Handle {
    std::uint32_t number;
    std::int64_t position;
  };
  Handle* FindHandle(std::uint32_t number);

  std::string name_;
  std::int64_t size_ = 0;
  std::vector<std::uint8_t> data_;  // data_.size() is the capacity
  std::vector<Lock> locks_;
  std::vector<Handle> handles_;
};

// The memory files of one session, by name. Names compare after trimming
// blanks, ASCII letters folded.
class TMemoryFileList {
 public:
  TMemoryFileList() = default;
  TMemoryFileList(const TMemoryFileList&) = delete;
  TMemoryFileList& operator=(const TMemoryFileList&) = delete;

  // Creates the file (or truncates an existing one that no handle holds),
  // marks it exclusive and opens a handle. Answers the handle number, or
  // -0x2B02 when the base name (MemoryFileBaseName) is empty or the name is
  // longer than a short string, -0x2B05 when the file is open.
  [[nodiscard]] std::int32_t CreateFile(std::string_view name, TMemoryFile*& file);
  // Opens a handle on an existing file. -0x2B02 when missing; -0x2B05 when
  // it is open and either it or this request is exclusive.
  [[nodiscard]] std::int32_t OpenFile(std::string_view name, bool exclusive, TMemoryFile*& file);
  // True when the file exists, has no open handle, and no other file has
  // the new name; the file then takes the new name as given.
  [[nodiscard]] bool RenameFile(std::string_view name, std::string_view new_name);
  // True when the file exists and has no open handle; it is then freed.
  [[nodiscard]] bool DeleteFile(std::string_view name);
  bool FileExists(std::string_view name) const;
  // Creates the destination (CreateFile rules), copies the source from
  // position 0 through its handle and closes the destination. Answers 0 or
  // a negated code; a destination that could not be filled is deleted.
  [[nodiscard]] std::int32_t CopyFile(TMemoryFile& source, std::uint32_t source_handle,
                                      std::string_view destination);

  TMemoryFile* Find(std::string_view name) const;
  std::size_t Count() const { return files_.size(); }

 private:
  std::vector<std::unique_ptr<TMemoryFile>> files_;
};

}  // namespace vellora::engine
