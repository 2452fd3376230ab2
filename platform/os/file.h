// Files, share modes and byte-range locks on disk.
//
// OsFile is one open file with the rules the table engine was built for:
//  * Every open takes a lock on the share byte at offset 2^32: shared for a
//    shared open, exclusive for an exclusive one. An open that conflicts with
//    another handle's share byte fails with a share conflict (access denied).
//  * The descriptor is O_RDWR | O_CLOEXEC whenever the user may write, even
//    when a read-only open was asked for: read-only is enforced here, so that
//    region locks stay exclusive. Only a file this user cannot write is opened
//    O_RDONLY; its locks are then read locks.
//  * Byte-range locks are open-file-description locks and never wait. Each
//    handle keeps the ranges it holds: a lock overlapping one of them (or the
//    share byte) is refused, an unlock must name a held range exactly. Two
//    handles exclude each other even within one process, and a child process
//    never inherits a handle or its locks.
//  * Offsets are 64-bit. Reads return short counts at the end of the file;
//    writes either write everything or throw.
// Failures throw EOsError (errno captured at the failing call); lock calls
// report through LockResult instead, since a refused lock is not an error.
// A closed handle has descriptor -1 and refuses every operation but Close.
//
// The engine's file handler is the caller; one handle is used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/os/os_error.h"

namespace vellora::os {

// Offset of the share-mode byte; region locks may not cover it.
inline constexpr std::uint64_t kShareByteOffset = std::uint64_t{1} << 32;

struct OpenOptions {
  bool read_only = false;      // writes are refused by the layer
  bool exclusive = false;      // exclusive share byte instead of shared
  bool write_through = false;  // O_DSYNC: each write reaches the device
  // A shared read-only open goes on without the share byte when the file
  // system offers no locking at all (LocksUnavailable() tells): reading is
  // all such a handle does, and it cannot take region locks either.
  bool without_locks_if_unavailable = false;
};

struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

enum class [[nodiscard]] LockStatus {
  kGranted,      // lock taken / range released / probe: nobody holds it
  kHeldByOther,  // another handle (any process) holds an overlapping range
  kOverlapsOwn,  // this handle holds an overlapping range (or the share byte)
  kNotHeld,      // unlock of a range this handle does not hold exactly
  kInvalid,      // empty range, or one that runs past 2^63 - 1
  kUnavailable,  // the file system offers no locking (ENOLCK, EOPNOTSUPP, EINVAL)
  kFailed,       // any other failure of the lock call; see err
};

struct [[nodiscard]] LockResult {
  LockStatus status = LockStatus::kGranted;
  int err = 0;  // errno of the failed call, 0 otherwise
  bool Ok() const noexcept { return status == LockStatus::kGranted; }
};

// Which file an open descriptor is and whose, from fstat.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t mode = 0;  // permission bits
  std::uint64_t size = 0;
  bool SameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

class OsFile {
 public:
  OsFile() noexcept = default;
  ~OsFile();  // closes without reporting; call Close() to see failures
  OsFile(OsFile&& other) noexcept;
  OsFile& operator=(OsFile&& other) noexcept;
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;

  // Opens an existing regular file. A file with the read-only attribute
  // (ReadOnlyAttribute) or one this user cannot write opens read-only
  // whatever was asked. The last component of path is never followed as a
  // link (ELOOP); a FIFO or device never blocks the open (ENXIO). Throws
  // EOsError: missing file, no access, share conflict, locking unavailable,
  // a link, not a regular file.
  static OsFile Open(const std::string& path, const OpenOptions& options);

  // Creates the file, or empties an existing one, holding the exclusive
  // share byte. An existing file that another handle has open (in any
  // process) is left unchanged and a share conflict is thrown. An existing
  // name that is a link (ELOOP), not a regular file (ENXIO, EISDIR) or a
  // file with a second name (EMLINK) is refused and left unchanged.
  static OsFile Create(const std::string& path, bool write_through = false);

  // Creates a new file that did not exist (O_CREAT|O_EXCL|O_NOFOLLOW, mode
  // 0666 less the umask), holding the exclusive share byte. Any existing
  // entry at path, a link included, is refused with EEXIST and left alone.
  static OsFile CreateNew(const std::string& path, bool write_through = false);

  bool IsOpen() const noexcept { return fd_ >= 0; }
  int Fd() const noexcept { return fd_; }  // -1 when closed
  const std::string& Path() const noexcept { return path_; }
  bool ReadOnly() const noexcept { return read_only_; }
  // The file carries the read-only attribute: no write bit at all, or it
  // lies on a read-only mount.
  bool ReadOnlyOnDisk() const noexcept { return read_only_on_disk_; }
  // The descriptor cannot write (this user lacks write permission); region
  // locks are read locks then.
  bool DescriptorReadOnly() const noexcept { return !fd_writable_; }
  bool Exclusive() const noexcept { return exclusive_; }
  bool WriteThrough() const noexcept { return write_through_; }
  // Opened without its share byte because the file system has no locking
  // (see OpenOptions); always read-only.
  bool LocksUnavailable() const noexcept { return locks_unavailable_; }

  // Reads up to count bytes at offset, retrying short counts and EINTR;
  // returns fewer only at the end of the file.
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const;
  // Writes all count bytes at offset or throws. Refused (EACCES) when
  // ReadOnly().
  void WriteAt(std::uint64_t offset, const void* buffer, std::size_t count);
  // Sets the end of the file; growing exposes zero bytes.
  void SetSize(std::uint64_t size);
  std::uint64_t Size() const;
  // Throws EOsError when fstat fails.
  FileIdentity Identity() const;
  // fdatasync; a failure means written data may be lost and is thrown.
  void Sync();
  // Releases every lock and closes; the handle is closed (-1) afterwards
  // even when close reports a failure, which is thrown. Closing a closed
  // handle does nothing.
  void Close();

  // Region locks (see the header comment). Never wait.
  LockResult Lock(std::uint64_t offset, std::uint64_t length);
  // A shared (read) lock: other handles may take shared locks on the same
  // range, none an exclusive one. Same own-range rules as Lock; released by
  // Unlock.
  LockResult LockShared(std::uint64_t offset, std::uint64_t length);
  LockResult Unlock(std::uint64_t offset, std::uint64_t length);
  // Tests whether the range could be locked now, taking nothing:
  // kGranted when free, kHeldByOther, kOverlapsOwn, kInvalid, kUnavailable
  // or kFailed.
  LockResult Probe(std::uint64_t offset, std::uint64_t length) const;
  // The region locks this handle holds, in the order taken.
  const std::vector<ByteRange>& HeldRanges() const noexcept { return held_; }

 private:
  LockResult LockAs(short type, std::uint64_t offset, std::uint64_t length);
  void RequireOpen(const char* operation) const;

  int fd_ = -1;
  std::string path_;
  bool read_only_ = false;
  bool read_only_on_disk_ = false;
  bool fd_writable_ = false;
  bool exclusive_ = false;
  bool write_through_ = false;
  bool locks_unavailable_ = false;
  std::vector<ByteRange> held_;
};

// True when path names an existing regular file (following links).
bool FileExists(const std::string& path);

// What lies at path itself, without following a link at its last
// component.
enum class EntryKind { kMissing, kRegular, kLink, kFolder, kOther };
EntryKind KindOfEntry(const std::string& path);

// Makes the folder at path open to its owner only (0700) when it is a
// folder of this user's own, reached without following a link at its last
// component: per-user folders an earlier version made 0755 are tightened.
// Answers whether the folder is 0700 now; a link, anything not a folder, a
// folder of another user or a failure changes nothing.
[[nodiscard]] bool RestrictFolderToOwner(const std::string& path);

// What lies at path itself (a link at its last component not followed),
// when it is anything but a plain file: "a symbolic link", "a folder", "a
// FIFO", "a socket", "a device", "a file with 2 names (hard links)"; "" for
// a regular file of one name or nothing.
std::string DescribeEntry(const std::string& path);

// Why a file operation that failed with err at path was refused, when the
// kind of what lies there is the reason (a link refused by O_NOFOLLOW, a
// folder, a FIFO, socket or device, a second hard link): DescribeEntry;
// "" for any other failure.
std::string RefusedEntryDetail(int err, const std::string& path);

// A random name for a temporary file beside path: path's folder, "." and
// path's own name, then tag and random characters. Creating it exclusively
// is the caller's part.
std::string RandomSideName(const std::string& path, const std::string& tag);

// The read-only attribute of a file: no write bit for anyone, or a
// read-only mount. Throws EOsError when the file cannot be examined.
bool ReadOnlyAttribute(const std::string& path);

// path itself when it exists; otherwise the one entry of its folder whose
// name equals the file name ignoring ASCII case (the first by byte order
// when several do); nullopt when none does. Folders compare exactly.
std::optional<std::string> ResolveFileName(const std::string& path);

// Deletes a file unless another handle, in any process, has it open (share
// conflict). Throws EOsError.
void DeleteFile(const std::string& path);

// Renames a file unless another handle has it open (share conflict); never
// replaces an existing target (EEXIST). Throws EOsError.
void RenameFile(const std::string& from, const std::string& to);

// Copies the whole content of an open file to dest, created as by
// OsFile::Create (so an open dest is a share conflict, and a link or
// anything but a regular file at dest is refused). Every read, write,
// flush and close is checked; a failed copy deletes what it created. The
// source is read positionally, so it has no position to disturb.
void CopyFile(const OsFile& source, const std::string& dest, bool write_through = false);

// The same into a new file created as by OsFile::CreateNew: any existing
// entry at dest, a link included, is refused with EEXIST and left alone.
// For temporary names in folders other users may write.
void CopyToNewFile(const OsFile& source, const std::string& dest);

// The same, answering the copy still open: whoever reads the copy back reads
// the descriptor that wrote it, never the name again. The copy gets the
// source's read and write permission bits, and its group where this user
// may give it, so a copy of a private file in a folder others can read is
// no more readable than the file. Runs of zero bytes stay holes.
OsFile CopyToNewFileKept(const OsFile& source, const std::string& dest);

enum class PutBackWay {
  kUnchanged,      // target already held the bytes
  kReplaced,       // a new file with target's owner, group and mode took its name
  kWrittenThrough  // the differing chunks went through target's descriptor
};

// Makes the file open in target (held exclusively, so nobody else has it
// open, and reached at path) hold source's bytes, without ever emptying it
// first. Where this user can give a new file target's owner (its own file,
// or as root), the whole content goes to a new file beside it, created
// exclusively with target's owner, group and mode, flushed, and renamed over
// path: a failure at any point leaves the old file. Otherwise (another
// user's file in a group folder, or a folder that refuses the rename) only
// the chunks that differ are written through target's own descriptor and
// its end is set last, which keeps its owner, group and mode. Zero chunks
// stay holes where the file system allows. Throws EOsError.
PutBackWay PutContentBack(OsFile& target, const std::string& path, const OsFile& source);
PutBackWay PutContentBack(OsFile& target, const std::string& path,
                          std::span<const std::uint8_t> bytes);

// Renames from to to, replacing whatever entry is at to (a link there is
// replaced, never followed). Throws EOsError.
void RenameOver(const std::string& from, const std::string& to);

}  // namespace vellora::os
