// TDataFile: the lock protocol of the three table files, change detection
// and refresh.
#include <algorithm>
#include <chrono>

#include "engine/data_file.h"
#include "engine/read_batch.h"
#include "engine/session.h"

namespace vellora::engine {
namespace {

// Bracket locks wait this long between attempts.
constexpr std::uint32_t kBracketWaitMs = 3;

std::uint32_t DrawReadByte() {
  const std::uint32_t r = EngineRandom(65535);
  return r == 0 ? 1 : r;
}

}  // namespace

std::uint32_t TDataFile::BracketRetryLimit = kBracketRetryLimit;

bool TDataFile::TakesLocks() const {
  return IsOpen() && !Exclusive() && !ReadOnlyOnDisk();
}

bool TDataFile::TakesReadLocks() const {
  // Files this handle may not write can still change under it (another
  // user may write them, or they lie on a share mounted read-only here):
  // its read bracket takes the read bytes, which writers respect, and looks
  // at the change counters like any other.
  return IsOpen() && !Exclusive() && !LocksUnavailable();
}

bool TDataFile::BlobOpen() const {
  return HasBlobFields() && blob_file_->IsOpen();
}

// ---------------------------------------------------------------------------
// Index and blob file locks. Only a lock held by someone else is worth
// another attempt; "cannot lock here" fails at once.

bool TDataFile::PartWriteLock(TFileHandler& file, PartLocks& locks) {
  if (locks.write_held) return true;
  for (std::uint32_t retries = 0;; ++retries) {
    ++write_lock_attempts_;
    const TLockOutcome o = file.LockRegionStatus(kPartWriteOffset, kPartWriteLength, true);
    if (o == TLockOutcome::kGranted) break;
    if (o != TLockOutcome::kBusy) return false;
    if (retries >= BracketRetryLimit) {
      NoteLockWaitExpired();
      return false;
    }
    DelayMs(kBracketWaitMs);
  }
  locks.write_held = true;
  return true;
}

bool TDataFile::PartWriteUnlock(TFileHandler& file, PartLocks& locks) {
  if (!locks.write_held) return true;
  if (!file.LockRegion(kPartWriteOffset, kPartWriteLength, false)) return false;
  locks.write_held = false;
  return true;
}

bool TDataFile::PartReadLock(TFileHandler& file, PartLocks& locks, bool waiting_byte) {
  if (locks.read_held) return true;
  bool waiting_shown = false;
  for (std::uint32_t retries = 0;; ++retries) {
    const std::uint32_t r = DrawReadByte();
    const TLockOutcome o = file.LockRegionStatus(kPartReadBase - r, 1, true);
    if (o == TLockOutcome::kGranted) {
      locks.r = r;
      locks.read_held = true;
      break;
    }
    if (o != TLockOutcome::kBusy) break;
    if (retries >= BracketRetryLimit) {
      NoteLockWaitExpired();
      break;
    }
    if (waiting_byte && !waiting_shown && !file.InMemory()) {
      waiting_shown = file.LockSharedRegion(kReaderWaitingOffset, 1) == TLockOutcome::kGranted;
    }
    DelayMs(kBracketWaitMs);
  }
  if (waiting_shown) (void)file.LockRegion(kReaderWaitingOffset, 1, false);
  return locks.read_held;
}

void TDataFile::LetWaitingReadersIn() {
  // A reader that found the write region held waits on its byte; the
  // writer before us has let the region go, so the reader gets in at its
  // next attempt. A reader stalled for longer than our budget does not
  // hold up the writers queued behind our header byte for ever.
  TFileHandler& file = *index_file_;
  if (file.InMemory()) return;
  for (std::uint32_t tries = 0; tries < kReaderTurnLimit; ++tries) {
    if (file.ProbeRegion(kReaderWaitingOffset, 1) != TLockOutcome::kBusy) return;
    ++reader_turns_;
    DelayMs(kBracketWaitMs);
  }
}

bool TDataFile::PartReadUnlock(TFileHandler& file, PartLocks& locks) {
  if (!locks.read_held) return true;
  if (!file.LockRegion(kPartReadBase - locks.r, 1, false)) return false;
  locks.read_held = false;
  return true;
}

bool TDataFile::LockHeader() {
  if (header_locked_) return true;
  for (std::uint32_t retries = 0;; ++retries) {
    const TLockOutcome o = LockRegionStatus(kHeaderLockOffset, 1, true);
    if (o == TLockOutcome::kGranted) break;
    if (o != TLockOutcome::kBusy) return false;
    if (retries >= BracketRetryLimit) {
      NoteLockWaitExpired();
      return false;
    }
    DelayMs(kBracketWaitMs);
  }
  header_locked_ = true;
  return true;
}

bool TDataFile::UnlockHeader() {
  if (!header_locked_) return true;
  if (!LockRegion(kHeaderLockOffset, 1, false)) return false;
  header_locked_ = false;
  return true;
}

// ---------------------------------------------------------------------------
// Brackets

void TDataFile::AcquireReadLocks() {
  // Only the index read byte ever waits for a writer's region: the blob
  // region is taken after the index region and let go before it.
  bool ok = PartReadLock(*index_file_, index_locks_, true);
  if (ok && BlobOpen()) ok = PartReadLock(*blob_file_, blob_locks_, false);
  if (ok && !InMemory() && !refresh_byte_held_) {
    // A shared lock: readers never wait for each other here. Taking any
    // lock makes a network file system client drop its cached pages.
    ok = LockSharedRegion(kRefreshLockOffset, 1) == TLockOutcome::kGranted;
    refresh_byte_held_ = ok;
  }
  if (!ok) {
    ReleaseReadLocks(false);
    Raise(kErrGeneralLockFailure);
  }
}

void TDataFile::ReleaseReadLocks(bool raise) {
  bool ok = true;
  if (blob_file_->IsOpen()) ok &= PartReadUnlock(*blob_file_, blob_locks_);
  ok &= PartReadUnlock(*index_file_, index_locks_);
  if (refresh_byte_held_) {
    if (LockRegion(kRefreshLockOffset, 1, false)) {
      refresh_byte_held_ = false;
    } else {
      ok = false;
    }
  }
  if (!ok && raise) Raise(kErrGeneralLockFailure);
}

bool TDataFile::BeginRead() {
  if (read_bracket_ || write_bracket_ || !TakesReadLocks()) return false;
  if (batch_ != nullptr) batch_->BeforeBracket();
  try {
    AcquireReadLocks();
  } catch (const EKovrinEngineError& e) {
    // Without byte-range locks a read-only handle reads what it has, as
    // it did before it looked for changes.
    if (ReadOnlyOnDisk() && IsLockingUnsupported(e)) return false;
    throw;
  }
  read_bracket_ = true;
  if (batch_ != nullptr) batch_->BracketTaken();
  try {
    return RefreshBuffers();
  } catch (...) {
    read_bracket_ = false;
    ReleaseReadLocks(false);
    if (!MarkedByOthers() || !CanSettle() || settling_read_) throw;
  }
  // A writer stopped in the middle of its write-back: a reader cannot mend
  // that, so this handle settles it under the write bracket first (unless
  // another handle does so meanwhile) and then reads.
  settling_read_ = true;
  try {
    BeginWrite();
    EndWrite();
    BeginRead();
  } catch (...) {
    settling_read_ = false;
    throw;
  }
  settling_read_ = false;
  return true;
}

void TDataFile::EndRead() {
  if (!read_bracket_) return;
  read_bracket_ = false;
  if (batch_ != nullptr) batch_->NoteReleased();
  if (TakesReadLocks()) ReleaseReadLocks(true);
}

void TDataFile::EndStepRead() {
  if (batch_ != nullptr && read_bracket_ && batch_->KeepAfterStep()) return;
  EndRead();
}

void TDataFile::BeginWrite() {
  if (write_bracket_) return;
  if (!TakesLocks()) {
    // Alone on the table: a write-back of this handle's that failed is
    // settled before the next one.
    if (IsOpen() && MarkedByOthers() && CanSettle()) SettleWriteBack();
    return;
  }
  // The index and blob read bytes lie inside their write regions: a read
  // bracket still held would refuse our own write locks, and so would one
  // a batch of another handle of this process keeps.
  ReleaseBatchedReadBrackets();
  EndRead();
  if (!LockHeader()) Raise(kErrGeneralLockFailure);
  LetWaitingReadersIn();
  const auto waiting_since = std::chrono::steady_clock::now();
  const std::uint64_t attempts_before = write_lock_attempts_;
  bool ok = PartWriteLock(*index_file_, index_locks_);
  if (ok && BlobOpen()) ok = PartWriteLock(*blob_file_, blob_locks_);
  NoteWriteWait(waiting_since, write_lock_attempts_ - attempts_before);
  if (!ok) {
    EndWriteQuietly();
    Raise(kErrGeneralLockFailure);
  }
  write_bracket_ = true;
  try {
    RefreshBuffers();
  } catch (...) {
    EndWriteQuietly();
    throw;
  }
}

void TDataFile::SettleFound() {
  // Under the write bracket, or alone on the table, nobody else writes:
  // the mark is a write-back that stopped, and is settled here before
  // anything is read or written. A reader refuses the table (and keeps the
  // mark in its header, so its next bracket looks again).
  if (write_bracket_ || (!TakesLocks() && CanSettle())) {
    SettleWriteBack();
    return;
  }
  Raise(kErrHeaderCorrupt);
}

// Runs only on a way out that already fails: that failure is the one the
// caller hears of. A release refused on top of it changes nothing for the
// caller, and closing the handle gives the regions up in any case.
void TDataFile::EndWriteQuietly() noexcept {
  write_bracket_ = false;
  if (blob_file_->IsOpen()) (void)PartWriteUnlock(*blob_file_, blob_locks_);
  (void)PartWriteUnlock(*index_file_, index_locks_);
  (void)UnlockHeader();
}

void TDataFile::EndWrite() {
  if (!write_bracket_) return;
  write_bracket_ = false;
  bool ok = true;
  if (blob_file_->IsOpen()) ok &= PartWriteUnlock(*blob_file_, blob_locks_);
  ok &= PartWriteUnlock(*index_file_, index_locks_);
  ok &= UnlockHeader();
  if (!ok) Raise(kErrGeneralLockFailure);
}

// ---------------------------------------------------------------------------
// Record and table locks

std::uint32_t TDataFile::CurrentNumber(TErrorCode code_when_none) const {
  if (current_ == nullptr || current_->Number() == 0) Raise(code_when_none);
  return current_->Number();
}

void TDataFile::NoteWriteWait(std::chrono::steady_clock::time_point since, std::uint64_t attempts) {
  const auto waited = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - since);
  ++write_waits_.Brackets;
  if (attempts > (BlobOpen() ? 2u : 1u)) ++write_waits_.Waited;
  write_waits_.Total += waited;
  write_waits_.Longest = std::max(write_waits_.Longest, waited);
  const auto ms = waited.count() / 1000;
  ++write_waits_.Histogram[ms < 1 ? 0 : ms < 4 ? 1 : ms < 8 ? 2 : ms < 16 ? 3 : 4];
}

void TDataFile::RetryRegion(std::uint32_t offset, std::uint32_t length, TErrorCode code,
                            bool& released) {
  released = false;
  for (std::uint32_t retries = 0;; ++retries) {
    ++lock_attempts_;
    const TLockOutcome o = LockRegionStatus(offset, length, true);
    if (o == TLockOutcome::kGranted) return;
    if (o == TLockOutcome::kUnavailable) Raise(kErrGeneralLockFailure);
    if (o != TLockOutcome::kBusy || retries >= LockRetryCount) Raise(code);
    // The holder may be a user in the middle of an edit whose post needs
    // the write bracket: never keep writers out while waiting for them.
    if (read_bracket_) {
      EndRead();
      released = true;
    }
    DelayMs(LockWaitTime);
  }
}

void TDataFile::LockRecord(std::uint32_t n) {
  if (table_locked_ || !TakesLocks()) return;
  // Entered so that the record is read fresh when someone changed the
  // table; the caller's operation leaves it.
  if (!strict_) BeginRead();
  if (n == 0) n = CurrentNumber(kErrRecordInUse);
  if (n > kMaxPhysicalRecords + 1) Raise(kErrRecordInUse);
  if (std::find(record_locks_.begin(), record_locks_.end(), n) != record_locks_.end()) return;
  bool released = false;
  RetryRegion(kRecordLockBase - n, 1, kErrRecordInUse, released);
  record_locks_.push_back(n);
  if (!released) return;
  // Taken again: whatever changed while we waited is absorbed before the
  // caller looks at the record.
  try {
    BeginRead();
  } catch (...) {
    record_locks_.pop_back();
    // The failure being raised is what the caller must hear; a refused
    // release beside it is given up with the handle.
    (void)LockRegion(kRecordLockBase - n, 1, false);
    throw;
  }
}

void TDataFile::UnlockRecord(std::uint32_t n) {
  if (table_locked_ || !TakesLocks()) return;
  if (n == 0) n = CurrentNumber(kErrCannotUnlock);
  const auto it = std::find(record_locks_.begin(), record_locks_.end(), n);
  if (it == record_locks_.end()) return;
  if (!LockRegion(kRecordLockBase - n, 1, false)) Raise(kErrCannotUnlock);
  record_locks_.erase(it);
}

void TDataFile::UnlockAllRecords() {
  bool ok = true;
  while (!record_locks_.empty()) {
    const std::uint32_t n = record_locks_.back();
    record_locks_.pop_back();
    if (TakesLocks()) ok &= LockRegion(kRecordLockBase - n, 1, false);
  }
  if (!ok) Raise(kErrCannotUnlock);
}

void TDataFile::LockTable() {
  if (table_locked_ || !TakesLocks()) return;
  bool released = false;
  RetryRegion(kTableLockOffset, kTableLockLength, kErrFileLocked, released);
  table_locked_ = true;
  // The refresh reads headers: it runs under the read bracket's locks,
  // unless a bracket is already held.
  if (read_bracket_ || write_bracket_) {
    RefreshBuffers();
  } else {
    BeginRead();
    EndRead();
  }
}

void TDataFile::UnlockTable() {
  if (!table_locked_ || !TakesLocks()) return;
  if (!LockRegion(kTableLockOffset, kTableLockLength, false)) Raise(kErrCannotUnlock);
  table_locked_ = false;
}

bool TDataFile::IsTableLocked() {
  if (table_locked_) return true;
  if (!TakesLocks()) return false;
  return ProbeRegion(kTableLockOffset, 1) != TLockOutcome::kGranted;
}

bool TDataFile::IsRecordLocked() {
  if (table_locked_) return true;
  if (current_ == nullptr || current_->Number() == 0) return false;
  return IsRecordLocked(current_->Number());
}

bool TDataFile::IsRecordLocked(std::uint32_t n) {
  if (table_locked_) return true;
  if (!TakesLocks() || n == 0 || n > kMaxPhysicalRecords + 1) return false;
  if (std::find(record_locks_.begin(), record_locks_.end(), n) != record_locks_.end()) return true;
  return ProbeRegion(kRecordLockBase - n, 1) != TLockOutcome::kGranted;
}

// ---------------------------------------------------------------------------
// Change detection

bool TDataFile::IndexCounterMoved() {
  if (!index_->IsOpen()) return false;
  std::array<std::uint8_t, 4> probe{};
  index_file_->ReadAt(0, probe.data(), probe.size(), true);
  if (const auto keys = ScrambleKeys()) ScrambleBuffer(probe, keys->Key1, keys->Key2);
  return GetU32(probe.data()) != index_->Header().ChangeCounter;
}

bool TDataFile::IndexHeaderChanged() {
  // Re-reads the index header when its counter moved.
  return index_->IsOpen() && index_->HeaderChanged();
}

bool TDataFile::BlobHeaderChanged() {
  if (!BlobOpen()) return false;
  return blob_file_->HeaderChanged();
}

void TDataFile::InvalidateIndexPages() {
  if (index_->IsOpen()) index_->InvalidatePages();
}
void TDataFile::InvalidateBlobBlocks() {
  if (BlobOpen()) blob_file_->InvalidateBlocks();
}

std::uint32_t TDataFile::ContiguousCount(std::uint32_t n, bool forward) {
  // The run starts at the index's current entry: only when that entry is
  // record n does the index say which records follow.
  TIndexFile& index = *index_;
  if (!index.IsOpen() || !index.HasCurrent()) return 1;
  if (index.CurrentRecord() != n) return 1;
  return std::max<std::uint32_t>(1, index.GetContiguousCount(read_ahead_limit_, forward));
}

bool TDataFile::RefreshBuffers() {
  if (!IsOpen()) return false;
  // The index counter is probed first without re-reading the header: the
  // cursor's bookmark is taken from the state it still describes.
  if (IndexCounterMoved()) {
    BeforeRefresh();
    IndexHeaderChanged();
    InvalidateIndexPages();
    RereadHeader();
    InvalidateRecords();
    if (BlobHeaderChanged()) InvalidateBlobBlocks();
    if (MarkedByOthers()) {
      SettleFound();
      return true;
    }
    AfterRefresh(true);
    return true;
  }
  if (ReadCounterOf(*this) != header_.ChangeCount) {
    BeforeRefresh();
    CheckHeaderChanged();
    InvalidateRecords();
    if (BlobHeaderChanged()) InvalidateBlobBlocks();
    if (MarkedByOthers()) {
      SettleFound();
      return true;
    }
    AfterRefresh(false);
    return true;
  }
  // A mark absorbed earlier (a failed write-back of this handle's, or one
  // a reader refused) is still on disk: nothing moved since.
  if (MarkedByOthers()) {
    BeforeRefresh();
    SettleFound();
    return true;
  }
  if (BlobHeaderChanged()) {
    InvalidateBlobBlocks();
    return true;
  }
  return false;
}

void TDataFile::Refresh() {
  RequireOpen();
  const bool changed = BeginRead();
  try {
    if (!changed) RefreshUnchanged();
  } catch (...) {
    EndRead();
    throw;
  }
  EndStepRead();
}

}  // namespace vellora::engine
