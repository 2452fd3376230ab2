// TDataFile as a cursor: the current index and the position in it (kept by
// the index file), moving and reading records in order, key searches,
// ranges, bookmarks, and a second handle on the same position.
//
// Every public step enters the read bracket first when strict change
// detection is on, and leaves it at its end unless a read batch keeps it
// for the next step (read_batch.h); without strict
// detection whatever misses a cache enters it. When entering finds another
// process's change, the refresh puts the cursor back where its last step
// left it (AfterRefresh). A step that absorbed such a change part way runs
// again from there, so a refresh never makes a step repeat or skip a
// record (CursorStep).
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "engine/data_file.h"
#include "engine/session.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::engine {
namespace {

// After a change was absorbed the read bracket is held, so a second fetch
// cannot be refreshed again; the bound only stops damage from looping.
constexpr int kFetchAttempts = 8;

std::vector<std::uint8_t> PhysicalBookmark(std::uint32_t n) {
  std::vector<std::uint8_t> b(4);
  PutU32(b.data(), n);
  return b;
}

std::uint32_t PhysicalOf(std::span<const std::uint8_t> bookmark) {
  return bookmark.size() < 4 ? 0 : GetU32(bookmark.data());
}

// A key of exactly k bytes from the caller's bytes (zeros after them).
std::vector<std::uint8_t> SizedKey(std::span<const std::uint8_t> bytes, std::size_t k) {
  std::vector<std::uint8_t> key(k, 0);
  std::copy_n(bytes.begin(), std::min(bytes.size(), k), key.begin());
  return key;
}

}  // namespace

// ---------------------------------------------------------------------------
// Steps, marks and refresh

template <class F>
auto TDataFile::CursorStep(TStepKind kind, F&& f) -> decltype(f()) {
  RequireOpen();
  // A step that absorbed a change runs again from mark_: the refresh put
  // the cursor back on the mark and marked that place, which is where the
  // previous step left it in the table as it is now.
  try {
    if (strict_) BeginRead();
    const std::uint64_t refreshes = refresh_count_;
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      if (refresh_count_ != refreshes && kind != TStepKind::kOnce) {
        if (kind == TStepKind::kRelative) RestoreMark(TCursorMark(mark_));
        f();
      }
      MarkPosition();
      EndStepRead();
    } else {
      auto result = f();
      if (refresh_count_ != refreshes && kind != TStepKind::kOnce) {
        if (kind == TStepKind::kRelative) RestoreMark(TCursorMark(mark_));
        result = f();
      }
      MarkPosition();
      EndStepRead();
      return result;
    }
  } catch (...) {
    try {
      EndRead();
    } catch (...) {
      // The step's own failure is the one to report.
    }
    throw;
  }
}

void TDataFile::ResetCursor() {
  mark_ = TCursorMark{};
  gap_ = false;
  range_start_key_.clear();
  range_end_key_.clear();
}

std::uint16_t TDataFile::CursorKeySize() const {
  return index_->PhysicalOrder() ? 4 : index_->ShapeOf(index_->CurrentIndex()).KeySize;
}

void TDataFile::MarkPosition() {
  gap_ = false;
  TIndexFile& index = *index_;
  if (!index.IsOpen()) return;
  mark_.Bof = index.Bof();
  mark_.Eof = index.Eof();
  mark_.Slot = index.CurrentIndex();
  mark_.Has = index.HasCurrent() && current_ != nullptr && current_->Number() != 0;
  if (!mark_.Has) {
    mark_.Key.clear();
    return;
  }
  // From the record buffer, not from the index pages: a refresh drops the
  // pages before it asks where the cursor was.
  if (index.PhysicalOrder()) {
    mark_.Key.resize(4);
    PutU32(mark_.Key.data(), current_->Number());
  } else {
    index.BuildKeyInto(mark_.Slot, current_->Buffer(), mark_.Key);
  }
}

void TDataFile::RestoreMark(const TCursorMark& mark) {
  TIndexFile& index = *index_;
  if (!mark.Has || mark.Slot != index.CurrentIndex() || mark.Bof) {
    // Before the first record stays before the first, whatever another
    // process put in front of it: the next read must not skip it.
    index.First();
    index.MoveBy(-1);
    ReadKeyRecord(true);
    return;
  }
  if (mark.Eof) {
    index.Last();
    index.MoveBy(1);
    ReadKeyRecord(false);
    return;
  }
  bool exact = false;
  if (index.PhysicalOrder()) {
    const std::uint32_t n = PhysicalOf(mark.Key);
    exact = GotoPhysicalRecord(n);
    if (!exact && index.HasCurrent() && index.CurrentRecord() < n) {
      // Nothing visible follows the record that left: past the end, so
      // that stepping back reads the neighbour before it.
      index.Last();
      index.MoveBy(1);
      ReadKeyRecord(false);
      return;
    }
  } else {
    exact = index.FindKey(mark.Key, mark.Key.size(), true);
  }
  ReadKeyRecord(true);
  gap_ = !exact && index.HasCurrent() && !index.Eof();
}

void TDataFile::AfterRefresh(bool /*pages_dropped*/) {
  ++refresh_count_;
  if (!index_->IsOpen()) return;
  index_->ComputeRangePositions();
  RebuildFilterState();
  RestoreMark(mark_);
  // Across a gap the old mark stays: restoring it again finds the same gap.
  if (!gap_) MarkPosition();
}

void TDataFile::RefreshUnchanged() {
  if (!index_->IsOpen()) return;
  // The bitmaps of conditions still describe the table: own changes kept
  // them current. Only callbacks may answer differently now.
  index_->ComputeRangePositions();
  index_->RefreshCallbackFilters();
  index_->CombineFilters();
  RestoreMark(mark_);
  if (!gap_) MarkPosition();
}

void TDataFile::RebuildFilterState() {
  index_->RebuildFilters();
  index_->CombineFilters();
}

bool TDataFile::GotoPhysicalRecord(std::uint32_t n) {
  TIndexFile& index = *index_;
  index.GotoPhysical(n);
  // Only a visible record is reached there: it is the record itself or a
  // neighbour.
  return index.HasCurrent() && index.CurrentRecord() == n;
}

// ---------------------------------------------------------------------------
// Reading the record at the position

void TDataFile::ReadKeyRecord(bool forward) {
  RequireOpen();
  TIndexFile& index = *index_;
  for (int attempt = 0;; ++attempt) {
    if (attempt >= kFetchAttempts) Raise(kErrGeneralLockFailure);
    const std::uint64_t refreshes = refresh_count_;
    const std::uint32_t n = index.HasCurrent() ? index.CurrentRecord() : 0;
    // A page read that absorbed a change put the position back: the
    // number taken may belong to the old position.
    if (refresh_count_ != refreshes) continue;
    if (n == 0) return;
    // The cursor holds this record already and its bytes are current (a
    // change found by the detection empties the cache and drops current_):
    // fetching it again would only cost, and an idle refresh is to read
    // nothing. In a change scope the fetch also notes the record for the
    // undo, so there it is fetched as always.
    if (current_ != nullptr && current_->Number() == n && current_->computed_ && !record_scope_) {
      return;
    }
    TRecord* entry = nullptr;
    if (!GetRecordEntry(n, true, true, forward, entry)) continue;
    // Pinned once more by the fetch: the previous current record lets go
    // of its pin (the same entry keeps one).
    ReleaseRecord(current_);
    current_ = entry;
    return;
  }
}

void TDataFile::Resync() {
  RequireOpen();
  TIndexFile& index = *index_;
  const bool has_record = current_ != nullptr && current_->Number() != 0;
  // A record another handle deleted or moved meanwhile is not found again:
  // the cursor then lands on its nearest neighbour, which is what a resync
  // is for, so whether the record itself was reached does not matter here.
  if (index.PhysicalOrder()) {
    if (has_record) {
      (void)GotoPhysicalRecord(current_->Number());
    } else {
      index.First();
    }
  } else {
    const std::uint8_t slot = index.CurrentIndex();
    const std::size_t k = index.ShapeOf(slot).KeySize;
    const std::vector<std::uint8_t> key =
        has_record ? index.BuildKey(slot, current_->Buffer()) : std::vector<std::uint8_t>(k, 0);
    (void)index.FindKey(key, k, true);
  }
  ReadKeyRecord(true);
  MarkPosition();
}

void TDataFile::CopyCurrentTo(std::span<std::uint8_t> buffer) {
  if (buffer.empty() || current_ == nullptr) return;
  const auto from = current_->Buffer();
  std::memcpy(buffer.data(), from.data(), std::min(buffer.size(), from.size()));
}

void TDataFile::ComputeFields(std::span<std::uint8_t> /*record*/) {}

// ---------------------------------------------------------------------------
// Indexes

std::string TDataFile::GetIndexName() const {
  if (!IsOpen() || !index_->IsOpen() || index_->PhysicalOrder()) return {};
  return index_->Descriptor(index_->CurrentIndex()).Name;
}

int TDataFile::GetIndexCount() const {
  return IsOpen() ? index_->SecondaryCount() : 0;
}

int TDataFile::GetFieldCount() const {
  return static_cast<int>(cursor_fields_.size());
}

std::uint32_t TDataFile::GetBookmarkSize() const {
  RequireOpen();
  return CursorKeySize();
}

void TDataFile::SelectIndex(std::string_view name) {
  RequireOpen();
  if (rtl::AsciiSameText(name, GetIndexName())) return;
  CursorStep(TStepKind::kAbsolute, [&] {
    BeginRead();
    index_->CancelRange();
    range_start_key_.clear();
    range_end_key_.clear();
    index_->SelectIndexByName(name);
    RebuildFilterState();
    Resync();
  });
  // The primary index stands in for a name the table lacks; the cursor
  // stays usable on it.
  if (!rtl::AsciiSameText(name, GetIndexName())) {
    RaiseEngineError(kErrInvalidIndexName, FileName(), {}, name);
  }
}

// ---------------------------------------------------------------------------
// Moving

void TDataFile::GotoFirst() {
  CursorStep(TStepKind::kAbsolute, [&] {
    index_->First();
    index_->MoveBy(-1);
    ReadKeyRecord(true);
  });
}

void TDataFile::GotoLast() {
  CursorStep(TStepKind::kAbsolute, [&] {
    index_->Last();
    index_->MoveBy(1);
    ReadKeyRecord(false);
  });
}

void TDataFile::GotoRecordNumber(std::uint32_t n) {
  CursorStep(TStepKind::kAbsolute, [&] {
    if (index_->PhysicalOrder()) {
      // A deleted n lands on its nearest neighbour, as a position in the
      // other orders does.
      (void)GotoPhysicalRecord(n);
    } else {
      index_->GotoPosition(n);
    }
    ReadKeyRecord(true);
  });
}

TErrorCode TDataFile::ReadNext(std::span<std::uint8_t> buffer) {
  return CursorStep(TStepKind::kRelative, [&]() -> TErrorCode {
    TIndexFile& index = *index_;
    if (index.Bof()) {
      index.First();
    } else if (!gap_) {
      index.MoveBy(1);
    }
    if (index.Eof() || !index.HasCurrent()) {
      FillNewRecord(buffer);
      return kErrEndOfFile;
    }
    ReadKeyRecord(true);
    CopyCurrentTo(buffer);
    return 0;
  });
}

TErrorCode TDataFile::ReadPrior(std::span<std::uint8_t> buffer) {
  return CursorStep(TStepKind::kRelative, [&]() -> TErrorCode {
    TIndexFile& index = *index_;
    if (index.Eof()) {
      index.Last();
    } else {
      index.MoveBy(-1);
    }
    if (index.Bof() || !index.HasCurrent()) {
      FillNewRecord(buffer);
      return kErrBeginningOfFile;
    }
    ReadKeyRecord(false);
    CopyCurrentTo(buffer);
    return 0;
  });
}

TErrorCode TDataFile::ReadCurrent(std::span<std::uint8_t> buffer, bool lock) {
  RequireOpen();
  // The record to lock is the one the caller sees now: noted before any
  // bracket can absorb another process's change and move the cursor.
  std::uint32_t n = 0;
  std::int32_t id = 0;
  if (lock) {
    if (current_ == nullptr || current_->Number() == 0) Raise(kErrRecordInUse);
    n = current_->Number();
    id = current_->LogicalId();
  }
  return CursorStep(TStepKind::kAbsolute, [&]() -> TErrorCode {
    if (lock) LockCurrentRecordChecked(n, id);
    TIndexFile& index = *index_;
    if (index.Bof()) {
      FillNewRecord(buffer);
      return kErrBeginningOfFile;
    }
    if (index.Eof() || !index.HasCurrent()) {
      FillNewRecord(buffer);
      return kErrEndOfFile;
    }
    if (current_ == nullptr) ReadKeyRecord(true);
    CopyCurrentTo(buffer);
    return 0;
  });
}

void TDataFile::LockCurrentRecordChecked(std::uint32_t n, std::int32_t id) {
  const bool held = table_locked_ ||
                    std::find(record_locks_.begin(), record_locks_.end(), n) != record_locks_.end();
  // Without strict detection this enters the read bracket: whatever
  // another process changed is absorbed before the lock is ours.
  LockRecord(n);
  TRecord* entry = nullptr;
  bool same = false;
  try {
    // Inside the bracket now (or exclusive): a second fetch sees no new change.
    for (int attempt = 0; attempt < 2 && entry == nullptr; ++attempt) {
      if (!GetRecordEntry(n, false, false, true, entry)) entry = nullptr;
    }
    same = entry != nullptr && !entry->Deleted() && entry->LogicalId() == id;
  } catch (...) {
    if (!held) UnlockRecord(n);
    throw;
  }
  if (!same) {
    ReleaseRecord(entry);
    // Never a neighbour in its place: the edit stops with nothing locked.
    if (!held) UnlockRecord(n);
    RaiseEngineError(kErrRecordNotFound, FileName());
  }
  if (entry == current_) {
    ReleaseRecord(entry);
    return;
  }
  // The record moved (another process changed its key): the cursor
  // follows it.
  ReleaseRecord(current_);
  current_ = entry;
  Resync();
}

void TDataFile::FillNewRecord(std::span<std::uint8_t> buffer) {
  InitRecord(buffer);
}

std::uint32_t TDataFile::GetRecordNumber() {
  return CursorStep(TStepKind::kAbsolute, [&] { return index_->GetPosition(); });
}

std::uint32_t TDataFile::GetRecordCount() {
  return CursorStep(TStepKind::kAbsolute, [&] { return index_->GetRecordCount(); });
}

// ---------------------------------------------------------------------------
// Keys

std::vector<std::uint8_t> TDataFile::BuildKey(std::span<const std::uint8_t> record,
                                              std::optional<std::uint8_t> slot) {
  RequireOpen();
  const std::uint8_t s = slot.value_or(index_->CurrentIndex());
  if (s == kPhysicalOrder || (s == 0 && index_->NoPrimaryKey())) return {};
  return index_->BuildKey(s, record);
}

std::size_t TDataFile::KeyFieldsLength(std::uint8_t slot, int fields) const {
  const TIndexDescriptor& d = index_->Descriptor(slot);
  std::size_t length = 0;
  for (int i = 0; i < fields && i < d.FieldCount && i < kMaxKeyFields; ++i) {
    const auto field = Field(d.FieldNumbers[static_cast<std::size_t>(i)]);
    if (!field) Raise(kErrHeaderCorrupt);
    length += field->PhysicalSize + 1u;
  }
  return length;
}

std::vector<std::uint8_t> TDataFile::CursorKeyOf(bool key_ready,
                                                 std::span<const std::uint8_t> source) {
  const std::uint8_t slot = index_->CurrentIndex();
  if (key_ready) return SizedKey(source, index_->ShapeOf(slot).KeySize);
  return index_->BuildKey(slot, source);
}

bool TDataFile::FindKey(bool key_ready, std::span<const std::uint8_t> key_or_record,
                        std::span<std::uint8_t> out_record, std::uint16_t partial_length,
                        bool nearest, std::uint16_t field_count) {
  RequireOpen();
  if (key_or_record.empty()) return false;
  return CursorStep(TStepKind::kAbsolute, [&]() -> bool {
    TIndexFile& index = *index_;
    if (index.PhysicalOrder()) return false;
    const std::uint8_t slot = index.CurrentIndex();
    const TIndexDescriptor& d = index.Descriptor(slot);
    const std::size_t k = index.ShapeOf(slot).KeySize;
    std::vector<std::uint8_t> key = CursorKeyOf(key_ready, key_or_record);
    const bool unique = slot == 0 || d.Unique != 0;
    const bool all_fields = field_count == 0 || field_count >= d.FieldCount;
    bool found = false;
    bool moved = true;
    if (all_fields && unique && !(partial_length != 0 && field_count == 0)) {
      found = index.FindKey(key, k, nearest);
      moved = found || nearest;
    } else {
      // The counted fields, and with a partial length the next field's
      // marker and its first characters; the rest the lowest key in the
      // index's order, so the search lands on the first match.
      int counted = std::min<int>(field_count, d.FieldCount);
      if (field_count == 0 && partial_length == 0) counted = d.FieldCount;
      std::size_t length = KeyFieldsLength(slot, counted);
      if (partial_length != 0) length += partial_length + 1u;
      length = std::min(length, k);
      if (d.Descending != 0) {
        TIndexFile::FillKeyHigh(key, length);
      } else {
        TIndexFile::FillKeyLow(key, length);
      }
      // The search key is padded past the fields asked for, so an equal
      // entry is judged on their length alone, just below.
      (void)index.FindKey(key, k, true);
      found = index.HasCurrent() && !index.Eof() &&
              index.CompareKeys(slot, index.CurrentKey(), key, length) == 0;
    }
    // Ran past the last entry: the last record is the nearest one.
    if (moved && index.HasCurrent() && index.Eof()) index.Last();
    ReadKeyRecord(true);
    if (index.HasCurrent()) CopyCurrentTo(out_record);
    return found;
  });
}

// ---------------------------------------------------------------------------
// Ranges

std::vector<std::uint8_t> TDataFile::RangeKey(bool keys_ready, std::span<const std::uint8_t> source,
                                              std::uint16_t field_count, bool start) {
  const std::uint8_t slot = index_->CurrentIndex();
  const TIndexDescriptor& d = index_->Descriptor(slot);
  const TKeyShape shape = index_->ShapeOf(slot);
  // The low end of the index's order: the start of an ascending index,
  // the end of a descending one.
  const bool low = start != shape.Descending;
  if (source.empty()) {
    // An open end: the lowest or highest key in the index's order (all
    // zeros would close the start of a descending index to nothing).
    return std::vector<std::uint8_t>(shape.KeySize, low ? 0x00 : 0xFF);
  }
  std::vector<std::uint8_t> key = CursorKeyOf(keys_ready, source);
  const bool non_unique = slot != 0 && d.Unique == 0;
  const bool partial = (field_count >= 1 && field_count < d.FieldCount) || non_unique;
  if (partial) {
    const int counted = field_count == 0 || field_count > d.FieldCount ? d.FieldCount : field_count;
    const std::size_t length = KeyFieldsLength(slot, counted);
    if (low) {
      TIndexFile::FillKeyLow(key, length);
    } else {
      TIndexFile::FillKeyHigh(key, length);
    }
  }
  return key;
}

void TDataFile::SetRange(bool keys_ready, std::span<const std::uint8_t> start,
                         std::uint16_t start_field_count, std::span<const std::uint8_t> end,
                         std::uint16_t end_field_count) {
  CursorStep(TStepKind::kAbsolute, [&] {
    TIndexFile& index = *index_;
    if (!index.PhysicalOrder()) {
      std::vector<std::uint8_t> from = RangeKey(keys_ready, start, start_field_count, true);
      std::vector<std::uint8_t> to = RangeKey(keys_ready, end, end_field_count, false);
      index.SetRangeStart(from);
      index.SetRangeEnd(to);
      index.ActivateRange();
      range_start_key_ = std::move(from);
      range_end_key_ = std::move(to);
    }
    RebuildFilterState();
    Resync();
  });
}

void TDataFile::CancelRange() {
  CursorStep(TStepKind::kAbsolute, [&] {
    index_->CancelRange();
    range_start_key_.clear();
    range_end_key_.clear();
    RebuildFilterState();
    Resync();
  });
}

// ---------------------------------------------------------------------------
// Filters

TFilter* TDataFile::AddFilterWith(const std::function<TFilter*()>& create) {
  return CursorStep(TStepKind::kOnce, [&] {
    if (index_->FilterCount() >= TIndexFile::kMaxFilters) Raise(kErrTooManyFilters);
    return create();
  });
}

TFilter* TDataFile::AddFilter(std::span<const std::uint8_t> image) {
  return AddFilterWith([&] { return index_->CreateFilter(image); });
}

TFilter* TDataFile::AddFilter(TExprTree tree) {
  return AddFilterWith([&] { return index_->CreateFilter(std::move(tree)); });
}

TFilter* TDataFile::AddFilter(TFilterCallback callback, std::uint32_t callback_data) {
  return AddFilterWith([&] { return index_->CreateFilter(std::move(callback), callback_data); });
}

TErrorCode TDataFile::DropFilter(TFilter* filter) {
  if (filter == nullptr) return kErrInvalidFilterHandle;
  return CursorStep(TStepKind::kOnce, [&] {
    const TErrorCode code = index_->RemoveFilter(filter);
    if (code == 0) {
      index_->CombineFilters();
      Resync();
    }
    return code;
  });
}

TErrorCode TDataFile::ActivateFilter(TFilter* filter) {
  if (filter == nullptr) return kErrInvalidFilterHandle;
  return CursorStep(TStepKind::kOnce, [&] {
    const TErrorCode code = index_->ActivateFilter(filter);
    if (code == 0) {
      index_->RefreshFilter(filter);
      index_->CombineFilters();
      Resync();
    }
    return code;
  });
}

TErrorCode TDataFile::DeactivateFilter(TFilter* filter) {
  if (filter == nullptr) return kErrInvalidFilterHandle;
  return CursorStep(TStepKind::kOnce, [&] {
    const TErrorCode code = index_->DeactivateFilter(filter);
    if (code == 0) {
      index_->CombineFilters();
      Resync();
    }
    return code;
  });
}

// ---------------------------------------------------------------------------
// Bookmarks

std::vector<std::uint8_t> TDataFile::GetBookmark() {
  return CursorStep(TStepKind::kAbsolute, [&] {
    TIndexFile& index = *index_;
    if (index.PhysicalOrder())
      return PhysicalBookmark(index.HasCurrent() ? index.CurrentRecord() : 0);
    if (!index.HasCurrent()) return std::vector<std::uint8_t>(CursorKeySize(), 0);
    return index.CurrentKey();
  });
}

bool TDataFile::GotoBookmark(std::span<const std::uint8_t> bookmark, bool resync, bool nearest) {
  return CursorStep(TStepKind::kAbsolute, [&]() -> bool {
    TIndexFile& index = *index_;
    const bool was_bof = index.Bof();
    const bool was_eof = index.Eof();
    bool found = false;
    if (index.PhysicalOrder()) {
      const TCursorMark back = mark_;
      found = GotoPhysicalRecord(PhysicalOf(bookmark));
      if (!found && !nearest) {
        // The bookmarked record itself or nothing: the cursor stays.
        RestoreMark(back);
        return false;
      }
    } else {
      const std::size_t k = CursorKeySize();
      found = index.FindKey(SizedKey(bookmark, k), k, nearest);
      if (!found && !nearest) return false;
    }
    if (resync && !(was_bof && was_eof)) {
      // An end flag set before is tested again: it holds when there is
      // still nothing beyond the entry found.
      if (was_bof) {
        index.MoveBy(-1);
        if (!index.Bof()) index.MoveBy(1);
      } else if (was_eof) {
        index.MoveBy(1);
        if (!index.Eof()) index.MoveBy(-1);
      }
    }
    ReadKeyRecord(true);
    return found;
  });
}

int TDataFile::CompareBookmarks(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  RequireOpen();
  TIndexFile& index = *index_;
  if (index.PhysicalOrder()) {
    const std::uint32_t x = PhysicalOf(a);
    const std::uint32_t y = PhysicalOf(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  const std::size_t k = CursorKeySize();
  return index.CompareKeys(index.CurrentIndex(), SizedKey(a, k), SizedKey(b, k), k);
}

// ---------------------------------------------------------------------------
// A second handle

TErrorCode TDataFile::SyncPosition(TDataFile& other) {
  return CursorStep(TStepKind::kAbsolute, [&]() -> TErrorCode {
    TRecord* theirs = other.CurrentRecord();
    // A handle without a current record names no record here: zeros
    // could match a record whose key fields are all null.
    if (theirs == nullptr || theirs->Number() == 0) return kErrRecordNotFound;
    TIndexFile& index = *index_;
    if (index.PhysicalOrder()) {
      const TCursorMark back = mark_;
      if (!GotoPhysicalRecord(theirs->Number())) {
        RestoreMark(back);
        return kErrRecordNotFound;
      }
    } else {
      const std::uint8_t slot = index.CurrentIndex();
      const std::vector<std::uint8_t> key = index.BuildKey(slot, theirs->Buffer());
      if (!index.FindKey(key, key.size(), false)) return kErrRecordNotFound;
    }
    ReadKeyRecord(true);
    return 0;
  });
}

TDataFile& TDataFile::CloneCursor() {
  RequireOpen();
  if (Exclusive()) Raise(kErrAccessDenied);
  auto clone = std::make_unique<TDataFile>();
  // The clone opens with the session's passwords: lend it this table's
  // for the time it takes.
  std::string password;
  bool lent = false;
  if (IsEncrypted()) {
    password = GetPassword();
    if (!CurrentFileSession().FindPassword(password)) {
      CurrentFileSession().AddPassword(password);
      lent = true;
    }
  }
  try {
    clone->SetFileName(FileName());
    clone->SetExclusive(false);
    clone->SetReadOnly(ReadOnly());
    clone->SetInMemory(InMemory());
    clone->SetStrictChangeDetection(strict_);
    clone->LockRetryCount = LockRetryCount;
    clone->LockWaitTime = LockWaitTime;
    clone->Open();
    // Both handles lay out records alike: the cursor level with its
    // computed slots after the stored part.
    clone->cursor_fields_ = cursor_fields_;
    clone->GotoFirst();
    clone->SelectIndex(GetIndexName());
    if (index_->RangeActive() && !range_start_key_.empty()) {
      clone->SetRange(true, range_start_key_, 0, range_end_key_, 0);
    }
    for (std::size_t i = 0; i < index_->FilterCount(); ++i) {
      const TFilter* f = index_->FilterByIndex(i);
      TFilter* copy = f->IsCallbackFilter() ? clone->AddFilter(f->Callback(), f->CallbackData())
                                            : clone->AddFilter(CopyExprTree(f->Tree()));
      if (f->Active()) CheckEngineError(clone->ActivateFilter(copy));
    }
    // The clone follows this handle's record when it can. With no record
    // here, or one another handle deleted or gave another key meanwhile,
    // there is nothing to follow: the clone starts before its first record
    // as a fresh cursor does, never on some other record. Raising instead
    // would refuse the lookup cursor a Locate needs to find out just that
    // such a record is gone.
    if (clone->SyncPosition(*this) != 0) clone->GotoFirst();
  } catch (...) {
    if (lent) CurrentFileSession().RemovePassword(password);
    throw;
  }
  if (lent) CurrentFileSession().RemovePassword(password);
  clones_.push_back(std::move(clone));
  return *clones_.back();
}

}  // namespace vellora::engine
