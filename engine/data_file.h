// TDataFile: one open handle on a table. It owns the table's data file (it
// is that file's TFileHandler), the index file and, when the table has blob
// fields, the blob file; the header and field descriptors; the record
// cache with pins, read-ahead and ordered write-back; and the lock protocol
// that lets several processes share the three files.
//
// Contract:
//  * Everything read from the files is validated before use. A layout fault
//    is 0x2301 (in repair mode only the faults that would make the handle
//    unsafe to use: a field count outside 1..1024 or a record size below 9;
//    the handle then lays records out by the recomputed size). In repair
//    mode a wrong version does not stop the open, and a field count or blob
//    block size the other files contradict is replaced by the one they
//    agree on (see RepairTable).
//  * Lock regions (all beyond the files' real ends; the share byte at 2^32
//    is taken by every open underneath):
//      data file  header byte 0x7FFFFFFF, record n at 0x7FFFFFFE - n, table
//                 region 0x7A0A1EFD for 100,000,001 bytes, and a shared
//                 lock on 0x80000001 held through every read bracket so
//                 that a network file system revalidates its cache;
//      index/blob write region 0x7FFF0000 for 0xFFFF, read byte 0x7FFFFFFF - r;
//      index file a shared lock on 0x80000002 held by readers that found a
//                 writer in the way: the next writer lets them in first
//                 (for a bounded time), so a stream of writers cannot keep
//                 a reader out until its retry limit. Peers that do not
//                 know the byte simply never wait for it.
//    Exclusive handles take none; files with the read-only attribute take
//    only the read bracket's (when the file system has byte-range locks),
//    so that such a handle still sees other users' changes.
//  * A bracket that cannot get one of its locks releases the ones it took
//    and raises 0x2809; it never leaves a lock behind. The error's OS code
//    tells why (IsLockWaitExpired, IsLockingUnsupported): others kept the
//    lock through every attempt, or the file system has no byte-range locks.
//  * Write-back order: blob blocks, records, index pages, index and blob
//    headers, the data header last, so that a crash leaves the older header
//    in charge.
//  * The index file (IndexFile()) is open exactly while the table is; its
//    definitions are checked against the fields at every normal open.
//  * Record numbers at or past the header's next physical record number are
//    never read (0x2302); only NewRecordEntry appends.
//
// Who may call: the table component and the engine's record, cursor and
// repair code. One thread; one caller per handle.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/blob_file.h"
#include "engine/cache_sizes.h"
#include "engine/data_file_format.h"
#include "engine/file_handler.h"
#include "engine/index_file.h"
#include "engine/record_number_map.h"
#include "engine/repair_files.h"

namespace vellora::engine {

// Lock regions of the three files.
inline constexpr std::uint32_t kHeaderLockOffset = 0x7FFFFFFF;
inline constexpr std::uint32_t kRecordLockBase = 0x7FFFFFFE;  // minus the record number
inline constexpr std::uint32_t kTableLockOffset = 0x7A0A1EFD;
inline constexpr std::uint32_t kTableLockLength = 100000001;
inline constexpr std::uint32_t kRefreshLockOffset = 0x80000001;
inline constexpr std::uint32_t kPartWriteOffset = 0x7FFF0000;
inline constexpr std::uint32_t kPartWriteLength = 0xFFFF;
inline constexpr std::uint32_t kPartReadBase = 0x7FFFFFFF;         // minus r, r in 1..65534
inline constexpr std::uint32_t kReaderWaitingOffset = 0x80000002;  // index file, shared
// Attempts, 3 ms apart, a writer gives waiting readers before it goes on.
inline constexpr std::uint32_t kReaderTurnLimit = 1024;
// Attempts a bracket lock gets, 3 ms apart, before it gives up.
inline constexpr std::uint32_t kBracketRetryLimit = 8192;
inline constexpr std::uint32_t kMaxPhysicalRecords = 100000000;
inline constexpr std::uint64_t kMaxRecordBytes = 2000000000;
inline constexpr std::uint16_t kMaxRecordPins = 64;

class TDataFile;
class TReadBatch;

// One cached physical record.
class TRecord {
 public:
  // dirty_list: the owner's list of entries changed since its last flush
  // (none for an entry of its own).
  explicit TRecord(std::size_t buffer_size, std::vector<TRecord*>* dirty_list = nullptr)
      : dirty_list_(dirty_list), buffer_(buffer_size, 0) {}
  TRecord(const TRecord&) = delete;
  TRecord& operator=(const TRecord&) = delete;

  std::uint32_t Number() const { return number_; }
  bool Dirty() const { return dirty_; }
  std::uint16_t Pins() const { return pins_; }
  bool Computed() const { return computed_; }
  void SetComputed(bool value) { computed_ = value; }
  std::span<std::uint8_t> Buffer() { return buffer_; }
  std::span<const std::uint8_t> Buffer() const { return buffer_; }

  bool Deleted() const { return RecordDeletedFlag(buffer_) != 0; }
  void SetDeleted(bool deleted);
  // The next-deleted link of a deleted record; 0 for a live one.
  std::uint32_t NextDeleted() const { return Deleted() ? RecordLink(buffer_) : 0; }
  void SetNextDeleted(std::uint32_t link);
  std::int32_t LogicalId() const { return RecordLogicalId(buffer_); }
  void SetLogicalId(std::int32_t id);
  // Copies the caller's fields (everything from byte 9) and marks dirty.
  void CopyFrom(std::span<const std::uint8_t> record);
  // Marks the buffer changed by the caller.
  void MarkDirty() {
    if (!dirty_ && dirty_list_ != nullptr) dirty_list_->push_back(this);
    dirty_ = true;
  }

 private:
  friend class TDataFile;
  void Clear();

  std::vector<TRecord*>* dirty_list_ = nullptr;
  bool dirty_ = false;
  std::uint16_t pins_ = 0;
  bool computed_ = false;
  bool mark_ = false;          // being merged by a multi-record read
  std::uint64_t held_in_ = 0;  // the change scope that holds the entry
  // The entry's own place in its handle's cache list.
  std::list<std::unique_ptr<TRecord>>::iterator self_;
  std::uint32_t number_ = 0;
  std::vector<std::uint8_t> buffer_;
};

// What CreateTable needs. Texts are stored as given (bytes).
struct TTableDefinition {
  std::uint16_t LanguageId = 0;
  std::uint16_t SortId = 0;
  std::uint16_t Creator1 = 1;
  std::uint16_t Creator2 = 0;
  bool HasPassword = false;
  std::string Password;
  std::string Description;
  std::uint32_t BlobBlockSize = kDefaultBlobBlockSize;
  std::vector<TFieldDesc> Fields;
  // The primary index; none makes a table without primary key (records in
  // physical order, deleted records never reused).
  std::optional<TIndexDescriptor> Primary;
  // Named secondary indexes, at most 30.
  std::vector<TIndexDescriptor> Secondary;
};

// What RepairTable ends in. Callers (the calendar) tell a table they may
// use again (kClean, kFixed) from one they may not (kFound, kNotFixed).
enum class [[nodiscard]] TRepairResult : std::uint8_t {
  kClean,     // nothing found: the table opens, every index walks whole,
              // every record, field and memo reads
  kFound,     // verify only: findings logged, nothing changed
  kFixed,     // repair: findings mended; the table now verifies clean, opens
              // and reads whole, and every record whose own bytes were sound
              // is there with its values
  kNotFixed,  // repair: the table could not be made whole; every file is as
              // it was before the repair (its copies aside stay)
};

class TDataFile : public TFileHandler, private TBlobRecordAccess, private TIndexTable {
  friend class TReadBatch;

 public:
  TDataFile();
  ~TDataFile() override;

  // ---- file handler
  std::string BuildFileName(std::string_view name) override;
  // Opens the table (see Open).
  void OpenFile() override;
  void CloseFile() override;
  void Open() { OpenFile(); }
  void Close() { CloseFile(); }

  // ---- settings
  // Attempts of a bracket lock before it gives up (3 ms apart). Tests lower
  // it so that a refused bracket fails quickly.
  static std::uint32_t BracketRetryLimit;
  // Runs in CreateTable between the close that writes the new table and
  // the open that checks it, where another user may open the table first.
  // Tests set it to be that user; empty otherwise.
  static inline std::function<void()> AfterCreateCloseForTesting;
  std::uint8_t LockRetryCount = 15;
  std::uint16_t LockWaitTime = 100;  // milliseconds
  bool StrictChangeDetection() const override { return strict_; }
  void SetStrictChangeDetection(bool value) { strict_ = value; }
  bool ForceBufferFlush() const { return force_flush_; }
  void SetForceBufferFlush(bool value);
  bool RepairMode() const override { return repair_mode_; }
  void SetRepairMode(bool value) { repair_mode_ = value; }
  // Asked for a table password the session does not know; true when one
  // was supplied (added to the session).
  std::function<bool()> PasswordCallback;
  std::function<void(std::int32_t, std::int32_t)> ProgressCallback;
  std::function<void(std::string_view)> LogCallback;

  // ---- creating
  // Creates the table's files from the definition on a closed, exclusive,
  // writable handle and leaves it closed. Every file made is deleted again
  // when anything fails.
  void CreateTable(const TTableDefinition& definition);

  // ---- verify and repair
  // Checks the closed table's three files and, unless verify_only, mends
  // them and rebuilds every index key from the records; one log line per
  // finding (LogCallback), progress after each record (ProgressCallback).
  // Requires a closed (0x272F), exclusive (0x280D) handle, writable for a
  // repair (0x2B05); an in-memory table is left alone (kClean).
  //
  // Verify opens the files read-only and changes nothing. Beyond the data
  // file's layout, ids, blob references and deleted records it checks the
  // index file's pages, the blob file's chains and every stored value, and
  // then opens the table as any caller would, walks every index both ways
  // and reads every memo: a table verify calls clean opens and reads whole.
  // Findings name the file they are in.
  //
  // A repair first copies the three files aside and keeps the copies only
  // when it mended something (LastRepairCopy).
  // It trusts no single header value against the rest: the field
  // count, record size and blob block size are taken where the files agree,
  // and a repair they do not settle stops. A collision in a unique index
  // whose uniqueness is not confirmed (flag, key size and records) never
  // deletes a record: a secondary index loses its unique flag instead
  // (logged). When the repair ends, the table is verified again; unless it
  // is clean, every file is put back from the copies and the result is
  // kNotFixed (the log then words every finding as not fixed and ends with
  // the reason). Write and memory failures and refused access raise,
  // leaving the handle closed and the files put back from the copies; a
  // file that cannot be read whole is a finding like any other damage.
  TRepairResult RepairTable(bool verify_only);
  // The data file's copy kept by the last repair ("<name on disk>.BAK", as
  // the index and blob files' copies; each repair that mends replaces the
  // set); empty when none was kept.
  const std::string& LastRepairCopy() const { return repair_copy_; }
  // Every copy the last repair kept, the data file's first.
  const std::vector<std::string>& LastRepairCopies() const { return repair_kept_; }

  // ---- header and descriptors
  void ReadHeader();
  // When forced, changed, or owing the write that ends a write-back:
  // change counter + 1 (already done by the mark's write when this write
  // ends a marked write-back), last-update time, write. It clears the
  // write-back mark this handle set; a mark found on disk stays until a
  // repair.
  void WriteHeader(bool force);
  // Write-back mark. Before the first write of a write-back that writes
  // more than the data header (records, index pages or header, blob
  // blocks or header, descriptors, a size change), the data header goes
  // out as stored, with the mark set, the change counter raised and the
  // record whose blob chain is being written; the header's write at the
  // end of the write-back clears it (so one write-back still raises the
  // counter by one, and costs one extra header write). A table whose
  // stored header carries the mark was left in the middle of a
  // write-back: the next handle that may write settles it (see
  // SettleWriteBack) before anything else is read or written; a handle
  // that may not write refuses it with 0x2301. Verify reports it, and
  // repair clears it. Called by the file handlers before each write;
  // nothing for a memory table or while the mark is out already.
  void MarkWriteBack();
  // Settles a write-back that another handle left unfinished (its writer
  // died, or a write failed): under the write bracket (or on an exclusive
  // handle), records appended past the marked header's count (the last
  // committed one) are cut off, an unfinished insert into a deleted slot
  // is undone (UndoUnfinishedReuse), the other records in place are taken
  // as they are, every index is rebuilt from the records, the
  // deleted chain and the blob file's free list are built again (every
  // block no chain holds goes on it), and a blob chain the write-back was
  // writing is kept when it reads whole (mended or dropped by the blob
  // checks otherwise). Then everything is
  // written back, the mark cleared and the change counters raised, so
  // every other handle reloads. While it runs the mark stays on disk, so a
  // settle cut short is done again by the next writer. Raises 0x2301 when
  // the table cannot be settled without a repair (the mark stays), and the
  // file layer's errors when a write fails (the mark stays).
  void SettleWriteBack();
  // Write-backs this handle settled (for tests).
  std::uint32_t SettleCount() const { return settle_count_; }
  // Reads the stored change counter; re-reads the header and answers true
  // when it differs from ours.
  bool CheckHeaderChanged();
  void ReadFieldDescs();
  void WriteFieldDescs();
  const TDataFileHeader& Header() const { return header_; }
  TDataFileHeader& MutableHeader() { return header_; }
  void MarkHeaderChanged() { header_.HeaderChanged = 1; }
  const std::vector<TFieldDesc>& Fields() const { return fields_; }
  const std::vector<TFieldDesc>& CursorFields() const { return cursor_fields_; }
  // The record size the handle lays records out by.
  std::uint32_t RecordSize() const { return record_size_; }
  std::uint32_t RecordBufferSize() const { return buffer_size_; }
  std::uint32_t ReadAheadLimit() const { return read_ahead_limit_; }
  bool HasRequiredOrLimits() const { return has_checks_; }
  bool HasDefaults() const { return has_defaults_; }
  bool HasComputed() const { return has_computed_; }
  bool HasBlobFields() const { return header_.BlobFieldCount > 0; }
  // Date-time of the last header write; 0 when closed.
  double LastUpdated() const;
  bool IsEncrypted() const { return IsOpen() && header_.Encrypted != 0; }
  std::string GetPassword() const;
  const std::array<std::uint8_t, 256>& SortTable() const { return sort_table_; }

  // ---- lock protocol
  [[nodiscard]] bool LockHeader();
  [[nodiscard]] bool UnlockHeader();
  // Answers true when it found and absorbed another process's change.
  bool BeginRead();
  void EndRead();
  void BeginWrite();
  void EndWrite();
  bool InReadBracket() const { return read_bracket_; }
  bool InWriteBracket() const { return write_bracket_; }
  // The batch keeping this handle's read bracket across steps, or none
  // (read_batch.h).
  const TReadBatch* ReadBatch() const { return batch_; }
  // How long write brackets waited for readers once the header byte was
  // theirs (writers queue on that byte; what follows is readers' doing).
  struct TWriteWaits {
    std::uint64_t Brackets = 0;
    std::uint64_t Waited = 0;  // brackets whose first attempt was refused
    std::chrono::microseconds Longest{0};
    std::chrono::microseconds Total{0};
    // Waits under 1, 4, 8 and 16 ms, and the rest.
    std::array<std::uint64_t, 5> Histogram{};
  };
  const TWriteWaits& WriteWaits() const { return write_waits_; }
  // n = 0 is the current record.
  void LockRecord(std::uint32_t n);
  void UnlockRecord(std::uint32_t n);
  void UnlockAllRecords();
  void LockTable();
  void UnlockTable();
  bool TableLocked() const { return table_locked_; }
  const std::vector<std::uint32_t>& LockedRecords() const { return record_locks_; }
  bool IsTableLocked();
  // Whether the current record (or record n) is locked by anyone.
  bool IsRecordLocked();
  bool IsRecordLocked(std::uint32_t n);
  // Change detection; true when anything was refreshed.
  bool RefreshBuffers();
  // Enters the read bracket and, when nothing changed, re-positions as a
  // refresh does (asking callback filters again, but reading no record
  // for the other filters, whose bitmaps are current); leaves the bracket.
  void Refresh();

  // ---- record cache
  // The entry of record n, pinned once more. False when entering the read
  // bracket found another process's change (everything was refreshed; the
  // caller starts its step again). n = 0 gives no entry and true.
  bool GetRecordEntry(std::uint32_t n, bool read_ahead, bool from_index, bool forward,
                      TRecord*& entry);
  // A new record appended at the next physical record number, pinned.
  // 0x2507 when the file is full.
  TRecord* NewRecordEntry();
  TRecord* ReadRecords(std::uint32_t n, std::uint32_t count, bool forward);
  bool FlushRecords();
  // Whether a changed record is still to be written.
  bool RecordsLeftDirty() const;
  void ResizeRecordCache();
  void InvalidateRecords();
  void FreeRecords();
  void UnpinRecords();
  void ReleaseRecord(TRecord* entry);
  void ClearPins();
  void PinCurrentRecord();
  TRecord* CurrentRecord() const { return current_; }
  void SetCurrentRecord(TRecord* entry) { current_ = entry; }
  std::size_t RecordCacheCapacity() const { return cache_capacity_; }
  std::size_t CachedRecordCount() const { return cache_.size(); }
  // Cached numbers, most recently used first.
  std::vector<std::uint32_t> CachedRecordNumbers() const;
  void WriteBuffers(bool resize, bool force_data_and_blob, bool force_index);

  // Counters for tests and benchmarks: reads and writes of record runs.
  std::uint64_t RecordReadCount() const { return record_reads_; }
  std::uint64_t RecordWriteCount() const { return record_writes_; }
  // Attempts made by record and table locks.
  std::uint64_t LockAttempts() const { return lock_attempts_; }
  // Attempts this handle's write brackets spent letting waiting readers in.
  std::uint64_t ReaderTurns() const { return reader_turns_; }

  // ---- index and blob files
  // The index file; open (its header read and checked against the fields)
  // while the table is open.
  TIndexFile& IndexFile() { return *index_; }
  const TIndexFile& IndexFile() const { return *index_; }
  // The index file's handler (its locks and share byte).
  TFileHandler& IndexHandle() { return *index_file_; }
  // The blob file; open while the table is open and has blob fields.
  TBlobFile& BlobFile() { return *blob_file_; }
  TFileHandler* BlobHandle() { return blob_file_.get(); }
  // A blob reference read from a record may be used: 0 (no blob) or the
  // position of a block inside the blob file. A negative one never is.
  bool BlobReferenceValid(std::int32_t reference) const;

  // ==== Record operations (record_ops.cpp)
  // Field numbers are 1-based. Level 0 is the table as stored, level 1 the
  // cursor's copy (computed fields included); 0x2701 for a number outside
  // the level. Record buffers are RecordBufferSize() bytes in the physical
  // layout (9-byte header, then the fields, then the computed area).
  void GetFieldDesc(int level, std::uint16_t field, TFieldDesc& out) const;
  void GetFieldDescByName(int level, std::string_view name, TFieldDesc& out) const;
  // Answers the null flag; a non-empty value receives the field's
  // physical-size bytes (zeros for a null field).
  bool GetFieldValue(int level, std::uint16_t field, std::span<std::uint8_t> value,
                     std::span<const std::uint8_t> record);
  // An empty value stores null. A computed field is written only when forced.
  void PutFieldValue(int level, std::uint16_t field, bool force,
                     std::span<const std::uint8_t> value, std::span<std::uint8_t> record);
  // Empties the buffer and applies the defaults.
  void InitRecord(std::span<std::uint8_t> record);
  // Required, minimum and maximum tests (0x2604, 0x2602, 0x2603).
  void CheckFieldValues(std::span<const std::uint8_t> record);
  std::int32_t NextRecordId();
  std::uint32_t FirstFreeRecord() const;
  TRecord* TakeFreeRecord();
  void MarkDeleted(TRecord& entry);
  void InsertRecord(std::span<std::uint8_t> record, bool update_filters);
  void ModifyRecord(std::span<std::uint8_t> record, bool unlock_after, bool update_filters);
  void DeleteRecord(bool update_filters);
  // Blob handles: 16-bit engine codes, 0 = success, never raised.
  [[nodiscard]] TErrorCode OpenBlob(int level, std::uint16_t field, TBlobOpenMode mode,
                                    std::span<std::uint8_t> record);
  [[nodiscard]] TErrorCode CloseBlob(int level, std::uint16_t field,
                                     std::span<std::uint8_t> record);
  [[nodiscard]] TErrorCode ReadBlob(int level, std::uint16_t field, std::uint32_t offset,
                                    std::span<std::uint8_t> out, std::uint32_t& bytes_read,
                                    std::span<std::uint8_t> record);
  [[nodiscard]] TErrorCode WriteBlob(int level, std::uint16_t field, std::uint32_t offset,
                                     std::span<const std::uint8_t> data,
                                     std::span<std::uint8_t> record);
  [[nodiscard]] TErrorCode TruncateBlob(int level, std::uint16_t field, std::uint32_t new_size,
                                        std::span<std::uint8_t> record);
  [[nodiscard]] TErrorCode GetBlobSize(int level, std::uint16_t field, std::uint32_t& size,
                                       std::span<std::uint8_t> record);
  bool IsBlobOpen(int level, std::uint16_t field, std::span<const std::uint8_t> record);
  // Reads the whole memo of a cursor-level blob field of the record into
  // bytes (opened read-only and closed again). 0, or the first failing
  // code; a memo that claims more bytes than its file holds, or reads
  // short, is 0x272D.
  [[nodiscard]] TErrorCode ReadWholeMemo(std::uint16_t field, std::span<std::uint8_t> record,
                                         std::vector<std::uint8_t>& bytes);
  // Walks every index of the open table (the primary or physical order
  // first, then each secondary) forward and back, calling visit with each
  // record of the first forward walk. Answers one line for each index whose
  // walks do not both give the record count (empty: every index is whole).
  // Engine errors raise.
  std::vector<std::string> WalkEveryIndex(
      const std::function<void(std::span<std::uint8_t>)>& visit);

  // ==== Cursor (cursor.cpp)
  // An empty name selects the primary index; 0x2726 for a name the table
  // lacks (the cursor is then on the primary index).
  void SelectIndex(std::string_view name);
  std::string GetIndexName() const;
  int GetIndexCount() const;  // secondary indexes
  int GetFieldCount() const;  // cursor-level fields
  std::uint32_t GetBookmarkSize() const;
  void GotoFirst();
  void GotoLast();
  void GotoRecordNumber(std::uint32_t n);
  // 0 = a record was read; 0x2201 / 0x2202 = beginning / end passed (the
  // buffer then holds a new record). These codes are answers, not errors.
  // An empty buffer reads nothing into.
  [[nodiscard]] TErrorCode ReadCurrent(std::span<std::uint8_t> buffer, bool lock);
  [[nodiscard]] TErrorCode ReadNext(std::span<std::uint8_t> buffer);
  [[nodiscard]] TErrorCode ReadPrior(std::span<std::uint8_t> buffer);
  std::uint32_t GetRecordNumber();
  std::uint32_t GetRecordCount();
  // The key of a record buffer for the given slot (the current index when
  // none).
  std::vector<std::uint8_t> BuildKey(std::span<const std::uint8_t> record,
                                     std::optional<std::uint8_t> slot = std::nullopt);
  // key_ready: key_or_record is a key of the current index, else a record
  // buffer the key is built from. field_count 0 = all key fields. An
  // empty out_record receives nothing.
  [[nodiscard]] bool FindKey(bool key_ready, std::span<const std::uint8_t> key_or_record,
                             std::span<std::uint8_t> out_record, std::uint16_t partial_length,
                             bool nearest, std::uint16_t field_count);
  // An empty start or end leaves that end open.
  void SetRange(bool keys_ready, std::span<const std::uint8_t> start,
                std::uint16_t start_field_count, std::span<const std::uint8_t> end,
                std::uint16_t end_field_count);
  void CancelRange();
  std::vector<std::uint8_t> GetBookmark();
  // nearest = false for an edit, a delete or a post: the bookmarked record
  // itself or nothing. Answers whether the bookmarked record was found.
  [[nodiscard]] bool GotoBookmark(std::span<const std::uint8_t> bookmark, bool resync,
                                  bool nearest);
  int CompareBookmarks(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
  [[nodiscard]] TErrorCode SyncPosition(TDataFile& other);
  // A new shared handle on the same table with the same index, range,
  // filters and position; owned by this handle. 0x2B05 on an exclusive one.
  TDataFile& CloneCursor();
  // Filters of this handle, kept by the index file. Each takes a packed
  // expression image, an expression tree (which the filter then owns) or a
  // callback; it starts inactive. 0x250A for a 129th filter; the index
  // file's errors for a faulty condition.
  TFilter* AddFilter(std::span<const std::uint8_t> image);
  TFilter* AddFilter(TExprTree tree);
  TFilter* AddFilter(TFilterCallback callback, std::uint32_t callback_data);
  // Answer the index file's code; 0x2742 for a filter that is not this
  // handle's, null included (no filter never stands for all of them
  // here). On success the visible records are combined again and the
  // cursor re-positioned.
  [[nodiscard]] TErrorCode DropFilter(TFilter* filter);
  [[nodiscard]] TErrorCode ActivateFilter(TFilter* filter);
  [[nodiscard]] TErrorCode DeactivateFilter(TFilter* filter);
  // Re-positions on the current record's key (nearest; the first entry
  // when there is no current record) and reads the record there. Runs
  // inside whatever bracket the caller holds and leaves none: the record
  // operations call it at their end, inside the write bracket.
  void Resync();
  // Fetches the record at the index position as the current record (kept
  // pinned); without a current entry the current record stays as it was.
  // A fetch that absorbed another process's change takes the position
  // again. Leaves no bracket either.
  void ReadKeyRecord(bool forward);
  // Computed fields of the cursor level get values only from a parsed
  // expression, and nothing attaches one: they stay null.
  void ComputeFields(std::span<std::uint8_t> record);

 protected:
  // Called when another process's change was found, before anything is
  // dropped. The cursor needs nothing here: it keeps where each step left
  // it (see AfterRefresh).
  virtual void BeforeRefresh() {}
  // Puts the cursor back where its last step left it, after a refresh
  // found another process's change (the caches are already dropped).
  virtual void AfterRefresh(bool pages_dropped);

 private:
  struct PartLocks {
    bool write_held = false;
    bool read_held = false;
    std::uint32_t r = 0;
  };
  using CacheList = std::list<std::unique_ptr<TRecord>>;

  void OpenTable();
  void ReadAndCheckTable();
  // The index definitions must fit the fields: numbers in range, no blob
  // or computed key fields, stored key sizes equal to the computed ones.
  void CheckIndexDefinitions() const;
  void CheckRecordArea();
  void CloseQuietly() noexcept;
  void ScrambleRecord(std::span<std::uint8_t> bytes) const;
  void RequireOpen() const;

  // Part (index/blob) locks: no exceptions.
  [[nodiscard]] bool PartWriteLock(TFileHandler& file, PartLocks& locks);
  [[nodiscard]] bool PartWriteUnlock(TFileHandler& file, PartLocks& locks);
  // waiting_byte: after a first failed attempt, show writers that a reader
  // waits (the index file's waiting byte) until the lock is had.
  [[nodiscard]] bool PartReadLock(TFileHandler& file, PartLocks& locks, bool waiting_byte);
  // Under the header byte: lets readers that wait go first, for at most
  // kReaderTurnLimit attempts.
  void LetWaitingReadersIn();
  [[nodiscard]] bool PartReadUnlock(TFileHandler& file, PartLocks& locks);
  bool BlobOpen() const;
  bool TakesLocks() const;
  // The read bracket's locks: also on files this handle cannot write.
  bool TakesReadLocks() const;
  // Takes the read bracket's locks, or releases what it took and raises.
  void AcquireReadLocks();
  void ReleaseReadLocks(bool raise);
  void EndWriteQuietly() noexcept;
  // Re-reads the header after another process wrote it; 0x2301 when the
  // layout it describes is not ours.
  void RereadHeader();
  // The header read last carries a write-back mark that is not this
  // handle's own write-back under way.
  bool MarkedByOthers() const { return header_.WriteBackMark != 0 && !write_back_marked_; }
  // Whether this handle may settle an unfinished write-back.
  bool CanSettle() const;
  // A refresh met a mark: settles it when this handle may (write bracket
  // or alone on the table), else raises 0x2301.
  void SettleFound();
  // Writes this header image at offset 0 and keeps it as the stored one.
  void StoreHeader(const TDataFileHeader& image);
  // The file handlers' hook before each write (data_file: of the data file).
  void BeforeWrite(bool data_file, std::int64_t position);
  // After a failed write-back: when nothing but records appended at or
  // past data_size_before reached the files since the mark, cuts them off
  // and puts back the header as it was before the mark, so the table is as
  // it was and opens; true then. Otherwise the mark stays (false).
  [[nodiscard]] bool RevertAppendsAfterMark(std::uint64_t data_size_before);
  static std::uint32_t ReadCounterOf(TFileHandler& file);
  // Takes a record or table lock region, waiting LockWaitTime between
  // attempts; the read bracket is let go while it waits (released then
  // tells the caller, who takes it again once the lock is recorded).
  void RetryRegion(std::uint32_t offset, std::uint32_t length, TErrorCode code, bool& released);
  // The end of a step: leaves the read bracket unless a batch keeps it.
  void EndStepRead();
  void NoteWriteWait(std::chrono::steady_clock::time_point since, std::uint64_t attempts);
  std::uint32_t CurrentNumber(TErrorCode code_when_none) const;

  // What the blob and index files ask of their table.
  std::string DataFileName() const override { return FileName(); }
  std::string IndexFileName() const override;
  std::optional<TScrambleKeys> ScrambleKeys() const override;
  bool BeginReadBracket() override { return BeginRead(); }
  std::optional<TIndexFieldInfo> Field(int n) const override;
  std::uint32_t PhysicalRecordCount() const override {
    return header_.NextRecord > 0 ? header_.NextRecord - 1 : 0;
  }
  // What the index file's filters ask (data_file_filters.cpp).
  bool FetchRecord(std::uint32_t n, std::vector<std::uint8_t>& record) override;
  bool FindFieldByName(std::string_view name, TExprFieldInfo& info) const override;
  std::uint16_t LanguageId() const override { return header_.LanguageId; }
  std::uint16_t SortId() const override { return header_.SortId; }
  std::uint32_t BlobBlockSize() const override { return header_.BlobBlockSize; }
  bool Encrypted() const override { return header_.Encrypted != 0; }
  bool EnterReadBracket() override { return BeginRead(); }
  void PutBlobReference(std::span<std::uint8_t> record_buffer, std::uint16_t field,
                        std::int32_t reference) override;
  void RepairLog(std::string_view line) override { RepairLogLine(line); }
  // A verify words every finding as not fixed.
  void RepairLogLine(std::string_view line);

  // Repair steps.
  void CopyTableAside();
  // Puts back every file from the copies of this repair; answers a line for
  // each file it could not put back, naming the copy kept in its stead.
  [[nodiscard]] std::vector<std::string> RestoreTableCopies();
  // One pass over the files in repair mode: verify_only logs and changes
  // nothing; a repair mends. False when it stopped without settling the
  // table (a repair then counts as not fixed).
  [[nodiscard]] bool RunRepairPass(bool verify_only);
  // The whole check of verify (the pass, the index and blob images, then a
  // normal open that reads everything); findings into lines.
  void CheckWholeTable(std::vector<std::string>& lines);
  void ReadThrough(std::vector<std::string>& lines);
  // On an open table: every index against the records. Each index holds
  // one entry per live record (the system index one per physical record),
  // each entry's record number names a live record whose key is the
  // entry's key, and the entries are in the index's order. One finding
  // per index that disagrees, naming the index and index_name.
  void CompareIndexesWithRecords(const std::string& index_name, std::vector<std::string>& lines);
  // Repair mode, before the header's values are used: a wrong version is
  // noted; an encrypted flag over plain descriptors and no password, and a
  // field count or blob block size the other files contradict, are replaced
  // in memory by what the files agree on (noted for the log).
  void SettleFieldCount();
  void SettleBlobBlockSize();
  // False (logged) when the records collide in a unique index more than
  // once, or once in an index whose definition the repair mended: which
  // record holds the true key is not known then.
  [[nodiscard]] bool SettleUniqueIndexes(std::uint32_t count);
  // The first count records that are live and fail the record checks (a
  // required field empty, a value outside its type, nothing but zeros) are
  // logged and marked in dropped_. False (logged, nothing marked) when one
  // field alone fails in many records: its descriptor is in doubt.
  [[nodiscard]] bool DropFailedRecords(std::uint32_t count, bool verify_only);
  // The deleted-record chain from the header's head, and every live
  // record's link field: findings are logged (a repair rebuilds both).
  void CheckDeletedChain(std::uint32_t count, bool verify_only);
  // The records from first on that are not sound live records (deleted
  // byte 0, a positive id not in ids, every value readable and every
  // required field present) are marked in dropped_; the sound ones' ids go
  // into ids. Answers the number of the last sound one (first - 1: none).
  std::uint32_t MarkUnsoundRecords(std::uint32_t first, std::uint32_t count,
                                   std::unordered_set<std::int32_t>& ids);
  // Calls fn(n, record bytes) for each of the first count records on disk
  // (descrambled, laid out by the handle's record size).
  void ForEachStoredRecord(std::uint32_t count,
                           const std::function<void(std::uint32_t, std::span<std::uint8_t>)>& fn);
  // False when it stopped before changing anything.
  [[nodiscard]] bool RunRepair(bool verify_only);
  void DiscardRepairChanges() noexcept;
  void RepairRecord(TRecord& e, bool verify_only, std::unordered_set<std::int32_t>& ids,
                    std::int32_t& largest);
  void InsertRecordKeys(TRecord& e);
  // The largest logical id among the first count records on disk.
  std::uint32_t LargestStoredId(std::uint32_t count);
  void RepairLiveBlobs(TRecord& e, bool verify_only);
  void RepairDeletedRecord(TRecord& e, bool verify_only);

  // Index and blob hooks.
  bool IndexCounterMoved();
  bool IndexHeaderChanged();
  bool BlobHeaderChanged();
  void InvalidateIndexPages();
  void InvalidateBlobBlocks();
  std::uint32_t ContiguousCount(std::uint32_t n, bool forward);

  // Cursor internals (cursor.cpp).
  // Where the cursor stood after its last step: the current record's
  // bookmark in the order of Slot, and the index's end flags. Built from
  // the record buffer, so it survives dropped index pages.
  struct TCursorMark {
    bool Has = false;
    bool Bof = true;
    bool Eof = true;
    std::uint8_t Slot = 0;
    std::vector<std::uint8_t> Key;  // key, or the 4-byte physical number
  };
  // Runs one cursor step: the read bracket entered first with strict
  // change detection, always left at the end. When the step absorbed
  // another process's change part way, it runs again from the refreshed
  // position (a relative step from where the previous step had left it).
  enum class TStepKind {
    kAbsolute,  // runs again as it is
    kRelative,  // runs again from where the previous step left the cursor
    kOnce,      // changes something: never runs twice (it re-positions itself)
  };
  template <class F>
  auto CursorStep(TStepKind kind, F&& f) -> decltype(f());
  TFilter* AddFilterWith(const std::function<TFilter*()>& create);
  void MarkPosition();
  void RestoreMark(const TCursorMark& mark);
  void ResetCursor();
  void RebuildFilterState();
  // Refresh's work when nothing changed: the cursor back on its mark, the
  // callback filters asked again, no condition evaluated anew.
  void RefreshUnchanged();
  std::uint16_t CursorKeySize() const;
  // Bytes of the first `fields` key fields of the current index.
  std::size_t KeyFieldsLength(std::uint8_t slot, int fields) const;
  std::vector<std::uint8_t> CursorKeyOf(bool key_ready, std::span<const std::uint8_t> source);
  std::vector<std::uint8_t> RangeKey(bool keys_ready, std::span<const std::uint8_t> source,
                                     std::uint16_t field_count, bool start);
  void CopyCurrentTo(std::span<std::uint8_t> buffer);
  void FillNewRecord(std::span<std::uint8_t> buffer);
  void LockCurrentRecordChecked(std::uint32_t n, std::int32_t id);
  // Physical order: the record itself, else its nearest visible neighbour;
  // answers whether the record itself was reached.
  [[nodiscard]] bool GotoPhysicalRecord(std::uint32_t n);

  // Record operation internals (record_ops.cpp).
  bool HasPrimaryKey() const;
  // The logical id NextRecordId would hand out, without taking it.
  std::uint32_t PeekNextRecordId() const;
  // The id an insert gives: the next one that no live record holds.
  std::int32_t UnusedRecordId();
  void RecomputeFields(std::span<std::uint8_t> record);
  [[nodiscard]] TErrorCode BlobFieldOf(int level, std::uint16_t field,
                                       std::span<const std::uint8_t> record, TFieldDesc& f,
                                       std::int32_t& reference) const;
  // The handle of the blob open on a field (0x272E when none is).
  [[nodiscard]] TErrorCode OpenBlobHandle(int level, std::uint16_t field,
                                          std::span<const std::uint8_t> record, int& handle) const;
  // The primary index slot (with a primary key), then every secondary one.
  std::vector<std::uint8_t> KeySlots() const;
  // Record n, pinned, when it is still the live record with logical id
  // `id`; 0x2206 otherwise.
  TRecord* FetchLiveRecord(std::uint32_t n, std::int32_t id);
  // A handle that keeps its changes in its caches between operations
  // (exclusive, writable) runs each record operation in a change scope
  // of the three caches: what the operation changes stays in memory until
  // the scope ends, so a failure puts back exactly the state before it,
  // earlier operations' unwritten changes included.
  bool KeepsChanges() const { return IsOpen() && !TakesLocks() && !ReadOnly(); }
  void BeginChangeScope();
  void EndChangeScope();
  // Puts the records, pages, blocks and headers back as they were when the
  // scope began and fetches record `keep` again as the current record.
  void RollbackChangeScope(std::uint32_t keep) noexcept;
  void HoldRecord(TRecord* entry, bool new_entry);
  bool HeldDirty(const TRecord& entry) const {
    return entry.dirty_ && (hold_changes_ || (record_scope_ && entry.held_in_ == scope_epoch_));
  }
  // While an operation that has made its change re-positions the cursor,
  // nothing changed is written to make room (the caches grow instead): a
  // failing write must not report the change made as failed. The next
  // operation writes back first when a cache outgrew its capacity.
  void HoldChanges(bool value);
  // Drops every unwritten record, page and block, re-reads the three
  // headers and fetches record `keep` again as the current record.
  void DiscardChanges(std::uint32_t keep, std::uint64_t data_size_before) noexcept;
  // Writes the open blobs into the blob file for the entry's record and
  // stores their references; `saved` receives their state before.
  void WriteOpenBlobs(TRecord& entry, std::vector<TBlobFile::TOpenBlobState>& saved);
  // The failure path of a write: discards (when something changed), puts
  // the open blobs back and re-pins the current record.
  void AbandonWrite(bool changed, std::uint32_t keep, std::uint64_t data_size_before,
                    const std::vector<TBlobFile::TOpenBlobState>& blobs) noexcept;
  // Whether a modify or delete whose write-back failed had its record
  // (the entry it changed) on disk already: the change then stands, since a
  // settle takes records in place as they are.
  bool ChangeReachedFile(const TRecord* changed) const;
  // The failure path of a write whose change reached the file: what the
  // write-back still owes stays in the caches and the handle keeps its mark,
  // so its next write-back finishes it (or the next writer settles it).
  void KeepUnfinishedWriteBack(TRecord* changed) noexcept;
  // Settle: the head of the committed deleted chain found live with an id
  // the committed header never handed out was taken by an insert whose
  // write-back did not end. It goes back to the deleted records, so that a
  // save that failed or was cut short never lands.
  void UndoUnfinishedReuse();
  // The common end of insert, modify and delete.
  void FinishWrite(std::uint8_t index, std::uint32_t record, bool deleted, bool update_filters,
                   std::uint32_t unlock, bool failing);

  // Record cache internals.
  TRecord* FindCached(std::uint32_t n);
  void MoveToFront(TRecord* entry);
  TRecord* TakeSlot();
  std::vector<TRecord*> TakeSlots(std::size_t wanted);
  // Neither changed, pinned nor being merged by a read.
  bool Recyclable(const TRecord& entry) const;
  // Forgets the entry's record (number 0, cleared, unpinned).
  void EmptyEntry(TRecord* entry);
  TRecord* RecycleRecordEntry();
  void Pin(TRecord* entry);
  void NotePinned(TRecord* entry);
  void LoadEntry(TRecord* entry, std::span<const std::uint8_t> bytes);
  void EvaluateComputed(TRecord* entry);

  TDataFileHeader header_;
  std::vector<TFieldDesc> fields_;
  std::vector<TFieldDesc> cursor_fields_;
  std::uint32_t record_size_ = 0;
  std::uint32_t buffer_size_ = 0;
  std::uint32_t read_ahead_limit_ = 0;
  bool has_checks_ = false;
  bool has_defaults_ = false;
  bool has_computed_ = false;
  std::array<std::uint8_t, 256> sort_table_{};

  bool strict_ = false;
  bool force_flush_ = false;
  bool repair_mode_ = false;
  bool repair_verify_ = false;
  // This handle wrote the write-back mark and owes the header write that
  // clears it; and the header write in progress (its own write must not
  // set the mark).
  bool write_back_marked_ = false;
  bool writing_header_ = false;
  // What went to the files since this handle's mark: the header before it,
  // whether only the data file was written, and its lowest position.
  struct MarkedWrites {
    TDataFileHeader header_before;
    bool only_data = true;
    std::int64_t lowest_data = INT64_MAX;
  };
  MarkedWrites marked_writes_;
  // The data header as last read from or written to the file.
  TDataFileHeader stored_header_;
  // While repairing: the record whose blob an unfinished write-back was
  // writing (0: none).
  std::uint32_t unfinished_blob_record_ = 0;
  std::string repair_copy_;
  std::vector<std::string> repair_kept_;
  // This repair's copies of the table's files.
  TRepairCopies repair_copies_;
  // Findings of the settling steps at open, logged by the pass.
  std::vector<std::string> settle_lines_;
  bool settle_failed_ = false;
  // Whether the stored version was wrong (repair mode only).
  bool wrong_version_ = false;
  // While repairing: physical records that do not hold a sound record
  // (past the record count of the data header, or failing the record
  // checks inside it; by number, 1 = dropped). They never become live rows.
  std::vector<std::uint8_t> dropped_;
  // Set by a verify when an index's stored keys disagree with most of the
  // records they name: a repair then changes nothing.
  bool keys_in_doubt_ = false;
  // Blob references of live records met by a verify pass, and counts of
  // memos and of references that lead nowhere.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> blob_refs_;
  std::uint32_t blob_values_ = 0;
  std::uint32_t blob_faults_ = 0;
  // The log of the pass under way.
  std::vector<std::string> repair_lines_;
  // The pass is settling an unfinished write-back on an open handle: the
  // record cache is emptied, never freed (a caller may hold an entry).
  bool settling_ = false;
  std::uint32_t settle_count_ = 0;
  // The open found the mark and settles it once the table is open.
  bool settle_at_open_ = false;
  // A read bracket is settling a mark it found (no second attempt).
  bool settling_read_ = false;
  // What the last pass saw, for the checks of the index and blob images.
  struct TPassFacts {
    bool Encrypted = false;
    bool PrimaryKey = false;
    std::uint32_t Physical = 0;
    std::uint16_t BlobFields = 0;
    std::uint32_t BlockSize = 512;
  };
  TPassFacts pass_facts_;
  std::uint32_t live_records_ = 0;
  std::uint32_t next_free_id_ = 1;
  bool header_locked_ = false;
  bool read_bracket_ = false;
  bool write_bracket_ = false;
  bool refresh_byte_held_ = false;
  bool table_locked_ = false;
  std::vector<std::uint32_t> record_locks_;
  PartLocks index_locks_;
  PartLocks blob_locks_;

  std::unique_ptr<TFileHandler> index_file_;
  std::unique_ptr<TIndexStorage> index_storage_;
  std::unique_ptr<TIndexFile> index_;
  std::unique_ptr<TBlobFile> blob_file_;

  // The open change scope: held entries (with a copy of those already
  // changed when first handed out) and the header at its start.
  struct TRecordUndo {
    std::uint32_t Number = 0;
    bool HadCopy = false;
    bool Dirty = false;
    bool Computed = false;
    std::vector<std::uint8_t> Buffer;
  };
  bool record_scope_ = false;
  bool hold_changes_ = false;
  std::uint64_t scope_epoch_ = 0;
  std::vector<TRecordUndo> undo_records_;
  TDataFileHeader undo_header_;

  CacheList cache_;
  // Entries that turned dirty since the last flush (a flush walks these,
  // not the whole cache); some may be clean again. Only clean entries
  // ever leave the cache, and the list is cut to the dirty ones first.
  std::vector<TRecord*> dirty_entries_;
  // Entries pinned since the last UnpinRecords (see NotePinned).
  std::vector<TRecord*> pinned_;
  bool pinned_overflow_ = false;
  TRecordNumberMap<TRecord> by_number_;
  std::vector<std::uint8_t> read_buffer_;
  std::size_t cache_capacity_ = 0;
  // Record cache bytes taken from the engine's cache sizes at open.
  std::size_t record_cache_bytes_ = TCacheSizes::kMinRecordBytes;
  TRecord* current_ = nullptr;  // not owned: an entry of cache_
  TCursorMark mark_;
  // The record of the mark has left its place (another process deleted it
  // or moved its key): the position stands on the next record in order,
  // which the next forward step reads instead of passing over it. Cleared
  // whenever a position is marked.
  bool gap_ = false;
  // Counts refreshes that found another process's change.
  std::uint64_t refresh_count_ = 0;
  // The range keys handed to the index file (for clones).
  std::vector<std::uint8_t> range_start_key_;
  std::vector<std::uint8_t> range_end_key_;
  std::vector<std::unique_ptr<TDataFile>> clones_;
  std::uint64_t record_reads_ = 0;
  std::uint64_t record_writes_ = 0;
  std::uint64_t lock_attempts_ = 0;
  std::uint64_t write_lock_attempts_ = 0;
  std::uint64_t reader_turns_ = 0;
  TReadBatch* batch_ = nullptr;  // not owned: the loop's scope object
  TWriteWaits write_waits_;
};

}  // namespace vellora::engine
