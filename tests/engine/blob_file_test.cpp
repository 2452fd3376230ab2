// Blob file: layout, chains, the free chain, open-blob handles and the
// limits on positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "engine/blob_file.h"
#include "engine/blob_format.h"
#include "platform/os/fault_injection.h"
#include "tests/engine/blob_test_support.h"

namespace vellora::engine {
namespace {

using testing::BlobTable;
using testing::Bytes;
using testing::Findings;
using testing::Pattern;
using testing::RaisedCode;

// Checks single bytes as well as the round trip, since an encoder and a decoder that shared a
// wrong offset would still agree with each other.
TEST(BlobFormat, HeaderAndBlockHeaderRoundTripAtTheirOffsets) {
  TBlobFileHeader h;
  h.ChangeCounter = 0x01020304;
  h.Version = 3;
  h.FreeHead = 0x0A0B0C0D;
  h.EndPosition = 0x11223344;
  h.Changed = true;
  // The 0xEE filling makes any byte the encoder skips stand out, reserved ones included.
  Bytes image(kBlobHeaderSize, 0xEE);
  EncodeBlobFileHeader(h, image);
  EXPECT_EQ(image[0], 0x04);
  EXPECT_EQ(image[8], 3);
  // Numbers are stored low byte first. The free head fills bytes 9 to 12, so byte 9 is 0x0D; the
  // end position fills 13 to 16, so byte 16 is its top byte, 0x11.
  EXPECT_EQ(image[9], 0x0D);
  EXPECT_EQ(image[16], 0x11);
  EXPECT_EQ(image[17], 1);
  EXPECT_EQ(image[18], 0);  // reserved bytes are written as zero
  EXPECT_EQ(image[511], 0);
  const TBlobFileHeader back = DecodeBlobFileHeader(image);
  EXPECT_EQ(back.FreeHead, h.FreeHead);
  EXPECT_EQ(back.EndPosition, h.EndPosition);

  TBlockHeader b{0x100, 0x200, 0x1EE, 7, 99999};
  Bytes bytes(kBlobBlockHeaderSize);
  EncodeBlockHeader(b, bytes);
  // The used count 0x1EE is 494, a full data area in a 512-byte block, split into 0xEE and 0x01.
  EXPECT_EQ(bytes[8], 0xEE);
  EXPECT_EQ(bytes[9], 0x01);
  EXPECT_EQ(bytes[10], 7);
  const TBlockHeader b2 = DecodeBlockHeader(bytes);
  EXPECT_EQ(b2.Previous, 0x100u);
  EXPECT_EQ(b2.Next, 0x200u);
  EXPECT_EQ(b2.Used, 0x1EE);
  EXPECT_EQ(b2.Owner, 7u);
  EXPECT_EQ(b2.Total, 99999u);
}

TEST(BlobFormat, BlockPositionsMustBeAlignedInsideTheFile) {
  struct Case {
    std::uint64_t position;
    bool valid;
  };
  // Block size 512, end position 2048: blocks at 512, 1024, 1536.
  for (const Case c : {Case{0, false}, Case{511, false}, Case{512, true}, Case{513, false},
                       Case{1536, true}, Case{2048, false}, Case{4096, false}}) {
    // Position 0 is refused although it is a multiple of 512, because the header lies there, and
    // 2048 because the end position is exclusive.
    EXPECT_EQ(IsBlockPosition(c.position, 512, 2048), c.valid) << c.position;
  }
  EXPECT_FALSE(IsValidBlobBlockSize(63));
  EXPECT_TRUE(IsValidBlobBlockSize(64));
  EXPECT_TRUE(IsValidBlobBlockSize(65535));
  EXPECT_FALSE(IsValidBlobBlockSize(65536));
  EXPECT_EQ(EffectiveBlobBlockSize(0), 512u);
}

TEST(BlobFile, NewFileIsItsHeaderAndTheFirstBlobStartsAt512) {
  BlobTable t;
  EXPECT_EQ(t.Image().size(), 512u);
  const TBlobFileHeader h = DecodeBlobFileHeader(t.Image());
  EXPECT_EQ(h.Version, 3);
  EXPECT_EQ(h.FreeHead, 0u);
  EXPECT_EQ(h.EndPosition, 512u);
  EXPECT_EQ(h.ChangeCounter, 1u);
  EXPECT_EQ(t.Put(1, 0, Pattern(10, 1)), 512u);
  // An extension is replaced by .BLB and a missing one is added, but a name already ending in .blb
  // keeps its own spelling.
  EXPECT_EQ(t.blob.BuildFileName("C:\\data\\notes.dat"), "C:\\data\\notes.BLB");
  EXPECT_EQ(t.blob.BuildFileName("notes.blb"), "notes.blb");
  EXPECT_EQ(t.blob.BuildFileName("notes"), "notes.BLB");
}

// The data area is the block size less 18 bytes: 494, 46 and 65517 for the sizes used here. Each
// is tried exactly full and one byte over, where one more block must appear.
TEST(BlobFile, BlobsFillWholeBlocksAtTheDataAreaBoundary) {
  struct Case {
    std::uint32_t block_size;
    std::size_t size;
    std::uint32_t blocks;
  };
  const Case cases[] = {{512, 1, 1},   {512, 494, 1},     {512, 495, 2},
                        {512, 988, 2}, {512, 989, 3},     {64, 46, 1},
                        {64, 47, 2},   {65535, 65517, 1}, {65535, 65518, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.block_size) + "/" + std::to_string(c.size));
    BlobTable t(c.block_size);
    const Bytes content = Pattern(c.size, 3);
    const std::uint32_t ref = t.Put(4, 0, content);
    EXPECT_EQ(ref, 512u);
    // The first block starts at 512 whatever the block size, so two blocks of 64 end at 640.
    EXPECT_EQ(t.blob.EndPosition(), 512u + c.blocks * c.block_size);
    EXPECT_EQ(t.Image().size(), t.blob.EndPosition());
    EXPECT_EQ(t.Get(4, ref), content);
    const auto report = t.Verify({{4, ref}});
    EXPECT_TRUE(report.Clean()) << Findings(report);
    EXPECT_EQ(report.ChainBlocks, c.blocks);
  }
}

// The freed chain is taken from its head, where the block freed last stands. Five old blocks run
// from 512 to 2560, so the next two blobs get 2560 and then 2048, leaving three free.
TEST(BlobFile, ARewriteTakesNewBlocksAndNewBlobsTakeTheNewestFreedFirst) {
  BlobTable t;
  const std::uint32_t a = t.Put(1, 0, Pattern(5 * 494, 1));  // 512 .. 2560
  ASSERT_EQ(a, 512u);
  ASSERT_EQ(t.blob.EndPosition(), 512u + 5 * 512);
  // The old chain stays as it is until the new one is written: the
  // shorter text goes to new blocks and the whole old chain is freed.
  const std::uint32_t a2 = t.Put(1, a, Pattern(2 * 494, 2));
  EXPECT_EQ(a2, 3072u);
  EXPECT_EQ(t.blob.EndPosition(), 512u + 7 * 512);
  EXPECT_EQ(t.blob.Header().FreeHead, 2560u);
  EXPECT_TRUE(t.Verify({{1, a2}}).Clean());

  const std::uint32_t b = t.Put(2, 0, Pattern(10, 3));
  EXPECT_EQ(b, 2560u);
  const std::uint32_t c = t.Put(3, 0, Pattern(10, 4));
  EXPECT_EQ(c, 2048u);
  // The file did not grow while free blocks were there.
  EXPECT_EQ(t.blob.EndPosition(), 512u + 7 * 512);
  EXPECT_EQ(t.Get(1, a2), Pattern(2 * 494, 2));
  const auto report = t.Verify({{1, a2}, {2, b}, {3, c}});
  EXPECT_TRUE(report.Clean()) << Findings(report);
  EXPECT_EQ(report.FreeBlocks, 3u);
}

// The bytes of the chain from first as the image holds them (512-byte
// blocks, links followed as they stand, at most 64 blocks).
Bytes ChainBytes(const Bytes& image, std::uint32_t first) {
  // Reads the chain from the raw image, apart from the blob file's own cache and checks, so a test
  // can see what a reader would find on file at that moment.
  Bytes out;
  std::uint64_t missing = 0;
  for (std::uint32_t at = first, n = 0; at != 0 && at + 512 <= image.size() && n < 64; ++n) {
    std::array<std::uint8_t, kBlobBlockHeaderSize> head{};
    std::copy_n(image.begin() + at, head.size(), head.begin());
    const TBlockHeader h = DecodeBlockHeader(head);
    if (at == first) missing = h.Total;
    // Bounded by the data area and by what the first block's total still owes. That keeps the copy
    // inside the block and keeps missing from wrapping below zero.
    const std::size_t used = std::min<std::size_t>({h.Used, 494, missing});
    out.insert(out.end(), image.begin() + at + kBlobBlockHeaderSize,
               image.begin() + at + kBlobBlockHeaderSize + static_cast<std::ptrdiff_t>(used));
    missing -= used;
    if (missing == 0) break;
    at = h.Next;
  }
  return out;
}

// Stops halfway through a rewrite, after the new blocks are written but before the commit, and
// reads the old chain from the image. The old text must still be there, since the record on file
// would still point at it.
TEST(BlobFile, TheChainARecordPointsAtStaysWholeUntilItsRecordIsWritten) {
  // Old text shorter, equal and longer than the new one: whatever of the
  // write reached the file before the record, the old chain reads as it
  // was, and after the record the new one reads whole.
  struct Case {
    std::size_t old_size;
    std::size_t new_size;
  };
  const Case cases[] = {{10, 3000}, {3000, 10}, {988, 988}, {494, 495}, {2000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.old_size) + " -> " + std::to_string(c.new_size));
    BlobTable t;
    // 1200 bytes take three blocks, which are free again before the rewrite. 3000 bytes need
    // seven, so that case uses both free blocks and blocks added at the end.
    const std::uint32_t spare = t.Put(9, 0, Pattern(1200, 9));
    const std::uint32_t a = t.Put(1, 0, Pattern(c.old_size, 1));
    t.Put(9, spare, {});  // a free chain for the new blocks to take
    int h = 0;
    ASSERT_EQ(t.blob.OpenBlob(a, 1, 1, TBlobOpenMode::ReadWrite, h), 0);
    // Writing does not shorten a blob, so without this the 3000-byte text would keep its tail
    // behind the 10 new bytes.
    ASSERT_EQ(t.blob.TruncateBlob(h, 0), 0);
    const Bytes content = Pattern(c.new_size, 2);
    ASSERT_EQ(t.blob.WriteBlob(h, 0, static_cast<std::int64_t>(content.size()), content.data()), 0);
    t.blob.AssignBlobRecord(1);
    t.blob.FlushBlobs();
    std::uint32_t ref = 0;
    ASSERT_EQ(t.blob.CloseBlob(h, ref), 0);
    // The new blocks reach the file; the record is not written yet.
    t.blob.FlushBlocks();
    EXPECT_EQ(ChainBytes(t.ImageCopy(), a), Pattern(c.old_size, 1));
    t.Commit();
    if (c.new_size == 0) {
      EXPECT_EQ(ref, 0u);
    } else {
      EXPECT_NE(ref, a);
      EXPECT_EQ(t.Get(1, ref), content);
    }
    const auto report =
        t.Verify(ref == 0 ? std::vector<TBlobReference>{} : std::vector<TBlobReference>{{1, ref}});
    EXPECT_TRUE(report.Clean()) << Findings(report);
    // After the commit the old chain must be back among the free blocks, not left over without an
    // owner.
    EXPECT_EQ(report.Unreferenced, 0u);
  }
}

TEST(BlobFile, SizeZeroFreesTheWholeChainAndClearsTheReference) {
  BlobTable t;
  const std::uint32_t a = t.Put(7, 0, Pattern(3 * 494, 1));
  int h = 0;
  ASSERT_EQ(t.blob.OpenBlob(a, 2, 7, TBlobOpenMode::ReadWrite, h), 0);
  ASSERT_EQ(t.blob.TruncateBlob(h, 0), 0);
  t.blob.AssignBlobRecord(7);
  t.blob.FlushBlobs();
  // The 0xFF filling shows which bytes StoreBlobRefs writes: field 2 becomes zero, and field 1,
  // which has no open blob, keeps its bytes.
  Bytes record(8, 0xFF);
  t.blob.StoreBlobRefs(record);
  EXPECT_EQ(record, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  // Starts at 1 so that the zero below must come from CloseBlob.
  std::uint32_t ref = 1;
  ASSERT_EQ(t.blob.CloseBlob(h, ref), 0);
  EXPECT_EQ(ref, 0u);
  t.Commit();
  const auto report = t.Verify({});
  EXPECT_TRUE(report.Clean()) << Findings(report);
  EXPECT_EQ(report.FreeBlocks, 3u);
}

// A handle is its slot number counted from 1, so closing one must not shift the others. Handle 10
// is closed, refused from then on, and given out again as the only free slot.
TEST(BlobFile, SixtyFourOpenBlobsKeepTheirHandlesAndASixtyFifthIsRefused) {
  BlobTable t;
  const std::uint32_t ref = t.Put(1, 0, Pattern(600, 9));
  std::vector<int> handles;
  for (int i = 0; i < kMaxOpenBlobs; ++i) {
    int h = 0;
    ASSERT_EQ(t.blob.OpenBlob(ref, 1, 1, TBlobOpenMode::ReadOnly, h), 0);
    handles.push_back(h);
  }
  // Starts at a value that is no handle, to show that a refused open sets it to 0.
  int h65 = -5;
  EXPECT_EQ(t.blob.OpenBlob(0, 1, 1, TBlobOpenMode::ReadWrite, h65), kErrTooManyBlobs);
  EXPECT_EQ(h65, 0);

  // Closing one leaves every other handle naming the same blob.
  std::uint32_t first = 0;
  ASSERT_EQ(t.blob.CloseBlob(handles[9], first), 0);
  EXPECT_EQ(first, ref);
  EXPECT_FALSE(t.blob.IsOpenBlob(handles[9]));
  EXPECT_EQ(t.blob.CloseBlob(handles[9], first), kErrInvalidBlobHandle);
  std::int64_t size = 0;
  EXPECT_EQ(t.blob.GetBlobSize(handles[9], size), kErrInvalidBlobHandle);
  for (int i = 10; i < kMaxOpenBlobs; ++i) {
    EXPECT_EQ(handles[i], i + 1);
    EXPECT_EQ(t.blob.GetBlobSize(handles[i], size), 0);
    EXPECT_EQ(size, 600);
  }
  int again = 0;
  ASSERT_EQ(t.blob.OpenBlob(0, 2, 1, TBlobOpenMode::ReadWrite, again), 0);
  EXPECT_EQ(again, handles[9]);
  // Just below, well below and just above the range 1 to 64.
  for (int bad : {0, -1, 65}) {
    EXPECT_EQ(t.blob.WriteBlob(bad, 0, 1, "x"), kErrInvalidBlobHandle);
    EXPECT_EQ(t.blob.TruncateBlob(bad, 0), kErrInvalidBlobHandle);
  }
}

// A read past the end still delivers the bytes that exist and reports the early end; a negative or
// too large argument delivers none. Refused writes and truncations must leave the size at 100.
TEST(BlobFile, PositionsAndSizesAreCheckedAndReadsStopAtTheEnd) {
  BlobTable t;
  int h = 0;
  ASSERT_EQ(t.blob.OpenBlob(0, 1, 1, TBlobOpenMode::ReadWrite, h), 0);
  const Bytes content = Pattern(100, 5);
  ASSERT_EQ(t.blob.WriteBlob(h, 0, 100, content.data()), 0);
  struct ReadCase {
    std::int64_t offset;
    std::int64_t count;
    std::int64_t read;
    TErrorCode code;
  };
  const ReadCase reads[] = {
      {0, 100, 100, 0},
      {99, 10, 1, kErrBlobEndPremature},
      {100, 0, 0, 0},
      {100, 10, 0, kErrBlobEndPremature},
      {5000, 1, 0, kErrBlobEndPremature},
      {-1, 1, 0, kErrInvalidBlobLength},
      {0, -1, 0, kErrInvalidBlobLength},
      {kMaxBlobSize + 1, 1, 0, kErrInvalidBlobLength},
  };
  for (const ReadCase& c : reads) {
    // Sized by the bytes expected, not by the count asked for, with 16 to spare.
    Bytes out(16 + static_cast<std::size_t>(std::max<std::int64_t>(0, c.read)));
    std::int64_t got = -1;
    EXPECT_EQ(t.blob.ReadBlob(h, c.offset, c.count, out.data(), got), c.code) << c.offset;
    EXPECT_EQ(got, c.read) << c.offset;
  }
  // Ten bytes are asked for with room for one, so copying more than the blob holds would overrun
  // this buffer.
  Bytes one(1);
  std::int64_t got = 0;
  EXPECT_EQ(t.blob.ReadBlob(h, 99, 10, one.data(), got), kErrBlobEndPremature);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(one[0], content[99]);

  EXPECT_EQ(t.blob.WriteBlob(h, -1, 1, "x"), kErrInvalidBlobLength);
  EXPECT_EQ(t.blob.WriteBlob(h, kMaxBlobSize, 1, "x"), kErrInvalidBlobLength);
  // Offset and count are each within the limit here, but together they end one byte past it. The
  // pointer covers far less than the count, so the refusal must come before any copying.
  EXPECT_EQ(t.blob.WriteBlob(h, 1, kMaxBlobSize, "x"), kErrInvalidBlobLength);
  EXPECT_EQ(t.blob.TruncateBlob(h, -1), kErrInvalidBlobLength);
  EXPECT_EQ(t.blob.TruncateBlob(h, kMaxBlobSize + 1), kErrInvalidBlobLength);
  std::int64_t size = 0;
  EXPECT_EQ(t.blob.GetBlobSize(h, size), 0);
  EXPECT_EQ(size, 100);

  // Writing past the end grows the blob with zeros in between.
  ASSERT_EQ(t.blob.WriteBlob(h, 200, 1, "z"), 0);
  EXPECT_EQ(t.blob.GetBlobSize(h, size), 0);
  EXPECT_EQ(size, 201);
  Bytes gap(1, 0xFF);
  EXPECT_EQ(t.blob.ReadBlob(h, 150, 1, gap.data(), got), 0);
  EXPECT_EQ(gap[0], 0);
}

TEST(BlobFile, BlockDataTransfersStayInsideTheDataArea) {
  BlobTable t;
  TBlock* block = t.blob.AllocBlock();
  const Bytes data = Pattern(494, 1);
  t.blob.WriteBlockData(*block, 4, 10, data.data());
  EXPECT_EQ(block->Header.Used, 14);
  Bytes out(494);
  // Reads are clipped to the used count: bytes 10 to 13 are there, so 4 come back although 100
  // were asked for.
  EXPECT_EQ(t.blob.ReadBlockData(*block, 10, 100, out.data()), 4u);
  // Offset and count may not reach past 494 together, so 490 + 5 is refused. In the last pair
  // 0xFFFFFFFF + 2 wraps to 1 in 32 bits, and a check on the plain sum would let it through.
  for (auto [offset, count] :
       {std::pair<std::uint32_t, std::uint32_t>{0, 495}, {494, 1}, {490, 5}, {0xFFFFFFFF, 2}}) {
    EXPECT_EQ(RaisedCode([&] { t.blob.WriteBlockData(*block, offset, count, data.data()); }),
              kErrInvalidBlobLength);
    EXPECT_EQ(RaisedCode([&] { t.blob.ReadBlockData(*block, offset, count, out.data()); }),
              kErrInvalidBlobLength);
  }
  // AllocBlock hands out the block pinned, so it has to be released like one from GetBlock.
  t.blob.ReleaseBlock(block);
}

TEST(BlobFile, AReadAheadHintOfZeroStillReadsTheBlock) {
  BlobTable t;
  const std::uint32_t ref = t.Put(1, 0, Pattern(4 * 494, 1));
  t.blob.InvalidateBlocks();
  bool restart = true;
  TBlock* block = t.blob.GetBlock(ref, true, 0, restart);
  ASSERT_NE(block, nullptr);
  EXPECT_FALSE(restart);
  EXPECT_EQ(block->Position, ref);
  EXPECT_EQ(block->Header.Owner, 1u);
  t.blob.ReleaseBlock(block);

  // A hint of 3 brings the following blocks with the same read.
  t.blob.InvalidateBlocks();
  // Empties the cache so that the count below covers just what this one read brings in.
  t.blob.TrimBlocks();
  block = t.blob.GetBlock(ref, true, 3, restart);
  t.blob.ReleaseBlock(block);
  // The hint includes the requested block: 3 of the chain's 4 blocks are cached.
  EXPECT_EQ(t.blob.CachedBlockCount(), 3u);
}

// Two separate limits: how often one block may be pinned, and how many slots there are. A pinned
// block cannot be evicted, so with all four slots pinned a fifth block has nowhere to go until one
// is released.
TEST(BlobFile, PinsAndCacheSlotsRunOutWithAnError) {
  BlobTable t(65535);  // a cache of four blocks
  const std::uint32_t ref = t.Put(1, 0, Pattern(6 * 65517, 1));
  bool restart = false;
  std::vector<TBlock*> pinned;
  for (int i = 0; i < kMaxBlockPins; ++i) pinned.push_back(t.blob.GetBlock(ref, false, 1, restart));
  EXPECT_EQ(RaisedCode([&] { t.blob.GetBlock(ref, false, 1, restart); }), kErrBlobBuffersCorrupt);
  for (TBlock* b : pinned) t.blob.ReleaseBlock(b);
  pinned.clear();
  for (std::uint32_t i = 0; i < 4; ++i) {
    pinned.push_back(t.blob.GetBlock(ref + i * 65535, false, 1, restart));
  }
  EXPECT_EQ(RaisedCode([&] { t.blob.GetBlock(ref + 4 * 65535, false, 1, restart); }),
            kErrBlobBuffersCorrupt);
  t.blob.ReleaseBlock(pinned[2]);
  TBlock* fifth = t.blob.GetBlock(ref + 4 * 65535, false, 1, restart);
  ASSERT_NE(fifth, nullptr);
  EXPECT_EQ(fifth->Position, ref + 4 * 65535);
  // Drops the pins still held on the other three blocks and the fifth in one call.
  t.blob.UnpinBlocks();
}

TEST(BlobFile, ACacheMissEntersTheReadBracketAndRestartsOnAChange) {
  BlobTable t;
  const Bytes content = Pattern(3 * 494 + 5, 2);
  const std::uint32_t ref = t.Put(1, 0, content);
  t.blob.InvalidateBlocks();
  // Entering the bracket now reports that the file has changed, so the read has to start over and
  // must still return the whole content.
  t.records.report_change = true;
  const int before = t.records.bracket_entries;
  EXPECT_EQ(t.Get(1, ref), content);
  EXPECT_GT(t.records.bracket_entries, before);

  // With strict change detection the caller already holds the bracket.
  t.blob.InvalidateBlocks();
  t.records.strict = true;
  const int strict_before = t.records.bracket_entries;
  EXPECT_EQ(t.Get(1, ref), content);
  EXPECT_EQ(t.records.bracket_entries, strict_before);
}

// The blob takes ten blocks and the cache holds four, so blocks must be written back and reused
// while the blob is still being stored.
TEST(BlobFile, ASmallCacheEvictsAndWritesBackInPositionOrder) {
  // 65535-byte blocks give a cache of four blocks.
  BlobTable t(65535);
  EXPECT_EQ(t.blob.BlockCapacity(), 4u);
  EXPECT_EQ(t.blob.ReadAheadLimit(), 1u);
  const Bytes big = Pattern(9 * 65517 + 3, 4);
  const std::uint32_t ref = t.Put(2, 0, big);
  EXPECT_LE(t.blob.CachedBlockCount(), 4u);
  EXPECT_EQ(t.Get(2, ref), big);
  // After reopening, the content has to come from the file, which shows that the evicted blocks
  // were really written.
  t.Reopen();
  EXPECT_EQ(t.Get(2, ref), big);
  const auto report = t.Verify({{2, ref}});
  EXPECT_TRUE(report.Clean()) << Findings(report);
}

TEST(BlobFile, BlobsOfOneRecordAreWrittenTogetherAndOthersAreRefused) {
  BlobTable t;
  int h1 = 0, h2 = 0;
  // Record 0 stands for a record that has no number yet; AssignBlobRecord gives both blobs number
  // 12 before the flush, which stamps the owner into their blocks.
  ASSERT_EQ(t.blob.OpenBlob(0, 1, 0, TBlobOpenMode::ReadWrite, h1), 0);
  ASSERT_EQ(t.blob.OpenBlob(0, 2, 0, TBlobOpenMode::ReadWrite, h2), 0);
  const Bytes a = Pattern(700, 1), b = Pattern(30, 2);
  EXPECT_EQ(t.blob.WriteBlob(h1, 0, 700, a.data()), 0);
  EXPECT_EQ(t.blob.WriteBlob(h2, 0, 30, b.data()), 0);
  t.blob.AssignBlobRecord(12);
  t.blob.FlushBlobs();
  Bytes record(8, 0);
  t.blob.StoreBlobRefs(record);
  // The 700 bytes take blocks 512 and 1024, so the second blob starts at 1536. Stored low byte
  // first, the references are 00 02 and 00 06.
  EXPECT_EQ(record, Bytes({0x00, 0x02, 0, 0, 0x00, 0x06, 0, 0}));  // 512 and 1536
  t.Commit();
  std::uint32_t r1 = 0, r2 = 0;
  EXPECT_EQ(t.blob.CloseBlob(h1, r1), 0);
  EXPECT_EQ(t.blob.CloseBlob(h2, r2), 0);
  EXPECT_TRUE(t.Verify({{12, r1}, {12, r2}}).Clean());

  // Modified blobs of two different records cannot be written at once.
  ASSERT_EQ(t.blob.OpenBlob(r1, 1, 12, TBlobOpenMode::ReadWrite, h1), 0);
  ASSERT_EQ(t.blob.OpenBlob(0, 1, 13, TBlobOpenMode::ReadWrite, h2), 0);
  EXPECT_EQ(t.blob.WriteBlob(h1, 0, 1, "a"), 0);
  EXPECT_EQ(t.blob.WriteBlob(h2, 0, 1, "b"), 0);
  const Bytes before = t.ImageCopy();
  // The refusal has to come before either blob is stored, because the image must be the same after
  // the commit.
  EXPECT_EQ(RaisedCode([&] { t.blob.FlushBlobs(); }), kErrBlobBuffersCorrupt);
  t.Commit();
  EXPECT_EQ(t.ImageCopy(), before);
}

TEST(BlobFile, ContentsSurviveCloseAndReopenOnDiskAndScrambledTablesHideThem) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("vellora_blob_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  EngineInit();
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    testing::FakeRecords records;
    records.encrypted = encrypted;
    const std::string name = (dir / (encrypted ? "secret" : "plain")).string();
    const Bytes text = [] {
      std::string s;
      for (int i = 0; i < 40; ++i) s += "Dentist at nine, bring the forms. ";
      return Bytes(s.begin(), s.end());
    }();
    std::uint32_t ref = 0;
    {
      TBlobFile blob(records);
      blob.SetExclusive(true);
      blob.SetFileName(name);
      blob.CreateFile();
      int h = 0;
      ASSERT_EQ(blob.OpenBlob(0, 1, 3, TBlobOpenMode::ReadWrite, h), 0);
      EXPECT_EQ(blob.WriteBlob(h, 0, static_cast<std::int64_t>(text.size()), text.data()), 0);
      blob.AssignBlobRecord(3);
      blob.FlushBlobs();
      EXPECT_EQ(blob.CloseBlob(h, ref), 0);
      // The blocks go first, so the header written after them names an end position the file has
      // already reached; an open refuses one that lies beyond the file.
      blob.FlushBlocks();
      blob.WriteHeader(false);
      blob.CloseFile();
    }
    std::ifstream in(name + ".BLB", std::ios::binary);
    const Bytes raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string raw_text(raw.begin(), raw.end());
    // The text repeats one sentence, so the word is sure to stand whole inside some block. It must
    // be found in the plain file and not in the encrypted one.
    EXPECT_EQ(raw_text.find("Dentist") == std::string::npos, encrypted);
    TBlobVerifyOptions options;
    options.Encrypted = encrypted;
    options.UseReferences = true;
    options.References = {{3, ref}};
    EXPECT_TRUE(VerifyBlobFile(raw, options).Clean());

    // A second object starts with an empty cache, so the text it returns was read and, where
    // needed, decrypted from disk.
    TBlobFile again(records);
    again.SetFileName(name);
    again.OpenFile();
    int h = 0;
    ASSERT_EQ(again.OpenBlob(ref, 1, 3, TBlobOpenMode::ReadOnly, h), 0);
    Bytes back(text.size());
    std::int64_t got = 0;
    EXPECT_EQ(again.ReadBlob(h, 0, static_cast<std::int64_t>(back.size()), back.data(), got), 0);
    EXPECT_EQ(back, text);
    again.CloseFile();
  }
  std::filesystem::remove_all(dir);
}

TEST(BlobFile, AnotherHandlesWriteIsSeenThroughTheChangeCounter) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted);
    BlobTable t(512, encrypted);
    const std::string name = t.blob.FileName();
    t.blob.CloseFile();
    // The file is reopened without exclusive use so that a second object can open it by the same
    // name.
    t.blob.SetExclusive(false);
    t.blob.OpenFile();
    testing::FakeRecords other_records;
    other_records.encrypted = encrypted;
    TBlobFile other(other_records);
    other.SetInMemory(true);
    other.SetFileName(name);
    other.OpenFile();
    EXPECT_FALSE(other.HeaderChanged());

    const Bytes text = Pattern(700, 8);
    const std::uint32_t ref = t.Put(6, 0, text);
    // The first call notices the new counter and takes over the header, end position included, so
    // the second finds nothing new.
    EXPECT_TRUE(other.HeaderChanged());
    EXPECT_FALSE(other.HeaderChanged());
    EXPECT_EQ(other.EndPosition(), t.blob.EndPosition());
    int h = 0;
    ASSERT_EQ(other.OpenBlob(ref, 1, 6, TBlobOpenMode::ReadOnly, h), 0);
    std::int64_t size = 0;
    EXPECT_EQ(other.GetBlobSize(h, size), 0);
    EXPECT_EQ(size, 700);
    other.CloseFile();
  }
}

TEST(BlobFile, TheFileStopsGrowingPastTwoBillionBytes) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("vellora_blob_full_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  EngineInit();
  testing::FakeRecords records;
  TBlobFile blob(records);
  blob.SetExclusive(true);
  blob.SetFileName((dir / "full").string());
  blob.CreateFile();
  // A sparse file ending exactly at the limit, its header saying so.
  blob.Seek(kMaxBlobFileEnd, 0);
  blob.WriteBuffer(nullptr, 0);
  TBlobFileHeader h;
  h.Version = kBlobFileVersion;
  h.EndPosition = kMaxBlobFileEnd;
  Bytes image(kBlobHeaderSize);
  EncodeBlobFileHeader(h, image);
  blob.WriteAt(0, image.data(), image.size());
  // The object still holds the end position from CreateFile; reopening makes it load the header
  // just written.
  blob.CloseFile();
  blob.OpenFile();

  TBlock* last = blob.AllocBlock();  // at the limit itself: still allowed
  EXPECT_EQ(last->Position, kMaxBlobFileEnd);
  blob.ReleaseBlock(last);
  try {
    blob.AllocBlock();
    ADD_FAILURE() << "a block past the limit was appended";
  } catch (const EKovrinEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kErrFileFull);
    // The message names the table's data file, taken from the records object, and not the blob
    // file, which is called full here.
    EXPECT_NE(std::string(e.what()).find("The data file notes.DAT is full"), std::string::npos)
        << e.what();
  }
  blob.CloseFile();
  std::filesystem::remove_all(dir);
}

TEST(BlobFile, DirtyBlocksAreWrittenInRunsOfAdjacentPositions) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("vellora_blob_runs_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  EngineInit();
  testing::FakeRecords records;
  {
    TBlobFile blob(records);
    blob.SetExclusive(true);
    blob.SetFileName((dir / "runs").string());
    blob.CreateFile();
    std::vector<TBlock*> blocks;
    for (int i = 0; i < 4; ++i) blocks.push_back(blob.AllocBlock());  // 512 .. 2048
    // Pinned blocks are passed over by a flush, so they have to be released before the first one.
    for (TBlock* b : blocks) blob.ReleaseBlock(b);
    // Setting an empty fault list also starts the write count at zero, so each flush is counted by
    // itself.
    os::SetIoFaults({});
    EXPECT_TRUE(blob.FlushBlocks());
    EXPECT_EQ(os::WriteCallCount(), 1u);
    // 512, then 1536 and 2048 together; a pinned dirty block waits.
    for (TBlock* b : blocks) b->Dirty = true;
    // Block 1024 is pinned and splits the four neighbours into two runs, hence two writes below.
    blocks[1]->Pins = 1;
    os::SetIoFaults({});
    EXPECT_TRUE(blob.FlushBlocks());
    EXPECT_EQ(os::WriteCallCount(), 2u);
    EXPECT_TRUE(blocks[1]->Dirty);
    blob.ReleaseBlock(blocks[1]);
    EXPECT_TRUE(blob.FlushBlocks());
    // Nothing is dirty any more, and the result says so.
    EXPECT_FALSE(blob.FlushBlocks());
    // The fault settings are global and would otherwise carry over into later tests.
    os::ClearIoFaults();
    blob.CloseFile();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vellora::engine
