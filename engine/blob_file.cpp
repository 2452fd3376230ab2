/*
 * Keeps blobs as chains of fixed-size blocks in one file behind a header, with a block cache in
 * memory. An open blob is held whole: LoadBlob gathers its chain into Bytes, reads and writes work
 * on Bytes, and FlushBlobs puts modified ones into newly allocated blocks. Those stay dirty in the
 * cache until FlushBlocks writes them, ahead of WriteHeader. Replaced chains wait in replaced_
 * until FreeReplacedChains puts them on the free chain. A change scope can roll back blocks,
 * header and allocations. A repair starts with RepairBlobHeader, checks the records' chains and
 * ends with FreeUnclaimedBlocks.
 */
#include "engine/blob_file.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/session.h"
#include "engine/text_helpers.h"

namespace vellora::engine {

namespace {

// Repair log texts; each is followed by the record number and the outcome.
constexpr std::string_view kLogInvalidOffset =
    "Invalid BLOB offset into BLOB file for physical record # ";
constexpr std::string_view kLogInvalidPointer =
    "Invalid intra-block pointer in BLOB file for physical record # ";
constexpr std::string_view kLogRecursivePointer =
    "Recursive intra-block pointer in BLOB file for physical record # ";
constexpr std::string_view kLogInvalidBlockSize =
    "Invalid block size in BLOB file for physical record # ";
constexpr std::string_view kLogSizeMismatch =
    "BLOB size mismatch in BLOB file for physical record # ";
constexpr std::string_view kLogNotAligned = "BLOB blocks not aligned on even block size boundaries";

// Marks the repair pass's claims incomplete when the chain check it guards
// raises: a chain it could not follow may still be a record's.
class TClaimGuard {
 public:
  // Counts the exceptions already in flight, so that only one raised during the guard's own life
  // sets the flag. Made with 1 in flight, it marks the claims when it finds 2 at its end, not when
  // it still finds 1.
  explicit TClaimGuard(bool& failed) : failed_(failed), pending_(std::uncaught_exceptions()) {}
  ~TClaimGuard() {
    if (std::uncaught_exceptions() > pending_) failed_ = true;
  }
  TClaimGuard(const TClaimGuard&) = delete;
  TClaimGuard& operator=(const TClaimGuard&) = delete;

 private:
  bool& failed_;
  int pending_;
};

// Works in place, and the same call serves reading and writing, so the code relies on
// ScrambleBuffer undoing itself under the same keys. A block's header and data are scrambled as
// two separate pieces, and both directions must split them alike.
void Scramble(std::span<std::uint8_t> bytes) {
  const TEngineSettings& s = EngineSettings();
  // Pieces longer than the scrambler's 16-bit length cannot occur: a block
  // is at most 65535 bytes.
  ScrambleBuffer(bytes, s.DataKey1, s.DataKey2);
}

}  // namespace

TBlobFile::TBlobFile(TBlobRecordAccess& owner) : owner_(owner) {}

// Keeps a name that already ends in the blob extension, in whatever case, and otherwise swaps the
// extension: "orders.Blb" stays, "orders.dat" becomes "orders.BLB". The min keeps substr within a
// name that has no extension, and or-ing 0x20 folds ASCII capitals to small letters.
std::string TBlobFile::BuildFileName(std::string_view name) {
  const std::string base = RemoveExtension(name);
  const std::string_view ext = name.substr(std::min(base.size() + 1, name.size()));
  if (base.size() < name.size() && ext.size() == 3 && (ext[0] | 0x20) == 'b' &&
      (ext[1] | 0x20) == 'l' && (ext[2] | 0x20) == 'b') {
    return std::string(name);
  }
  return base + ".BLB";
}

// Must run before a block is cached or read, as the cache and the read-ahead are measured in
// blocks. A size of 512 gives room for 262140 / 512 = 511 blocks and read runs of 65535 / 512 =
// 127 blocks. The size is checked before it is used as a divisor.
void TBlobFile::SetBlockSize() {
  const std::uint32_t size = EffectiveBlobBlockSize(owner_.BlobBlockSize());
  if (!IsValidBlobBlockSize(size)) RaiseEngineError(kErrBlobDefinition, owner_.DataFileName());
  block_size_ = size;
  capacity_ = std::min<std::size_t>(262140 / size, 4096);
  read_ahead_limit_ = 65535 / size;
}

void TBlobFile::CreateFile() {
  SetBlockSize();
  TFileHandler::CreateFile();
  slots_ = {};
  FreeBlocks();
  allocated_.clear();
  replaced_.clear();
  header_ = TBlobFileHeader{};
  header_.Version = kBlobFileVersion;
  header_.EndPosition = kBlobHeaderSize;
  // The new header exists only in memory here; the mark makes the next WriteHeader write it even
  // without force.
  header_.Changed = true;
}

void TBlobFile::OpenFile() {
  if (IsOpen()) return;
  SetBlockSize();
  TFileHandler::OpenFile();
  try {
    slots_ = {};
    FreeBlocks();
    ReadHeader();
    // A repair takes the file with any version and any header contents, since RepairBlobHeader
    // sets these fields anew from the file's size.
    if (!Repairing()) {
      if (header_.Version != kBlobFileVersion) Raise(kErrWrongVersion);
      CheckHeader();
    }
  } catch (...) {
    // Closes the file handle again, so that a later attempt does not stop at the IsOpen test with
    // an unchecked header.
    TFileHandler::CloseFile();
    throw;
  }
}

// Writes nothing from the cache: modified blobs, dirty blocks and a changed header are dropped.
// What is to be kept must have gone through FlushBlobs, FlushBlocks and WriteHeader first.
void TBlobFile::CloseFile() {
  for (auto& slot : slots_) slot.reset();
  FreeBlocks();
  allocated_.clear();
  replaced_.clear();
  claimed_.clear();
  TFileHandler::CloseFile();
}

void TBlobFile::CheckHeader() {
  if (!IsValidEndPosition(header_.EndPosition, block_size_)) Raise(kErrBlobBuffersCorrupt);
  // Blocks reach the file before the header that counts them, so an end
  // position past the file's end is damage, and appending there would
  // leave a hole of up to 2 GB.
  if (header_.EndPosition > static_cast<std::uint64_t>(GetFileSize())) {
    Raise(kErrBlobBuffersCorrupt);
  }
  if (header_.FreeHead != 0 && !IsValidReference(header_.FreeHead)) Raise(kErrBlobBuffersCorrupt);
}

// Also forgets the allocated and replaced positions, because they were noted against the header
// that is being thrown away. Calling it in the middle of a write would lose that write's
// bookkeeping.
void TBlobFile::ReadHeader() {
  std::array<std::uint8_t, kBlobHeaderSize> image{};
  // A repair must get past a file shorter than its header to mend it.
  ReadAt(0, image.data(), image.size(), Repairing());
  if (owner_.Encrypted()) Scramble(image);
  header_ = DecodeBlobFileHeader(image);
  header_.Changed = false;
  allocated_.clear();
  replaced_.clear();
}

void TBlobFile::WriteHeader(bool force) {
  if (!force && !header_.Changed) return;
  // The counter is raised in a copy, and header_ takes it over only after the write. If WriteAt
  // raises, header_ keeps its old counter and its Changed mark, so the next call tries again.
  TBlobFileHeader next = header_;
  ++next.ChangeCounter;
  std::array<std::uint8_t, kBlobHeaderSize> image{};
  EncodeBlobFileHeader(next, image);
  if (owner_.Encrypted()) Scramble(image);
  WriteAt(0, image.data(), image.size());
  header_ = next;
  header_.Changed = false;
}

// Tells whether another process has written the header since it was last read or written here. Our
// own WriteHeader stores the new counter in header_ and so is not taken for a change. On a change
// the header is loaded anew, but cached blocks are left alone; dropping them is the work of
// InvalidateBlocks.
bool TBlobFile::HeaderChanged() {
  std::array<std::uint8_t, 4> probe{};
  ReadAt(0, probe.data(), probe.size(), false);
  if (owner_.Encrypted()) Scramble(probe);
  // The counter is the header's first four bytes, low byte first: 2A 01 00 00 is 42 + 256 = 298.
  // Just these four are read and unscrambled, so the counter must stay at the front of the encoded
  // header.
  const std::uint32_t counter = static_cast<std::uint32_t>(probe[0]) | probe[1] << 8 |
                                probe[2] << 16 | static_cast<std::uint32_t>(probe[3]) << 24;
  // Any difference counts, not only a higher value, so a counter that has wrapped round is noticed
  // too.
  if (counter == header_.ChangeCounter) return false;
  ReadHeader();
  if (!Repairing()) CheckHeader();
  return true;
}

// ---------------------------------------------------------------------------
// Block cache

TBlock* TBlobFile::Lookup(std::uint32_t position) {
  auto it = index_.find(position);
  return it == index_.end() ? nullptr : &*it->second;
}

// Moves the block to the front, the most recently used end; TakeSlot and TrimBlocks look for
// victims from the back. Splicing relinks the list node without copying it, so block pointers and
// the iterators in index_ stay valid.
void TBlobFile::Touch(TBlock& block) {
  auto it = index_.find(block.Position);
  if (it != index_.end()) blocks_.splice(blocks_.begin(), blocks_, it->second);
}

// A pinned block is neither recycled, flushed nor trimmed. It enters pinned_ when its count leaves
// zero, so one that is pinned, released and pinned again is listed twice; UnpinBlocks then merely
// zeroes it twice.
void TBlobFile::Pin(TBlock& block) {
  if (block.Pins >= kMaxBlockPins) Raise(kErrBlobBuffersCorrupt);
  if (block.Pins++ == 0 && !pinned_overflow_) {
    // Past the cache's size the list is no shorter than the cache itself:
    // unpinning walks the cache then.
    if (pinned_.size() >= blocks_.size()) {
      pinned_overflow_ = true;
      pinned_.clear();
    } else {
      pinned_.push_back(&block);
    }
  }
}

// Returns a blank slot at the front of the list, with Position 0 and no entry in index_; the
// caller sets both. Below capacity it adds a slot, otherwise it reuses the least recently used
// block that is clean, unpinned and not part of a running read. Without may_flush it returns end()
// rather than write anything.
TBlobFile::BlockList::iterator TBlobFile::TakeSlot(bool may_flush) {
  auto fresh = [&] {
    EngineAllocate([&] {
      blocks_.emplace_front();
      blocks_.front().Data.assign(BlobDataSize(block_size_), 0);
    });
    return blocks_.begin();
  };
  if (blocks_.size() < capacity_) return fresh();
  bool held = false;
  // The first pass takes a block that is clean already. If there is none, FlushBlocks turns dirty
  // blocks into clean ones and the second pass looks again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (auto it = blocks_.end(); it != blocks_.begin();) {
      --it;
      held = held || HeldDirty(*it);
      if (it->Dirty || it->Pins > 0 || it->InRead) continue;
      // Position 0 means an empty slot. The old index entry must go before the slot is reused, or
      // a lookup of the old position would find another block's contents.
      if (it->Position != 0) index_.erase(it->Position);
      it->Position = 0;
      it->HeldIn = 0;
      it->Header = TBlockHeader{};
      std::fill(it->Data.begin(), it->Data.end(), 0);
      blocks_.splice(blocks_.begin(), blocks_, it);
      return blocks_.begin();
    }
    if (!may_flush) return blocks_.end();
    if (attempt == 0) FlushBlocks();
  }
  // The running operation's own changes may not reach the file before it
  // ends: the cache grows for it and shrinks at the next trim.
  if (held) return fresh();
  Raise(kErrBlobBuffersCorrupt);
}

// Notes a block's state the first time the running scope fetches it; the epoch in HeldIn stops a
// second note, which would record a half-changed state. GetBlock calls this before its caller can
// alter the block. A full copy is needed only for a block that was already dirty, as a clean one
// can be read from the file again. A new block is dirty from birth, hence the separate flag.
void TBlobFile::HoldBlock(TBlock& block, bool new_block) {
  if (!scope_active_ || block.HeldIn == scope_epoch_) return;
  block.HeldIn = scope_epoch_;
  TBlockUndo undo;
  undo.Position = block.Position;
  if (block.Dirty && !new_block) undo.Before = block;
  undo_blocks_.push_back(std::move(undo));
}

void TBlobFile::NoteAllocated(std::uint32_t position, bool added) {
  if (scope_active_) undo_allocated_.emplace_back(position, added);
}

// Raising the epoch makes the HeldIn marks of earlier scopes stale without a walk over the cache.
// For replaced_ only the length is kept, which suffices while a scope does nothing but append to
// it, as WriteBlobBuffer and FreeBlobChain do.
void TBlobFile::BeginChangeScope() {
  ++scope_epoch_;
  scope_active_ = true;
  undo_blocks_.clear();
  undo_allocated_.clear();
  undo_header_ = header_;
  undo_replaced_ = replaced_.size();
}

void TBlobFile::EndChangeScope() {
  scope_active_ = false;
  undo_blocks_.clear();
  undo_allocated_.clear();
}

// Puts cached blocks, header, allocated positions and scheduled chains back as they were at
// BeginChangeScope; without an active scope it does nothing. Open blobs are not covered: their
// record, first block and modified mark come back through SaveOpenBlobs and RestoreOpenBlobs.
void TBlobFile::RollbackChangeScope() noexcept {
  if (!scope_active_) return;
  scope_active_ = false;
  for (auto u = undo_blocks_.rbegin(); u != undo_blocks_.rend(); ++u) {
    TBlock* b = Lookup(u->Position);
    if (b == nullptr) continue;  // unchanged and recycled: the file has it
    if (u->Before) {
      b->Header = u->Before->Header;
      b->Data = u->Before->Data;
      b->Dirty = u->Before->Dirty;
    } else {
      // Matched the file (or lay past its end): read it again.
      index_.erase(b->Position);
      b->Position = 0;
      b->Dirty = false;
      b->Header = TBlockHeader{};
    }
    b->Pins = 0;
    b->HeldIn = 0;
  }
  // Undone newest first. A block allocated and then freed within the scope has the notes added,
  // removed; going backwards inserts it and then erases it, which leaves it absent, as before the
  // scope.
  for (auto a = undo_allocated_.rbegin(); a != undo_allocated_.rend(); ++a) {
    if (a->second) {
      allocated_.erase(a->first);
    } else {
      allocated_.insert(a->first);
    }
  }
  undo_blocks_.clear();
  undo_allocated_.clear();
  header_ = undo_header_;
  if (replaced_.size() > undo_replaced_) replaced_.resize(undo_replaced_);
}

// Expects one whole block as stored in the file. Header and data are unscrambled as two pieces,
// just as EncodeFrom scrambles them. The block then matches the file and is marked clean; its
// Position is left to the caller.
void TBlobFile::DecodeInto(TBlock& block, std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, kBlobBlockHeaderSize> head{};
  std::copy_n(bytes.begin(), head.size(), head.begin());
  std::copy(bytes.begin() + kBlobBlockHeaderSize, bytes.begin() + block_size_, block.Data.begin());
  if (owner_.Encrypted()) {
    Scramble(head);
    Scramble(block.Data);
  }
  block.Header = DecodeBlockHeader(head);
  block.Dirty = false;
}

void TBlobFile::EncodeFrom(const TBlock& block, std::span<std::uint8_t> bytes) const {
  EncodeBlockHeader(block.Header, bytes);
  std::copy(block.Data.begin(), block.Data.end(), bytes.begin() + kBlobBlockHeaderSize);
  if (owner_.Encrypted()) {
    Scramble(bytes.first(kBlobBlockHeaderSize));
    Scramble(bytes.subspan(kBlobBlockHeaderSize, BlobDataSize(block_size_)));
  }
}

// Returns the block at position, pinned, and the caller must give it back with ReleaseBlock.
// Position 0 gives null. A position equal to the end position appends a new block to the file. A
// null result with restart set means that whatever was gathered so far is void and the caller has
// to begin again. Damage and a full file raise instead.
TBlock* TBlobFile::GetBlock(std::uint32_t position, bool read_ahead, std::uint32_t hint,
                            bool& restart) {
  restart = false;
  if (position == 0) return nullptr;
  if (position == header_.EndPosition) {
    if (header_.EndPosition > kMaxBlobFileEnd) {
      RaiseEngineError(kErrFileFull, owner_.DataFileName());
    }
    auto slot = TakeSlot(true);
    slot->Position = position;
    // Dirty from the start: a block past the file's end must reach the file
    // before anything may read it back.
    slot->Dirty = true;
    index_[position] = slot;
    Pin(*slot);
    HoldBlock(*slot, true);
    // Only the header in memory grows here; the file follows when the dirty block and then the
    // header are written.
    header_.EndPosition += block_size_;
    header_.Changed = true;
    return &*slot;
  }
  if (!IsValidReference(position)) Raise(kErrBlobBuffersCorrupt);
  if (TBlock* hit = Lookup(position)) {
    Pin(*hit);
    HoldBlock(*hit, false);
    Touch(*hit);
    return hit;
  }
  // Reached only on a cache miss, as a hit needs no file access. When EnterReadBracket returns
  // true, the position asked for may no longer mean the same block, so it is not read.
  if (!owner_.StrictChangeDetection() && owner_.EnterReadBracket()) {
    restart = true;
    return nullptr;
  }
  std::uint32_t count = 1;
  if (read_ahead) {
    // With 512-byte blocks and 2560 bytes left before the end position, to_end is 5: a hint of 3
    // reads 3 blocks, a hint of 9 reads 5.
    const std::uint32_t to_end = (header_.EndPosition - position) / block_size_;
    // A hint of 0 still reads the block asked for.
    count = std::max<std::uint32_t>(1, std::min({read_ahead_limit_, hint, to_end}));
  }
  EngineBuffer run(static_cast<std::size_t>(count) * block_size_);
  const std::size_t got = ReadAt(position, run.data(), run.size(), Exclusive());
  // A piece of a block at the end of a short read is ignored: 1300 bytes got for 512-byte blocks
  // are 2 whole blocks. Only a missing first block is an error, since the others were read ahead.
  const std::size_t whole = got / block_size_;
  if (whole == 0) Raise(kErrRead);

  // Blocks of the run already cached keep their place but must not be
  // taken for new slots while the run is being spread.
  std::vector<TBlock*> marked;
  for (std::size_t i = 0; i < whole; ++i) {
    if (TBlock* cached = Lookup(static_cast<std::uint32_t>(position + i * block_size_))) {
      cached->InRead = true;
      marked.push_back(cached);
    }
  }
  TBlock* wanted = nullptr;
  try {
    // From the far end back, so that the block asked for ends up in front.
    for (std::size_t i = whole; i-- > 0;) {
      const auto at = static_cast<std::uint32_t>(position + i * block_size_);
      const std::span<const std::uint8_t> bytes(run.data() + i * block_size_, block_size_);
      if (TBlock* cached = Lookup(at)) {
        // An unpinned clean copy is refreshed from the bytes just read. A pinned one may be in use
        // by a caller, and a dirty one holds changes the file does not have yet, so both keep
        // their contents.
        if (cached->Pins == 0 && !cached->Dirty) DecodeInto(*cached, bytes);
        continue;
      }
      // Only the block asked for may force a flush. A block read ahead that finds no free slot is
      // simply dropped, so reading ahead causes no writes.
      auto slot = TakeSlot(i == 0);
      if (slot == blocks_.end()) continue;
      slot->Position = at;
      DecodeInto(*slot, bytes);
      slot->InRead = true;
      marked.push_back(&*slot);
      index_[at] = slot;
      // This is sure to be reached: the lookup at the start missed this position, and TakeSlot
      // with may_flush either returns a slot or raises. So wanted is not null after the loop.
      if (i == 0) wanted = &*slot;
    }
  } catch (...) {
    for (TBlock* b : marked) b->InRead = false;
    throw;
  }
  for (TBlock* b : marked) b->InRead = false;
  Touch(*wanted);
  Pin(*wanted);
  HoldBlock(*wanted, false);
  return wanted;
}

// Accepts null and a block without pins, because InvalidateBlocks, UnpinBlocks and a rollback may
// have zeroed the count while a caller still held the pointer. The contents stay cached.
void TBlobFile::ReleaseBlock(TBlock* block) {
  if (block != nullptr && block->Pins > 0) --block->Pins;
}

// Takes the head of the free chain, or appends a block when that chain is empty. The block comes
// back pinned, blank, dirty and noted in allocated_, and it belongs to no blob until the caller
// fills in its header.
TBlock* TBlobFile::AllocBlock() {
  const std::uint32_t position = header_.FreeHead;
  TBlock* block = nullptr;
  if (position != 0) {
    // A free chain that leads outside the file, or back to a block handed
    // out since, would give one block to two blobs.
    if (!IsValidReference(position) || allocated_.contains(position)) {
      Raise(kErrBlobBuffersCorrupt);
    }
    bool restart = false;
    block = GetBlock(position, false, 1, restart);
    // Allocation runs inside the write bracket, where no change is found.
    if (restart) Raise(kErrBlobBuffersCorrupt);
    // Next is read and checked before the free head moves on and before the header is blanked
    // below; afterwards the rest of the free chain could not be found.
    const std::uint32_t next = block->Header.Next;
    if (next != 0 && !IsValidReference(next)) {
      ReleaseBlock(block);
      Raise(kErrBlobBuffersCorrupt);
    }
    header_.FreeHead = next;
    header_.Changed = true;
  } else {
    bool restart = false;
    block = GetBlock(header_.EndPosition, false, 1, restart);
  }
  block->Header = TBlockHeader{};
  std::fill(block->Data.begin(), block->Data.end(), 0);
  block->Dirty = true;
  // Noted only if the position was not in the set before, so that a rollback does not erase an
  // entry older than the scope.
  if (allocated_.insert(block->Position).second) NoteAllocated(block->Position, true);
  return block;
}

// Pushes the block on the front of the free chain: with FreeHead 1536, freeing block 1024 sets its
// Next to 1536 and FreeHead to 1024. Next is overwritten, so a caller walking a chain must have
// read it before. The other header fields and the data remain until AllocBlock blanks them.
void TBlobFile::FreeBlock(TBlock& block) {
  block.Header.Next = header_.FreeHead;
  header_.FreeHead = block.Position;
  header_.Changed = true;
  block.Dirty = true;
  if (allocated_.erase(block.Position) != 0) NoteAllocated(block.Position, false);
}

// Gives back only bytes below Used and returns how many were copied: with 200 used, asking for 100
// at offset 150 yields 50. A range beyond the block's data area raises; testing offset first keeps
// the unsigned subtraction from wrapping.
std::uint32_t TBlobFile::ReadBlockData(const TBlock& block, std::uint32_t offset,
                                       std::uint32_t count, std::uint8_t* destination) const {
  const std::uint32_t data_size = BlobDataSize(block_size_);
  if (offset > data_size || count > data_size - offset) Raise(kErrInvalidBlobLength);
  const std::uint32_t used = std::min<std::uint32_t>(block.Header.Used, data_size);
  if (offset >= used) return 0;
  const std::uint32_t n = std::min(count, used - offset);
  std::memcpy(destination, block.Data.data() + offset, n);
  return n;
}

void TBlobFile::WriteBlockData(TBlock& block, std::uint32_t offset, std::uint32_t count,
                               const std::uint8_t* source) {
  const std::uint32_t data_size = BlobDataSize(block_size_);
  if (offset > data_size || count > data_size - offset) Raise(kErrInvalidBlobLength);
  if (count > 0) std::memcpy(block.Data.data() + offset, source, count);
  // Used becomes the end of this write, even if it was higher: 10 bytes written at offset 0 into a
  // block with 300 used leave 10. The write that ends a block's contents must therefore come last.
  block.Header.Used = static_cast<std::uint16_t>(offset + count);
  block.Dirty = true;
}

// Gives the one record that owns all dirty blocks, or 0 if there is none or more than one: owners
// 7 and 7 give 7, owners 7 and 9 give 0. Dirty blocks with owner 0 are passed over.
std::uint32_t TBlobFile::DirtyBlocksOwner() const {
  std::uint32_t owner = 0;
  for (const TBlock& b : blocks_) {
    if (!b.Dirty || b.Position == 0 || b.Header.Owner == 0) continue;
    if (owner != 0 && owner != b.Header.Owner) return 0;
    owner = b.Header.Owner;
  }
  return owner;
}

// Writes the dirty blocks that are neither pinned, in a read, nor held back by HeldDirty, and
// returns whether it wrote any. The header is not written here; it must follow the blocks, as
// CheckHeader rejects an end position beyond the file's end.
bool TBlobFile::FlushBlocks() {
  std::vector<TBlock*> dirty;
  for (TBlock& b : blocks_) {
    if (b.Dirty && b.Pins == 0 && !b.InRead && b.Position != 0 && !HeldDirty(b)) {
      dirty.push_back(&b);
    }
  }
  if (dirty.empty()) return false;
  std::sort(dirty.begin(), dirty.end(),
            [](const TBlock* a, const TBlock* b) { return a->Position < b->Position; });
  EngineBuffer out;
  for (std::size_t start = 0; start < dirty.size();) {
    std::size_t end = start + 1;
    // Neighbours in the file go out in one write: with 512-byte blocks, positions 1024, 1536 and
    // 3072 make two writes, the first of 1024 bytes.
    while (end < dirty.size() && dirty[end]->Position == dirty[end - 1]->Position + block_size_) {
      ++end;
    }
    if (out.size() < (end - start) * block_size_) out.Resize((end - start) * block_size_);
    for (std::size_t i = start; i < end; ++i) {
      EncodeFrom(*dirty[i], out.span().subspan((i - start) * block_size_, block_size_));
    }
    WriteAt(dirty[start]->Position, out.data(), (end - start) * block_size_);
    // Marked clean only after the write has returned, so blocks of a failed run stay dirty and go
    // out with a later flush.
    for (std::size_t i = start; i < end; ++i) dirty[i]->Dirty = false;
    start = end;
  }
  return true;
}

// Empties the whole cache, changes not yet written included, along with the allocated and replaced
// positions.
void TBlobFile::InvalidateBlocks() {
  // The block objects stay, so a block pointer held across a restart points
  // at an empty slot rather than at freed memory.
  for (TBlock& b : blocks_) {
    b.Position = 0;
    b.Dirty = false;
    b.Pins = 0;
    b.InRead = false;
    b.Header = TBlockHeader{};
  }
  index_.clear();
  allocated_.clear();
  replaced_.clear();
}

// Drops pins that were never released, such as those left when a read raises halfway through a
// chain. pinned_ holds plain pointers, so code that destroys blocks has to clear it first, as
// TrimBlocks and FreeBlocks do.
void TBlobFile::UnpinBlocks() {
  // Every block with a pin is in pinned_ unless the list overflowed.
  if (pinned_overflow_) {
    for (TBlock& b : blocks_) b.Pins = 0;
  } else {
    for (TBlock* b : pinned_) b->Pins = 0;
  }
  pinned_.clear();
  pinned_overflow_ = false;
}

void TBlobFile::TrimBlocks() {
  // Blocks go: the next unpinning walks the cache.
  pinned_.clear();
  pinned_overflow_ = true;
  // Empty slots go wherever they stand in the list, even when the cache is below its capacity.
  // They have no index entry to remove.
  for (auto it = blocks_.begin(); it != blocks_.end();) {
    it = (it->Position == 0 && it->Pins == 0) ? blocks_.erase(it) : std::next(it);
  }
  // Then the least recently used blocks go until the capacity is met. Dirty, pinned and in-read
  // blocks stay, so the cache can remain larger than that.
  for (auto it = blocks_.end(); blocks_.size() > capacity_ && it != blocks_.begin();) {
    --it;
    if (it->Dirty || it->Pins > 0 || it->InRead) continue;
    index_.erase(it->Position);
    it = blocks_.erase(it);
  }
}

// Destroys the block objects, so block pointers held by callers dangle afterwards, unlike after
// InvalidateBlocks. Unwritten changes are lost.
void TBlobFile::FreeBlocks() {
  pinned_.clear();
  pinned_overflow_ = true;
  blocks_.clear();
  index_.clear();
  replaced_.clear();
}

// ---------------------------------------------------------------------------
// Open blobs

TBlobBuffer* TBlobFile::Buffer(int handle) {
  if (handle < 1 || handle > kMaxOpenBlobs) return nullptr;
  return slots_[static_cast<std::size_t>(handle - 1)].get();
}

const TBlobBuffer* TBlobFile::Buffer(int handle) const {
  if (handle < 1 || handle > kMaxOpenBlobs) return nullptr;
  return slots_[static_cast<std::size_t>(handle - 1)].get();
}

const TBlobBuffer* TBlobFile::Blob(int handle) const {
  return Buffer(handle);
}

bool TBlobFile::IsOpenBlob(int handle) const {
  return Buffer(handle) != nullptr;
}

int TBlobFile::OpenBlobCount() const {
  return static_cast<int>(
      std::count_if(slots_.begin(), slots_.end(), [](const auto& s) { return s != nullptr; }));
}

// First block 0 opens an empty blob without touching the file. The slot is filled only after
// loading has succeeded, so a failure leaves handle 0 and the slot free. Some failures come back
// as codes, while a damaged chain raises.
TErrorCode TBlobFile::OpenBlob(std::uint32_t first_block, std::uint16_t field, std::uint32_t record,
                               TBlobOpenMode mode, int& handle) {
  handle = 0;
  auto free_slot = std::find(slots_.begin(), slots_.end(), nullptr);
  if (free_slot == slots_.end()) return kErrTooManyBlobs;
  auto buffer = EngineAllocate([] { return std::make_unique<TBlobBuffer>(); });
  buffer->Record = record;
  buffer->Field = field;
  buffer->FirstBlock = first_block;
  buffer->Mode = mode;
  if (first_block != 0) {
    TErrorCode code = 0;
    if (!LoadBlob(*buffer, code)) return code;
  }
  *free_slot = std::move(buffer);
  handle = static_cast<int>(free_slot - slots_.begin()) + 1;
  return 0;
}

// Follows the chain from FirstBlock and collects Total bytes into Bytes. False with a code means
// an invalid first block, or a chain that ends before Total is reached.
bool TBlobFile::LoadBlob(TBlobBuffer& buffer, TErrorCode& code) {
  const std::uint32_t data_size = BlobDataSize(block_size_);
  if (!IsValidReference(buffer.FirstBlock)) {
    code = kErrInvalidBlobOffset;
    return false;
  }
  // Another process's change found on the way means every cached block is
  // gone: start again from the first block.
  for (;;) {
    buffer.Bytes.clear();
    bool restart = false;
    TBlock* block = GetBlock(buffer.FirstBlock, false, 1, restart);
    if (restart) continue;
    if (block->Header.Owner != buffer.Record) {
      ReleaseBlock(block);
      // A reader may meet a reference another process has since reused;
      // it sees an empty blob. A writer must not take over the chain.
      if (buffer.Mode == TBlobOpenMode::ReadOnly) return true;
      Raise(kErrBlobBuffersCorrupt);
    }
    const std::uint64_t total = block->Header.Total;
    // The total is only a claim until the chain bears it out.
    EngineAllocate([&] { buffer.Bytes.reserve(std::min<std::uint64_t>(total, 1u << 20)); });
    std::unordered_set<std::uint32_t> visited{buffer.FirstBlock};
    std::uint64_t missing = total;
    for (;;) {
      if (block->Header.Used > data_size) {
        ReleaseBlock(block);
        Raise(kErrBlobBuffersCorrupt);
      }
      // Each block must supply a full data area, except the last. With 500 data bytes per block
      // and a total of 1200, the blocks are asked for 500, 500 and 200; one that holds less than
      // asked ends the walk with bytes missing.
      const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(data_size, missing));
      const std::uint32_t got = std::min<std::uint32_t>(wanted, block->Header.Used);
      buffer.Bytes.insert(buffer.Bytes.end(), block->Data.begin(), block->Data.begin() + got);
      missing -= got;
      const std::uint32_t next = block->Header.Next;
      if (got < wanted || missing == 0 || next == 0) break;
      if (!IsValidReference(next) || visited.contains(next)) {
        ReleaseBlock(block);
        Raise(kErrBlobBuffersCorrupt);
      }
      visited.insert(next);
      // The blocks still to come, rounded up, serve as the read-ahead hint: 700 missing bytes at
      // 500 per block give 2.
      const auto still = static_cast<std::uint32_t>(
          std::min<std::uint64_t>((missing + data_size - 1) / data_size, UINT32_MAX));
      TBlock* following = GetBlock(next, true, still, restart);
      ReleaseBlock(block);
      block = nullptr;
      if (restart) break;
      block = following;
      if (block->Header.Owner != buffer.Record) {
        ReleaseBlock(block);
        Raise(kErrBlobBuffersCorrupt);
      }
    }
    if (restart) continue;
    ReleaseBlock(block);
    buffer.Modified = false;
    if (missing > 0) {
      code = kErrBlobEndPremature;
      return false;
    }
    return true;
  }
}

// Drops the buffer without writing it, so unflushed changes are lost. first_block is handed back
// for the caller's record and stays untouched when the handle is invalid.
TErrorCode TBlobFile::CloseBlob(int handle, std::uint32_t& first_block) {
  TBlobBuffer* buffer = Buffer(handle);
  if (buffer == nullptr) return kErrInvalidBlobHandle;
  first_block = buffer->FirstBlock;
  slots_[static_cast<std::size_t>(handle - 1)].reset();
  return 0;
}

// Copies what there is and reports a shortfall: 50 bytes asked at offset 80 of a 100-byte blob
// give 20 bytes and kErrBlobEndPremature. An offset past the end reads nothing.
TErrorCode TBlobFile::ReadBlob(int handle, std::int64_t offset, std::int64_t count,
                               void* destination, std::int64_t& bytes_read) {
  bytes_read = 0;
  const TBlobBuffer* buffer = Buffer(handle);
  if (buffer == nullptr) return kErrInvalidBlobHandle;
  if (offset < 0 || count < 0 || offset > kMaxBlobSize) return kErrInvalidBlobLength;
  const auto size = static_cast<std::int64_t>(buffer->Bytes.size());
  const std::int64_t available = offset < size ? size - offset : 0;
  const std::int64_t n = std::min(count, available);
  if (n > 0) std::memcpy(destination, buffer->Bytes.data() + offset, static_cast<std::size_t>(n));
  bytes_read = n;
  return n < count ? kErrBlobEndPremature : 0;
}

TErrorCode TBlobFile::WriteBlob(int handle, std::int64_t offset, std::int64_t count,
                                const void* source) {
  TBlobBuffer* buffer = Buffer(handle);
  if (buffer == nullptr) return kErrInvalidBlobHandle;
  // count is compared with the room left after offset, so that the sum of the two cannot overflow
  // before it is checked.
  if (offset < 0 || count < 0 || offset > kMaxBlobSize || count > kMaxBlobSize - offset) {
    return kErrInvalidBlobLength;
  }
  const auto end = static_cast<std::size_t>(offset + count);
  // The blob grows to offset + count even for a count of 0: offset 20 on a 10-byte blob makes it
  // 20 bytes long.
  if (end > buffer->Bytes.size()) EngineAllocate([&] { buffer->Bytes.resize(end); });
  if (count > 0) {
    std::memcpy(buffer->Bytes.data() + offset, source, static_cast<std::size_t>(count));
  }
  buffer->Modified = true;
  return 0;
}

// Sets the size in either direction, so it can lengthen a blob too. A size of 0 makes the next
// flush leave the blob without blocks.
TErrorCode TBlobFile::TruncateBlob(int handle, std::int64_t size) {
  TBlobBuffer* buffer = Buffer(handle);
  if (buffer == nullptr) return kErrInvalidBlobHandle;
  if (size < 0 || size > kMaxBlobSize) return kErrInvalidBlobLength;
  EngineAllocate([&] { buffer->Bytes.resize(static_cast<std::size_t>(size)); });
  buffer->Modified = true;
  return 0;
}

TErrorCode TBlobFile::GetBlobSize(int handle, std::int64_t& size) const {
  size = 0;
  const TBlobBuffer* buffer = Buffer(handle);
  if (buffer == nullptr) return kErrInvalidBlobHandle;
  size = static_cast<std::int64_t>(buffer->Bytes.size());
  return 0;
}

// Has to come before FlushBlobs, which writes Record into the blocks as their owner. A modified
// blob whose existing chain belongs to a different record would fail the owner check in
// CollectChain.
void TBlobFile::AssignBlobRecord(std::uint32_t record) {
  for (auto& slot : slots_) {
    if (slot) slot->Record = record;
  }
}

// The first pass makes sure that all modified blobs belong to one record, so a mixture raises
// before any block has been allocated.
void TBlobFile::FlushBlobs() {
  const TBlobBuffer* first = nullptr;
  for (const auto& slot : slots_) {
    if (!slot || !slot->Modified) continue;
    if (first != nullptr && slot->Record != first->Record) Raise(kErrBlobBuffersCorrupt);
    first = slot.get();
  }
  for (auto& slot : slots_) {
    if (slot && slot->Modified) WriteBlobBuffer(*slot);
  }
}

// Must follow FlushBlobs, since writing a blob moves it to new blocks and changes FirstBlock. If
// two open blobs share a field, the one in the higher slot wins.
void TBlobFile::StoreBlobRefs(std::span<std::uint8_t> record_buffer) {
  for (const auto& slot : slots_) {
    if (slot) {
      owner_.PutBlobReference(record_buffer, slot->Field,
                              static_cast<std::int32_t>(slot->FirstBlock));
    }
  }
}

// Saves the bookkeeping that a flush changes, not the contents; Bytes is not altered by a flush.
std::vector<TBlobFile::TOpenBlobState> TBlobFile::SaveOpenBlobs() const {
  std::vector<TOpenBlobState> out;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (const auto& b = slots_[i]) {
      out.push_back({static_cast<int>(i + 1), b->Record, b->FirstBlock, b->Modified});
    }
  }
  return out;
}

void TBlobFile::RestoreOpenBlobs(const std::vector<TOpenBlobState>& state) {
  for (const TOpenBlobState& s : state) {
    if (TBlobBuffer* b = Buffer(s.Handle)) {
      b->Record = s.Record;
      b->FirstBlock = s.FirstBlock;
      b->Modified = s.Modified;
    }
  }
}

// Lists the chain's block positions in order without changing a block. Outside a repair any damage
// raises. During a repair the kind of damage is returned, and chain holds the blocks before the
// bad link.
TBlobFile::Damage TBlobFile::CollectChain(std::uint32_t first, std::uint32_t record,
                                          std::vector<std::uint32_t>& chain, bool& restart) {
  chain.clear();
  restart = false;
  std::unordered_set<std::uint32_t> visited;
  std::uint64_t expected = 1;
  Damage damage = Damage::None;
  for (std::uint32_t position = first; position != 0;) {
    if (!IsValidReference(position)) {
      damage = Damage::InvalidPointer;
      break;
    }
    // A block seen before in this walk is a loop. During a repair, one already claimed belongs to
    // another chain or has been freed.
    if (visited.contains(position) || (Repairing() && claimed_.contains(position))) {
      damage = Damage::Recursive;
      break;
    }
    // Once the first block has told the blob's size, the hint is the number of blocks still
    // expected, and at least 1: 5 expected with 2 collected give 3.
    const auto hint = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(expected > chain.size() ? expected - chain.size() : 1, UINT32_MAX));
    TBlock* block = GetBlock(position, true, hint, restart);
    if (restart) return Damage::None;
    if (block->Header.Owner != record) {
      ReleaseBlock(block);
      damage = Damage::ForeignBlock;
      break;
    }
    if (position == first) expected = BlobBlockCount(block->Header.Total, block_size_);
    const std::uint32_t next = block->Header.Next;
    ReleaseBlock(block);
    visited.insert(position);
    chain.push_back(position);
    position = next;
  }
  if (damage != Damage::None && !Repairing()) Raise(kErrBlobBuffersCorrupt);
  return damage;
}

void TBlobFile::FreePositions(const std::vector<std::uint32_t>& positions, std::size_t from) {
  for (std::size_t i = from; i < positions.size(); ++i) {
    bool restart = false;
    TBlock* block = GetBlock(positions[i], false, 1, restart);
    // Freeing runs inside the write bracket or exclusively: no change is
    // ever found there.
    if (restart) Raise(kErrBlobBuffersCorrupt);
    FreeBlock(*block);
    ReleaseBlock(block);
  }
}

// If this raises part way, the buffer still names the old chain and stays modified, since both
// fields change only at the end. The old chain is not freed here but waits for FreeReplacedChains.
void TBlobFile::WriteBlobBuffer(TBlobBuffer& buffer) {
  const std::uint64_t size = buffer.Bytes.size();
  // The old chain is checked whole first and then left as it is: the record
  // on disk points at it until the record's own write, so the new contents
  // go to blocks of their own and the old chain is only scheduled.
  std::vector<std::uint32_t> old;
  if (buffer.FirstBlock != 0) {
    if (!IsValidReference(buffer.FirstBlock)) Raise(kErrBlobBuffersCorrupt);
    bool restart = false;
    CollectChain(buffer.FirstBlock, buffer.Record, old, restart);
    if (restart) Raise(kErrBlobBuffersCorrupt);
  }
  const std::uint32_t data_size = BlobDataSize(block_size_);
  const std::uint64_t needed = size == 0 ? 0 : BlobBlockCount(size, block_size_);
  // Every new block first: a full file stops the write here, where the
  // blocks taken are merely unused.
  std::vector<std::uint32_t> chain;
  const std::unordered_set<std::uint32_t> old_set(old.begin(), old.end());
  while (chain.size() < needed) {
    // A free chain that leads into the old chain is damage: the old chain
    // must stay whole.
    if (old_set.contains(header_.FreeHead)) Raise(kErrBlobBuffersCorrupt);
    TBlock* block = AllocBlock();
    chain.push_back(block->Position);
    ReleaseBlock(block);
  }
  std::uint64_t done = 0;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    bool restart = false;
    TBlock* block = GetBlock(chain[i], false, 1, restart);
    if (restart) Raise(kErrBlobBuffersCorrupt);
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(data_size, size - done));
    // For 1200 bytes at 500 per block in blocks A, B and C, the data is split 500, 500, 200.
    // Previous is 0, A, B and Next is B, C, 0, while Total is 1200 in A and 0 in the others. The
    // repair checks hold chains to this same layout.
    block->Header.Previous = i == 0 ? 0 : chain[i - 1];
    block->Header.Next = i + 1 < chain.size() ? chain[i + 1] : 0;
    block->Header.Owner = buffer.Record;
    block->Header.Total = i == 0 ? static_cast<std::uint32_t>(size) : 0;
    WriteBlockData(*block, 0, n, buffer.Bytes.data() + done);
    // Whatever the block held before stays out of the file.
    std::fill(block->Data.begin() + n, block->Data.end(), 0);
    ReleaseBlock(block);
    done += n;
  }
  EngineAllocate([&] { replaced_.insert(replaced_.end(), old.begin(), old.end()); });
  buffer.FirstBlock = chain.empty() ? 0 : chain.front();
  buffer.Modified = false;
}

// To be called once the records no longer point at the old chains on disk; after that their blocks
// may be handed out again.
void TBlobFile::FreeReplacedChains() {
  // One block at a time, so that a failure part way never frees a block
  // twice when the rest is freed later.
  std::size_t freed = 0;
  // A block is scheduled once however often it was: two open buffers of
  // one field may have replaced the same chain.
  std::sort(replaced_.begin(), replaced_.end());
  replaced_.erase(std::unique(replaced_.begin(), replaced_.end()), replaced_.end());
  try {
    for (; freed < replaced_.size(); ++freed) {
      bool restart = false;
      TBlock* block = GetBlock(replaced_[freed], false, 1, restart);
      // Freeing runs inside the write bracket or exclusively: no change is
      // ever found there.
      if (restart) Raise(kErrBlobBuffersCorrupt);
      FreeBlock(*block);
      ReleaseBlock(block);
    }
  } catch (...) {
    // Removes the positions already freed and keeps the rest, the one that failed included, for a
    // later call.
    replaced_.erase(replaced_.begin(), replaced_.begin() + static_cast<std::ptrdiff_t>(freed));
    throw;
  }
  replaced_.clear();
}

// ---------------------------------------------------------------------------
// Repair

std::string TBlobFile::RepairLine(std::string_view text, std::uint32_t record) const {
  std::string line(text);
  line += std::to_string(record);
  line += verify_only_ ? ", error not fixed" : ", error fixed";
  return line;
}

// Gives up a record's chain and zeroes the caller's reference, which the caller must then store in
// the record. A normal delete only schedules the blocks; a repair frees them at once. With
// verify-only, damage is logged and nothing changes, the reference included.
void TBlobFile::FreeBlobChain(std::uint32_t& first_block, std::uint32_t record) {
  if (first_block == 0) return;
  const TClaimGuard guard(claim_failed_);
  const bool repairing = Repairing();
  const bool fix = !(repairing && verify_only_);
  std::vector<std::uint32_t> chain;
  bool restart = false;
  const Damage damage = CollectChain(first_block, record, chain, restart);
  if (restart) Raise(kErrBlobBuffersCorrupt);
  // Runs only during a repair, as CollectChain raises on damage otherwise. A block owned by
  // another record is logged as an invalid pointer.
  if (damage != Damage::None) {
    owner_.RepairLog(RepairLine(
        damage == Damage::Recursive ? kLogRecursivePointer : kLogInvalidPointer, record));
  }
  if (!fix) return;
  if (repairing) {
    FreePositions(chain, 0);
    // Freed blocks count as claimed, so that no later record can take them over and
    // FreeUnclaimedBlocks does not free them a second time.
    claimed_.insert(chain.begin(), chain.end());
  } else {
    // The record that points at the chain is not on disk changed yet.
    EngineAllocate([&] { replaced_.insert(replaced_.end(), chain.begin(), chain.end()); });
  }
  first_block = 0;
}

// Must come first in a repair: it resets the claims and empties the cache, and the later checks
// measure references against the end position set here.
void TBlobFile::RepairBlobHeader(bool verify_only) {
  verify_only_ = verify_only;
  claim_failed_ = false;
  claimed_.clear();
  InvalidateBlocks();
  std::uint64_t size = static_cast<std::uint64_t>(GetFileSize());
  if (size < kBlobHeaderSize) {
    // Too short to hold its header: pad it, so that new blocks go after the
    // header instead of over it.
    if (!verify_only) {
      const std::array<std::uint8_t, kBlobHeaderSize> zeros{};
      WriteAt(size, zeros.data(), kBlobHeaderSize - size);
    }
    // From here on the file is treated as holding its header and no blocks, even when verify-only
    // has left it unpadded.
    size = kBlobHeaderSize;
  } else if (const std::uint64_t rest = (size - kBlobHeaderSize) % block_size_; rest != 0) {
    owner_.RepairLog(std::string(kLogNotAligned) +
                     (verify_only ? ", error not fixed" : ", error fixed"));
    size -= rest;
    if (!verify_only) WriteAt(size, nullptr, 0);
  }
  // Never beyond what an end position can address; blocks past it are lost
  // to the table, as they could never have been reached.
  const std::uint64_t most =
      kBlobHeaderSize +
      (std::uint64_t{kMaxBlobFileEnd} + block_size_ - kBlobHeaderSize) / block_size_ * block_size_;
  header_.Version = kBlobFileVersion;
  // The old free chain is abandoned rather than checked. Its blocks are claimed by no record, so
  // FreeUnclaimedBlocks collects them again at the end.
  header_.FreeHead = 0;
  header_.EndPosition = static_cast<std::uint32_t>(std::min(size, most));
  // With verify-only the rebuilt header stays in memory, as WriteHeader without force skips an
  // unchanged one.
  header_.Changed = !verify_only;
  allocated_.clear();
}

// Tests whether a chain is exactly as WriteBlobBuffer would lay it out, without mending, logging
// or claiming anything. Used must be exact in each block, Previous must name the block before, and
// Total must be 0 after the first. It is stricter than LoadBlob, which looks at neither Previous
// nor the later totals.
bool TBlobFile::ChainReadsWhole(std::uint32_t record, std::uint32_t first_block) {
  if (!IsValidReference(first_block)) return false;
  const TClaimGuard guard(claim_failed_);
  const std::uint32_t data_size = BlobDataSize(block_size_);
  std::unordered_set<std::uint32_t> visited{first_block};
  bool restart = false;
  TBlock* block = GetBlock(first_block, false, 1, restart);
  if (restart) return false;
  if (block->Header.Owner != record || block->Header.Previous != 0) {
    ReleaseBlock(block);
    return false;
  }
  std::uint64_t missing = block->Header.Total;
  for (;;) {
    const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(data_size, missing));
    const bool whole = block->Header.Used == wanted;
    // Next and the position are copied before the release, because an unpinned block's slot may be
    // reused by the next GetBlock.
    const std::uint32_t next = block->Header.Next;
    const std::uint32_t here = block->Position;
    ReleaseBlock(block);
    if (!whole) return false;
    missing -= wanted;
    if (missing == 0) return true;
    if (next == 0 || !IsValidReference(next) || visited.contains(next)) return false;
    visited.insert(next);
    block = GetBlock(next, true, 1, restart);
    if (restart) return false;
    if (block->Header.Owner != record || block->Header.Previous != here ||
        block->Header.Total != 0) {
      ReleaseBlock(block);
      return false;
    }
  }
}

// Checks one record's chain, mends it in place, and claims the blocks that stay. With verify-only
// it logs and claims but alters no block and no reference. A changed first_block has to be stored
// in the record by the caller.
void TBlobFile::CheckRecordBlob(std::uint32_t record, std::uint32_t& first_block) {
  if (first_block == 0) return;
  const TClaimGuard guard(claim_failed_);
  const bool fix = !verify_only_;
  const std::uint32_t data_size = BlobDataSize(block_size_);
  auto log = [&](std::string_view text) { owner_.RepairLog(RepairLine(text, record)); };
  auto fetch = [&](std::uint32_t position) {
    bool restart = false;
    TBlock* block = GetBlock(position, true, read_ahead_limit_, restart);
    if (restart) Raise(kErrBlobBuffersCorrupt);
    return block;
  };
  // If two records point at the same chain, the one checked first keeps it and the second loses
  // its reference.
  if (!IsValidReference(first_block) || claimed_.contains(first_block)) {
    log(kLogInvalidOffset);
    if (fix) first_block = 0;
    return;
  }
  TBlock* block = fetch(first_block);
  if (block->Header.Owner != record) {
    ReleaseBlock(block);
    log(kLogInvalidOffset);
    if (fix) first_block = 0;
    return;
  }
  if (fix && block->Header.Previous != 0) {
    block->Header.Previous = 0;
    block->Dirty = true;
  }
  const std::uint64_t total = block->Header.Total;
  if (total < 1) {
    ReleaseBlock(block);
    FreeBlobChain(first_block, record);
    return;
  }
  if (block->Header.Used == 0) {
    // Nothing of the blob is left: the chain goes, not just its tail.
    log(kLogInvalidBlockSize);
    if (fix) {
      FreeBlock(*block);
      claimed_.insert(first_block);
      first_block = 0;
    }
    ReleaseBlock(block);
    return;
  }
  std::unordered_set<std::uint32_t> chain{first_block};
  std::uint64_t counted = 0;
  std::uint64_t sum = 0;
  // Ends the chain at the given block. The blocks behind it are not claimed here, so
  // FreeUnclaimedBlocks can pick them up afterwards.
  auto cut = [&](TBlock& at, std::string_view text) {
    log(text);
    if (fix && at.Header.Next != 0) {
      at.Header.Next = 0;
      at.Dirty = true;
    }
  };
  for (;;) {
    // With a total of 1200 and 500 data bytes per block, 500, 500 and 200 are expected, then 0 for
    // any further block. The inner min keeps the unsigned subtraction from going below zero.
    const std::uint64_t expected =
        std::min<std::uint64_t>(data_size, total - std::min(total, counted));
    if (block->Header.Used != expected) {
      if (fix && block->Header.Used > data_size) {
        block->Header.Used = static_cast<std::uint16_t>(data_size);
        block->Dirty = true;
      }
      // The bytes of a wrongly sized block still count, limited to what a block can hold; with
      // verify-only, Used has not been corrected above.
      sum += std::min<std::uint32_t>(block->Header.Used, data_size);
      cut(*block, kLogInvalidBlockSize);
      break;
    }
    sum += block->Header.Used;
    counted += block->Header.Used;
    const std::uint32_t next = block->Header.Next;
    if (next == 0) break;
    if (!IsValidReference(next)) {
      cut(*block, kLogInvalidPointer);
      break;
    }
    if (chain.contains(next) || claimed_.contains(next)) {
      cut(*block, kLogRecursivePointer);
      break;
    }
    // The current block stays pinned while the next one is fetched, because cut may still have to
    // change it.
    TBlock* following = fetch(next);
    if (following->Header.Owner != record) {
      ReleaseBlock(following);
      cut(*block, kLogInvalidPointer);
      break;
    }
    if (following->Header.Used == 0) {
      ReleaseBlock(following);
      cut(*block, kLogInvalidBlockSize);
      break;
    }
    if (fix && (following->Header.Previous != block->Position || following->Header.Total != 0)) {
      following->Header.Previous = block->Position;
      following->Header.Total = 0;
      following->Dirty = true;
    }
    chain.insert(next);
    ReleaseBlock(block);
    block = following;
  }
  ReleaseBlock(block);
  claimed_.insert(chain.begin(), chain.end());
  // Total is fitted to the bytes found, not the other way round: if the first of three blocks
  // holds 300 bytes where 500 were expected, the chain is cut there and Total becomes 300.
  if (sum != total) {
    log(kLogSizeMismatch);
    if (fix) {
      TBlock* head = fetch(first_block);
      head->Header.Total = static_cast<std::uint32_t>(sum);
      head->Dirty = true;
      ReleaseBlock(head);
    }
  }
}

// The last step of a repair, after every record's blobs have been through CheckRecordBlob: a block
// that nobody claimed is taken as free, so the blob of a skipped record would lose its blocks. If
// any chain check raised, nothing is freed, since the claims are then incomplete.
void TBlobFile::FreeUnclaimedBlocks() {
  if (verify_only_ || claim_failed_ || !Repairing()) return;
  // The free chain as the pass left it (all of it claimed, so this is a
  // check): a block on it is never freed twice.
  std::unordered_set<std::uint32_t> free;
  for (std::uint32_t position = header_.FreeHead; position != 0;) {
    if (!IsValidReference(position) || free.contains(position)) return;
    free.insert(position);
    bool restart = false;
    TBlock* block = GetBlock(position, false, 1, restart);
    if (restart) Raise(kErrBlobBuffersCorrupt);
    const std::uint32_t next = block->Header.Next;
    ReleaseBlock(block);
    position = next;
  }
  const std::uint32_t end = header_.EndPosition;
  // Walks all block positions from the header to the end position. Each freed block goes to the
  // front of the free chain, so later allocations take the highest positions first.
  for (std::uint32_t position = kBlobHeaderSize; position < end; position += block_size_) {
    if (claimed_.contains(position) || free.contains(position)) continue;
    bool restart = false;
    TBlock* block = GetBlock(position, true, (end - position) / block_size_, restart);
    if (restart) Raise(kErrBlobBuffersCorrupt);
    FreeBlock(*block);
    ReleaseBlock(block);
    claimed_.insert(position);
  }
}

}  // namespace vellora::engine
