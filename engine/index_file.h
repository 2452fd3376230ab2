// The index file of one open table: its header with the index
// definitions, the page cache, the B-trees of all indexes (keys, search,
// insert with splits, delete with merges, subtree counts and positions),
// the cursor and range of the current index, and the definition and
// repair of index descriptors.
//
// Contract:
// - The index reaches its table only through TIndexTable and its bytes
//   only through TIndexStorage; the data file implements both.
// - B-tree primitives take the index slot explicitly; the cursor works on
//   the slot chosen with SelectIndexNumber / SelectIndexByName.
// - Every value read from the file is checked before use; damage raises
//   EKovrinEngineError 0x2301 (header) or 0x2305 (pages), never undefined
//   behaviour, an endless loop or a silent append.
// - When a page must be read from disk with strict change detection off,
//   the table's read bracket is entered; if that finds another process's
//   change (the table then has invalidated this file's pages and re-read
//   its header), the running operation starts again from the root. Page
//   handles (TPageRef) carry the cache generation they came from, so none
//   survives an invalidation.
//
// Who may call: the data file (record operations, cursor, repair), the
// filter unit, the verifier's tests. One thread.
//
// Stepping: the cursor keeps the leaf page and entry of its position
// between steps, so a step to a neighbouring entry moves along the leaf
// (and its sibling links) instead of descending from the root. The place
// counts only while no page was dropped (another process's change) and no
// page or root of this file changed since it was taken; otherwise the
// position is located from the root again. Under a filter in index order
// the cursor likewise keeps the number of visible entries up to its
// position, so record numbers cost a walk only after a jump.
//
// Filters (index_filters.cpp): the index file keeps the table's filters and
// three record bitmaps (live records, records in the active range, and
// their AND with every active filter: the visible records). Cursor moves,
// counts and positions skip records that are not visible whenever a
// filter is active, and physical order (slot 255, or slot 0 without a
// primary key) always steps through the visible-record bitmap.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bitmap.h"
#include "engine/data_file_format.h"
#include "engine/engine_error.h"
#include "engine/expr_image.h"
#include "engine/filter.h"
#include "engine/index_format.h"

namespace vellora::engine {

// The bytes of the index file. The data file adapts its TFileHandler.
class TIndexStorage {
 public:
  virtual ~TIndexStorage() = default;
  // Reads up to out.size() bytes at offset; answers the bytes read (fewer
  // at the end of the file). Raises an engine error on failure.
  virtual std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
  // Writes all bytes at offset or raises an engine error.
  virtual void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
  // Cuts (or extends with zeros) the file to size, or raises.
  virtual void Truncate(std::uint64_t size) = 0;
  virtual std::uint64_t Size() = 0;
  // Open without sharing: short reads are accepted, definitions may change.
  virtual bool Exclusive() const = 0;
};

struct TScrambleKeys {
  std::uint8_t Key1 = 0;
  std::uint8_t Key2 = 0;
};

// What the index needs to know of one field of the table.
struct TIndexFieldInfo {
  std::uint8_t Type = 0;          // field type code 1..15
  std::uint8_t PhysicalSize = 0;  // bytes of the value in the record
  std::uint16_t Offset = 0;       // offset of the null byte in the record (5: autoincrement)
};

// The table as the index file sees it. The data file implements it.
class TIndexTable {
 public:
  virtual ~TIndexTable() = default;
  // The data file's full name, for error messages.
  virtual std::string DataFileName() const = 0;
  // The index file's full name, for errors about its own damage.
  virtual std::string IndexFileName() const { return DataFileName(); }
  virtual bool StrictChangeDetection() const = 0;
  // The scramble start keys when the table is encrypted, else nullopt.
  virtual std::optional<TScrambleKeys> ScrambleKeys() const = 0;
  // Enters the read bracket (nothing while a bracket is held). Answers true
  // when another process's change was found and absorbed: this index file
  // has then been invalidated (InvalidatePages) and its header re-read.
  virtual bool BeginReadBracket() = 0;
  // The field numbered n (1-based), or nullopt when there is none.
  virtual std::optional<TIndexFieldInfo> Field(int n) const = 0;
  // Number of physical records (live and deleted).
  virtual std::uint32_t PhysicalRecordCount() const = 0;
  // Opened for repair: the header is read without its version check.
  virtual bool RepairMode() const = 0;
  // One line of the repair log.
  virtual void RepairLog(std::string_view line) = 0;

  // What filters need; a table that never filters may keep the defaults.
  // Copies physical record n (1..PhysicalRecordCount(), live or deleted)
  // into record: the whole record buffer in the physical layout, the
  // 9-byte header first, so that Field(k).Offset addresses its fields.
  // Answers false when fetching entered the read bracket and absorbed
  // another process's change; the caller then starts its work again.
  // The default raises std::logic_error.
  virtual bool FetchRecord(std::uint32_t n, std::vector<std::uint8_t>& record);
  // The field called name, compared as the table compares field names.
  // The default knows no field.
  virtual bool FindFieldByName(std::string_view name, TExprFieldInfo& info) const;
  // The table's locale (0, 0: no locale, bytewise order).
  virtual std::uint16_t LanguageId() const { return 0; }
  virtual std::uint16_t SortId() const { return 0; }
};

class TIndexFile;

// One cached page image, unpacked.
class TPage {
 public:
  std::uint32_t Position = 0;  // 0: not assigned
  std::uint32_t Prev = 0;
  std::uint32_t Next = 0;
  std::uint8_t Kind = 0;
  std::uint8_t Slot = 0;
  bool Dirty = false;
  bool Free = false;
  std::uint16_t Pins = 0;
  // The change scope that holds the page (TIndexFile::BeginChangeScope).
  std::uint64_t HeldIn = 0;
  TKeyShape Shape;
  TEntryList Entries;

  bool IsLeaf() const { return IsLeafKind(Kind); }
  std::size_t Count() const { return Entries.Count(); }
  std::span<const std::uint8_t> FirstKey() const { return Entries.Key(0); }
  // Leaf: its entry count; interior: the sum of its subtree counts.
  std::uint32_t SubtreeCount() const {
    return IsLeaf() ? static_cast<std::uint32_t>(Count()) : Entries.SumSubCounts();
  }
};

namespace detail {
// Thrown by a page fetch that found another process's change; caught at
// the top of the operation, which then starts again.
struct ERestartOperation {};
}  // namespace detail

// A pinned page. Releases its pin when destroyed, unless the cache was
// invalidated since (then the page it named is gone and access restarts
// the operation).
class TPageRef {
 public:
  TPageRef() = default;
  TPageRef(TIndexFile* owner, TPage* page, std::uint64_t generation)
      : owner_(owner), page_(page), generation_(generation) {}
  TPageRef(const TPageRef&) = delete;
  TPageRef& operator=(const TPageRef&) = delete;
  TPageRef(TPageRef&& o) noexcept { *this = std::move(o); }
  TPageRef& operator=(TPageRef&& o) noexcept;
  ~TPageRef() { Release(); }

  explicit operator bool() const { return page_ != nullptr; }
  TPage* Get() const;
  TPage* operator->() const { return Get(); }
  TPage& operator*() const { return *Get(); }
  void Release();

 private:
  TIndexFile* owner_ = nullptr;
  TPage* page_ = nullptr;
  std::uint64_t generation_ = 0;
};

class TIndexFile {
 public:
  static constexpr std::size_t kCachePages = 31;
  static constexpr std::uint16_t kMaxPins = 64;

  TIndexFile(TIndexTable& table, TIndexStorage& storage);
  ~TIndexFile();
  TIndexFile(const TIndexFile&) = delete;
  TIndexFile& operator=(const TIndexFile&) = delete;

  // "name" without an IDX extension gets it (any other extension replaced).
  static std::string BuildFileName(std::string_view name);

  // --- life cycle
  // Prepares the header of a new, empty file (the storage must be open
  // exclusively, else 0x280D) and writes it.
  void CreateFile();
  // Reads and checks the header (version 0x2F03 unless in repair mode),
  // selects the primary index and positions on the first entry.
  void OpenFile();
  // Writes nothing; drops pages, cursor and range.
  void CloseFile();
  bool IsOpen() const { return open_; }

  // --- header
  void ReadHeader();
  void WriteHeader(bool force);
  // Compares the stored change counter with the cached one; on a
  // difference re-reads the header and answers true.
  bool HeaderChanged();
  const TIndexHeader& Header() const { return header_; }
  std::uint32_t RecordCount() const { return header_.RecordCount; }
  void SetRecordCount(std::uint32_t n);
  void IncrementRecordCount() { SetRecordCount(header_.RecordCount + 1); }
  void DecrementRecordCount() { SetRecordCount(header_.RecordCount - 1); }
  int SecondaryCount() const { return header_.SecondaryCount; }
  bool NoPrimaryKey() const { return header_.NoPrimaryKey != 0; }
  const TIndexDescriptor& Descriptor(int slot) const { return header_.Slots.at(slot); }
  std::uint32_t EndPosition() const { return header_.EndPosition; }
  bool IsHeaderChanged() const { return header_changed_; }

  // --- page cache (pages of the given slot's list)
  // Position 0 gives an empty reference; a position outside the file's
  // pages is damage (0x2305). A fresh page is read without its entries.
  // Only AllocPage appends pages.
  TPageRef GetPage(std::uint8_t slot, std::uint32_t position, bool fresh = false);
  TPageRef AllocPage(std::uint8_t slot);
  void FreePage(std::uint8_t slot, TPage& page);
  // Writes dirty, unpinned pages in position order, contiguous runs in one
  // write each. Answers whether anything was written.
  bool FlushPages();
  // Drops every cached page unwritten (another process changed the file).
  void InvalidatePages();
  void UnpinPages();
  void TrimPages();
  void FreePages();
  std::uint64_t Generation() const { return generation_; }
  // A change scope spans one record operation of a handle that keeps its
  // changes cached. Every page handed out inside it is held: once changed,
  // it reaches the file only after EndChangeScope, so RollbackChangeScope
  // can put back the pages and the tree state of the header (roots, free
  // lists, end position, record count) as they were at BeginChangeScope.
  // Pages changed by earlier scopes may still be written when the cache
  // needs room. Scopes do not nest.
  void BeginChangeScope();
  void EndChangeScope();
  void RollbackChangeScope() noexcept;
  // While set, no changed page is written to make room: the lists grow
  // instead (TrimPages after a write-back shrinks them again).
  void SetHoldChanges(bool value) { hold_changes_ = value; }
  bool OverCapacity() const;
  // Pages kept per index (kCachePages at least); trims at the next
  // write-back when lowered.
  void SetCachedPages(std::size_t pages) { page_capacity_ = std::max(pages, kCachePages); }
  std::size_t CachedPagesLimit() const { return page_capacity_; }
  // Raised whenever a page or root of this file may have changed in
  // memory (inserts, deletes, allocations, header reads, definitions).
  std::uint64_t TreeVersion() const { return tree_version_; }
  std::size_t CachedPageCount(std::uint8_t slot) const { return cache_.at(slot).size(); }

  // --- keys
  // Key size, compression, suffix and direction of a slot in use; 0x2301
  // for a slot whose key size is outside 1..1036.
  TKeyShape ShapeOf(std::uint8_t slot) const;
  int CompareKeys(std::uint8_t slot, std::span<const std::uint8_t> a,
                  std::span<const std::uint8_t> b, std::size_t len) const;
  // Lowest / highest key starting with the first len bytes of key.
  static void FillKeyLow(std::span<std::uint8_t> key, std::size_t len);
  static void FillKeyHigh(std::span<std::uint8_t> key, std::size_t len);
  // The index's name in messages ("Primary" for slot 0).
  std::string IndexName(std::uint8_t slot) const;

  // --- B-tree primitives (explicit slot, keys of the slot's key size)
  std::uint32_t KeyTotal(std::uint8_t slot);
  bool KeyExists(std::uint8_t slot, std::span<const std::uint8_t> key);
  // 0x2601 when the slot is the primary or a unique index and the key exists.
  void CheckUniqueKey(std::uint8_t slot, std::span<const std::uint8_t> key);
  // Inserts; an existing key is refused with 0x2601.
  void InsertKey(std::uint8_t slot, std::span<const std::uint8_t> key, std::uint32_t record);
  // Removes; 0x2204 when the key is missing (nothing changes then).
  void DeleteKey(std::uint8_t slot, std::span<const std::uint8_t> key);
  void ReplaceKey(std::uint8_t slot, std::span<const std::uint8_t> old_key,
                  std::span<const std::uint8_t> new_key, std::uint32_t record);
  // Position (1-based) of the first entry whose first len bytes are at or
  // above key's; total + 1 when there is none.
  std::uint32_t LowerBound(std::uint8_t slot, std::span<const std::uint8_t> key, std::size_t len);
  // Position of the last entry at or below key over len bytes; 0 when none.
  std::uint32_t UpperBound(std::uint8_t slot, std::span<const std::uint8_t> key, std::size_t len);
  // Key and record number of the n-th entry (1-based); 0x2305 when out of range.
  std::pair<std::vector<std::uint8_t>, std::uint32_t> EntryAt(std::uint8_t slot, std::uint32_t n);

  // --- current index, cursor and range
  // 255 (or 0 in a table without primary key) selects physical order.
  void SelectIndexNumber(std::uint8_t slot);
  void SelectIndexByName(std::string_view name);
  std::uint8_t CurrentIndex() const { return current_; }
  bool PhysicalOrder() const { return current_ == kPhysicalOrder; }
  void First();
  void Last();
  void MoveBy(std::int32_t n);
  // Positions on the first entry whose first len bytes equal key's. Not
  // found: with nearest the first entry above (end flag when none), else
  // the cursor stays. Answers whether an equal entry was found.
  [[nodiscard]] bool FindKey(std::span<const std::uint8_t> key, std::size_t len, bool nearest);
  void GotoPosition(std::uint32_t n);
  // With a filter active or in physical order: the number of visible
  // records. Otherwise the range's or the index's entry count.
  std::uint32_t GetRecordCount();
  // 1-based, counted from the range start; with a filter active only
  // visible records count. 0 without a current entry.
  std::uint32_t GetPosition();
  bool HasCurrent() const { return has_current_; }
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  std::vector<std::uint8_t> CurrentKey();
  // The current entry's physical record number (in physical order the
  // current record itself); 0 without a current entry.
  std::uint32_t CurrentRecord();
  // Physical order: the first visible record at or after physical record
  // n, else the last visible one before it, else no current entry.
  void GotoPhysical(std::uint32_t n);
  // Entries from the current one (counted), up to n, whose physical record
  // numbers follow each other (+1 forward, -1 backward) within its leaf.
  std::uint32_t GetContiguousCount(std::uint32_t n, bool forward);
  void SetRangeStart(std::span<const std::uint8_t> key);
  void SetRangeEnd(std::span<const std::uint8_t> key);
  void ActivateRange();
  void CancelRange();
  void ComputeRangePositions();
  bool RangeActive() const { return range_active_; }
  std::uint32_t RangeFirst() const { return range_first_; }
  std::uint32_t RangeLast() const { return range_last_; }

  // --- keys from records
  // The key of a record (the physical record with its 9-byte header) for
  // a slot: per field a marker byte and the sortable form, descending
  // fields complemented, the record id suffix of a non-unique secondary
  // index. 0x2302 when a field lies outside the record; 0x2301 when the
  // fields do not add up to the slot's key size.
  std::vector<std::uint8_t> BuildKey(std::uint8_t slot, std::span<const std::uint8_t> record) const;
  // The same into key, reusing its storage.
  void BuildKeyInto(std::uint8_t slot, std::span<const std::uint8_t> record,
                    std::vector<std::uint8_t>& key) const;
  // The system index key: deleted byte and record id.
  static std::vector<std::uint8_t> SystemKey(bool deleted, std::int32_t logical_id);
  // One record of a rebuild: a live record's keys go into every usable
  // index unless one would duplicate a key of a unique index; then nothing
  // is inserted and the answer is false (the caller deletes the record).
  // Indexes left unusable by repair take no keys, so they never cause a
  // deletion. With a primary key every record also gets its system entry
  // (in the deleted form when it is or will be deleted).
  [[nodiscard]] bool RebuildRecordKeys(std::span<const std::uint8_t> record,
                                       std::uint32_t physical);

  // --- definitions and repair
  // Require the storage open exclusively (0x280D). Key sizes are computed
  // from the table's fields and must lie within 1..1036 including the
  // record id suffix (0x272A).
  void DefinePrimaryIndex(const TIndexDescriptor& d);
  void AddIndexDesc(const TIndexDescriptor& d);
  void ClearDescriptor(std::uint8_t slot);
  // Empties the file for a rebuild: 4096 bytes, every root and free list 0.
  // keep_range: a rebuild under a handle's cursor keeps its range (its
  // keys stay; the positions are computed again afterwards).
  void InitHeader(bool keep_range = false);
  // Before InitHeader: a secondary index count that disagrees with the
  // descriptors the header holds (definitions past it, or empty slots
  // within it) is set to what they hold, logged. Answers false when the
  // header's own fields are damaged and the file holds the trees of more
  // indexes than the header still defines: definitions were lost and
  // cannot be read back from it (trees and defined are set for the log).
  [[nodiscard]] bool SettleDefinitionCount(std::uint32_t& trees, std::uint32_t& defined);
  // Checks and mends every descriptor, logging each mend. A slot whose
  // fields repair had to remove or whose key size it could not fix is
  // marked unusable (key size 0): it stays empty, and a normal open
  // refuses the file (0x2301) until the index is defined again.
  void RepairIndexHeader();
  // Whether the slot takes keys in a rebuild.
  bool SlotUsable(std::uint8_t slot) const;
  // Whether the last RepairIndexHeader had to change the slot's definition
  // (its fields, key size or unique flag): its uniqueness is then not
  // confirmed by the file.
  bool DefinitionMended(std::uint8_t slot) const { return mended_[slot]; }

  // --- filters (index_filters.cpp)
  // A new inactive filter at the end of the list. From a packed expression
  // image (0x2743 when empty or damaged, 0x2736 for an unknown field), from
  // a tree it then owns, from a caller's tree it only borrows (kept alive by
  // the caller until RemoveFilter), or from a callback (0x2743 when empty).
  // Each tree gets its index levels here. The data file enforces the limit
  // of kMaxFilters.
  static constexpr std::size_t kMaxFilters = 128;
  TFilter* CreateFilter(std::span<const std::uint8_t> image);
  TFilter* CreateFilter(TExprTree tree);
  TFilter* CreateFilter(TExprNode& borrowed_tree);
  TFilter* CreateFilter(TFilterCallback callback, std::uint32_t callback_data);
  // Null means every filter. 0x2742 (answered, not raised) for a filter
  // that is not in this file's list. Each recomputes the filter-on flag.
  [[nodiscard]] TErrorCode RemoveFilter(TFilter* filter);
  [[nodiscard]] TErrorCode ActivateFilter(TFilter* filter);
  [[nodiscard]] TErrorCode DeactivateFilter(TFilter* filter);
  // Builds one active filter's bitmap (and the live and range bitmaps it
  // starts from). The caller then combines.
  void RefreshFilter(TFilter* filter);
  // Builds the live and range bitmaps and every active filter's bitmap.
  // Nothing while a build is running (a refresh from inside a build).
  void RebuildFilters();
  // Asks the active callback filters again (their answers may change
  // while the table does not) and keeps every other bitmap, when all of
  // them fit the table as it is; otherwise rebuilds everything. For a
  // refresh that found nothing changed: it reads records only for the
  // callbacks. The caller then combines.
  void RefreshCallbackFilters();
  // The visible bitmap and count from the built bitmaps.
  void CombineFilters();
  // After this handle inserted or changed physical record n (its buffer):
  // every bitmap follows, the record is tested against each active filter.
  // The caller then combines.
  void FilterRecordChanged(std::uint32_t n, std::span<const std::uint8_t> record);
  // After this handle deleted physical record n: it leaves every bitmap,
  // and the visible count drops when it was visible.
  void FilterRecordDeleted(std::uint32_t n);
  std::size_t FilterCount() const { return filters_.size(); }
  // The i-th filter in creation order; null past the end.
  TFilter* FilterByIndex(std::size_t i) const;
  // The first index (slot 0 up) led by the field; for a string field its
  // case option must be case_insensitive unless any_case. None in a table
  // without primary key. The current index stays as it is.
  std::optional<std::uint8_t> FindIndexForField(std::uint16_t field, bool case_insensitive,
                                                bool any_case) const;
  bool FilterOn() const { return filter_on_; }
  std::uint32_t VisibleCount() const { return visible_count_; }
  bool IsVisible(std::uint32_t physical) const;
  const TRecordBitmap* BaseBitmap() const { return base_ ? &*base_ : nullptr; }
  const TRecordBitmap* RangeBitmap() const { return range_bits_ ? &*range_bits_ : nullptr; }
  const TRecordBitmap* CombinedBitmap() const { return combined_ ? &*combined_ : nullptr; }

 private:
  friend class TPageRef;
  struct TStep {
    TPageRef Page;
    std::size_t Index = 0;  // entry chosen (interior) or insertion point (leaf)
  };
  using TPath = std::vector<TStep>;

  // A change found while re-reading restarts an operation; more restarts
  // than this in a row means the file keeps changing under a held bracket.
  static constexpr int kMaxRestarts = 100;
  template <class F>
  auto Restartable(F&& f) -> decltype(f()) {
    for (int attempt = 0;; ++attempt) {
      try {
        return f();
      } catch (const detail::ERestartOperation&) {
        if (attempt >= kMaxRestarts) RaiseEngineError(kErrGeneralLockFailure, FileName());
      }
    }
  }

  // Read from the table each time: the table's name is set after the
  // index file object is made.
  std::string FileName() const { return table_.DataFileName(); }
  // Damage of this file (its header, descriptors, pages) names this file.
  std::string DamageFileName() const { return table_.IndexFileName(); }
  void MarkHeaderChanged() { header_changed_ = true; }
  void RequireExclusive() const;
  void ReleasePin(TPage* page, std::uint64_t generation);
  TPage* TakeSlot(std::uint8_t slot);
  // Notes a page handed out inside a change scope; a new page (past the
  // old end) has nothing to put back.
  void HoldPage(TPage& page, bool new_page);
  bool HeldDirty(const TPage& page) const {
    return page.Dirty && (hold_changes_ || (scope_active_ && page.HeldIn == scope_epoch_));
  }
  TPageRef MustGetPage(std::uint8_t slot, std::uint32_t position);
  void WritePage(TPage& page);
  void Scramble(std::span<std::uint8_t> bytes) const;
  std::uint32_t& Root(std::uint8_t slot) { return header_.Slots[slot].Root; }
  std::uint32_t& FreeHead(std::uint8_t slot) { return header_.Slots[slot].FreeHead; }
  void CheckKeyArg(std::uint8_t slot, std::span<const std::uint8_t> key) const;

  // Descends to the leaf for key: at each interior page the last entry at
  // or below key (the first when key is below all). path[i].Index holds the
  // chosen entry; the leaf's Index is the number of its entries <= key.
  TPath Descend(std::uint8_t slot, std::span<const std::uint8_t> key);
  void PropagateFirstKey(std::uint8_t slot, TPath& path, std::size_t level);
  void SplitOverflows(std::uint8_t slot, TPath& path);
  void Rebalance(std::uint8_t slot, TPath& path, std::size_t level);
  void Unlink(std::uint8_t slot, TPage& page);
  void InsertOnce(std::uint8_t slot, std::span<const std::uint8_t> key, std::uint32_t record);
  void DeleteOnce(std::uint8_t slot, std::span<const std::uint8_t> key);
  std::pair<TPageRef, std::size_t> Locate(std::uint8_t slot, std::uint32_t n);
  // Locate, starting from the cursor's kept place when slot is the
  // current index and n lies in the kept leaf or next to it; remembers the
  // place found for the current index.
  std::pair<TPageRef, std::size_t> LocateNear(std::uint8_t slot, std::uint32_t n);
  // The kept place of the current index, when it still holds.
  bool PlaceValid() const;
  void KeepPlace(const TPage& page, std::size_t index, std::uint32_t n);
  TPageRef PinCached(TPage* page);
  // The entry at position_ of the current index (key, record number).
  std::pair<TPageRef, std::size_t> CursorEntry() { return LocateNear(current_, position_); }
  // Every change to pages or roots passes through one of these.
  void TreeChanged() { ++tree_version_; }
  struct TTreeChange {
    TIndexFile& file;
    explicit TTreeChange(TIndexFile& f) : file(f) { file.TreeChanged(); }
    ~TTreeChange() { file.TreeChanged(); }
    TTreeChange(const TTreeChange&) = delete;
    TTreeChange& operator=(const TTreeChange&) = delete;
  };
  std::uint32_t BoundOnce(std::uint8_t slot, std::span<const std::uint8_t> key, std::size_t len,
                          bool lower);
  void CursorBounds(std::uint32_t& lo, std::uint32_t& hi);
  // KeyTotal of the current index, kept while its tree is unchanged.
  std::uint32_t CurrentTotal();
  void SetNoCurrent();
  std::uint32_t ComputeKeySize(int slot, const TIndexDescriptor& d, bool raise) const;
  std::uint8_t CheckedFieldCount(const TIndexDescriptor& d) const;
  // Whether a secondary slot holds a whole definition: a name, a key size
  // in range and key fields the table has.
  bool HoldsDefinition(int slot) const;

  // --- filters (index_filters.cpp)
  friend class TFilterBuilder;
  TFilter* AddFilter(std::unique_ptr<TFilter> filter);
  std::vector<std::unique_ptr<TFilter>>::iterator FindFilter(const TFilter* filter);
  [[nodiscard]] TErrorCode SetFilterActive(TFilter* filter, bool active);
  void UpdateFilterOn();
  void FreeFilterBitmaps();
  void ResetFilterState();
  // Builds the bitmaps when filtering needs them and they are missing or
  // out of date (after an index change or open).
  void EnsureFilterBitmaps();
  void BuildFilterBitmaps(TFilter* only);
  // Every bitmap is built for the table's current physical count.
  bool BitmapsFit() const;
  bool RangeInEffect() const { return range_active_ && !PhysicalOrder(); }
  bool FilteringIndexOrder() const { return filter_on_ && !PhysicalOrder(); }
  std::uint32_t KeyTotalOnce(std::uint8_t slot);
  // Index order with a filter: the nearest visible position from pos
  // towards dir (+1 / -1) within lo..hi, or 0.
  std::uint32_t SeekVisible(std::uint32_t pos, int dir, std::uint32_t lo, std::uint32_t hi);
  std::uint32_t VisibleUpTo(std::uint32_t position);
  bool OrdinalValid() const;
  void KeepOrdinal(std::uint32_t visible);
  void VisibilityChanged() { ++visibility_version_; }
  // Position of the n-th visible entry within lo..hi, or 0.
  std::uint32_t NthVisible(std::uint32_t n, std::uint32_t lo, std::uint32_t hi);
  void FilteredMoveBy(std::int32_t n);
  void PhysicalFirst();
  void PhysicalLast();
  void PhysicalMoveBy(std::int32_t n);
  void PhysicalGotoPosition(std::uint32_t n);
  // Visits count entries of slot along the leaf chain, from position from
  // towards dir (+1 / -1): visit(position, physical record) answers
  // whether to go on.
  template <class F>
  void WalkEntries(std::uint8_t slot, std::uint32_t from, std::uint32_t count, int dir, F&& visit);
  void MarkKeyRangeOnce(std::uint8_t slot, std::span<const std::uint8_t> start,
                        std::span<const std::uint8_t> end, TRecordBitmap& bitmap);
  std::uint32_t CountKeysOnce(std::uint8_t slot, std::span<const std::uint8_t> start,
                              std::span<const std::uint8_t> end);
  // Marks the keys from start to end, or, in a table without locale when
  // that range holds more than half of the index, the keys outside it
  // and inverts.
  void MarkRangeOrComplement(std::uint8_t slot, std::span<const std::uint8_t> start,
                             std::span<const std::uint8_t> end, TRecordBitmap& bitmap);

  TIndexTable& table_;
  TIndexStorage& storage_;
  bool open_ = false;
  TIndexHeader header_;
  bool header_changed_ = false;
  std::array<std::vector<std::unique_ptr<TPage>>, kSlotCount> cache_;
  std::size_t page_capacity_ = kCachePages;
  std::uint64_t generation_ = 1;
  std::uint64_t tree_version_ = 1;
  // The state of the current index's tree that something kept about the
  // cursor was computed in: it holds while the stamp is unchanged.
  struct TStamp {
    std::uint8_t Slot = 0;
    std::uint64_t Generation = 0;
    std::uint64_t Version = 0;
    bool operator==(const TStamp&) const = default;
  };
  TStamp Stamp() const { return {current_, generation_, tree_version_}; }
  // Where the cursor's position lies: a page of the current index's list
  // (not pinned: checked against its position before every use).
  struct TPlace {
    TPage* Page = nullptr;
    std::uint32_t PagePosition = 0;
    std::size_t Index = 0;
    std::uint32_t Position = 0;
    TStamp Stamp;
  };
  TPlace place_;
  // Visible entries from the range start up to position_, under a filter
  // in index order; valid while nothing it was counted over changed.
  struct TOrdinal {
    bool Valid = false;
    std::uint32_t Position = 0;
    std::uint32_t Visible = 0;
    TStamp Stamp;
    std::uint64_t Visibility = 0;
  };
  TOrdinal ordinal_;
  // KeyTotal of the current index.
  struct TTotal {
    std::uint32_t Value = 0;
    TStamp Stamp;
  };
  TTotal total_;
  // Raised whenever the visible set or the range bounds may have changed.
  std::uint64_t visibility_version_ = 1;

  // The open change scope: the pages it holds (a copy of those that were
  // already changed when first handed out; none for pages that match the
  // file) and the header's tree state at its start.
  struct TPageUndo {
    std::uint8_t Slot = 0;
    std::uint32_t Position = 0;
    std::unique_ptr<TPage> Before;
  };
  struct TTreeState {
    std::uint32_t EndPosition = 0;
    std::uint32_t RecordCount = 0;
    std::array<std::uint32_t, kSlotCount> Roots{};
    std::array<std::uint32_t, kSlotCount> FreeHeads{};
    bool Changed = false;
  };
  bool scope_active_ = false;
  bool hold_changes_ = false;
  std::uint64_t scope_epoch_ = 0;
  std::vector<TPageUndo> undo_pages_;
  TTreeState undo_tree_;

  std::uint8_t current_ = 0;
  bool has_current_ = false;
  bool bof_ = true;
  bool eof_ = true;
  std::uint32_t position_ = 0;
  std::array<std::uint8_t, kMaxKeySize> range_start_{};
  std::array<std::uint8_t, kMaxKeySize> range_end_{};
  bool range_active_ = false;
  std::uint32_t range_first_ = 1;
  std::uint32_t range_last_ = 0;
  std::array<bool, kSlotCount> unusable_{};
  std::array<bool, kSlotCount> mended_{};
  // SettleDefinitionCount kept the primary index against the header's
  // no-primary-key flag; the next RepairIndexHeader counts it as mended.
  bool primary_restored_ = false;
  bool appending_ = false;
  std::uint32_t physical_ = 0;  // current record in physical order

  std::vector<std::unique_ptr<TFilter>> filters_;
  bool filter_on_ = false;
  bool bitmaps_stale_ = true;
  std::optional<TRecordBitmap> base_;
  std::optional<TRecordBitmap> range_bits_;
  std::optional<TRecordBitmap> combined_;
  std::uint32_t visible_count_ = 0;
  bool rebuilding_filters_ = false;
  bool computing_range_ = false;
};

}  // namespace vellora::engine
