// Blob file of a table: the ".BLB" file that keeps the contents of the
// table's blob fields (memos and other binary values) as chains of
// fixed-size blocks, with a cache of blocks and the blobs that are open for
// reading or writing, each held whole in memory until its record is
// written or it is closed.
//
// Contract:
// - Every value read from the file is checked before use: the block size
//   (64..65535), the header's end position and free head, every link
//   (on a block boundary, at least 512, below the end position), the used
//   count of a block, each chain's owner record and its freedom from
//   cycles. Damage raises 0x2303 (or, in repair, becomes a log line and a
//   shortened chain) before anything is changed, so a damaged chain is never
//   half rewritten and a block of another record is never freed.
// - Open blobs live in 64 fixed slots; a handle (1..64) stays valid until
//   its blob is closed, and closing one never renumbers the others, because
//   record buffers hold negated handles.
// - Blob positions and sizes are 64-bit; a negative position, or one past
//   kMaxBlobSize, is refused with 0x272D. A read at or past the end of a
//   blob is a short read (0x2207 with the bytes there are).
// - Handle operations answer an engine code (0 = success) for the results
//   they are specified to give (0x2516, 0x272E, 0x272D, 0x2207); damage
//   and failures of the file beneath raise EKovrinEngineError.
// - Blocks reach the file only through FlushBlocks (dirty blocks sorted by
//   position, contiguous runs in one write) and the header only through
//   WriteHeader; the data file calls them in that order when it writes
//   back, so a crash never leaves a header pointing at unwritten blocks.
// - A blob is never rewritten in the blocks its record points at: new
//   contents go to blocks of their own, and the chain they replace (or the
//   chain of a deleted record) is only scheduled. The data file frees the
//   scheduled chains (FreeReplacedChains) once the records that no longer
//   point at them are on disk, so a write cut short at any point leaves
//   every stored record's chain whole.
//
// Who may call: the data file that owns the table (through the operations
// below), its repair, tests, the fuzz target. One thread.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/blob_format.h"
#include "engine/engine_error.h"
#include "engine/file_handler.h"

namespace vellora::engine {

// What the blob file needs of the data file that owns it. The data file
// implements it; tests fake it.
class TBlobRecordAccess {
 public:
  virtual ~TBlobRecordAccess() = default;
  // Full name of the data file, for the messages that name it (0x2507).
  virtual std::string DataFileName() const = 0;
  // Blob block size as the data file header stores it (0 means 512).
  virtual std::uint32_t BlobBlockSize() const = 0;
  // The table is password-protected: header and blocks are scrambled.
  virtual bool Encrypted() const = 0;
  // With it off, a block read from the file enters the read bracket first.
  virtual bool StrictChangeDetection() const = 0;
  // Enters the table's read bracket; does nothing while a bracket is held.
  // Answers true when it found another process's change, in which case
  // the data file has already refreshed its buffers, this blob file's
  // header and blocks included (HeaderChanged, InvalidateBlocks).
  virtual bool EnterReadBracket() = 0;
  // The data file's field writer: stores a blob reference into a blob
  // field of a record buffer.
  virtual void PutBlobReference(std::span<std::uint8_t> record_buffer, std::uint16_t field,
                                std::int32_t reference) = 0;
  // The table is being verified or repaired.
  virtual bool RepairMode() const = 0;
  // One repair finding, in the order found.
  virtual void RepairLog(std::string_view line) = 0;
};

enum class TBlobOpenMode : std::uint8_t { ReadOnly = 1, ReadWrite = 2 };

class TBlobFile;

// One cached block: its header fields and data area.
struct TBlock {
  std::uint32_t Position = 0;  // 0: slot holds no block
  bool Dirty = false;
  std::uint16_t Pins = 0;
  bool InRead = false;       // being filled by a multi-block read
  std::uint64_t HeldIn = 0;  // the change scope that holds the block
  TBlockHeader Header;
  std::vector<std::uint8_t> Data;  // BlobDataSize bytes
};

// One open blob, whole in memory.
struct TBlobBuffer {
  bool Modified = false;
  std::uint32_t Record = 0;      // physical record number
  std::uint16_t Field = 0;       // field number
  std::uint32_t FirstBlock = 0;  // 0 while it has no chain in the file
  std::vector<std::uint8_t> Bytes;
  TBlobOpenMode Mode = TBlobOpenMode::ReadOnly;
};

inline constexpr int kMaxOpenBlobs = 64;
inline constexpr std::uint16_t kMaxBlockPins = 64;

class TBlobFile : public TFileHandler {
 public:
  explicit TBlobFile(TBlobRecordAccess& owner);

  // Adds ".BLB" unless the name already has that extension (any case).
  std::string BuildFileName(std::string_view name) override;
  // Creates the file through the base class; the header (version 3, end
  // position 512, no free block) is marked changed, so the next
  // WriteHeader writes it. Refuses a block size outside 64..65535 (0x251A).
  void CreateFile() override;
  // Opens, reads and checks the header: version 3 (0x2F03), end position
  // and free head valid for the block size and the end position within
  // the file (0x2303). In repair mode the
  // header is read unchecked; RepairBlobHeader mends it.
  void OpenFile() override;
  // Forgets every open blob and cached block, then closes.
  void CloseFile() override;

  void ReadHeader();
  // Writes the header when forced or changed; the change counter goes up.
  void WriteHeader(bool force);
  // Compares the file's change counter with ours; re-reads the header and
  // answers true when they differ.
  bool HeaderChanged();
  const TBlobFileHeader& Header() const { return header_; }
  std::uint32_t BlockSize() const { return block_size_; }
  std::uint32_t EndPosition() const { return header_.EndPosition; }
  // A reference a record may hold: on a block boundary inside the file.
  bool IsValidReference(std::uint32_t position) const {
    return IsBlockPosition(position, block_size_, header_.EndPosition);
  }

  // Blocks. GetBlock answers the block pinned, or null for position 0 and
  // when entering the read bracket found another process's change
  // (`restart` is then true and the caller starts over; blocks it held are
  // gone). The end position appends a new block. ReleaseBlock unpins.
  TBlock* GetBlock(std::uint32_t position, bool read_ahead, std::uint32_t hint, bool& restart);
  void ReleaseBlock(TBlock* block);
  // A cleared, pinned, dirty block from the free chain or the end.
  TBlock* AllocBlock();
  // Puts the block at the head of the free chain.
  void FreeBlock(TBlock& block);
  // Copies up to `count` of the block's used bytes from `offset`; answers
  // the bytes copied. 0x272D when offset + count exceeds the data area.
  std::uint32_t ReadBlockData(const TBlock& block, std::uint32_t offset, std::uint32_t count,
                              std::uint8_t* destination) const;
  // Copies into the data area and sets the used count to offset + count.
  void WriteBlockData(TBlock& block, std::uint32_t offset, std::uint32_t count,
                      const std::uint8_t* source);
  // Writes the dirty, unpinned blocks; true when anything was written.
  bool FlushBlocks();
  // The record that owns every dirty block; 0 when no block is dirty or
  // the dirty blocks belong to several records.
  std::uint32_t DirtyBlocksOwner() const;
  // Forgets every cached block without writing it.
  void InvalidateBlocks();
  void UnpinBlocks();
  // Drops clean, unpinned blocks beyond the normal capacity.
  void TrimBlocks();
  // Frees every cached block (dirty ones unwritten).
  void FreeBlocks();
  // A change scope spans one record operation of a handle that keeps its
  // changes cached: a block handed out inside it reaches the file, once
  // changed, only after EndChangeScope, so RollbackChangeScope can put the
  // blocks, the header and the allocation record back as they were at
  // BeginChangeScope. Scopes do not nest.
  void BeginChangeScope();
  void EndChangeScope();
  void RollbackChangeScope() noexcept;
  // While set, no changed block is written to make room: the cache grows
  // instead (TrimBlocks after a write-back shrinks it again).
  void SetHoldChanges(bool value) { hold_changes_ = value; }
  bool OverCapacity() const { return blocks_.size() > capacity_; }
  std::size_t CachedBlockCount() const { return blocks_.size(); }
  std::size_t BlockCapacity() const { return capacity_; }
  std::uint32_t ReadAheadLimit() const { return read_ahead_limit_; }

  // Open blobs. OpenBlob loads the whole blob when `first_block` is not 0.
  [[nodiscard]] TErrorCode OpenBlob(std::uint32_t first_block, std::uint16_t field,
                                    std::uint32_t record, TBlobOpenMode mode, int& handle);
  // Frees the slot and answers the blob's first block position in
  // `first_block` for the record buffer. Writes nothing.
  [[nodiscard]] TErrorCode CloseBlob(int handle, std::uint32_t& first_block);
  [[nodiscard]] TErrorCode ReadBlob(int handle, std::int64_t offset, std::int64_t count,
                                    void* destination, std::int64_t& bytes_read);
  [[nodiscard]] TErrorCode WriteBlob(int handle, std::int64_t offset, std::int64_t count,
                                     const void* source);
  [[nodiscard]] TErrorCode TruncateBlob(int handle, std::int64_t size);
  [[nodiscard]] TErrorCode GetBlobSize(int handle, std::int64_t& size) const;
  bool IsOpenBlob(int handle) const;
  int OpenBlobCount() const;
  // The open buffer of a handle, or null.
  const TBlobBuffer* Blob(int handle) const;

  // Around record writes, in this order.
  void AssignBlobRecord(std::uint32_t record);
  // Writes every modified open blob into new blocks of the file (not yet
  // to disk) and schedules the chain each replaces. All must belong to one
  // record (else 0x2303).
  void FlushBlobs();
  // Puts each open blob's first block position into its field.
  void StoreBlobRefs(std::span<std::uint8_t> record_buffer);
  // What a record write changes in the open blobs: their record, first
  // block and modified flag. A write that fails before its blocks reach the
  // file puts them back, so that the next try writes the blobs again.
  struct TOpenBlobState {
    int Handle = 0;
    std::uint32_t Record = 0;
    std::uint32_t FirstBlock = 0;
    bool Modified = false;
  };
  std::vector<TOpenBlobState> SaveOpenBlobs() const;
  void RestoreOpenBlobs(const std::vector<TOpenBlobState>& state);
  // Chains scheduled by FlushBlobs and FreeBlobChain: no record written
  // since points at them. FreeReplacedChains puts their blocks on the free
  // chain (not yet to disk); it requires that every record that pointed at
  // them is on disk. Dropping the cached blocks or re-reading the header
  // forgets the schedule (the files still hold those chains).
  bool HasReplacedChains() const { return !replaced_.empty(); }
  void FreeReplacedChains();

  // Repair. RepairBlobHeader starts a verify (nothing changed, findings
  // worded "not fixed") or repair pass; CheckRecordBlob and FreeBlobChain
  // then report damage as log lines instead of raising. Outside a repair
  // FreeBlobChain raises 0x2303 on damage before freeing anything.
  void RepairBlobHeader(bool verify_only);
  void CheckRecordBlob(std::uint32_t record, std::uint32_t& first_block);
  // Whether the chain from first_block reads whole as it stands: every
  // block the record's, each full but the last, none met twice, and the
  // first block's size borne out. Changes nothing (repair and settle ask
  // it of a chain an unfinished write-back was rewriting).
  bool ChainReadsWhole(std::uint32_t record, std::uint32_t first_block);
  // Outside a repair the chain is checked and scheduled (see
  // FreeReplacedChains); in a repair it is freed at once.
  void FreeBlobChain(std::uint32_t& first_block, std::uint32_t record);
  // After a repair pass that fixed: every block neither in a chain the pass
  // kept or freed nor on the free chain (left by a write-back cut short,
  // or the free chain the header repair dropped) goes on the free chain.
  // Nothing when a chain check of the pass failed, as a chain it could not
  // follow may still be some record's.
  void FreeUnclaimedBlocks();

 private:
  enum class Damage { None, InvalidPointer, Recursive, ForeignBlock };

  void SetBlockSize();
  void CheckHeader();
  bool Repairing() const { return owner_.RepairMode(); }
  std::string RepairLine(std::string_view text, std::uint32_t record) const;

  using BlockList = std::list<TBlock>;
  TBlock* Lookup(std::uint32_t position);
  void Touch(TBlock& block);
  BlockList::iterator TakeSlot(bool may_flush);
  void DecodeInto(TBlock& block, std::span<const std::uint8_t> bytes);
  void EncodeFrom(const TBlock& block, std::span<std::uint8_t> bytes) const;
  void Pin(TBlock& block);
  void HoldBlock(TBlock& block, bool new_block);
  bool HeldDirty(const TBlock& block) const {
    return block.Dirty && (hold_changes_ || (scope_active_ && block.HeldIn == scope_epoch_));
  }
  void NoteAllocated(std::uint32_t position, bool added);

  TBlobBuffer* Buffer(int handle);
  const TBlobBuffer* Buffer(int handle) const;
  // Loads a blob; false when the open must fail with `code`.
  [[nodiscard]] bool LoadBlob(TBlobBuffer& buffer, TErrorCode& code);
  void WriteBlobBuffer(TBlobBuffer& buffer);
  // Follows a chain checking every link and owner. Outside repair damage
  // raises; in repair the walk stops before the damage and reports it.
  Damage CollectChain(std::uint32_t first, std::uint32_t record, std::vector<std::uint32_t>& chain,
                      bool& restart);
  void FreePositions(const std::vector<std::uint32_t>& positions, std::size_t from);

  TBlobRecordAccess& owner_;
  TBlobFileHeader header_;
  std::uint32_t block_size_ = kDefaultBlobBlockSize;
  std::size_t capacity_ = 511;
  std::uint32_t read_ahead_limit_ = 127;
  BlockList blocks_;  // most recently used first
  // Blocks pinned since the last UnpinBlocks; when it would outgrow the
  // cache (or blocks were dropped) unpinning walks the cache instead.
  std::vector<TBlock*> pinned_;
  bool pinned_overflow_ = false;
  std::unordered_map<std::uint32_t, BlockList::iterator> index_;
  // Blocks handed out by AllocBlock since the header was last read: a free
  // chain that leads back to one of them is damaged.
  std::unordered_set<std::uint32_t> allocated_;
  // The open change scope: held blocks (a copy of those already changed
  // when first handed out), the header at its start, and the changes to
  // allocated_ in order (position, added).
  struct TBlockUndo {
    std::uint32_t Position = 0;
    std::optional<TBlock> Before;
  };
  bool scope_active_ = false;
  bool hold_changes_ = false;
  std::uint64_t scope_epoch_ = 0;
  std::vector<TBlockUndo> undo_blocks_;
  std::vector<std::pair<std::uint32_t, bool>> undo_allocated_;
  TBlobFileHeader undo_header_;
  std::array<std::unique_ptr<TBlobBuffer>, kMaxOpenBlobs> slots_;
  // Blocks of chains scheduled to be freed, and their count when the
  // change scope began.
  std::vector<std::uint32_t> replaced_;
  std::size_t undo_replaced_ = 0;
  // Repair pass state; claim_failed_: a chain check raised, so claimed_
  // may miss blocks a record still points at.
  bool verify_only_ = false;
  bool claim_failed_ = false;
  std::unordered_set<std::uint32_t> claimed_;
};

}  // namespace vellora::engine
