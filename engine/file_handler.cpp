/*
 * Gives one set of file operations over two backings, a disk file or an entry in the session's
 * memory file list, with in_memory_ choosing the branch. Name and modes are set first, then
 * OpenFile or CreateFile obtains the handle that transfers and locks use. Reads and writes start
 * at position_, which is kept here and advanced by the bytes moved. OS errors from file operations
 * are caught and raised again as engine errors naming the file, while the lock calls report a
 * TLockOutcome instead.
 */
#include "engine/file_handler.h"

#include <limits>
#include <string>

#include "engine/engine_error.h"
#include "engine/session.h"
#include "engine/text_helpers.h"
#include "platform/os/clock.h"

namespace vellora::engine {
namespace {

// The upper limit itself is a valid position, though WriteBuffer then has room for zero bytes
// only.
bool InRange(std::int64_t position) {
  return position >= 0 && position <= kMaxFilePosition;
}

}  // namespace

TFileHandler::~TFileHandler() {
  CloseQuietly();
}

// Serves the destructor and the memory branch of CloseFile. The is_open_ test makes a second call
// harmless, so the destructor may follow an explicit close.
void TFileHandler::CloseQuietly() noexcept {
  if (!is_open_) return;
  if (in_memory_) {
    if (memory_file_ != nullptr && memory_handle_ > 0) {
      memory_file_->CloseHandle(static_cast<std::uint32_t>(memory_handle_));
    }
  } else {
    try {
      file_.Close();
    } catch (...) {
      // A destructor cannot report; callers who care call CloseFile.
    }
  }
  memory_file_ = nullptr;
  memory_handle_ = -1;
  is_open_ = false;
}

std::int64_t TFileHandler::Handle() const {
  if (!is_open_) return -1;
  return in_memory_ ? memory_handle_ : file_.Fd();
}

// Prefers the resolved path once OpenFile has found one. Callers rely on this not returning:
// OpenFile dereferences its path right after the check.
void TFileHandler::Raise(std::uint16_t code) const {
  RaiseEngineError(code, disk_name_.empty() ? file_name_ : disk_name_);
}

void TFileHandler::RaiseOS(const os::EOsError& error) const {
  Raise(MapOSError(error));
}

// Looked up on each call, so a name is searched in the list of the session current at that moment.
TMemoryFileList& TFileHandler::MemoryFiles() const {
  AssertEngineThread();
  return CurrentFileSession().MemoryFiles;
}

void TFileHandler::CheckClosed() const {
  if (is_open_) Raise(kErrFileInUse);
}

std::string TFileHandler::BuildFileName(std::string_view name) {
  return std::string(name);
}

// is_open_ is set last on both branches, so an open that raises leaves the handler closed. On an
// open handler the call does nothing and keeps the position.
void TFileHandler::OpenFile() {
  if (is_open_) return;
  position_ = 0;
  if (in_memory_) {
    TMemoryFile* file = nullptr;
    const std::int32_t result = MemoryFiles().OpenFile(file_name_, exclusive_, file);
    // A negative result is an engine error code with its sign turned; otherwise it is the handle.
    if (result < 0) Raise(static_cast<std::uint16_t>(-result));
    memory_file_ = file;
    memory_handle_ = result;
    read_only_on_disk_ = false;
    is_open_ = true;
    return;
  }
  const std::optional<std::string> path = os::ResolveFileName(file_name_);
  if (!path) Raise(kErrInvalidPath);
  // Stored before the open is tried, so that an error from it names the resolved path.
  disk_name_ = *path;
  read_only_on_disk_ = false;
  try {
    // A file marked read-only is opened for reading instead of failing. This must precede the
    // options, which copy read_only_.
    if (os::ReadOnlyAttribute(*path)) {
      read_only_ = true;
      read_only_on_disk_ = true;
    }
    os::OpenOptions options;
    options.read_only = read_only_;
    options.exclusive = exclusive_;
    options.write_through = write_through_;
    // Reading is all a read-only handle does: on a file system without
    // locks it reads without them (and takes none later).
    options.without_locks_if_unavailable = read_only_;
    file_ = os::OsFile::Open(*path, options);
    if (file_.LocksUnavailable()) read_only_on_disk_ = true;
  } catch (const os::EOsError& e) {
    RaiseOS(e);
  }
  // The layer may find more reasons to refuse writes (no write permission).
  read_only_ = read_only_ || file_.ReadOnly();
  is_open_ = true;
}

void TFileHandler::CloseFile() {
  if (!is_open_) return;
  if (in_memory_) {
    CloseQuietly();
    return;
  }
  // Cleared before Close, so a close that raises still leaves the handler closed and the
  // destructor does not close the file again.
  is_open_ = false;
  try {
    file_.Close();
  } catch (const os::EOsError& e) {
    RaiseOS(e);
  }
}

void TFileHandler::CreateFile() {
  CheckClosed();
  if (!exclusive_) Raise(kErrMustBeExclusive);
  disk_name_.clear();
  position_ = 0;
  read_only_on_disk_ = false;
  if (in_memory_) {
    TMemoryFile* file = nullptr;
    const std::int32_t result = MemoryFiles().CreateFile(file_name_, file);
    if (result < 0) {
      memory_handle_ = result;
      Raise(static_cast<std::uint16_t>(-result));
    }
    memory_file_ = file;
    memory_handle_ = result;
    is_open_ = true;
    return;
  }
  try {
    file_ = os::OsFile::Create(file_name_, write_through_);
  } catch (const os::EOsError& e) {
    RaiseOS(e);
  }
  is_open_ = true;
}

void TFileHandler::DeleteFile() {
  CheckClosed();
  if (in_memory_) {
    if (!MemoryFiles().DeleteFile(file_name_)) Raise(kErrCannotDelete);
    return;
  }
  try {
    os::DeleteFile(file_name_);
  } catch (const os::EOsError& e) {
    // The mapped code is dropped because callers get kErrCannotDelete for every OS failure; the
    // call is made for what it records about the OS error.
    MapOSError(e);
    Raise(kErrCannotDelete);
  }
}

void TFileHandler::RenameFile(std::string_view new_name) {
  CheckClosed();
  const std::string target = BuildFileName(new_name);
  CheckShortName(target);
  if (in_memory_) {
    if (!MemoryFiles().RenameFile(file_name_, target)) Raise(kErrUnknownOSError);
  } else {
    try {
      os::RenameFile(file_name_, target);
    } catch (const os::EOsError& e) {
      MapOSError(e);  // shown as the number in the message
      Raise(kErrUnknownOSError);
    }
  }
  // Changed only after the rename succeeded, so a failure keeps the old name. The resolved path is
  // dropped because it names the old file.
  file_name_ = target;
  disk_name_.clear();
}

void TFileHandler::CopyFile(std::string_view destination) {
  if (!is_open_) return;
  if (in_memory_) {
    if (memory_file_ == nullptr) Raise(kErrRead);
    const std::int32_t result = MemoryFiles().CopyFile(
        *memory_file_, static_cast<std::uint32_t>(memory_handle_), destination);
    if (result < 0) Raise(static_cast<std::uint16_t>(-result));
    return;
  }
  try {
    os::CopyFile(file_, std::string(destination), write_through_);
  } catch (const os::EOsError& e) {
    RaiseOS(e);
  }
}

std::size_t TFileHandler::ReadBuffer(void* buffer, std::size_t count, bool allow_short) {
  if (!is_open_ || !InRange(position_) ||
      count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    Raise(kErrRead);
  }
  std::size_t got = 0;
  if (in_memory_) {
    if (memory_file_ == nullptr) Raise(kErrRead);
    const auto h = static_cast<std::uint32_t>(memory_handle_);
    // position_ is the authority, so the memory file's handle is moved to it before each transfer.
    memory_file_->Seek(h, position_, 0);
    got = static_cast<std::size_t>(memory_file_->Read(h, buffer, static_cast<std::int64_t>(count)));
  } else {
    try {
      got = file_.ReadAt(static_cast<std::uint64_t>(position_), buffer, count);
    } catch (const os::EOsError& e) {
      MapOSError(e);
      Raise(kErrRead);
    }
  }
  // Advances even when the short read is then raised. If 10 of 20 bytes arrive from position 40,
  // position_ is 50 before kErrRead, or before the return with allow_short.
  position_ += static_cast<std::int64_t>(got);
  if (got < count && !allow_short) Raise(kErrRead);
  return got;
}

void TFileHandler::WriteBuffer(const void* buffer, std::size_t count) {
  // InRange is tested first, so the subtraction cannot go negative, and comparing with the
  // remaining room avoids overflow in position_ + count. Ten bytes below the limit, a count of 10
  // passes and 11 raises.
  if (!is_open_ || read_only_ || !InRange(position_) ||
      count > static_cast<std::size_t>(kMaxFilePosition - position_)) {
    Raise(kErrWrite);
  }
  if (in_memory_) {
    if (memory_file_ == nullptr) Raise(kErrWrite);
    const auto h = static_cast<std::uint32_t>(memory_handle_);
    memory_file_->Seek(h, position_, 0);
    const std::int64_t put = memory_file_->Write(h, buffer, static_cast<std::int64_t>(count));
    if (put != static_cast<std::int64_t>(count)) {
      // Write may return a negated error code. Only out of memory is passed on as itself; a short
      // count or another code becomes kErrWrite.
      Raise(put == -kErrOutOfMemory ? kErrOutOfMemory : kErrWrite);
    }
  } else {
    if (before_write_) {
      // The callback may use this handler and move position_, so the write's position is saved and
      // put back. Memory files do not run the callback.
      const std::int64_t at = position_;
      before_write_(at);
      position_ = at;
    }
    try {
      // A zero-byte write sets the file's size to the current position: at 4096 the file becomes
      // 4096 bytes long, whether it was longer or shorter.
      if (count == 0) {
        file_.SetSize(static_cast<std::uint64_t>(position_));
      } else {
        file_.WriteAt(static_cast<std::uint64_t>(position_), buffer, count);
      }
    } catch (const os::EOsError& e) {
      MapOSError(e);
      Raise(kErrWrite);
    }
  }
  position_ += static_cast<std::int64_t>(count);
}

void TFileHandler::FlushBuffers() {
  if (!is_open_ || in_memory_) return;
  try {
    file_.Sync();
  } catch (const os::EOsError& e) {
    RaiseOS(e);
  }
}

std::int64_t TFileHandler::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == TSeekOrigin::kCurrent) base = position_;
  if (origin == TSeekOrigin::kEnd) base = GetFileSize();
  std::int64_t target;
  if (__builtin_add_overflow(base, offset, &target)) target = -1;
  // A bad target is stored as well, so the next ReadBuffer or WriteBuffer refuses it. ReadAt and
  // WriteAt depend on this, since they ignore the returned -1.
  position_ = target;
  return InRange(target) ? target : -1;
}

std::int64_t TFileHandler::GetFileSize() {
  std::int64_t size = 0;
  if (in_memory_) {
    if (memory_file_ != nullptr) size = memory_file_->Size();
  } else if (is_open_) {
    try {
      size = static_cast<std::int64_t>(file_.Size());
    } catch (const os::EOsError& e) {
      RaiseOS(e);
    }
  }
  // Asking for the size moves the position to the end, so a caller must seek again before a
  // transfer at another place.
  position_ = size;
  return size;
}

bool TFileHandler::FileExists() {
  if (in_memory_) return MemoryFiles().FileExists(file_name_);
  return os::ResolveFileName(file_name_).has_value();
}

namespace {
TLockOutcome Outcome(const os::LockResult& r) {
  // Kept for the error a caller raises: it tells a file system without
  // byte-range locks from a lock that others hold.
  if (r.status == os::LockStatus::kUnavailable) MapOSError(r.err);
  switch (r.status) {
    case os::LockStatus::kGranted:
      return TLockOutcome::kGranted;
    case os::LockStatus::kHeldByOther:
      return TLockOutcome::kBusy;
    // Both results come from this handler's own locks, so waiting for other holders would not
    // change them.
    case os::LockStatus::kOverlapsOwn:
    case os::LockStatus::kNotHeld:
      return TLockOutcome::kRefused;
    case os::LockStatus::kInvalid:
    case os::LockStatus::kUnavailable:
    case os::LockStatus::kFailed:
      break;
  }
  return TLockOutcome::kUnavailable;
}
}  // namespace

TLockOutcome TFileHandler::LockRegionStatus(std::uint32_t offset, std::uint32_t length, bool lock) {
  // An exclusive handler records no lock at all, so unlocking is granted too.
  if (exclusive_) return TLockOutcome::kGranted;
  if (in_memory_) {
    if (memory_file_ == nullptr) return TLockOutcome::kGranted;
    const auto h = static_cast<std::uint32_t>(memory_handle_);
    if (lock) {
      if (memory_file_->AddLock(h, offset, length)) return TLockOutcome::kGranted;
      // Asked only after AddLock failed, to tell a clash with this handle's own lock from one held
      // by another.
      return memory_file_->OverlapsOwnLock(h, offset, length) ? TLockOutcome::kRefused
                                                              : TLockOutcome::kBusy;
    }
    return memory_file_->RemoveLock(h, offset, length) ? TLockOutcome::kGranted
                                                       : TLockOutcome::kRefused;
  }
  if (!is_open_) return TLockOutcome::kUnavailable;
  return Outcome(lock ? file_.Lock(offset, length) : file_.Unlock(offset, length));
}

TLockOutcome TFileHandler::LockSharedRegion(std::uint32_t offset, std::uint32_t length) {
  // Granted without recording anything, so for a memory file this leaves no entry in its lock
  // list.
  if (exclusive_ || in_memory_) return TLockOutcome::kGranted;
  if (!is_open_) return TLockOutcome::kUnavailable;
  return Outcome(file_.LockShared(offset, length));
}

TLockOutcome TFileHandler::ProbeRegion(std::uint32_t offset, std::uint32_t length) {
  if (exclusive_) return TLockOutcome::kGranted;
  if (in_memory_) {
    if (memory_file_ == nullptr) return TLockOutcome::kGranted;
    const auto h = static_cast<std::uint32_t>(memory_handle_);
    // Must come before AddLock, whose failure alone does not say whose lock is in the way.
    if (memory_file_->OverlapsOwnLock(h, offset, length)) return TLockOutcome::kRefused;
    // Memory locks live in one list of this process: taking and dropping
    // the lock at once is a test nobody can observe.
    if (!memory_file_->AddLock(h, offset, length)) return TLockOutcome::kBusy;
    // Just taken with these very bounds: its removal cannot be refused.
    (void)memory_file_->RemoveLock(h, offset, length);
    return TLockOutcome::kGranted;
  }
  if (!is_open_) return TLockOutcome::kUnavailable;
  return Outcome(file_.Probe(offset, length));
}

std::size_t TFileHandler::ReadAt(std::int64_t offset, void* buffer, std::size_t count,
                                 bool allow_short) {
  Seek(offset, TSeekOrigin::kBegin);
  return ReadBuffer(buffer, count, allow_short);
}

void TFileHandler::WriteAt(std::int64_t offset, const void* buffer, std::size_t count) {
  Seek(offset, TSeekOrigin::kBegin);
  WriteBuffer(buffer, count);
}

void TFileHandler::SetInMemory(bool value) {
  if (value != in_memory_) CheckClosed();
  in_memory_ = value;
}

// As with the memory and read-only setters, repeating the present value is allowed while open. A
// change is not, because the lock calls consult exclusive_ each time and would stop matching the
// way the file was opened.
void TFileHandler::SetExclusive(bool value) {
  if (value != exclusive_) CheckClosed();
  exclusive_ = value;
}

void TFileHandler::SetReadOnly(bool value) {
  if (value != read_only_) CheckClosed();
  read_only_ = value;
}

void TFileHandler::SetFileName(std::string_view name) {
  // Tested before CheckClosed, so setting the same name again on an open handler raises nothing.
  if (name == file_name_) return;
  CheckClosed();
  std::string full = BuildFileName(name);
  CheckShortName(full);
  file_name_ = std::move(full);
  disk_name_.clear();
}

void TFileHandler::SetWriteThrough(bool value) {
  // Ignored while open instead of raising, since the flag is handed to the OS layer when the file
  // is opened or created.
  if (!is_open_) write_through_ = value;
}

void DelayMs(std::uint32_t ms) {
  os::SleepMs(ms);
}

}  // namespace vellora::engine
