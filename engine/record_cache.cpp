// TDataFile: the record cache (most recently used first), multi-record
// reads, ordered write-back of everything a handle holds.
#include <algorithm>
#include <cstring>

#include "engine/data_file.h"
#include "engine/read_counters.h"

namespace vellora::engine {
namespace {

constexpr std::size_t kMaxCacheEntries = 65535;

}  // namespace

TRecord* TDataFile::FindCached(std::uint32_t n) {
  return by_number_.Find(n);
}

void TDataFile::MoveToFront(TRecord* entry) {
  cache_.splice(cache_.begin(), cache_, entry->self_);
}

void TDataFile::Pin(TRecord* entry) {
  if (entry->pins_ >= kMaxRecordPins) Raise(kErrRecordBuffersCorrupt);
  if (entry->pins_++ == 0) NotePinned(entry);
}

void TDataFile::NotePinned(TRecord* entry) {
  // Past the cache's size the list is no shorter than the cache itself:
  // unpinning walks the cache then.
  if (pinned_overflow_) return;
  if (pinned_.size() >= cache_.size()) {
    pinned_overflow_ = true;
    pinned_.clear();
    return;
  }
  pinned_.push_back(entry);
}

void TDataFile::ReleaseRecord(TRecord* entry) {
  if (entry != nullptr && entry->pins_ > 0) --entry->pins_;
}

void TDataFile::EvaluateComputed(TRecord* entry) {
  // The cursor's computed fields are filled in by the cursor code; the
  // flag says the buffer is current for them.
  entry->computed_ = true;
}

void TDataFile::LoadEntry(TRecord* entry, std::span<const std::uint8_t> bytes) {
  std::span<std::uint8_t> buffer = entry->Buffer();
  std::memcpy(buffer.data(), bytes.data(), record_size_);
  std::fill(buffer.begin() + record_size_, buffer.end(), std::uint8_t{0});
  ScrambleRecord(buffer.first(record_size_));
  if (!entry->Deleted()) SetRecordLink(buffer, entry->number_);
  entry->dirty_ = false;
  entry->computed_ = false;
}

TRecord* TDataFile::TakeSlot() {
  if (cache_.size() < cache_capacity_) {
    cache_.push_front(std::make_unique<TRecord>(buffer_size_, &dirty_entries_));
    TRecord* entry = cache_.front().get();
    entry->self_ = cache_.begin();
    return entry;
  }
  return RecycleRecordEntry();
}

bool TDataFile::Recyclable(const TRecord& entry) const {
  return !entry.dirty_ && entry.pins_ == 0 && !entry.mark_;
}

void TDataFile::EmptyEntry(TRecord* e) {
  if (e->number_ != 0) by_number_.Erase(e->number_);
  if (current_ == e) current_ = nullptr;
  e->pins_ = 0;
  e->held_in_ = 0;
  e->number_ = 0;
  e->Clear();
}

TRecord* TDataFile::RecycleRecordEntry() {
  bool held = false;
  for (int pass = 0; pass < 2; ++pass) {
    for (auto it = cache_.rbegin(); it != cache_.rend(); ++it) {
      TRecord* e = it->get();
      held = held || HeldDirty(*e);
      if (!Recyclable(*e)) continue;
      EmptyEntry(e);
      MoveToFront(e);
      return e;
    }
    if (pass == 0) FlushRecords();
  }
  if (held) {
    // The running operation's own changes may not reach the file before
    // it ends: the cache grows for it and shrinks at the next resize.
    cache_.push_front(std::make_unique<TRecord>(buffer_size_, &dirty_entries_));
    TRecord* entry = cache_.front().get();
    entry->self_ = cache_.begin();
    return entry;
  }
  Raise(kErrRecordBuffersCorrupt);
}

void TDataFile::HoldRecord(TRecord* entry, bool new_entry) {
  if (!record_scope_ || entry->held_in_ == scope_epoch_) return;
  entry->held_in_ = scope_epoch_;
  TRecordUndo undo;
  undo.Number = entry->number_;
  if (entry->dirty_ && !new_entry) {
    undo.HadCopy = true;
    undo.Dirty = true;
    undo.Computed = entry->computed_;
    undo.Buffer = entry->buffer_;
  }
  undo_records_.push_back(std::move(undo));
}

void TDataFile::HoldChanges(bool value) {
  hold_changes_ = value;
  index_->SetHoldChanges(value);
  if (BlobOpen()) blob_file_->SetHoldChanges(value);
}

void TDataFile::BeginChangeScope() {
  // Room the last operation's re-positioning borrowed is given back first,
  // before anything changes, so that a failing write fails this operation
  // whole.
  if (cache_.size() > cache_capacity_ || index_->OverCapacity() ||
      (BlobOpen() && blob_file_->OverCapacity())) {
    ClearPins();
    WriteBuffers(true, false, false);
    PinCurrentRecord();
  }
  ++scope_epoch_;
  record_scope_ = true;
  undo_records_.clear();
  undo_header_ = header_;
  index_->BeginChangeScope();
  if (BlobOpen()) blob_file_->BeginChangeScope();
}

void TDataFile::EndChangeScope() {
  if (!record_scope_) return;
  record_scope_ = false;
  undo_records_.clear();
  index_->EndChangeScope();
  if (BlobOpen()) blob_file_->EndChangeScope();
}

void TDataFile::RollbackChangeScope(std::uint32_t keep) noexcept {
  if (!record_scope_) return;
  record_scope_ = false;
  current_ = nullptr;
  for (auto u = undo_records_.rbegin(); u != undo_records_.rend(); ++u) {
    TRecord* e = FindCached(u->Number);
    if (e == nullptr) continue;  // unchanged and recycled: the file has it
    if (u->HadCopy) {
      std::copy(u->Buffer.begin(), u->Buffer.end(), e->buffer_.begin());
      e->dirty_ = false;
      if (u->Dirty) e->MarkDirty();
      e->computed_ = u->Computed;
    } else {
      // Matched the file (or did not exist before): read it again.
      by_number_.Erase(e->number_);
      e->number_ = 0;
      e->Clear();
    }
    e->pins_ = 0;
    e->held_in_ = 0;
  }
  undo_records_.clear();
  header_ = undo_header_;
  // A write-back mark that went out meanwhile is on disk: keep it, and the
  // counter it raised, until the write that ends that write-back.
  if (write_back_marked_) {
    header_.ChangeCount = stored_header_.ChangeCount;
    header_.WriteBackMark = stored_header_.WriteBackMark;
    header_.WriteBackRecord = stored_header_.WriteBackRecord;
  }
  index_->RollbackChangeScope();
  if (BlobOpen()) blob_file_->RollbackChangeScope();
  try {
    if (keep != 0 && keep < header_.NextRecord) {
      TRecord* e = nullptr;
      if (GetRecordEntry(keep, false, false, true, e) && e != nullptr) current_ = e;
    }
  } catch (...) {
    // The operation's own failure is the one reported; the record is read
    // again by the next step that needs it.
  }
}

bool TDataFile::GetRecordEntry(std::uint32_t n, bool read_ahead, bool from_index, bool forward,
                               TRecord*& entry) {
  entry = nullptr;
  if (n == 0) return true;
  RequireOpen();
  if (TRecord* hit = FindCached(n)) {
    Pin(hit);
    HoldRecord(hit, false);
    MoveToFront(hit);
    if (!hit->computed_) EvaluateComputed(hit);
    NoteRecordFetch();
    entry = hit;
    return true;
  }
  // With strict detection the caller already holds the bracket.
  if (!strict_ && BeginRead()) return false;
  // Only the free-record path appends: a number past the records is a
  // damaged link or a stale position, never an implicit insert.
  if (n >= header_.NextRecord) Raise(kErrRecordBuffersCorrupt);
  std::uint32_t count = 1;
  if (read_ahead) {
    if (from_index) {
      count = std::clamp<std::uint32_t>(ContiguousCount(n, forward), 1, read_ahead_limit_);
    } else {
      const std::uint32_t available = forward ? header_.NextRecord - n : n;
      count = std::min(read_ahead_limit_, available);
    }
  }
  TRecord* e = ReadRecords(n, count, forward);
  if (e == nullptr) Raise(kErrRecordBuffersCorrupt);
  Pin(e);
  HoldRecord(e, false);
  if (!e->computed_) EvaluateComputed(e);
  NoteRecordFetch();
  entry = e;
  return true;
}

TRecord* TDataFile::NewRecordEntry() {
  RequireOpen();
  const std::uint32_t n = header_.NextRecord;
  if (n == 0 || n + 1 > kMaxPhysicalRecords || std::uint64_t{n} * record_size_ > kMaxRecordBytes) {
    RaiseEngineError(kErrFileFull, FileName());
  }
  TRecord* e = TakeSlot();
  MoveToFront(e);
  e->pins_ = 0;
  Pin(e);
  e->number_ = n;
  e->Clear();
  by_number_.Put(n, e);
  // The record exists from now on: it must reach the file even when the
  // caller changes nothing, or the file would disagree with the header.
  e->MarkDirty();
  HoldRecord(e, true);
  header_.NextRecord = n + 1;
  MarkHeaderChanged();
  return e;
}

TRecord* TDataFile::ReadRecords(std::uint32_t n, std::uint32_t count, bool forward) {
  RequireOpen();
  if (count == 0) count = 1;
  if (n == 0 || n >= header_.NextRecord) Raise(kErrRecordBuffersCorrupt);
  // Keep the span inside the records the header knows of.
  std::uint32_t lo = forward ? n : (n >= count ? n - count + 1 : 1);
  std::uint32_t hi = forward ? std::min(n + count - 1, header_.NextRecord - 1) : n;
  if (lo == 0) lo = 1;
  count = hi - lo + 1;

  std::vector<TRecord*> cached;
  for (std::uint32_t m = lo; m <= hi; ++m) {
    if (TRecord* c = FindCached(m)) {
      c->mark_ = true;
      cached.push_back(c);
    }
  }
  // One buffer for every read of the handle: a read-ahead run is up to
  // 32 KB, allocated and zeroed for nothing each time otherwise.
  std::vector<std::uint8_t>& bytes = read_buffer_;
  if (bytes.size() < std::size_t{count} * record_size_)
    bytes.resize(std::size_t{count} * record_size_);
  std::size_t got = 0;
  try {
    got = ReadAt(static_cast<std::int64_t>(RecordPosition(lo, header_.FieldCount, record_size_)),
                 bytes.data(), std::size_t{count} * record_size_, Exclusive());
  } catch (...) {
    for (TRecord* c : cached) c->mark_ = false;
    throw;
  }
  ++record_reads_;
  const std::uint32_t whole = static_cast<std::uint32_t>(got / record_size_);
  NoteRecordFileReads(whole);
  // Entries for the records read that are not cached yet.
  std::size_t missing = 0;
  for (std::uint32_t m = lo; m < lo + std::min(whole, count); ++m)
    missing += FindCached(m) == nullptr;
  std::vector<TRecord*> slots;
  try {
    slots = TakeSlots(missing);
  } catch (...) {
    for (TRecord* c : cached) c->mark_ = false;
    throw;
  }

  TRecord* result = nullptr;
  auto handle = [&](std::uint32_t m) {
    const std::uint32_t i = m - lo;
    TRecord* e = FindCached(m);
    if (i >= whole) {
      // Not in the file yet (appended in this exclusive handle).
      if (m == n) result = e;
      return;
    }
    std::span<const std::uint8_t> src(bytes.data() + std::size_t{i} * record_size_, record_size_);
    if (e != nullptr) {
      if (e->pins_ == 0 && !e->dirty_) LoadEntry(e, src);
    } else {
      e = slots.back();
      slots.pop_back();
      e->mark_ = false;
      MoveToFront(e);
      e->number_ = m;
      by_number_.Put(m, e);
      LoadEntry(e, src);
    }
    if (m == n) result = e;
  };
  try {
    if (forward) {
      for (std::uint32_t m = hi; m >= lo && m != 0; --m) handle(m);
    } else {
      for (std::uint32_t m = lo; m <= hi; ++m) handle(m);
    }
  } catch (...) {
    for (TRecord* c : cached) c->mark_ = false;
    for (TRecord* c : slots) c->mark_ = false;
    throw;
  }
  for (TRecord* c : cached) c->mark_ = false;
  return result;
}

std::vector<TRecord*> TDataFile::TakeSlots(std::size_t wanted) {
  // The entries `wanted` calls of TakeSlot would give, but found in one
  // walk from the least recently used end instead of one walk each. They
  // stay marked (so that nothing takes them twice) until the caller uses
  // them.
  std::vector<TRecord*> out;
  out.reserve(wanted);
  try {
    while (out.size() < wanted && cache_.size() < cache_capacity_) {
      cache_.push_front(std::make_unique<TRecord>(buffer_size_, &dirty_entries_));
      TRecord* entry = cache_.front().get();
      entry->self_ = cache_.begin();
      entry->mark_ = true;
      out.push_back(entry);
    }
    for (auto it = cache_.rbegin(); it != cache_.rend() && out.size() < wanted; ++it) {
      TRecord* e = it->get();
      if (!Recyclable(*e)) continue;
      EmptyEntry(e);
      e->mark_ = true;
      out.push_back(e);
    }
    while (out.size() < wanted) {
      TRecord* e = RecycleRecordEntry();
      e->mark_ = true;
      out.push_back(e);
    }
  } catch (...) {
    for (TRecord* e : out) e->mark_ = false;
    throw;
  }
  // Used from the back: the first entry found is used first.
  std::reverse(out.begin(), out.end());
  return out;
}

bool TDataFile::FlushRecords() {
  if (!IsOpen() || cache_.empty()) return false;
  std::vector<TRecord*> dirty;
  // Clean entries leave the list; an entry is listed once however often
  // it turned dirty (a clean entry turning dirty again is listed again).
  std::erase_if(dirty_entries_, [](const TRecord* e) { return !e->dirty_; });
  std::sort(dirty_entries_.begin(), dirty_entries_.end());
  dirty_entries_.erase(std::unique(dirty_entries_.begin(), dirty_entries_.end()),
                       dirty_entries_.end());
  for (TRecord* e : dirty_entries_) {
    if (e->pins_ == 0 && !e->mark_ && e->number_ != 0 && !HeldDirty(*e)) dirty.push_back(e);
  }
  if (dirty.empty()) return false;
  std::sort(dirty.begin(), dirty.end(),
            [](const TRecord* a, const TRecord* b) { return a->number_ < b->number_; });
  std::vector<std::uint8_t> block;
  std::size_t i = 0;
  while (i < dirty.size()) {
    std::size_t j = i + 1;
    while (j < dirty.size() && dirty[j]->number_ == dirty[j - 1]->number_ + 1) ++j;
    block.assign((j - i) * record_size_, 0);
    for (std::size_t k = i; k < j; ++k) {
      std::uint8_t* out = block.data() + (k - i) * record_size_;
      std::memcpy(out, dirty[k]->buffer_.data(), record_size_);
      ScrambleRecord(std::span<std::uint8_t>(out, record_size_));
    }
    WriteAt(static_cast<std::int64_t>(
                RecordPosition(dirty[i]->number_, header_.FieldCount, record_size_)),
            block.data(), block.size());
    ++record_writes_;
    for (std::size_t k = i; k < j; ++k) dirty[k]->dirty_ = false;
    i = j;
  }
  return true;
}

bool TDataFile::RecordsLeftDirty() const {
  return std::any_of(dirty_entries_.begin(), dirty_entries_.end(),
                     [](const TRecord* e) { return e->dirty_; });
}

void TDataFile::ResizeRecordCache() {
  if (buffer_size_ == 0) return;
  cache_capacity_ =
      std::max<std::size_t>(1, std::min(record_cache_bytes_ / buffer_size_, kMaxCacheEntries));
  // Entries may go: the next unpinning walks the cache.
  pinned_.clear();
  pinned_overflow_ = true;
  // Drop from the least recently used end; the current record is kept by
  // moving it to the front. A dirty or pinned entry is never dropped: its
  // contents would be lost. Only dirty entries stay listed as such, so no
  // dropped entry is.
  std::erase_if(dirty_entries_, [](const TRecord* e) { return !e->dirty_; });
  auto it = cache_.end();
  while (cache_.size() > cache_capacity_ && it != cache_.begin()) {
    --it;
    TRecord* e = it->get();
    if (e == current_) {
      cache_.splice(cache_.begin(), cache_, it);
      it = cache_.end();
      continue;
    }
    if (e->dirty_ || e->pins_ > 0) continue;
    if (e->number_ != 0) by_number_.Erase(e->number_);
    it = cache_.erase(it);
  }
}

void TDataFile::InvalidateRecords() {
  dirty_entries_.clear();
  // Every entry is emptied; its buffer is cleared when the entry is used
  // again (EmptyEntry), so dropping a large cache stays a short walk.
  for (const auto& e : cache_) {
    if (e->number_ != 0) by_number_.Erase(e->number_);
    e->number_ = 0;
    e->pins_ = 0;
    e->dirty_ = false;
    e->computed_ = false;
    e->mark_ = false;
  }
  current_ = nullptr;
}

void TDataFile::FreeRecords() {
  current_ = nullptr;
  dirty_entries_.clear();
  pinned_.clear();
  pinned_overflow_ = true;
  cache_.clear();
  by_number_.Clear();
  ResizeRecordCache();
}

void TDataFile::UnpinRecords() {
  // Every entry with a pin is in pinned_ (it may also hold entries whose
  // pins went since), unless the list overflowed.
  if (pinned_overflow_) {
    for (const auto& e : cache_) e->pins_ = 0;
  } else {
    for (TRecord* e : pinned_) e->pins_ = 0;
  }
  pinned_.clear();
  pinned_overflow_ = false;
}

void TDataFile::ClearPins() {
  UnpinRecords();
  if (index_->IsOpen()) index_->UnpinPages();
  if (BlobOpen()) blob_file_->UnpinBlocks();
}

void TDataFile::PinCurrentRecord() {
  if (current_ != nullptr) Pin(current_);
}

std::vector<std::uint32_t> TDataFile::CachedRecordNumbers() const {
  std::vector<std::uint32_t> out;
  for (const auto& e : cache_) out.push_back(e->number_);
  return out;
}

void TDataFile::WriteBuffers(bool resize, bool force_data_and_blob, bool force_index) {
  if (!IsOpen() || ReadOnly()) return;
  // Blocks and records first, then index pages, then the index and blob
  // headers, and the data header last: until that is written, every
  // other process still trusts the previous state.
  const bool blob = BlobOpen();
  const bool index = index_->IsOpen();
  if (blob) blob_file_->FlushBlocks();
  FlushRecords();
  // The chains replaced or deleted go only once no record that pointed at
  // them is left to write: until then a crash must find them whole.
  if (blob && blob_file_->HasReplacedChains() && !RecordsLeftDirty()) {
    blob_file_->FreeReplacedChains();
    blob_file_->FlushBlocks();
  }
  if (index) index_->FlushPages();
  if (index) index_->WriteHeader(force_index);
  if (blob) blob_file_->WriteHeader(force_data_and_blob);
  WriteHeader(force_data_and_blob);
  if (resize) {
    ResizeRecordCache();
    if (index) index_->TrimPages();
    if (blob) blob_file_->TrimBlocks();
  }
}

}  // namespace vellora::engine
