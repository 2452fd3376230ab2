/*
 * Keeps the index trees of a table as pages of one file and moves a cursor by entry number over
 * the selected tree. Key operations descend from a slot's root to a leaf, holding the pages of
 * that path pinned; GetPage serves them from a cache list per slot or reads, descrambles and
 * decodes them. Changes only mark pages and the header as changed, and WritePage, FlushPages and
 * WriteHeader carry them to the file. Inner entries hold the first key and the entry count of
 * their child, which lets Locate turn a number into an entry and BoundOnce a key into a number.
 * Dropping cached pages raises generation_, and a page reference from before then throws
 * ERestartOperation. The header must be created or read first, since roots, key shapes and free
 * lists come from it.
 */
#include "engine/index_file.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/engine_error.h"
#include "engine/session.h"
#include "engine/text_helpers.h"

namespace vellora::engine {

namespace {

// Deeper than any tree a 2 GB file can hold; a longer descent means a
// cycle in damaged links.
constexpr std::size_t kMaxDepth = 64;

// Folds a to z only, independent of the locale, so bytes outside ASCII must match exactly.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

}  // namespace

// ================================================================ TPageRef

TPageRef& TPageRef::operator=(TPageRef&& o) noexcept {
  // Without this test a self-assignment would release its own pin and then copy the pointers it
  // has just cleared.
  if (this != &o) {
    Release();
    owner_ = o.owner_;
    page_ = o.page_;
    generation_ = o.generation_;
    // The pin moves over with the pointers. If the source kept them, releasing both references
    // would drop one pin twice.
    o.owner_ = nullptr;
    o.page_ = nullptr;
  }
  return *this;
}

TPage* TPageRef::Get() const {
  if (page_ == nullptr) throw std::logic_error("empty page reference");
  // Tested before the pointer is handed out, because the page may already be destroyed when the
  // generation has moved on.
  if (owner_->generation_ != generation_) throw detail::ERestartOperation{};
  return page_;
}

void TPageRef::Release() {
  if (page_ != nullptr && owner_ != nullptr) owner_->ReleasePin(page_, generation_);
  page_ = nullptr;
  owner_ = nullptr;
}

// ================================================================ TIndexFile

TIndexFile::TIndexFile(TIndexTable& table, TIndexStorage& storage)
    : table_(table), storage_(storage) {}

TIndexFile::~TIndexFile() = default;

// The last dot counts as an extension only after the last slash: in "data.v2/orders" it belongs to
// the directory. "orders.idx" comes back in its own spelling, since the extension is compared
// without regard to case.
std::string TIndexFile::BuildFileName(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::size_t dot = name.find_last_of('.');
  const bool has_ext =
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
  if (has_ext && EqualsIgnoringAsciiCase(name.substr(dot), ".IDX")) return std::string(name);
  return RemoveExtension(name) + ".IDX";
}

void TIndexFile::RequireExclusive() const {
  if (!storage_.Exclusive()) RaiseEngineError(kErrMustBeExclusive, FileName());
}

// The same call serves reading and writing, so the transformation has to undo itself when applied
// twice with the same keys. Without keys the bytes stay as they are.
void TIndexFile::Scramble(std::span<std::uint8_t> bytes) const {
  if (auto keys = table_.ScrambleKeys()) ScrambleBuffer(bytes, keys->Key1, keys->Key2);
}

// ---------------------------------------------------------------- life cycle

void TIndexFile::CreateFile() {
  RequireExclusive();
  FreePages();
  header_ = NewIndexHeader();
  header_changed_ = true;
  storage_.Truncate(0);
  open_ = true;
  WriteHeader(true);
  current_ = 0;
  CancelRange();
  SetNoCurrent();
}

void TIndexFile::OpenFile() {
  FreePages();
  // Raised before the header is read and lowered again if that throws, so a failed open leaves the
  // object closed.
  open_ = true;
  try {
    ReadHeader();
  } catch (...) {
    open_ = false;
    throw;
  }
  unusable_ = {};
  range_active_ = false;
  ResetFilterState();
  SelectIndexNumber(0);
  // First may read the root page, which repair must not depend on, and physical order has no tree
  // to start in.
  if (!table_.RepairMode() && !PhysicalOrder()) First();
}

// Changed pages are dropped here, not written, and neither is the header. What is to be kept needs
// FlushPages and WriteHeader before the close.
void TIndexFile::CloseFile() {
  ResetFilterState();
  FreePages();
  range_active_ = false;
  SetNoCurrent();
  open_ = false;
}

// ---------------------------------------------------------------- header

void TIndexFile::ReadHeader() {
  TreeChanged();
  std::vector<std::uint8_t> img(kIndexHeaderSize, 0);
  const std::size_t got = storage_.ReadAt(0, img);
  if (got < kIndexHeaderSize) RaiseEngineError(kErrHeaderCorrupt, DamageFileName());
  Scramble(img);
  header_ = DecodeIndexHeader(
      img, table_.RepairMode() ? THeaderCheck::Repair : THeaderCheck::Strict, DamageFileName());
  header_changed_ = false;
}

// Encodes a copy with the counter one higher. header_ takes the new counter and loses its changed
// mark only after the write, so a failed write can be repeated with the same number. A forced
// write without changes still raises the counter, but stores a changed flag of 0.
void TIndexFile::WriteHeader(bool force) {
  if (!force && !header_changed_) return;
  TIndexHeader out = header_;
  out.ChangeCounter = header_.ChangeCounter + 1;
  out.ChangedFlag = header_changed_ ? 1 : 0;
  std::vector<std::uint8_t> img(kIndexHeaderSize, 0);
  EncodeIndexHeader(out, img);
  Scramble(img);
  storage_.WriteAt(0, img);
  header_.ChangeCounter = out.ChangeCounter;
  header_changed_ = false;
}

// Reads just the first four bytes, the change counter, and the whole header only if that differs
// from the one in memory. The probe is descrambled alone, so the start of the header must
// descramble without the bytes after it. A reload overwrites header changes that were not yet
// written.
bool TIndexFile::HeaderChanged() {
  std::array<std::uint8_t, 4> probe{};
  if (storage_.ReadAt(0, probe) < probe.size())
    RaiseEngineError(kErrHeaderCorrupt, DamageFileName());
  Scramble(probe);
  if (GetU32(probe.data()) == header_.ChangeCounter) return false;
  ReadHeader();
  return true;
}

void TIndexFile::SetRecordCount(std::uint32_t n) {
  header_.RecordCount = n;
  MarkHeaderChanged();
}

// ---------------------------------------------------------------- page cache

void TIndexFile::ReleasePin(TPage* page, std::uint64_t generation) {
  // The generation is compared first because the page may no longer exist. The test for zero
  // absorbs references that outlive UnpinPages.
  if (generation == generation_ && page->Pins > 0) --page->Pins;
}

// Provides an empty page object at the front of the slot's list, which is ordered from most to
// least recently used. A full list is searched from its old end, first for a clean unpinned page,
// then for a dirty one, which is written before its object is reused.
TPage* TIndexFile::TakeSlot(std::uint8_t slot) {
  auto& list = cache_[slot];
  TPage* found = nullptr;
  bool held = false;
  if (list.size() < page_capacity_) {
    list.insert(list.begin(), std::make_unique<TPage>());
    found = list.front().get();
  } else {
    for (int pass = 0; pass < 2 && found == nullptr; ++pass) {
      for (auto it = list.rbegin(); it != list.rend(); ++it) {
        TPage& p = **it;
        if (p.Pins != 0) continue;
        if (HeldDirty(p)) {
          held = true;
          continue;
        }
        if (p.Dirty) {
          if (pass == 0) continue;
          WritePage(p);  // least recently used dirty page goes first
        }
        // Turns the reverse iterator into a forward one on the same element. The rotation then
        // brings that page to the front and leaves the order of the others alone.
        auto fwd = std::next(it).base();
        std::rotate(list.begin(), fwd, std::next(fwd));
        found = list.front().get();
        break;
      }
    }
    if (found == nullptr && held) {
      // The running operation's own changes may not reach the file before
      // it ends: the list grows for it and shrinks again at the next trim.
      list.insert(list.begin(), std::make_unique<TPage>());
      found = list.front().get();
    }
    if (found == nullptr) RaiseEngineError(kErrIndexPagesCorrupt, DamageFileName());
  }
  *found = TPage{};
  // Position stays 0 until the caller has filled the page. If reading or decoding throws, the
  // object therefore matches no lookup, is skipped by FlushPages and can be taken again.
  found->Slot = slot;
  found->Shape = ShapeOf(slot);
  found->Entries = TEntryList(found->Shape.KeySize);
  return found;
}

// GetPage calls this before its caller can change the page. Comparing HeldIn with the scope's
// epoch keeps the record to one while the page stays cached.
void TIndexFile::HoldPage(TPage& page, bool new_page) {
  if (!scope_active_ || page.HeldIn == scope_epoch_) return;
  page.HeldIn = scope_epoch_;
  TPageUndo undo;
  undo.Slot = page.Slot;
  undo.Position = page.Position;
  // A clean page needs no copy, since the file holds its old content, and a new page had none.
  // Only changes older than the scope exist nowhere but in memory.
  if (page.Dirty && !new_page) undo.Before = std::make_unique<TPage>(page);
  undo_pages_.push_back(std::move(undo));
}

// Raising the epoch makes the HeldIn marks of earlier scopes stale without a walk through the
// cache. Roots, free heads, end position and record count are saved apart from the pages because
// they live in the header.
void TIndexFile::BeginChangeScope() {
  ++scope_epoch_;
  scope_active_ = true;
  undo_pages_.clear();
  undo_tree_.EndPosition = header_.EndPosition;
  undo_tree_.RecordCount = header_.RecordCount;
  for (int s = 0; s < kSlotCount; ++s) {
    undo_tree_.Roots[s] = header_.Slots[s].Root;
    undo_tree_.FreeHeads[s] = header_.Slots[s].FreeHead;
  }
  undo_tree_.Changed = header_changed_;
}

bool TIndexFile::OverCapacity() const {
  return std::any_of(cache_.begin(), cache_.end(),
                     [this](const auto& list) { return list.size() > page_capacity_; });
}

// Accepts the changes: the undo copies go, while the pages stay dirty in the cache until they are
// flushed or evicted.
void TIndexFile::EndChangeScope() {
  scope_active_ = false;
  undo_pages_.clear();
}

void TIndexFile::RollbackChangeScope() noexcept {
  if (!scope_active_) return;
  scope_active_ = false;
  // Newest first, so that if a page was recorded twice, after being evicted and read again, its
  // oldest state is the one that stays.
  for (auto u = undo_pages_.rbegin(); u != undo_pages_.rend(); ++u) {
    auto& list = cache_[u->Slot];
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const auto& p) { return p->Position == u->Position; });
    if (u->Before == nullptr) {
      // The file still holds what the page held before: read it again.
      if (it != list.end()) list.erase(it);
      continue;
    }
    // The copy was taken while the page was pinned and may carry an old scope mark. Both are
    // reset, or the page could never be evicted again.
    u->Before->Pins = 0;
    u->Before->HeldIn = 0;
    if (it != list.end()) {
      *it = std::move(u->Before);
    } else {
      list.insert(list.begin(), std::move(u->Before));
    }
  }
  undo_pages_.clear();
  header_.EndPosition = undo_tree_.EndPosition;
  header_.RecordCount = undo_tree_.RecordCount;
  for (int s = 0; s < kSlotCount; ++s) {
    header_.Slots[s].Root = undo_tree_.Roots[s];
    header_.Slots[s].FreeHead = undo_tree_.FreeHeads[s];
  }
  header_changed_ = undo_tree_.Changed;
  // No page reference of the abandoned operation may reach the pages put back.
  ++generation_;
  TreeChanged();
  bitmaps_stale_ = true;
}

// Position 0 gives an empty reference. Otherwise the page is appended, found in the cache or read.
// With fresh set, a page that is read has only its header decoded, because the caller is about to
// reuse it and needs just its free-list link.
TPageRef TIndexFile::GetPage(std::uint8_t slot, std::uint32_t position, bool fresh) {
  if (position == 0) return {};
  auto& list = cache_.at(slot);
  if (position == header_.EndPosition && fresh && appending_) {
    if (header_.EndPosition > kMaxEndPosition) RaiseEngineError(kErrFileFull, FileName());
    TPage* p = TakeSlot(slot);
    p->Position = position;
    p->Kind = 2;
    p->Dirty = true;
    p->Pins = 1;
    HoldPage(*p, true);
    // Moved only after the page object was obtained, so a failure in TakeSlot does not leave the
    // file longer by a page nobody owns.
    header_.EndPosition += kIndexPageSize;
    MarkHeaderChanged();
    return TPageRef(this, p, generation_);
  }
  if (!ValidPagePosition(position, header_.EndPosition))
    RaiseEngineError(kErrIndexPagesCorrupt, DamageFileName());
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((*it)->Position != position) continue;
    std::rotate(list.begin(), it, std::next(it));
    TPage* p = list.front().get();
    if (p->Pins >= kMaxPins) RaiseEngineError(kErrIndexPagesCorrupt, DamageFileName());
    ++p->Pins;
    HoldPage(*p, false);
    return TPageRef(this, p, generation_);
  }
  // Comes before TakeSlot, so a restart from here takes no page out of the cache.
  if (!table_.StrictChangeDetection() && table_.BeginReadBracket())
    throw detail::ERestartOperation{};
  TPage* p = TakeSlot(slot);
  std::vector<std::uint8_t> img(kIndexPageSize, 0);
  const std::size_t got = storage_.ReadAt(position, img);
  // In shared use a short read is an error. With exclusive access the buffer, zero past the bytes
  // read, is descrambled and decoded like a full page, and the decoder judges it.
  if (got < kIndexPageSize && !storage_.Exclusive()) RaiseEngineError(kErrRead, FileName());
  Scramble(img);
  TPageImage image = fresh ? DecodePageHeader(img) : DecodePage(img, p->Shape, DamageFileName());
  p->Position = position;
  p->Kind = image.Kind;
  p->Prev = image.Prev;
  p->Next = image.Next;
  // AllocPage accepts a page from the free list only with this mark, so a page that still stores
  // entries is refused there.
  p->Free = fresh && image.StoredCount == 0;
  if (!fresh) p->Entries = std::move(image.Entries);
  p->Pins = 1;
  HoldPage(*p, false);
  return TPageRef(this, p, generation_);
}

TPageRef TIndexFile::MustGetPage(std::uint8_t slot, std::uint32_t position) {
  // Inside a tree a link of 0 is damage, not "no page".
  if (position == 0) RaiseEngineError(kErrIndexPagesCorrupt, DamageFileName());
  return GetPage(slot, position);
}

// Takes the head of the slot's free list, or appends a page at the end of the file when that list
// is empty. The page comes back pinned, dirty and without entries or links, as a plain leaf;
// callers that need another kind set it themselves.
TPageRef TIndexFile::AllocPage(std::uint8_t slot) {
  TreeChanged();
  const std::uint32_t head = FreeHead(slot);
  TPageRef ref;
  if (head == 0) {
    // Only an allocation may append; a link equal to the end position is damage.
    appending_ = true;
    try {
      ref = GetPage(slot, header_.EndPosition, true);
    } catch (...) {
      appending_ = false;
      throw;
    }
    appending_ = false;
  } else {
    ref = GetPage(slot, head, true);
  }
  TPage& p = *ref;
  if (head != 0) {
    // A free-list link into a page in use would hand out a live page.
    if (!p.Free || (p.Next != 0 && !ValidPagePosition(p.Next, header_.EndPosition)))
      RaiseEngineError(kErrIndexPagesCorrupt, DamageFileName());
    // Takes the page off the list. This must happen before Next is cleared below, or the rest of
    // the free list would be lost.
    FreeHead(slot) = p.Next;
    MarkHeaderChanged();
  }
  p.Entries.Clear();
  p.Prev = 0;
  p.Next = 0;
  p.Free = false;
  p.Kind = 2;
  p.Dirty = true;
  return ref;
}

// Next becomes the link of the free list, so the page must be out of its sibling chain before this
// call. The page stays cached and dirty, which is how the link reaches the file.
void TIndexFile::FreePage(std::uint8_t slot, TPage& page) {
  TreeChanged();
  page.Free = true;
  page.Entries.Clear();
  page.Prev = 0;
  page.Next = FreeHead(slot);
  page.Dirty = true;
  FreeHead(slot) = page.Position;
  MarkHeaderChanged();
}

// The whole image is built before the write, and Dirty falls last. An error in encoding or writing
// leaves the page marked as changed.
void TIndexFile::WritePage(TPage& page) {
  std::vector<std::uint8_t> img(kIndexPageSize, 0);
  TPageImage image;
  image.Kind = page.Kind;
  image.Prev = page.Prev;
  image.Next = page.Next;
  image.Entries = page.Entries;
  EncodePage(image, page.Shape, page.Free, img, DamageFileName());
  Scramble(img);
  storage_.WriteAt(page.Position, img);
  page.Dirty = false;
}

// Writes the dirty pages that are neither pinned nor held by a running change, and returns whether
// there were any. Sorted by position, neighbours go out in one write: pages 4, 5 and 7 of the file
// make two writes, one of two pages and one of a single page.
bool TIndexFile::FlushPages() {
  std::vector<TPage*> dirty;
  for (int s = 0; s < kSlotCount; ++s) {
    if (!SlotInUse(header_, s)) continue;
    for (auto& p : cache_[s])
      if (p->Dirty && p->Pins == 0 && p->Position != 0 && !HeldDirty(*p)) dirty.push_back(p.get());
  }
  if (dirty.empty()) return false;
  std::sort(dirty.begin(), dirty.end(),
            [](const TPage* a, const TPage* b) { return a->Position < b->Position; });
  std::size_t i = 0;
  while (i < dirty.size()) {
    std::size_t j = i + 1;
    while (j < dirty.size() && dirty[j]->Position == dirty[j - 1]->Position + kIndexPageSize) ++j;
    std::vector<std::uint8_t> run((j - i) * kIndexPageSize, 0);
    for (std::size_t n = i; n < j; ++n) {
      TPage& p = *dirty[n];
      TPageImage image;
      image.Kind = p.Kind;
      image.Prev = p.Prev;
      image.Next = p.Next;
      image.Entries = p.Entries;
      std::span<std::uint8_t> img(run.data() + (n - i) * kIndexPageSize, kIndexPageSize);
      EncodePage(image, p.Shape, p.Free, img, DamageFileName());
      // Each page is scrambled by itself, not the run as a whole, because GetPage reads and
      // descrambles single pages.
      Scramble(img);
    }
    storage_.WriteAt(dirty[i]->Position, run);
    for (std::size_t n = i; n < j; ++n) dirty[n]->Dirty = false;
    i = j;
  }
  return true;
}

// Destroys the cached pages, pinned and changed ones included, without writing them. The new
// generation keeps surviving references from following their dead pointers.
void TIndexFile::InvalidatePages() {
  for (auto& list : cache_) list.clear();
  ++generation_;
  TreeChanged();
}

// The generation stays, so references that still exist remain usable, but their pages may now be
// evicted.
void TIndexFile::UnpinPages() {
  for (auto& list : cache_)
    for (auto& p : list) p->Pins = 0;
}

void TIndexFile::TrimPages() {
  // The shrinking below cuts the least recently used pages off without writing them or looking at
  // their pins. They must be flushed and unreferenced by then.
  TreeChanged();
  for (auto& list : cache_)
    if (list.size() > page_capacity_) list.resize(page_capacity_);
}

void TIndexFile::FreePages() {
  InvalidatePages();
}

// ---------------------------------------------------------------- keys

TKeyShape TIndexFile::ShapeOf(std::uint8_t slot) const {
  // Checked on each call, so callers can count on a key size from 1 to kMaxKeySize and a
  // compression of at most 3. The system index is ascending whatever its descriptor says.
  const TIndexDescriptor& d = header_.Slots.at(slot);
  if (!SlotInUse(header_, slot) || d.KeySize == 0 || d.KeySize > kMaxKeySize || d.Compression > 3)
    RaiseEngineError(kErrHeaderCorrupt, DamageFileName());
  TKeyShape s;
  s.KeySize = d.KeySize;
  s.Compression = d.Compression;
  s.Suffix = SlotHasSuffix(slot, d);
  s.Descending = slot != kSystemSlot && d.Descending != 0;
  return s;
}

int TIndexFile::CompareKeys(std::uint8_t slot, std::span<const std::uint8_t> a,
                            std::span<const std::uint8_t> b, std::size_t len) const {
  const TIndexDescriptor& d = header_.Slots.at(slot);
  return CompareIndexKeys(a, b, len, slot != kSystemSlot && d.Descending != 0);
}

// Pads a partial key to a lower bound, as FillKeyHigh does to an upper one. With two bytes 41 42
// given for a four-byte key, the pair 41 42 00 00 and 41 42 FF FF encloses the keys that begin
// with 41 42, in byte order.
void TIndexFile::FillKeyLow(std::span<std::uint8_t> key, std::size_t len) {
  for (std::size_t i = len; i < key.size(); ++i) key[i] = 0x00;
}

void TIndexFile::FillKeyHigh(std::span<std::uint8_t> key, std::size_t len) {
  for (std::size_t i = len; i < key.size(); ++i) key[i] = 0xFF;
}

std::string TIndexFile::IndexName(std::uint8_t slot) const {
  if (slot == 0) return "Primary";
  return header_.Slots.at(slot).Name;
}

void TIndexFile::CheckKeyArg(std::uint8_t slot, std::span<const std::uint8_t> key) const {
  if (key.size() < ShapeOf(slot).KeySize)
    throw std::invalid_argument("key shorter than the key size");
}

// ---------------------------------------------------------------- descent

TIndexFile::TPath TIndexFile::Descend(std::uint8_t slot, std::span<const std::uint8_t> key) {
  // Returns the pinned pages from root to leaf. In an inner step Index is the child taken; in the
  // leaf it is the number of entries at or below the key. With 10, 20, 30 in the leaf, key 20
  // gives 2 and its match is entry 1, while key 5 gives 0. The root must not be 0.
  const TKeyShape shape = ShapeOf(slot);
  TPath path;
  std::uint32_t pos = Root(slot);
  for (std::size_t depth = 0;; ++depth) {
    if (depth >= kMaxDepth) RaiseEngineError(kErrIndexPagesCorrupt, DamageFileName());
    TPageRef ref = MustGetPage(slot, pos);
    TPage& p = *ref;
    // Kinds 0 and 3 are an inner root and a leaf root, 1 and 2 an inner page and a leaf below the
    // root. A link that leads back to a root is caught here as damage.
    const bool kind_ok = depth == 0 ? IsRootKind(p.Kind) : (p.Kind == 1 || p.Kind == 2);
    if (!kind_ok || p.Count() == 0) RaiseEngineError(kErrIndexPagesCorrupt, DamageFileName());
    // Number of entries at or below key.
    std::size_t lo = 0;
    std::size_t hi = p.Count();
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      if (CompareIndexKeys(p.Entries.Key(mid), key, shape.KeySize, shape.Descending) <= 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (p.IsLeaf()) {
      path.push_back({std::move(ref), lo});
      return path;
    }
    // A key below the first entry goes to the leftmost child. An insertion there then lowers the
    // first keys above it through PropagateFirstKey.
    const std::size_t chosen = lo == 0 ? 0 : lo - 1;
    pos = p.Entries.Value(chosen);
    path.push_back({std::move(ref), chosen});
  }
}

// Copies a page's first key into the parent entry that points to it, and goes on upward only while
// that entry is the parent's first. With index 2 in the root and 0 in the inner page, a new first
// leaf key changes both entries and stops at the root. An empty page has no key to pass on.
void TIndexFile::PropagateFirstKey(std::uint8_t /*slot*/, TPath& path, std::size_t level) {
  for (std::size_t l = level; l > 0; --l) {
    TPage& child = *path[l].Page;
    if (child.Count() == 0) return;
    TPage& parent = *path[l - 1].Page;
    parent.Entries.SetKey(path[l - 1].Index, child.FirstKey());
    parent.Dirty = true;
    if (path[l - 1].Index != 0) return;
  }
}

// ---------------------------------------------------------------- insert

void TIndexFile::InsertKey(std::uint8_t slot, std::span<const std::uint8_t> key,
                           std::uint32_t record) {
  // Comes before the change and its retries begin, so a short key is refused with the tree
  // untouched.
  CheckKeyArg(slot, key);
  TTreeChange change(*this);
  Restartable([&] { InsertOnce(slot, key, record); });
}

void TIndexFile::InsertOnce(std::uint8_t slot, std::span<const std::uint8_t> key,
                            std::uint32_t record) {
  const TKeyShape shape = ShapeOf(slot);
  // The first key of an index makes a single page that is root and leaf at once, hence kind 3.
  if (Root(slot) == 0) {
    TPageRef ref = AllocPage(slot);
    ref->Kind = 3;
    ref->Entries.Insert(0, key, record, 0);
    RecomputeCompression(shape, ref->Entries);
    Root(slot) = ref->Position;
    MarkHeaderChanged();
    return;
  }
  TPath path = Descend(slot, key);
  TStep& leaf_step = path.back();
  TPage& leaf = *leaf_step.Page;
  const std::size_t j = leaf_step.Index;
  // Equality does not depend on the sort direction, so false serves descending indexes too. The
  // test comes before any count is raised, so a refused key has altered nothing.
  if (j > 0 && CompareIndexKeys(leaf.Entries.Key(j - 1), key, shape.KeySize, false) == 0)
    RaiseEngineError(kErrDuplicateKey, FileName(), {}, IndexName(slot));
  for (std::size_t l = 0; l + 1 < path.size(); ++l) {
    TPage& p = *path[l].Page;
    p.Entries.SetSubCount(path[l].Index, p.Entries.SubCount(path[l].Index) + 1);
    p.Dirty = true;
  }
  leaf.Entries.Insert(j, key, record, 0);
  // Covers the new entry and the one after it, which now has a different left neighbour.
  RecomputeCompression(shape, leaf.Entries, j, j + 2);
  leaf.Dirty = true;
  // Must come before the split, which corrects the parent's count for the left page but relies on
  // its key being right already.
  if (j == 0) PropagateFirstKey(slot, path, path.size() - 1);
  SplitOverflows(slot, path);
}

// Works from the leaf upward and ends at the first page that fits. Each split adds an entry to the
// parent, which the next round then checks.
void TIndexFile::SplitOverflows(std::uint8_t slot, TPath& path) {
  const TKeyShape shape = ShapeOf(slot);
  for (std::size_t level = path.size(); level-- > 0;) {
    TPage& p = *path[level].Page;
    const bool leaf = p.IsLeaf();
    if (!PageOverflows(shape, leaf, p.Entries)) return;
    TPageRef nref = AllocPage(slot);
    TPage& n = *nref;
    const std::size_t c = p.Count();
    // The left page keeps the larger half: of 7 entries, 4 stay and 3 move.
    p.Entries.MoveTailTo(c - c / 2, n.Entries);
    // Neither half is a root any more, so a split root turns from kind 3 to 2 or from 0 to 1.
    p.Kind = n.Kind = leaf ? 2 : 1;
    n.Prev = p.Position;
    n.Next = p.Next;
    if (p.Next != 0) {
      TPageRef next = MustGetPage(slot, p.Next);
      next->Prev = n.Position;
      next->Dirty = true;
    }
    p.Next = n.Position;
    if (leaf && shape.Compression != 0) {
      RecomputeCompression(shape, p.Entries);
      RecomputeCompression(shape, n.Entries);
      // Even halves by count may not fit by bytes: move entries across
      // until the left page fits, or else the right one.
      while (PackedSize(shape, true, p.Entries) > kPageDataSize && p.Count() > 1) {
        TEntryList moved(shape.KeySize);
        p.Entries.MoveTailTo(p.Count() - 1, moved);
        n.Entries.Prepend(moved);
        RecomputeCompression(shape, p.Entries);
        RecomputeCompression(shape, n.Entries);
      }
      while (PackedSize(shape, true, n.Entries) > kPageDataSize && n.Count() > 1) {
        n.Entries.MoveHeadTo(1, p.Entries);
        RecomputeCompression(shape, p.Entries);
        RecomputeCompression(shape, n.Entries);
      }
      // Moving entries back to the left may have overfilled that page again, so both are measured
      // once more before the result is accepted.
      if (PackedSize(shape, true, p.Entries) > kPageDataSize ||
          PackedSize(shape, true, n.Entries) > kPageDataSize)
        RaiseEngineError(kErrIndexPagesCorrupt, DamageFileName());
    }
    p.Dirty = n.Dirty = true;
    if (level == 0) {
      TPageRef rref = AllocPage(slot);
      TPage& r = *rref;
      r.Kind = 0;
      r.Entries.Insert(0, p.FirstKey(), p.Position, p.SubtreeCount());
      r.Entries.Insert(1, n.FirstKey(), n.Position, n.SubtreeCount());
      r.Dirty = true;
      Root(slot) = r.Position;
      MarkHeaderChanged();
      return;
    }
    TPage& parent = *path[level - 1].Page;
    const std::size_t idx = path[level - 1].Index;
    // The entry counted both halves until now. A count of 7 becomes 4 here and 3 in the new entry,
    // so the parent's total stays the same.
    parent.Entries.SetSubCount(idx, p.SubtreeCount());
    parent.Entries.Insert(idx + 1, n.FirstKey(), n.Position, n.SubtreeCount());
    parent.Dirty = true;
  }
}

// ---------------------------------------------------------------- delete

void TIndexFile::DeleteKey(std::uint8_t slot, std::span<const std::uint8_t> key) {
  CheckKeyArg(slot, key);
  TTreeChange change(*this);
  Restartable([&] { DeleteOnce(slot, key); });
}

void TIndexFile::DeleteOnce(std::uint8_t slot, std::span<const std::uint8_t> key) {
  const TKeyShape shape = ShapeOf(slot);
  if (Root(slot) == 0) RaiseEngineError(kErrKeyNotFound, FileName(), {}, IndexName(slot));
  TPath path = Descend(slot, key);
  TPage& leaf = *path.back().Page;
  std::size_t j = path.back().Index;
  if (j == 0 || CompareIndexKeys(leaf.Entries.Key(j - 1), key, shape.KeySize, false) != 0)
    RaiseEngineError(kErrKeyNotFound, FileName(), {}, IndexName(slot));
  // Descend counted the entries up to and including the match, so the match itself is one lower.
  --j;
  // The key exists: only now do the counts change.
  for (std::size_t l = 0; l + 1 < path.size(); ++l) {
    TPage& p = *path[l].Page;
    p.Entries.SetSubCount(path[l].Index, p.Entries.SubCount(path[l].Index) - 1);
    p.Dirty = true;
  }
  leaf.Entries.Remove(j);
  RecomputeCompression(shape, leaf.Entries, j, j + 1);
  leaf.Dirty = true;
  // A leaf that has become empty has no first key; Rebalance removes it and corrects the keys
  // above.
  if (j == 0 && leaf.Count() > 0) PropagateFirstKey(slot, path, path.size() - 1);
  Rebalance(slot, path, path.size() - 1);
}

// Joins the neighbours on both sides. It has to run before FreePage, which overwrites the links it
// needs.
void TIndexFile::Unlink(std::uint8_t slot, TPage& page) {
  if (page.Prev != 0) {
    TPageRef prev = MustGetPage(slot, page.Prev);
    prev->Next = page.Next;
    prev->Dirty = true;
  }
  if (page.Next != 0) {
    TPageRef next = MustGetPage(slot, page.Next);
    next->Prev = page.Prev;
    next->Dirty = true;
  }
  page.Prev = page.Next = 0;
}

// Starts at the page that lost an entry. Removing or merging a page takes an entry from its
// parent, so the loop repeats one level up; moving entries between siblings ends it. At the root,
// an empty page ends the tree, and an inner page with one child hands the root over to that child.
void TIndexFile::Rebalance(std::uint8_t slot, TPath& path, std::size_t level) {
  const TKeyShape shape = ShapeOf(slot);
  for (;;) {
    TPage& p = *path[level].Page;
    const bool leaf = p.IsLeaf();
    if (level == 0) {
      if (p.Count() == 0) {
        FreePage(slot, p);
        Root(slot) = 0;
      } else if (!leaf && p.Count() == 1) {
        // Read before FreePage, which clears the entries.
        const std::uint32_t child = p.Entries.Value(0);
        FreePage(slot, p);
        Root(slot) = child;
        TPageRef c = MustGetPage(slot, child);
        c->Kind = c->IsLeaf() ? 3 : 0;
        c->Prev = c->Next = 0;
        c->Dirty = true;
      }
      MarkHeaderChanged();
      return;
    }
    const std::size_t cap = PageCapacity(shape, leaf);
    if (leaf && shape.Compression != 0) {
      if (p.Count() > 0) return;  // compressed leaves are only dealt with when empty
    } else if (p.Count() >= cap / 2) {
      return;
    }
    TPage& parent = *path[level - 1].Page;
    const std::size_t pi = path[level - 1].Index;
    if (p.Count() == 0 || parent.Count() == 1) {
      // Nothing under the same parent to borrow from: an empty page goes,
      // a non-empty only child stays as it is.
      if (p.Count() > 0) return;
      Unlink(slot, p);
      FreePage(slot, p);
      parent.Entries.Remove(pi);
      parent.Dirty = true;
      // The parent has lost its first entry, so its own first key changed. If nothing is left in
      // it, the call returns and the next round removes that page as well.
      if (pi == 0) PropagateFirstKey(slot, path, level - 1);
      --level;
      continue;
    }
    // Compressed leaves never get this far: they returned above, or were empty and removed. That
    // is why entries move between pages below without their compression being computed again.
    if (pi > 0) {
      const std::uint32_t left_pos = parent.Entries.Value(pi - 1);
      // The sibling chain and the parent must name the same left neighbour. Moving entries on the
      // strength of a wrong link would mix up the key order.
      if (p.Prev != left_pos) RaiseEngineError(kErrIndexPagesCorrupt, DamageFileName());
      TPageRef lref = MustGetPage(slot, left_pos);
      TPage& left = *lref;
      if (left.IsLeaf() != leaf) RaiseEngineError(kErrIndexPagesCorrupt, DamageFileName());
      const std::size_t total = left.Count() + p.Count();
      // With room for 10, pages of 5 and 4 merge into one of 9. Pages of 8 and 4 do not fit
      // together and are evened out to 6 and 6.
      if (cap > total) {
        p.Entries.MoveHeadTo(p.Count(), left.Entries);
        left.Dirty = true;
        Unlink(slot, p);
        FreePage(slot, p);
        parent.Entries.SetSubCount(pi - 1, left.SubtreeCount());
        parent.Entries.Remove(pi);
        parent.Dirty = true;
        --level;
        continue;
      }
      const std::size_t want_left = total - total / 2;
      if (left.Count() > want_left) {
        TEntryList moved(shape.KeySize);
        left.Entries.MoveTailTo(want_left, moved);
        p.Entries.Prepend(moved);
      } else {
        p.Entries.MoveHeadTo(want_left - left.Count(), left.Entries);
      }
      left.Dirty = p.Dirty = true;
      parent.Entries.SetSubCount(pi - 1, left.SubtreeCount());
      parent.Entries.SetKey(pi, p.FirstKey());
      parent.Entries.SetSubCount(pi, p.SubtreeCount());
      parent.Dirty = true;
      return;
    }
    // The page is its parent's first child here, and a parent with a single entry was dealt with
    // above, so entry 1 exists.
    const std::uint32_t right_pos = parent.Entries.Value(1);
    if (p.Next != right_pos) RaiseEngineError(kErrIndexPagesCorrupt, DamageFileName());
    TPageRef rref = MustGetPage(slot, right_pos);
    TPage& right = *rref;
    if (right.IsLeaf() != leaf) RaiseEngineError(kErrIndexPagesCorrupt, DamageFileName());
    const std::size_t total = right.Count() + p.Count();
    if (cap > total) {
      right.Entries.Prepend(p.Entries);
      right.Dirty = true;
      Unlink(slot, p);
      FreePage(slot, p);
      // The right page now begins with the keys of the freed one, so its entry takes over the
      // lower key before entry 0 goes and it becomes first.
      parent.Entries.SetKey(1, right.FirstKey());
      parent.Entries.SetSubCount(1, right.SubtreeCount());
      parent.Entries.Remove(0);
      parent.Dirty = true;
      PropagateFirstKey(slot, path, level - 1);
      --level;
      continue;
    }
    const std::size_t want_this = total / 2;
    if (p.Count() < want_this) {
      right.Entries.MoveHeadTo(want_this - p.Count(), p.Entries);
    } else {
      TEntryList moved(shape.KeySize);
      p.Entries.MoveTailTo(want_this, moved);
      right.Entries.Prepend(moved);
    }
    p.Dirty = right.Dirty = true;
    // The first key of this page is the same as before, because entries came or went at its end.
    // Only the right page needs a new key in the parent.
    parent.Entries.SetSubCount(0, p.SubtreeCount());
    parent.Entries.SetKey(1, right.FirstKey());
    parent.Entries.SetSubCount(1, right.SubtreeCount());
    parent.Dirty = true;
    return;
  }
}

void TIndexFile::ReplaceKey(std::uint8_t slot, std::span<const std::uint8_t> old_key,
                            std::span<const std::uint8_t> new_key, std::uint32_t record) {
  // Deleting first means that a new key equal to the old one is not refused as a duplicate.
  DeleteKey(slot, old_key);
  InsertKey(slot, new_key, record);
}

bool TIndexFile::KeyExists(std::uint8_t slot, std::span<const std::uint8_t> key) {
  CheckKeyArg(slot, key);
  return Restartable([&] {
    if (Root(slot) == 0) return false;
    const TKeyShape shape = ShapeOf(slot);
    TPath path = Descend(slot, key);
    const std::size_t j = path.back().Index;
    return j > 0 &&
           CompareIndexKeys(path.back().Page->Entries.Key(j - 1), key, shape.KeySize, false) == 0;
  });
}

void TIndexFile::CheckUniqueKey(std::uint8_t slot, std::span<const std::uint8_t> key) {
  // The primary index counts as unique whatever its flag says.
  const bool unique = slot == 0 || header_.Slots.at(slot).Unique != 0;
  if (unique && KeyExists(slot, key))
    RaiseEngineError(kErrDuplicateKey, FileName(), {}, IndexName(slot));
}

// ---------------------------------------------------------------- positions

std::uint32_t TIndexFile::KeyTotal(std::uint8_t slot) {
  return Restartable([&]() -> std::uint32_t {
    if (Root(slot) == 0) return 0;
    TPageRef root = MustGetPage(slot, Root(slot));
    return root->SubtreeCount();
  });
}

// Finds the n-th entry, counted from 1, by passing over whole subtrees. With child counts 5, 7 and
// 4, n = 9 skips the first child and becomes the 4th entry of the second. A number past the total
// cannot occur in a sound tree and is raised as damage.
std::pair<TPageRef, std::size_t> TIndexFile::Locate(std::uint8_t slot, std::uint32_t n) {
  std::uint32_t pos = Root(slot);
  if (pos == 0 || n == 0) RaiseEngineError(kErrIndexPagesCorrupt, DamageFileName());
  for (std::size_t depth = 0;; ++depth) {
    if (depth >= kMaxDepth) RaiseEngineError(kErrIndexPagesCorrupt, DamageFileName());
    TPageRef ref = MustGetPage(slot, pos);
    TPage& p = *ref;
    if (p.Count() == 0) RaiseEngineError(kErrIndexPagesCorrupt, DamageFileName());
    if (p.IsLeaf()) {
      if (n > p.Count()) RaiseEngineError(kErrIndexPagesCorrupt, DamageFileName());
      return {std::move(ref), n - 1};
    }
    std::size_t i = 0;
    while (i < p.Count() && n > p.Entries.SubCount(i)) n -= p.Entries.SubCount(i++);
    if (i == p.Count()) RaiseEngineError(kErrIndexPagesCorrupt, DamageFileName());
    pos = p.Entries.Value(i);
  }
}

bool TIndexFile::PlaceValid() const {
  const TPlace& p = place_;
  // The stamp first: only an unchanged generation proves the page alive.
  return p.Page != nullptr && p.Stamp == Stamp() && p.Page->Position == p.PagePosition &&
         p.Page->Slot == current_ && p.Page->IsLeaf() && p.Index < p.Page->Count();
}

// Remembers the page without a pin, so it may be evicted at any time. PlaceValid must confirm the
// stamp before the pointer is followed.
void TIndexFile::KeepPlace(const TPage& page, std::size_t index, std::uint32_t n) {
  place_.Page = const_cast<TPage*>(&page);
  place_.PagePosition = page.Position;
  place_.Index = index;
  place_.Position = n;
  place_.Stamp = Stamp();
}

// Bypasses GetPage and so records nothing for a rollback. It suits callers that only read the
// page.
TPageRef TIndexFile::PinCached(TPage* page) {
  if (page->Pins >= kMaxPins) RaiseEngineError(kErrIndexPagesCorrupt, DamageFileName());
  ++page->Pins;
  return TPageRef(this, page, generation_);
}

// Saves the descent when the wanted entry is near the last one found. With entry 50 remembered at
// index 3, n = 52 is index 5 of the same leaf; if that leaf has 5 entries, it is the first entry
// of the next leaf. Signed 64-bit arithmetic lets the distance be negative.
std::pair<TPageRef, std::size_t> TIndexFile::LocateNear(std::uint8_t slot, std::uint32_t n) {
  if (slot == current_ && n != 0 && PlaceValid()) {
    TPage* page = place_.Page;
    const std::int64_t at =
        static_cast<std::int64_t>(place_.Index) + (std::int64_t{n} - std::int64_t{place_.Position});
    const auto count = static_cast<std::int64_t>(page->Count());
    if (at >= 0 && at < count) {
      TPageRef ref = PinCached(page);
      KeepPlace(*page, static_cast<std::size_t>(at), n);
      return {std::move(ref), static_cast<std::size_t>(at)};
    }
    // One entry past either end of the leaf: its sibling holds it.
    const std::uint32_t sibling = at == count ? page->Next : (at == -1 ? page->Prev : 0);
    // The link was copied out of the page beforehand, because loading the sibling may reuse the
    // unpinned page it came from.
    if (sibling != 0) {
      TPageRef ref = MustGetPage(slot, sibling);
      if (!ref->IsLeaf() || ref->Count() == 0)
        RaiseEngineError(kErrIndexPagesCorrupt, DamageFileName());
      const std::size_t i = at == count ? 0 : ref->Count() - 1;
      KeepPlace(*ref, i, n);
      return {std::move(ref), i};
    }
  }
  auto found = Locate(slot, n);
  if (slot == current_) KeepPlace(*found.first, found.second, n);
  return found;
}

std::pair<std::vector<std::uint8_t>, std::uint32_t> TIndexFile::EntryAt(std::uint8_t slot,
                                                                        std::uint32_t n) {
  return Restartable([&] {
    auto [ref, i] = Locate(slot, n);
    auto key = ref->Entries.Key(i);
    // The key is copied, since its page is no longer pinned once the reference ends.
    return std::make_pair(std::vector<std::uint8_t>(key.begin(), key.end()), ref->Entries.Value(i));
  });
}

// Compares the first len bytes and returns a number counted from 1: with lower the first entry not
// below the key, otherwise the last one not above it. For A1, A2, B1 and prefix A these are 1 and
// 2. Past the end, lower gives the total plus 1; before the start, upper gives 0.
std::uint32_t TIndexFile::BoundOnce(std::uint8_t slot, std::span<const std::uint8_t> key,
                                    std::size_t len, bool lower) {
  const TKeyShape shape = ShapeOf(slot);
  len = std::min<std::size_t>(len, shape.KeySize);
  std::uint32_t pos = Root(slot);
  if (pos == 0) return lower ? 1 : 0;
  std::uint32_t before = 0;
  for (std::size_t depth = 0;; ++depth) {
    if (depth >= kMaxDepth) RaiseEngineError(kErrIndexPagesCorrupt, DamageFileName());
    TPageRef ref = MustGetPage(slot, pos);
    TPage& p = *ref;
    if (p.Count() == 0) RaiseEngineError(kErrIndexPagesCorrupt, DamageFileName());
    // lower: entries strictly below key; upper: entries at or below key.
    std::size_t lo = 0;
    std::size_t hi = p.Count();
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      const int c = CompareIndexKeys(p.Entries.Key(mid), key, len, shape.Descending);
      if (lower ? c < 0 : c <= 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (p.IsLeaf()) return before + static_cast<std::uint32_t>(lo) + (lower ? 1 : 0);
    // The whole subtree lies above the key, so just the entries passed further up count.
    if (lo == 0 && !lower) return before;
    // The child before the first one not below the key may still hold matching entries at its end,
    // so the search goes into that one.
    const std::size_t chosen = lo == 0 ? 0 : lo - 1;
    for (std::size_t i = 0; i < chosen; ++i) before += p.Entries.SubCount(i);
    pos = p.Entries.Value(chosen);
  }
}

std::uint32_t TIndexFile::LowerBound(std::uint8_t slot, std::span<const std::uint8_t> key,
                                     std::size_t len) {
  return Restartable([&] { return BoundOnce(slot, key, len, true); });
}

std::uint32_t TIndexFile::UpperBound(std::uint8_t slot, std::span<const std::uint8_t> key,
                                     std::size_t len) {
  return Restartable([&] { return BoundOnce(slot, key, len, false); });
}

// ---------------------------------------------------------------- cursor

void TIndexFile::SetNoCurrent() {
  has_current_ = false;
  bof_ = eof_ = true;
  position_ = 0;
}

void TIndexFile::SelectIndexNumber(std::uint8_t slot) {
  if (slot == kPhysicalOrder || (slot == 0 && NoPrimaryKey())) {
    current_ = kPhysicalOrder;
  } else {
    if (!SlotInUse(header_, slot)) RaiseEngineError(kErrHeaderCorrupt, DamageFileName());
    current_ = slot;
  }
  // Needs current_ already set, because range keys are compared and counted in the newly selected
  // index.
  ComputeRangePositions();
  SetNoCurrent();
  VisibilityChanged();
  // The range bitmap follows the index; physical order always filters.
  bitmaps_stale_ = true;
  UpdateFilterOn();
}

// An empty or unknown name raises no error: it selects slot 0, which becomes physical order when
// the table has no primary key.
void TIndexFile::SelectIndexByName(std::string_view name) {
  for (int s = 1; s <= header_.SecondaryCount; ++s) {
    if (!name.empty() && EqualsIgnoringAsciiCase(header_.Slots[s].Name, name)) {
      SelectIndexNumber(static_cast<std::uint8_t>(s));
      return;
    }
  }
  SelectIndexNumber(0);
}

void TIndexFile::CursorBounds(std::uint32_t& lo, std::uint32_t& hi) {
  if (range_active_) {
    lo = range_first_;
    hi = range_last_;
    // The different forms of an empty range become the one pair 1 and 0, so callers need to test
    // only lo > hi.
    if (lo == 0 || hi == 0 || lo > hi) lo = 1, hi = 0;
  } else {
    lo = 1;
    hi = CurrentTotal();
  }
}

std::uint32_t TIndexFile::CurrentTotal() {
  if (total_.Stamp == Stamp()) return total_.Value;
  const std::uint64_t generation = generation_;
  const std::uint32_t value = KeyTotal(current_);
  // A restart while reading the root leaves nothing to keep.
  if (generation == generation_) total_ = {value, Stamp()};
  return value;
}

void TIndexFile::First() {
  if (PhysicalOrder()) return PhysicalFirst();
  EnsureFilterBitmaps();
  std::uint32_t lo, hi;
  CursorBounds(lo, hi);
  if (lo > hi) return SetNoCurrent();
  const std::uint64_t generation = generation_;
  if (FilteringIndexOrder()) lo = SeekVisible(lo, +1, lo, hi);
  if (lo == 0) return SetNoCurrent();
  position_ = lo;
  has_current_ = true;
  bof_ = eof_ = false;
  // The entry found is the first visible one, but that number is kept only if no page drop during
  // the search made it doubtful.
  if (FilteringIndexOrder() && generation == generation_) KeepOrdinal(1);
}

void TIndexFile::Last() {
  if (PhysicalOrder()) return PhysicalLast();
  EnsureFilterBitmaps();
  std::uint32_t lo, hi;
  CursorBounds(lo, hi);
  if (lo > hi) return SetNoCurrent();
  if (FilteringIndexOrder()) hi = SeekVisible(hi, -1, lo, hi);
  if (hi == 0) return SetNoCurrent();
  position_ = hi;
  has_current_ = true;
  bof_ = eof_ = false;
}

// Steps past an end leave the cursor on the last entry reached, with bof_ or eof_ set. In a range
// of 5 to 20, a cursor at the end counts as 21, so -1 lands on 20; with no current entry, +1
// starts from 4 and lands on 5. Signed 64-bit sums keep the target from wrapping.
void TIndexFile::MoveBy(std::int32_t n) {
  if (PhysicalOrder()) return PhysicalMoveBy(n);
  EnsureFilterBitmaps();
  if (FilteringIndexOrder()) return FilteredMoveBy(n);
  std::uint32_t lo, hi;
  CursorBounds(lo, hi);
  if (lo > hi) return SetNoCurrent();
  // From no entry, or from off an end, the first step lands on an entry.
  std::int64_t base = position_;
  if (!has_current_)
    base = n >= 0 ? std::int64_t{lo} - 1 : std::int64_t{hi} + 1;
  else if (eof_)
    base = std::int64_t{hi} + 1;
  else if (bof_)
    base = std::int64_t{lo} - 1;
  const std::int64_t target = base + n;
  has_current_ = true;
  bof_ = eof_ = false;
  if (target < lo) {
    position_ = lo;
    bof_ = true;
  } else if (target > hi) {
    position_ = hi;
    eof_ = true;
  } else {
    position_ = static_cast<std::uint32_t>(target);
  }
}

bool TIndexFile::FindKey(std::span<const std::uint8_t> key, std::size_t len, bool nearest) {
  if (PhysicalOrder()) return false;
  EnsureFilterBitmaps();
  const TKeyShape shape = ShapeOf(current_);
  len = std::min<std::size_t>(len, shape.KeySize);
  if (key.size() < len) throw std::invalid_argument("key shorter than its length");
  std::uint32_t lo, hi;
  CursorBounds(lo, hi);
  // A key outside the range moves the cursor to the nearer end even without nearest. A miss inside
  // the range without nearest leaves the cursor where it was.
  if (range_active_) {
    if (CompareKeys(current_, key, range_start_, len) < 0) {
      First();
      return false;
    }
    if (CompareKeys(current_, key, range_end_, len) > 0) {
      Last();
      return false;
    }
  }
  std::uint32_t lb = LowerBound(current_, key, len);
  if (lb < lo) lb = lo;
  if (FilteringIndexOrder()) {
    // Hidden entries are passed over; off the end, the last visible one.
    const std::uint32_t visible = lb <= hi ? SeekVisible(lb, +1, lo, hi) : 0;
    const std::uint32_t last = lo <= hi ? SeekVisible(hi, -1, lo, hi) : 0;
    // One past the old end marks "nothing found", and since hi can only shrink below, the tests
    // after this still see it as past the end.
    lb = visible != 0 ? visible : hi + 1;
    if (last == 0) {
      lo = 1;  // nothing visible at all
      hi = 0;
    } else {
      hi = last;
    }
  }
  bool found = false;
  if (lb <= hi) {
    auto entry = EntryAt(current_, lb);
    found = CompareKeys(current_, entry.first, key, len) == 0;
  }
  if (!found && !nearest) return false;
  // No entry at or after the key: the cursor rests on the last one with eof_ set, or on none if
  // the bounds are empty.
  if (lb > hi) {
    if (lo > hi) {
      SetNoCurrent();
    } else {
      position_ = hi;
      has_current_ = true;
      bof_ = false;
      eof_ = true;
    }
    return false;
  }
  position_ = lb;
  has_current_ = true;
  bof_ = eof_ = false;
  return found;
}

void TIndexFile::GotoPosition(std::uint32_t n) {
  if (PhysicalOrder()) return PhysicalGotoPosition(n);
  EnsureFilterBitmaps();
  std::uint32_t lo, hi;
  CursorBounds(lo, hi);
  if (lo > hi) return SetNoCurrent();
  if (n < 1) {
    First();
    bof_ = true;
    return;
  }
  // Positions count from 1 inside the range: in a range of 5 to 20, n = 3 is entry 7. The sum is
  // 64 bits wide so that a huge n ends up past hi instead of wrapping round.
  std::uint64_t target = std::uint64_t{lo} + n - 1;
  const std::uint64_t generation = generation_;
  if (FilteringIndexOrder()) {
    // The n-th visible entry, as GetPosition counts them.
    const std::uint32_t nth = NthVisible(n, lo, hi);
    target = nth != 0 ? nth : std::uint64_t{hi} + 1;
  }
  if (target > hi) {
    Last();
    if (has_current_) eof_ = true;
    return;
  }
  position_ = static_cast<std::uint32_t>(target);
  has_current_ = true;
  bof_ = eof_ = false;
  if (FilteringIndexOrder() && generation == generation_) KeepOrdinal(n);
}

std::uint32_t TIndexFile::GetRecordCount() {
  // The filter's count comes first, since with a filter on neither the width of the range nor the
  // header's record count tells how many records are visible.
  if (filter_on_) {
    EnsureFilterBitmaps();
    return visible_count_;
  }
  if (!PhysicalOrder() && range_active_) {
    if (range_first_ == 0 || range_last_ == 0 || range_first_ > range_last_) return 0;
    return range_last_ - range_first_ + 1;
  }
  return header_.RecordCount;
}

std::uint32_t TIndexFile::GetPosition() {
  if (!has_current_) return 0;
  if (PhysicalOrder()) return position_;
  const std::uint32_t first = range_active_ ? range_first_ : 1;
  if (position_ < first) return 0;
  if (FilteringIndexOrder()) {
    if (OrdinalValid()) return ordinal_.Visible;
    const std::uint64_t generation = generation_;
    const std::uint32_t at = position_;
    const std::uint32_t visible = VisibleUpTo(at);
    // Counting may read pages and meet a refresh that moves or clears the cursor. The number is
    // remembered only if the cursor still stands where the count began.
    if (generation == generation_ && at == position_ && has_current_) KeepOrdinal(visible);
    return visible;
  }
  return position_ - first + 1;
}

std::vector<std::uint8_t> TIndexFile::CurrentKey() {
  if (!has_current_ || PhysicalOrder()) return {};
  return Restartable([&] {
    auto [ref, i] = CursorEntry();
    const auto key = ref->Entries.Key(i);
    return std::vector<std::uint8_t>(key.begin(), key.end());
  });
}

std::uint32_t TIndexFile::CurrentRecord() {
  if (has_current_ && PhysicalOrder()) return physical_;
  if (!has_current_ || PhysicalOrder()) return 0;
  return Restartable([&] {
    auto [ref, i] = CursorEntry();
    return ref->Entries.Value(i);
  });
}

// Counts how many entries from the cursor on, itself included and at most n, name records with
// consecutive numbers. Records 7, 8, 9, 12 give 3 forward from 7. In index order the run ends at
// the leaf's edge or the range's bound, so the result may be shorter than the true run.
std::uint32_t TIndexFile::GetContiguousCount(std::uint32_t n, bool forward) {
  if (!has_current_ || n == 0) return 0;
  if (PhysicalOrder()) {
    if (!combined_) return 0;
    std::uint32_t count = 1;
    std::int64_t cur = physical_;
    while (count < n) {
      std::int64_t next = cur;
      if (!(forward ? combined_->Next(next) : combined_->Prior(next))) break;
      if (next != (forward ? cur + 1 : cur - 1)) break;
      cur = next;
      ++count;
    }
    return count;
  }
  std::uint32_t lo, hi;
  CursorBounds(lo, hi);
  return Restartable([&]() -> std::uint32_t {
    auto [ref, i] = CursorEntry();
    const TPage& p = *ref;
    std::uint32_t count = 1;
    std::uint32_t pos = position_;
    while (count < n) {
      if (forward ? (i + 1 >= p.Count() || pos + 1 > hi) : (i == 0 || pos - 1 < lo)) break;
      const std::size_t next = forward ? i + 1 : i - 1;
      const std::uint32_t expect = forward ? p.Entries.Value(i) + 1 : p.Entries.Value(i) - 1;
      if (p.Entries.Value(next) != expect) break;
      i = next;
      pos = forward ? pos + 1 : pos - 1;
      ++count;
    }
    return count;
  });
}

// Fills the rest with zero bytes and cuts a key longer than the index's key size. The new bound
// has no effect on the cursor until the range positions are computed again.
void TIndexFile::SetRangeStart(std::span<const std::uint8_t> key) {
  if (PhysicalOrder()) return;
  range_start_.fill(0);
  const std::size_t k = std::min<std::size_t>(key.size(), ShapeOf(current_).KeySize);
  std::copy_n(key.begin(), k, range_start_.begin());
}

void TIndexFile::SetRangeEnd(std::span<const std::uint8_t> key) {
  if (PhysicalOrder()) return;
  // A short end key is padded with zero bytes too, so it does not cover the longer keys that begin
  // with it. To include those, the key must arrive already filled with FF, as by FillKeyHigh.
  range_end_.fill(0);
  const std::size_t k = std::min<std::size_t>(key.size(), ShapeOf(current_).KeySize);
  std::copy_n(key.begin(), k, range_end_.begin());
}

void TIndexFile::ActivateRange() {
  if (PhysicalOrder()) return;
  VisibilityChanged();
  // Set before the positions are computed, which would otherwise take the whole index as the
  // range.
  range_active_ = true;
  bitmaps_stale_ = true;
  ComputeRangePositions();
}

void TIndexFile::CancelRange() {
  VisibilityChanged();
  // Bounds of all 00 and all FF are the widest possible, so a range activated before new keys are
  // set still covers the ascending key order.
  range_start_.fill(0x00);
  range_end_.fill(0xFF);
  range_active_ = false;
  range_first_ = 1;
  range_last_ = header_.RecordCount;
  bitmaps_stale_ = true;
}

void TIndexFile::ComputeRangePositions() {
  // A refresh met while computing (a page read found another process's
  // change) must not compute over the half-read state.
  if (computing_range_) return;
  VisibilityChanged();
  computing_range_ = true;
  // Lowers the flag on each way out, exceptions included. Left standing, it would turn later calls
  // into no-ops.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{computing_range_};
  if (PhysicalOrder() || !range_active_) {
    range_first_ = 1;
    range_last_ = header_.RecordCount;
    return;
  }
  const std::size_t k = ShapeOf(current_).KeySize;
  if (CompareKeys(current_, range_start_, range_end_, k) > 0) {
    range_first_ = range_last_ = 0;
    return;
  }
  const std::uint32_t total = KeyTotal(current_);
  const std::uint32_t first = LowerBound(current_, range_start_, k);
  // A start behind the last entry is stored as 0, which CursorBounds reads as empty. A range that
  // falls between two keys shows itself differently: with 10, 20, 30 and bounds 22 to 25, first is
  // 3 and last is 2.
  range_first_ = first > total ? 0 : first;
  range_last_ = UpperBound(current_, range_end_, k);
}

}  // namespace vellora::engine
