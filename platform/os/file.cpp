/*
 * Opens, creates, reads, writes, locks, copies, renames and deletes files through descriptors.
 * Failed system calls become EOsError, while the region lock methods report a LockResult instead.
 * The byte at kShareByteOffset stands for the open itself: a shared open read-locks it, an
 * exclusive one write-locks it where the descriptor allows, and delete and rename first check
 * through it that nobody has the file open. Region locks belong to the open descriptor and are
 * mirrored in held_, because the kernel does not report a clash with the holder's own locks.
 * Copying and putting content back share one chunk loop, fed by a ChunkReader that hides whether
 * the bytes come from a file or from memory.
 */
#include "platform/os/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "platform/os/fd_guard.h"
#include "platform/os/io_calls.h"

namespace vellora::os {

namespace {

using detail::FdGuard;

// Offsets are checked against this before each cast to off_t, which is signed: a larger value
// would turn negative.
constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
// Also the unit in which zeros are recognised: a hole is left or punched only where a whole chunk
// is zero.
constexpr std::size_t kCopyChunk = 65535;

// Errors after which a read-only open is worth a try. ELOOP and ENOENT are left out, since the
// second open would meet the same link or missing name.
bool IsWriteRefusal(int err) {
  return err == EACCES || err == EROFS || err == EPERM || err == ETXTBSY;
}

// POSIX lets fcntl report a lock conflict with either code, so both must be read as "held".
bool IsHeldByOther(int err) {
  return err == EAGAIN || err == EACCES;
}
// EINVAL is how fcntl answers a lock command it does not know. A bad range gives the same code,
// which is why LockAs and Probe run ValidRange first.
bool IsLockingUnavailable(int err) {
  return err == ENOLCK || err == EOPNOTSUPP || err == EINVAL;
}

LockStatus Classify(int err) {
  if (IsHeldByOther(err)) return LockStatus::kHeldByOther;
  if (IsLockingUnavailable(err)) return LockStatus::kUnavailable;
  return LockStatus::kFailed;
}

// The subtraction keeps the test from wrapping where offset + length could. Length 0 is refused
// because fcntl takes it to mean "up to the end of the file, however far it grows".
bool ValidRange(std::uint64_t offset, std::uint64_t length) {
  return length > 0 && offset <= kMaxOffset && length <= kMaxOffset - offset;
}

// Ranges are half-open: {100, 10} and {110, 1} only touch, since 110 < 110 is false, while {105,
// 1} overlaps the first. The sums cannot wrap for ranges that passed ValidRange.
bool Overlaps(const ByteRange& a, const ByteRange& b) {
  return a.offset < b.offset + b.length && b.offset < a.offset + a.length;
}

// Returns 0 or the errno, so callers need not read errno later. For F_OFD_GETLK the kernel
// overwrites l_type: F_UNLCK when the lock could be had, else the type of the lock in the way,
// which found_type hands back.
int OfdLockCall(int fd, int command, short type, std::uint64_t offset, std::uint64_t length,
                short* found_type = nullptr) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  // The F_OFD_ commands demand 0 here and answer EINVAL otherwise.
  fl.l_pid = 0;
  int rc;
  do {
    rc = detail::CallFcntlLock(fd, command, &fl);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return errno;
  if (found_type != nullptr) *found_type = fl.l_type;
  return 0;
}

// Opens for read and write when the user may write, else read-only.
// O_NONBLOCK keeps a fifo from blocking the open; it is cleared again.
// O_NOFOLLOW: a table file is never reached through a link another user of
// a shared folder may have planted (links among the folders above still
// work).
int OpenDescriptor(const std::string& path, int extra_flags, bool* writable) {
  const int common = O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | extra_flags;
  detail::BeforeOpen(path);
  int fd = ::open(path.c_str(), O_RDWR | common);
  *writable = true;
  // A file of mode 0444 typically lands here for an ordinary user: EACCES on the first open, then
  // a read-only descriptor. When both opens fail, errno is that of the second, and callers read it
  // straight away.
  if (fd < 0 && IsWriteRefusal(errno)) {
    fd = ::open(path.c_str(), O_RDONLY | common);
    *writable = false;
  }
  return fd;
}

// Looks at the open descriptor rather than the name, so the file checked is the file used even if
// the name changes meanwhile. EISDIR and ENXIO are codes that RefusedEntryDetail later turns into
// words.
void RequireRegular(int fd, const std::string& operation, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw EOsError(errno, operation, path);
  if (!S_ISREG(st.st_mode)) throw EOsError(S_ISDIR(st.st_mode) ? EISDIR : ENXIO, operation, path);
  const int flags = ::fcntl(fd, F_GETFL);
  // Only O_NONBLOCK is taken off; the other status flags go back as they were read.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    throw EOsError(errno, operation, path);
  }
}

// Asks whether anybody may write, not whether this user may: 0444 counts as read-only, 0644 owned
// by someone else does not. Open covers that second case with its writable flag.
bool AttributeOf(const struct stat& st, const struct statvfs& vfs) {
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || (vfs.f_flag & ST_RDONLY) != 0;
}

// Takes the share byte for an open. An exclusive open of a descriptor that
// cannot write can only take a read lock; it still refuses to start while
// anyone else has the file open.
void TakeShareByte(int fd, bool exclusive, bool writable, const std::string& operation,
                   const std::string& path) {
  if (exclusive && !writable) {
    short found = F_UNLCK;
    // The test asks for F_WRLCK because that clashes with read locks too; F_RDLCK would overlook
    // the ordinary shared opens. The call succeeds even when it finds a holder and sets no errno,
    // so EAGAIN is supplied by hand.
    int err = OfdLockCall(fd, F_OFD_GETLK, F_WRLCK, kShareByteOffset, 1, &found);
    if (err != 0) throw EOsError(err, operation, path);
    if (found != F_UNLCK) throw EOsError::ShareConflictError(EAGAIN, operation, path);
  }
  // Read locks coexist, so any number of shared opens can hold the byte together, while a write
  // lock shuts out both kinds. The kernel grants F_WRLCK only on a descriptor open for writing,
  // hence the test on writable.
  const short type = (exclusive && writable) ? F_WRLCK : F_RDLCK;
  const int err = OfdLockCall(fd, F_OFD_SETLK, type, kShareByteOffset, 1);
  if (err == 0) return;
  if (IsHeldByOther(err)) throw EOsError::ShareConflictError(err, operation, path);
  throw EOsError(err, operation, path);
}

// Holds a file's share byte exclusively (or checks that nobody holds it when
// the file cannot be opened for writing) for a delete or rename.
FdGuard GuardUnused(const std::string& path, const std::string& operation) {
  bool writable = false;
  FdGuard fd(OpenDescriptor(path, 0, &writable));
  if (fd.get() < 0) throw EOsError(errno, operation, path);
  if (writable) {
    const int err = OfdLockCall(fd.get(), F_OFD_SETLK, F_WRLCK, kShareByteOffset, 1);
    if (err != 0 && IsHeldByOther(err)) throw EOsError::ShareConflictError(err, operation, path);
    if (err != 0) throw EOsError(err, operation, path);
  } else {
    short found = F_UNLCK;
    const int err = OfdLockCall(fd.get(), F_OFD_GETLK, F_WRLCK, kShareByteOffset, 1, &found);
    if (err != 0) throw EOsError(err, operation, path);
    if (found != F_UNLCK) throw EOsError::ShareConflictError(EAGAIN, operation, path);
  }
  // The caller keeps the guard until the name has been changed: closing the descriptor drops the
  // lock, and another open could then slip in.
  return fd;
}

// b must be zero-terminated. A shorter b is caught by the y == 0 test and a longer one by the last
// line: "ab" against "abc" leaves the loop at i = 2 and finds 'c'. Bytes outside A-Z are compared
// as they are, so accented UTF-8 letters match only in the same case.
bool EqualsIgnoringAsciiCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (y == 0) return false;
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return b[i] == 0;
}

}  // namespace

OsFile::~OsFile() {
  if (fd_ >= 0) ::close(fd_);
}

OsFile::OsFile(OsFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      read_only_(other.read_only_),
      read_only_on_disk_(other.read_only_on_disk_),
      fd_writable_(other.fd_writable_),
      exclusive_(other.exclusive_),
      write_through_(other.write_through_),
      locks_unavailable_(other.locks_unavailable_),
      held_(std::move(other.held_)) {
  other.held_.clear();
}

OsFile& OsFile::operator=(OsFile&& other) noexcept {
  if (this != &other) {
    // Closing the old descriptor also drops its share byte and region locks. An error from this
    // close is lost; a caller who needs it calls Close first.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    read_only_ = other.read_only_;
    read_only_on_disk_ = other.read_only_on_disk_;
    fd_writable_ = other.fd_writable_;
    exclusive_ = other.exclusive_;
    write_through_ = other.write_through_;
    locks_unavailable_ = other.locks_unavailable_;
    held_ = std::move(other.held_);
    // A vector that was move-assigned from may hold anything, and the source, now without a
    // descriptor, must not list locks.
    other.held_.clear();
  }
  return *this;
}

OsFile OsFile::Open(const std::string& path, const OpenOptions& options) {
  static const std::string kOp = "open";
  bool writable = false;
  FdGuard fd(OpenDescriptor(path, options.write_through ? O_DSYNC : 0, &writable));
  if (fd.get() < 0) throw EOsError(errno, kOp, path);
  RequireRegular(fd.get(), kOp, path);

  struct stat st {};
  struct statvfs vfs {};
  if (::fstat(fd.get(), &st) != 0) throw EOsError(errno, kOp, path);
  if (::fstatvfs(fd.get(), &vfs) != 0) throw EOsError(errno, kOp, path);

  bool locks_unavailable = false;
  try {
    TakeShareByte(fd.get(), options.exclusive, writable, kOp, path);
  } catch (const EOsError& e) {
    // Going on without locks needs all of this: the caller allowed it, asked for read-only and not
    // for exclusive, and the error says locking is unavailable. A byte held by someone else still
    // ends the open.
    if (!options.without_locks_if_unavailable || !options.read_only || options.exclusive ||
        !IsLockingUnavailable(e.Errno())) {
      throw;
    }
    locks_unavailable = true;
  }

  OsFile file;
  file.path_ = path;
  file.locks_unavailable_ = locks_unavailable;
  file.read_only_on_disk_ = AttributeOf(st, vfs);
  // Any one reason is enough. fd_writable_ is kept apart because a file opened read-only on
  // request may still have a writable descriptor, and Lock chooses its lock type by the
  // descriptor.
  file.read_only_ = options.read_only || file.read_only_on_disk_ || !writable;
  file.fd_writable_ = writable;
  file.exclusive_ = options.exclusive;
  file.write_through_ = options.write_through;
  // Released last: if anything above throws, the guard closes the descriptor and the share byte
  // goes with it.
  file.fd_ = fd.release();
  return file;
}

OsFile OsFile::Create(const std::string& path, bool write_through) {
  static const std::string kOp = "create";
  const int flags = O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | (write_through ? O_DSYNC : 0);
  // O_EXCL first tells a new file from an existing one: only an existing
  // file can carry the read-only attribute, and only a new one is removed
  // again when the create fails. An existing name is opened again without
  // following a link, and must be a regular file with no second name: a
  // link planted in a shared folder never leads the create (and its
  // truncation) to a file elsewhere.
  bool created = false;
  int raw = -1;
  // Between the two opens another process may delete the name, so EEXIST is followed by ENOENT and
  // the round starts again. The limit of 100 keeps a name that keeps coming and going from holding
  // the caller for ever.
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    detail::BeforeOpen(path);
    raw = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (raw >= 0) {
      created = true;
      break;
    }
    if (errno != EEXIST) throw EOsError(errno, kOp, path);
    raw = ::open(path.c_str(), flags);
    if (raw < 0 && errno != ENOENT) throw EOsError(errno, kOp, path);
  }
  if (raw < 0) throw EOsError(ENOENT, kOp, path);
  FdGuard fd(raw);
  try {
    RequireRegular(fd.get(), kOp, path);
    if (!created) {
      struct stat st {};
      struct statvfs vfs {};
      if (::fstat(fd.get(), &st) != 0 || ::fstatvfs(fd.get(), &vfs) != 0) {
        throw EOsError(errno, kOp, path);
      }
      if (st.st_nlink > 1) throw EOsError(EMLINK, kOp, path);
      // Tested although the open for writing succeeded, because a privileged user can open a 0444
      // file for writing.
      if (AttributeOf(st, vfs)) throw EOsError(EACCES, kOp, path);
    }
    // Must come before the truncation: a file that someone else has open is refused here with its
    // content untouched.
    TakeShareByte(fd.get(), true, true, kOp, path);
    int rc;
    do {
      rc = detail::CallFtruncate(fd.get(), 0);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) throw EOsError(errno, kOp, path);
  } catch (...) {
    // Only a name this call made is removed; a file that was there before stays.
    if (created) ::unlink(path.c_str());
    throw;
  }

  OsFile file;
  file.path_ = path;
  file.fd_writable_ = true;
  file.exclusive_ = true;
  file.write_through_ = write_through;
  file.fd_ = fd.release();
  return file;
}

// O_EXCL makes any existing name fail with EEXIST, a link included, and what it creates is a new
// regular file. That is why the checks Create makes on an existing file are not repeated here.
OsFile OsFile::CreateNew(const std::string& path, bool write_through) {
  static const std::string kOp = "create";
  const int flags =
      O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_CREAT | O_EXCL | (write_through ? O_DSYNC : 0);
  int raw;
  detail::BeforeOpen(path);
  do {
    raw = ::open(path.c_str(), flags, 0666);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) throw EOsError(errno, kOp, path);
  FdGuard fd(raw);
  try {
    TakeShareByte(fd.get(), true, true, kOp, path);
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
  OsFile file;
  file.path_ = path;
  file.fd_writable_ = true;
  file.exclusive_ = true;
  file.write_through_ = write_through;
  file.fd_ = fd.release();
  return file;
}

void OsFile::RequireOpen(const char* operation) const {
  if (fd_ < 0) throw EOsError(EBADF, operation, path_);
}

std::size_t OsFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count) const {
  RequireOpen("read");
  // Written as a subtraction so that a huge count cannot wrap past the limit.
  if (offset > kMaxOffset || count > kMaxOffset - offset) throw EOsError(EINVAL, "read", path_);
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  // pread may return less than asked without being at the end, so the loop goes on until count is
  // met or a read gives 0. A request for 12 bytes served 5 at a time takes 5, 5 and 2. A result
  // below count therefore means the end of the file.
  while (done < count) {
    const ssize_t n =
        detail::CallPread(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EOsError(errno, "read", path_);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Not all-or-nothing: when a later piece fails, the pieces already written stay in the file. The
// read_only_ test comes first because the descriptor itself may well be writable.
void OsFile::WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) {
  RequireOpen("write");
  if (read_only_) throw EOsError(EACCES, "write", path_);
  if (offset > kMaxOffset || count > kMaxOffset - offset) throw EOsError(EFBIG, "write", path_);
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n =
        detail::CallPwrite(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EOsError(errno, "write", path_);
    }
    // No progress and no error: the device takes nothing more.
    if (n == 0) throw EOsError(ENOSPC, "write", path_);
    done += static_cast<std::size_t>(n);
  }
}

// Growing adds a stretch that reads as zeros; shrinking discards what lies beyond size.
// WriteSparse relies on the growing case for a zero tail.
void OsFile::SetSize(std::uint64_t size) {
  RequireOpen("truncate");
  if (read_only_) throw EOsError(EACCES, "truncate", path_);
  if (size > kMaxOffset) throw EOsError(EFBIG, "truncate", path_);
  int rc;
  do {
    rc = detail::CallFtruncate(fd_, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) throw EOsError(errno, "truncate", path_);
}

FileIdentity OsFile::Identity() const {
  RequireOpen("stat");
  struct stat st {};
  if (detail::CallFstat(fd_, &st) != 0) throw EOsError(errno, "stat", path_);
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.owner = st.st_uid;
  id.group = st.st_gid;
  // Keeps the permission, set-id and sticky bits and drops the file type bits, so that
  // ReplaceBeside can hand the value to fchmod.
  id.mode = st.st_mode & 07777;
  id.size = static_cast<std::uint64_t>(st.st_size);
  return id;
}

std::uint64_t OsFile::Size() const {
  RequireOpen("size");
  struct stat st {};
  if (detail::CallFstat(fd_, &st) != 0) throw EOsError(errno, "size", path_);
  return static_cast<std::uint64_t>(st.st_size);
}

// fdatasync covers the content and the size needed to read it back, not the file's name in its
// folder; SyncFolderOf does that after a replacement.
void OsFile::Sync() {
  RequireOpen("flush");
  int rc;
  do {
    rc = detail::CallFdatasync(fd_);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) throw EOsError(errno, "flush", path_);
}

void OsFile::Close() {
  if (fd_ < 0) return;
  held_.clear();
  // The descriptor is gone after close whatever it reports, and closing the
  // only descriptor of the description drops its locks.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) throw EOsError(errno, "close", path_);
}

// A read-only descriptor cannot carry a write lock, so it gets a read lock instead. That keeps
// writers off the range but not other readers.
LockResult OsFile::Lock(std::uint64_t offset, std::uint64_t length) {
  return LockAs(fd_writable_ ? F_WRLCK : F_RDLCK, offset, length);
}

LockResult OsFile::LockShared(std::uint64_t offset, std::uint64_t length) {
  return LockAs(F_RDLCK, offset, length);
}

LockResult OsFile::LockAs(short type, std::uint64_t offset, std::uint64_t length) {
  if (fd_ < 0) return {LockStatus::kFailed, EBADF};
  if (!ValidRange(offset, length)) return {LockStatus::kInvalid, 0};
  const ByteRange wanted{offset, length};
  // Locks of one descriptor never conflict with each other: the kernel would silently convert or
  // merge them. A region lock over the share byte could thus change the mark of the open itself,
  // and its Unlock would remove it. The loop over held_ refuses overlaps between regions for the
  // same reason.
  if (Overlaps(wanted, ByteRange{kShareByteOffset, 1})) return {LockStatus::kOverlapsOwn, 0};
  for (const ByteRange& r : held_) {
    if (Overlaps(wanted, r)) return {LockStatus::kOverlapsOwn, 0};
  }
  // F_OFD_SETLK does not wait. A range held elsewhere comes back at once as kHeldByOther, and
  // retrying is up to the caller.
  const int err = OfdLockCall(fd_, F_OFD_SETLK, type, offset, length);
  if (err != 0) return {Classify(err), err};
  held_.push_back(wanted);
  return {};
}

LockResult OsFile::Unlock(std::uint64_t offset, std::uint64_t length) {
  if (fd_ < 0) return {LockStatus::kFailed, EBADF};
  // Only a range exactly as it was locked can be released: after Lock(100, 10), Unlock(100, 5)
  // gives kNotHeld. The entry leaves held_ only once the kernel has agreed, so a failed unlock
  // stays on record.
  const auto it = std::find(held_.begin(), held_.end(), ByteRange{offset, length});
  if (it == held_.end()) return {LockStatus::kNotHeld, 0};
  const int err = OfdLockCall(fd_, F_OFD_SETLK, F_UNLCK, offset, length);
  if (err != 0) return {Classify(err), err};
  held_.erase(it);
  return {};
}

// Takes nothing, so the answer may be out of date as soon as it returns. The kernel's test passes
// over this descriptor's own locks, so those are answered from held_. A read-only descriptor tests
// with F_RDLCK and does not see other readers as holders.
LockResult OsFile::Probe(std::uint64_t offset, std::uint64_t length) const {
  if (fd_ < 0) return {LockStatus::kFailed, EBADF};
  if (!ValidRange(offset, length)) return {LockStatus::kInvalid, 0};
  const ByteRange wanted{offset, length};
  if (Overlaps(wanted, ByteRange{kShareByteOffset, 1})) return {LockStatus::kOverlapsOwn, 0};
  for (const ByteRange& r : held_) {
    if (Overlaps(wanted, r)) return {LockStatus::kOverlapsOwn, 0};
  }
  short found = F_UNLCK;
  const int err =
      OfdLockCall(fd_, F_OFD_GETLK, fd_writable_ ? F_WRLCK : F_RDLCK, offset, length, &found);
  if (err != 0) return {Classify(err), err};
  if (found != F_UNLCK) return {LockStatus::kHeldByOther, 0};
  return {};
}

// Follows links, unlike KindOfEntry and the opens in this layer: a link to a regular file counts
// as existing here, yet Open refuses it.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

EntryKind KindOfEntry(const std::string& path) {
  struct stat st {};
  // Any failure counts as missing, including a folder above that may not be searched.
  if (::lstat(path.c_str(), &st) != 0) return EntryKind::kMissing;
  if (S_ISLNK(st.st_mode)) return EntryKind::kLink;
  if (S_ISDIR(st.st_mode)) return EntryKind::kFolder;
  return S_ISREG(st.st_mode) ? EntryKind::kRegular : EntryKind::kOther;
}

bool RestrictFolderToOwner(const std::string& path) {
  // A trailing "/" would have the open follow a link at the name.
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  // Ownership and mode are checked and changed through one descriptor, so a folder swapped in
  // under the same name between the steps is not touched.
  detail::FdGuard fd(
      ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return false;
  }
  if ((st.st_mode & 07777) == 0700) return true;
  return ::fchmod(fd.get(), 0700) == 0;
}

std::string RefusedEntryDetail(int err, const std::string& path) {
  // These are the codes that come from the kind of entry: ELOOP from O_NOFOLLOW, EISDIR and ENXIO
  // from RequireRegular, EMLINK from Create. The name is looked up afresh, so the text tells what
  // is there now.
  if (err != ELOOP && err != EISDIR && err != ENXIO && err != EMLINK) return {};
  return DescribeEntry(path);
}

std::string DescribeEntry(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return {};
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
    return "a file with " + std::to_string(st.st_nlink) + " names (hard links)";
  }
  return {};
}

std::string RandomSideName(const std::string& path, const std::string& tag) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[12];
  if (::getentropy(bytes, sizeof bytes) != 0) throw EOsError(errno, "random name", path);
  std::string suffix;
  for (unsigned char b : bytes) suffix += kChars[b % (sizeof kChars - 1)];
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // "data/a.db" with the tag ".put-" becomes "data/.a.db.put-" and 12 random characters. Staying
  // in the same folder keeps a later rename within one file system.
  return folder + "." + name + tag + suffix;
}

bool ReadOnlyAttribute(const std::string& path) {
  struct stat st {};
  struct statvfs vfs {};
  if (::stat(path.c_str(), &st) != 0) throw EOsError(errno, "attributes", path);
  if (::statvfs(path.c_str(), &vfs) != 0) throw EOsError(errno, "attributes", path);
  return AttributeOf(st, vfs);
}

// The exact name wins without a search. Otherwise only the last part is matched regardless of
// case; the folder part must be right as given.
std::optional<std::string> ResolveFileName(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return path;
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return std::nullopt;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(dir)) {
    // Keeps the smallest match in byte order, so the result does not depend on the order readdir
    // gives: for "Data.db", with both "DATA.db" and "data.db" present, "DATA.db" is chosen.
    if (EqualsIgnoringAsciiCase(name, entry->d_name) && (!best || *best > entry->d_name)) {
      best = entry->d_name;
    }
  }
  ::closedir(dir);
  if (!best) return std::nullopt;
  return folder + *best;
}

void DeleteFile(const std::string& path) {
  static const std::string kOp = "delete";
  // Held across the unlink, so the file cannot be opened through this layer between the check and
  // the removal.
  FdGuard guard = GuardUnused(path, kOp);
  if (::unlink(path.c_str()) != 0) throw EOsError(errno, kOp, path);
  if (const int err = guard.CloseChecked(); err != 0 && err != EINTR) {
    throw EOsError(err, kOp, path);
  }
}

void RenameFile(const std::string& from, const std::string& to) {
  static const std::string kOp = "rename";
  FdGuard guard = GuardUnused(from, kOp);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    const int err = errno;
    if (err != EINVAL && err != ENOSYS) throw EOsError(err, kOp, from);
    // The file system cannot rename without replacing: a hard link fails
    // on an existing target just the same.
    if (::link(from.c_str(), to.c_str()) != 0) throw EOsError(errno, kOp, from);
    if (::unlink(from.c_str()) != 0) {
      // Saved before the clean-up unlink can overwrite errno. Taking the new name away again
      // leaves the file under its old name alone.
      const int unlink_err = errno;
      ::unlink(to.c_str());
      throw EOsError(unlink_err, kOp, from);
    }
  }
  if (const int err = guard.CloseChecked(); err != 0 && err != EINTR) {
    throw EOsError(err, kOp, from);
  }
}

namespace {

// Reads up to count bytes of a source at offset; fewer only at its end.
using ChunkReader = std::function<std::size_t(std::uint64_t, unsigned char*, std::size_t)>;

bool AllZero(const unsigned char* bytes, std::size_t count) {
  return std::all_of(bytes, bytes + count, [](unsigned char b) { return b == 0; });
}

// Writes size bytes of read into target, an empty new file: zero chunks are
// left as holes and the end set last, so a sparse file stays sparse.
void WriteSparse(const ChunkReader& read, std::uint64_t size, OsFile& target) {
  std::vector<unsigned char> chunk(kCopyChunk);
  std::uint64_t offset = 0;
  while (offset < size) {
    // size may be the largest 64-bit value, meaning "until the source ends"; the short read below
    // then stops the loop. A source of 140000 bytes comes as 65535, 65535 and 8930.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - offset));
    const std::size_t n = read(offset, chunk.data(), want);
    if (n > 0 && !AllZero(chunk.data(), n)) target.WriteAt(offset, chunk.data(), n);
    offset += n;
    if (n < want) break;
  }
  // Needed when the source ends in zeros: if the last 8930 of 140000 bytes were skipped, the
  // target stops at 131070 until this sets its end.
  if (target.Size() != offset) target.SetSize(offset);
}

// The reader holds a reference, so source must outlive it.
ChunkReader ReaderOf(const OsFile& source) {
  return [&source](std::uint64_t offset, unsigned char* buffer, std::size_t count) {
    return source.ReadAt(offset, buffer, count);
  };
}

// Takes target over and closes it itself, so that a failed flush or close also counts as a failed
// copy and dest is removed. This holds even for a dest that existed before, whose old content
// Create has already cut off.
void CopyInto(const OsFile& source, OsFile target, const std::string& dest) {
  try {
    WriteSparse(ReaderOf(source), std::numeric_limits<std::uint64_t>::max(), target);
    target.Sync();
    target.Close();
  } catch (...) {
    ::unlink(dest.c_str());
    throw;
  }
}

// Makes a rename last through a crash, since the name lives in the folder and not in the file. A
// folder that cannot be opened for reading is passed over without an error.
void SyncFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  FdGuard fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A file system that cannot sync a folder (EINVAL) has nothing more to do.
  if (fd.get() >= 0 && ::fsync(fd.get()) != 0 && errno != EINVAL) {
    throw EOsError(errno, "flush", path);
  }
}

// A zero chunk inside target becomes a hole; false when the file system
// cannot do that (the zeros are written then).
bool PunchHole(const OsFile& target, std::uint64_t offset, std::size_t count) {
  // The hole does not change the length, so a chunk beyond the present end of target leaves it as
  // short as it was. PutBack sets the size afterwards for that reason.
  return ::fallocate(target.Fd(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                     static_cast<off_t>(offset), static_cast<off_t>(count)) == 0;
}

bool SameBytes(const OsFile& target, const ChunkReader& read, std::uint64_t size) {
  if (target.Size() != size) return false;
  std::vector<unsigned char> want(kCopyChunk);
  std::vector<unsigned char> have(kCopyChunk);
  for (std::uint64_t offset = 0; offset < size;) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(want.size(), size - offset));
    const std::size_t n = read(offset, want.data(), count);
    // A short read on either side counts as a difference, which leads to a rewrite rather than to
    // a wrong "unchanged".
    if (n != count || target.ReadAt(offset, have.data(), n) != n ||
        std::memcmp(want.data(), have.data(), n) != 0) {
      return false;
    }
    offset += n;
  }
  return true;
}

// A new file beside path with target's owner, group and mode, renamed over
// path. False (nothing left behind) when this user cannot make such a file
// or the folder refuses the rename.
bool ReplaceBeside(const OsFile& target, const std::string& path, const ChunkReader& read,
                   std::uint64_t size) {
  const FileIdentity id = target.Identity();
  const uid_t me = ::geteuid();
  // Only a privileged user may give a file to another owner, so anyone else could not make a
  // matching replacement.
  if (me != 0 && id.owner != me) return false;
  std::string temp;
  try {
    temp = RandomSideName(path, ".put-");
    OsFile beside = OsFile::CreateNew(temp);
    // The group first: a change of owner or group may clear set-id bits,
    // which the mode then gives back.
    if (::fchown(beside.Fd(), id.owner, id.group) != 0 &&
        ::fchown(beside.Fd(), static_cast<uid_t>(-1), id.group) != 0 && errno != EPERM) {
      throw EOsError(errno, "put back", temp);
    }
    if (::fchmod(beside.Fd(), static_cast<mode_t>(id.mode)) != 0) {
      throw EOsError(errno, "put back", temp);
    }
    WriteSparse(read, size, beside);
    // The source ended before size; the half-made file is dropped instead of taking the place of
    // the real one.
    if (beside.Size() != size) throw EOsError(EIO, "put back", temp);
    beside.Sync();
    beside.Close();
    // The rename swaps the name in one step, so whoever opens path gets either the old file or the
    // whole new one. target still refers to the old file, which no longer has this name.
    if (::rename(temp.c_str(), path.c_str()) != 0) throw EOsError(errno, "put back", path);
  } catch (const EOsError&) {
    if (!temp.empty()) ::unlink(temp.c_str());
    return false;
  }
  // Outside the try on purpose: the name has already changed, and returning false now would send
  // PutBack on to write into the old file.
  SyncFolderOf(path);
  return true;
}

PutBackWay PutBack(OsFile& target, const std::string& path, const ChunkReader& read,
                   std::uint64_t size) {
  // Tries the mildest way first: no change at all, then a replacement under the same name, and
  // last a rewrite in place. Only the last can leave a mixture of old and new content if it breaks
  // off.
  if (SameBytes(target, read, size)) return PutBackWay::kUnchanged;
  if (ReplaceBeside(target, path, read, size)) return PutBackWay::kReplaced;
  std::vector<unsigned char> want(kCopyChunk);
  std::vector<unsigned char> have(kCopyChunk);
  std::uint64_t offset = 0;
  while (offset < size) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(want.size(), size - offset));
    const std::size_t n = read(offset, want.data(), count);
    if (n != count) throw EOsError(EIO, "put back", path);
    const std::size_t got = target.ReadAt(offset, have.data(), n);
    const bool same = got == n && std::memcmp(want.data(), have.data(), n) == 0;
    // Chunks that already match are not touched. A differing chunk of zeros is punched out where
    // the file system can do so; any other, or one that cannot be punched, is written.
    if (!same && !(AllZero(want.data(), n) && PunchHole(target, offset, n))) {
      target.WriteAt(offset, want.data(), n);
    }
    offset += n;
  }
  // The end last: the file is never shorter than both its old and new self.
  if (target.Size() != size) target.SetSize(size);
  target.Sync();
  return PutBackWay::kWrittenThrough;
}

}  // namespace

void CopyFile(const OsFile& source, const std::string& dest, bool write_through) {
  if (!source.IsOpen()) throw EOsError(EBADF, "copy", source.Path());
  // Copying a file onto itself fails before any truncation: Create wants the share byte
  // exclusively, and source's own open already holds it.
  CopyInto(source, OsFile::Create(dest, write_through), dest);
}

void CopyToNewFile(const OsFile& source, const std::string& dest) {
  if (!source.IsOpen()) throw EOsError(EBADF, "copy", source.Path());
  CopyInto(source, OsFile::CreateNew(dest), dest);
}

OsFile CopyToNewFileKept(const OsFile& source, const std::string& dest) {
  if (!source.IsOpen()) throw EOsError(EBADF, "copy", source.Path());
  const FileIdentity id = source.Identity();
  OsFile copy = OsFile::CreateNew(dest);
  try {
    // A group this user may not give keeps the folder's; the mode never
    // grants more than the source's.
    if (::fchown(copy.Fd(), static_cast<uid_t>(-1), id.group) != 0 && errno != EPERM) {
      throw EOsError(errno, "copy", dest);
    }
    // Execute and set-id bits are dropped as well: a source of mode 0755 gives a copy of 0644.
    if (::fchmod(copy.Fd(), static_cast<mode_t>(id.mode & 0666)) != 0) {
      throw EOsError(errno, "copy", dest);
    }
    WriteSparse(ReaderOf(source), std::numeric_limits<std::uint64_t>::max(), copy);
    copy.Sync();
  } catch (...) {
    copy.Close();
    ::unlink(dest.c_str());
    throw;
  }
  // Handed back still open, with its share byte held exclusively, so nobody else can open the copy
  // through this layer before the caller closes it.
  return copy;
}

PutBackWay PutContentBack(OsFile& target, const std::string& path, const OsFile& source) {
  return PutBack(target, path, ReaderOf(source), source.Size());
}

PutBackWay PutContentBack(OsFile& target, const std::string& path,
                          std::span<const std::uint8_t> bytes) {
  const ChunkReader read = [bytes](std::uint64_t offset, unsigned char* buffer,
                                   std::size_t count) -> std::size_t {
    // Guards the subtraction below from wrapping and makes reads past the end return 0, as a file
    // would. With empty bytes the size is 0 and the target ends up empty.
    if (offset >= bytes.size()) return 0;
    const std::size_t n = std::min<std::size_t>(count, bytes.size() - offset);
    std::memcpy(buffer, bytes.data() + offset, n);
    return n;
  };
  return PutBack(target, path, read, bytes.size());
}

// Replaces an existing file at the new name and does not look at the share byte of either file,
// unlike RenameFile. Whether anyone has them open is for the caller to settle.
void RenameOver(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) throw EOsError(errno, "rename", from);
}

}  // namespace vellora::os
