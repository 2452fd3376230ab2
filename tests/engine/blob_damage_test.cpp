// Damaged blob files: what the blob file refuses, and what repair makes of
// them. Each fixture is a small sound file with one fault poked in.
#include <gtest/gtest.h>

#include <functional>

#include "engine/blob_file.h"
#include "tests/engine/blob_test_support.h"

namespace vellora::engine {
namespace {

using testing::BlobTable;
using testing::Bytes;
using testing::Findings;
using testing::Pattern;
using testing::RaisedCode;

// Block header fields, as offsets from a block's position.
constexpr std::uint32_t kPrev = 0, kNext = 4, kUsed = 8, kOwner = 10, kTotal = 14;

// Record 1: a blob of 1472 bytes in blocks 512, 1024, 1536.
// Record 2: a blob of 10 bytes in block 2048. End position 2560.
struct Fixture {
  // A 512-byte block has an 18-byte header and 494 bytes of data, so 1472 bytes fill two blocks
  // and put 484 in a third. The tests poke fixed positions, which is why the two references are
  // checked here: a different layout would put each fault in the wrong place.
  explicit Fixture(BlobTable& t) {
    r1 = t.Put(1, 0, Pattern(1472, 1));
    r2 = t.Put(2, 0, Pattern(10, 2));
    EXPECT_EQ(r1, 512u);
    EXPECT_EQ(r2, 2048u);
  }
  std::uint32_t r1 = 0, r2 = 0;
};

// Writes v low byte first, the order the file uses: 600 becomes 0x58, 0x02.
void PokeU16(BlobTable& t, std::uint32_t at, std::uint16_t v) {
  t.Poke(at, {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
}

// Pokes one fault into record 1's chain, then tries to open it for writing and to free it. Either
// call may refuse, but a refusal must leave no handle, no changed reference and no changed byte,
// and record 2 must stay readable.
TEST(BlobDamage, DamagedChainsAreRefusedBeforeAnythingChanges) {
  struct Case {
    const char* name;
    std::function<void(BlobTable&)> damage;
    TErrorCode open_code;  // opening record 1's blob for writing
    TErrorCode free_code;  // freeing it outside repair
  };
  // A code of 0 means the call goes through. Freeing depends on links and owners, so a wrong used
  // count, a wrong total or an early end does not stop it, while opening for writing needs the
  // whole content. The bad links differ in kind: 1000 is off a boundary, 8192 is aligned but
  // outside, and 2560 is the end position, where no block starts.
  const Case cases[] = {
      {"chain loops back", [](BlobTable& t) { t.PokeU32(1024 + kNext, 512); },
       kErrBlobBuffersCorrupt, kErrBlobBuffersCorrupt},
      {"link off a block boundary", [](BlobTable& t) { t.PokeU32(512 + kNext, 1000); },
       kErrBlobBuffersCorrupt, kErrBlobBuffersCorrupt},
      {"link past the end", [](BlobTable& t) { t.PokeU32(512 + kNext, 8192); },
       kErrBlobBuffersCorrupt, kErrBlobBuffersCorrupt},
      {"link to the end position", [](BlobTable& t) { t.PokeU32(512 + kNext, 2560); },
       kErrBlobBuffersCorrupt, kErrBlobBuffersCorrupt},
      {"block of another record", [](BlobTable& t) { t.PokeU32(1024 + kOwner, 2); },
       kErrBlobBuffersCorrupt, kErrBlobBuffersCorrupt},
      {"first block of another record", [](BlobTable& t) { t.PokeU32(512 + kOwner, 9); },
       kErrBlobBuffersCorrupt, kErrBlobBuffersCorrupt},
      {"used count past the data area", [](BlobTable& t) { PokeU16(t, 1024 + kUsed, 600); },
       kErrBlobBuffersCorrupt, 0},
      {"total beyond the chain", [](BlobTable& t) { t.PokeU32(512 + kTotal, 5000); },
       kErrBlobEndPremature, 0},
      {"chain ends early", [](BlobTable& t) { t.PokeU32(1024 + kNext, 0); }, kErrBlobEndPremature,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlobTable t;
    Fixture f(t);
    c.damage(t);
    // Blocks cached while the fixture was written would hide the poked bytes, so they are dropped
    // first.
    t.blob.InvalidateBlocks();
    const Bytes damaged = t.ImageCopy();

    int h = 0;
    TErrorCode code = 0;
    const TErrorCode raised =
        RaisedCode([&] { code = t.blob.OpenBlob(f.r1, 1, 1, TBlobOpenMode::ReadWrite, h); });
    // The refusal may arrive as a raised error or as a returned code; the table accepts either
    // form.
    EXPECT_EQ(raised != 0 ? raised : code, c.open_code);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(t.blob.OpenBlobCount(), 0);

    std::uint32_t ref = f.r1;
    EXPECT_EQ(RaisedCode([&] { t.blob.FreeBlobChain(ref, 1); }), c.free_code);
    if (c.free_code != 0) {
      EXPECT_EQ(ref, f.r1);
      // Commit comes before the comparison so that a change held back in the block cache would
      // also show up in the image.
      t.Commit();
      EXPECT_EQ(t.ImageCopy(), damaged) << "a refused free changed the file";
    }
    // Record 2 is never touched by record 1's damage.
    EXPECT_EQ(t.Get(2, f.r2), Pattern(10, 2));
  }
}

// The chain is sound when the blob is opened and loops by the time it is flushed, so the check
// made at opening is not enough. The flush has to examine the old chain again before it replaces
// it.
TEST(BlobDamage, RewritingADamagedChainFailsWithoutTouchingIt) {
  BlobTable t;
  Fixture f(t);
  int h = 0;
  ASSERT_EQ(t.blob.OpenBlob(f.r1, 1, 1, TBlobOpenMode::ReadWrite, h), 0);
  // Another process's damage lands after the blob was loaded.
  t.PokeU32(1024 + kNext, 512);
  t.blob.InvalidateBlocks();
  const Bytes damaged = t.ImageCopy();
  const Bytes longer = Pattern(3000, 7);
  // The write succeeds because it only changes the content held for the handle; the damaged chain
  // is met in FlushBlobs.
  ASSERT_EQ(t.blob.WriteBlob(h, 0, 3000, longer.data()), 0);
  t.blob.AssignBlobRecord(1);
  EXPECT_EQ(RaisedCode([&] { t.blob.FlushBlobs(); }), kErrBlobBuffersCorrupt);
  t.Commit();
  EXPECT_EQ(t.ImageCopy(), damaged);
}

// Block 2048 belongs to record 2 but is opened here for record 5. A read-only open answers with an
// empty blob, unlike the write opens in the damage table, which refuse a first block with the
// wrong owner. Closing hands back the old reference, so merely reading does not clear the record's
// field.
TEST(BlobDamage, AReaderMeetingAReusedReferenceSeesAnEmptyBlob) {
  BlobTable t;
  Fixture f(t);
  int h = 0;
  ASSERT_EQ(t.blob.OpenBlob(f.r2, 1, 5, TBlobOpenMode::ReadOnly, h), 0);
  std::int64_t size = -1;
  EXPECT_EQ(t.blob.GetBlobSize(h, size), 0);
  EXPECT_EQ(size, 0);
  std::uint32_t ref = 0;
  EXPECT_EQ(t.blob.CloseBlob(h, ref), 0);
  EXPECT_EQ(ref, f.r2);  // the record keeps its reference
}

TEST(BlobDamage, AFreeChainLeadingBackIntoUseIsRefused) {
  BlobTable t;
  std::uint32_t r = t.Put(1, 0, Pattern(3 * 494, 1));
  r = t.Put(1, r, {});  // frees 512, 1024, 1536: the free chain is 1536, 1024, 512
  ASSERT_EQ(r, 0u);
  ASSERT_EQ(t.blob.Header().FreeHead, 1536u);
  // The free chain now circles through three blocks. The new text fills five, so taking blocks
  // along the links would hand out 1536 a second time.
  t.PokeU32(512 + kNext, 1536);  // ... and back to 1536
  t.blob.InvalidateBlocks();
  int h = 0;
  ASSERT_EQ(t.blob.OpenBlob(0, 1, 2, TBlobOpenMode::ReadWrite, h), 0);
  const Bytes content = Pattern(5 * 494, 2);
  EXPECT_EQ(t.blob.WriteBlob(h, 0, static_cast<std::int64_t>(content.size()), content.data()), 0);
  t.blob.AssignBlobRecord(2);
  EXPECT_EQ(RaisedCode([&] { t.blob.FlushBlobs(); }), kErrBlobBuffersCorrupt);
  t.Commit();
  // No record refers to a blob, and the file must still pass verification although the flush
  // failed halfway through taking blocks.
  const auto report = t.Verify({});
  EXPECT_TRUE(report.Clean()) << Findings(report);
}

TEST(BlobDamage, HeaderFaultsFailTheOpen) {
  struct Case {
    const char* name;
    std::function<void(BlobTable&)> damage;
    std::uint32_t block_size;
    TErrorCode code;
  };
  // Offsets 8, 9 and 13 are the version, the free head and the end position. Each bad position
  // breaks one rule: 2561 is off a boundary, 0 lies inside the header, and the large values are
  // aligned but beyond the file. 63 and 65536 sit just outside the accepted block sizes.
  const Case cases[] = {
      {"version 2", [](BlobTable& t) { t.Poke(8, {2}); }, 512, kErrWrongVersion},
      {"end position off a boundary", [](BlobTable& t) { t.PokeU32(13, 2561); }, 512,
       kErrBlobBuffersCorrupt},
      {"end position below the header", [](BlobTable& t) { t.PokeU32(13, 0); }, 512,
       kErrBlobBuffersCorrupt},
      {"end position past the file", [](BlobTable& t) { t.PokeU32(13, 2560 + 512 * 1000); }, 512,
       kErrBlobBuffersCorrupt},
      {"free head outside the file", [](BlobTable& t) { t.PokeU32(9, 1u << 30); }, 512,
       kErrBlobBuffersCorrupt},
      {"block size too small", [](BlobTable&) {}, 63, kErrBlobDefinition},
      {"block size too large", [](BlobTable&) {}, 65536, kErrBlobDefinition},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlobTable t;
    Fixture f(t);
    c.damage(t);
    // The header is checked when the file is opened, so the damaged file has to be closed and
    // opened again. The block size comes from the records object, not from the blob file, which is
    // why those two cases poke nothing.
    t.blob.CloseFile();
    t.records.block_size = c.block_size;
    EXPECT_EQ(RaisedCode([&] { t.blob.OpenFile(); }), c.code);
    EXPECT_FALSE(t.blob.IsOpen());
  }
}

// In repair mode a foreign block ends the freeing instead of refusing it. Block 512 is freed, 1024
// carries owner 2 and is left alone, and 1536 behind it is not reached. The reference is cleared
// all the same.
TEST(BlobRepair, FreeingAChainNeverFreesABlockOfAnotherRecord) {
  BlobTable t;
  Fixture f(t);
  t.PokeU32(1024 + kOwner, 2);
  t.blob.InvalidateBlocks();
  t.records.repair = true;
  std::uint32_t ref = f.r1;
  t.blob.FreeBlobChain(ref, 1);
  EXPECT_EQ(ref, 0u);
  EXPECT_EQ(t.records.log, std::vector<std::string>{
                               "Invalid intra-block pointer in BLOB file for physical record # 1, "
                               "error fixed"});
  t.Commit();
  EXPECT_EQ(t.blob.Header().FreeHead, 512u);
  // Only block 512 is free; 1024 (claimed by record 2) stays out of the chain.
  TBlobVerifyOptions options;
  options.UseReferences = true;
  options.References = {{2, f.r2}};
  const auto report = VerifyBlobFile(t.Image(), options);
  // Blocks 1024 and 1536 are now neither free nor in record 2's chain, and the report accepts such
  // leftovers.
  EXPECT_TRUE(report.Clean()) << Findings(report);
  EXPECT_EQ(report.FreeBlocks, 1u);
}

TEST(BlobRepair, HeaderRepairAlignsTheFileAndDropsTheFreeChain) {
  {
    SCOPED_TRACE("partial block at the end");
    BlobTable t;
    Fixture f(t);
    t.Put(2, f.r2, {});  // block 2048 goes onto the free chain
    // The file becomes 2660 bytes long, 100 past the last block boundary; the repair cuts it back
    // to 2560.
    t.Poke(2560, Bytes(100, 0xAB));
    t.records.repair = true;
    t.blob.RepairBlobHeader(false);
    t.Commit();
    EXPECT_EQ(t.records.log, std::vector<std::string>{
                                 "BLOB blocks not aligned on even block size boundaries, error "
                                 "fixed"});
    EXPECT_EQ(t.Image().size(), 2560u);
    EXPECT_EQ(t.blob.EndPosition(), 2560u);
    // Block 2048 was free before the repair. The chain is dropped whole, so the block is no longer
    // offered to new blobs.
    EXPECT_EQ(t.blob.Header().FreeHead, 0u);
    EXPECT_TRUE(t.Verify({{1, f.r1}}).Clean());
  }
  {
    SCOPED_TRACE("verify only");
    BlobTable t;
    Fixture f(t);
    t.Poke(2560, Bytes(100, 0xAB));
    const Bytes before = t.ImageCopy();
    t.records.repair = true;
    t.blob.RepairBlobHeader(true);
    t.Commit();
    EXPECT_EQ(t.records.log, std::vector<std::string>{
                                 "BLOB blocks not aligned on even block size boundaries, error "
                                 "not fixed"});
    EXPECT_EQ(t.ImageCopy(), before);
  }
  {
    SCOPED_TRACE("file shorter than its header");
    BlobTable t;
    t.blob.Seek(100, 0);
    // Writing zero bytes ends the file at the current position, here 100, in the middle of the
    // header.
    t.blob.WriteBuffer(nullptr, 0);
    t.Poke(0, Bytes(100, 0x5A));
    // Repair must be on before the reopen: the version byte is now 0x5A, and an ordinary open
    // refuses any version it does not know.
    t.records.repair = true;
    t.blob.CloseFile();
    t.blob.OpenFile();
    t.blob.RepairBlobHeader(false);
    EXPECT_EQ(t.Image().size(), 512u);
    EXPECT_EQ(t.blob.EndPosition(), 512u);
    // New blocks go after the header, never over it.
    const std::uint32_t ref = t.Put(3, 0, Pattern(20, 3));
    EXPECT_EQ(ref, 512u);
    EXPECT_EQ(DecodeBlobFileHeader(t.Image()).Version, 3);
    EXPECT_TRUE(t.Verify({{3, ref}}).Clean());
  }
}

TEST(BlobRepair, ChainsAreCutAtTheirFirstFaultAndCountedAgain) {
  const std::string fixed = ", error fixed";
  const std::string bad_offset = "Invalid BLOB offset into BLOB file for physical record # 1";
  const std::string bad_pointer =
      "Invalid intra-block pointer in BLOB file for physical record # 1";
  const std::string recursive =
      "Recursive intra-block pointer in BLOB file for physical record # 1";
  const std::string bad_size = "Invalid block size in BLOB file for physical record # 1";
  const std::string mismatch = "BLOB size mismatch in BLOB file for physical record # 1";
  struct Case {
    const char* name;
    std::function<void(BlobTable&)> damage;
    // The exact messages in order, for both records together; record 2 must add none.
    std::vector<std::string> log;
    bool keeps_reference;
    std::size_t size_after;  // bytes of record 1's blob after the repair
  };
  // The blob is kept up to its first fault and its size is counted again from the blocks that
  // remain. Two full blocks give 988 bytes, and a middle block holding 100 gives 494 + 100 = 594.
  // A used count of 9000 is taken as a full data area. A total of 600 ends inside the second
  // block, so that block stays whole and the third is cut off, again 988. Blobs with an empty
  // first block or a total of zero lose their reference.
  const Case cases[] = {
      {"sound chain", [](BlobTable&) {}, {}, true, 1472},
      {"first block of another record",
       [](BlobTable& t) { t.PokeU32(512 + kOwner, 5); },
       {bad_offset + fixed},
       false,
       0},
      {"chain loops",
       [](BlobTable& t) { t.PokeU32(1024 + kNext, 512); },
       {recursive + fixed, mismatch + fixed},
       true,
       988},
      {"chain runs into another record",
       [](BlobTable& t) { t.PokeU32(1024 + kNext, 2048); },
       {bad_pointer + fixed, mismatch + fixed},
       true,
       988},
      {"link off the end",
       [](BlobTable& t) { t.PokeU32(1536 + kNext, 9999 * 512); },
       {bad_pointer + fixed},
       true,
       1472},
      {"short block in the middle",
       [](BlobTable& t) { PokeU16(t, 1024 + kUsed, 100); },
       {bad_size + fixed, mismatch + fixed},
       true,
       594},
      {"used count past the data area",
       [](BlobTable& t) { PokeU16(t, 1024 + kUsed, 9000); },
       {bad_size + fixed, mismatch + fixed},
       true,
       988},
      {"empty block inside",
       [](BlobTable& t) { PokeU16(t, 1536 + kUsed, 0); },
       {bad_size + fixed, mismatch + fixed},
       true,
       988},
      {"empty first block",
       [](BlobTable& t) { PokeU16(t, 512 + kUsed, 0); },
       {bad_size + fixed},
       false,
       0},
      {"total too large",
       [](BlobTable& t) { t.PokeU32(512 + kTotal, 5000); },
       {bad_size + fixed, mismatch + fixed},
       true,
       1472},
      {"total too small",
       [](BlobTable& t) { t.PokeU32(512 + kTotal, 600); },
       {bad_size + fixed, mismatch + fixed},
       true,
       988},
      {"total zero", [](BlobTable& t) { t.PokeU32(512 + kTotal, 0); }, {}, false, 0},
      {"broken back links and a stray total",
       [](BlobTable& t) {
         // Back links and the total of a later block do not decide what the chain holds, so these
         // faults are not reported and cost no data.
         t.PokeU32(512 + kPrev, 2048);
         t.PokeU32(1536 + kPrev, 0);
         t.PokeU32(1024 + kTotal, 77);
       },
       {},
       true,
       1472},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlobTable t;
    Fixture f(t);
    c.damage(t);
    t.records.repair = true;
    // The header repair comes first because it settles the end position and drops the free chain
    // before the records' chains are checked.
    t.blob.RepairBlobHeader(false);
    std::uint32_t r1 = f.r1, r2 = f.r2;
    t.blob.CheckRecordBlob(1, r1);
    t.blob.CheckRecordBlob(2, r2);
    t.Commit();
    EXPECT_EQ(t.records.log, c.log);
    EXPECT_EQ(r1 != 0, c.keeps_reference);
    EXPECT_EQ(r2, f.r2);
    const auto report = t.Verify({{1, r1}, {2, r2}});
    EXPECT_TRUE(report.Clean()) << Findings(report);
    // The blobs are read back under the ordinary rules, which refuse a damaged chain instead of
    // mending it.
    t.records.repair = false;
    if (r1 != 0) {
      const Bytes after = t.Get(1, r1);
      EXPECT_EQ(after.size(), c.size_after);
      const Bytes original = Pattern(1472, 1);
      // 594 is the shortest blob that survives in the table, so this prefix must match the
      // original text wherever a reference is kept.
      EXPECT_TRUE(std::equal(
          after.begin(),
          after.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(after.size(), 594)),
          original.begin()));
    }
    EXPECT_EQ(t.Get(2, r2), Pattern(10, 2));
  }
}

TEST(BlobRepair, VerifyingReportsWithoutChangingAnything) {
  BlobTable t;
  Fixture f(t);
  t.PokeU32(1024 + kNext, 512);
  t.blob.InvalidateBlocks();
  const Bytes before = t.ImageCopy();
  t.records.repair = true;
  // Passing true here also binds the calls that follow: CheckRecordBlob only reports, and
  // FreeBlobChain leaves both the chain and the reference as they are.
  t.blob.RepairBlobHeader(true);
  std::uint32_t r1 = f.r1;
  t.blob.CheckRecordBlob(1, r1);
  std::uint32_t r2 = f.r2;
  t.blob.FreeBlobChain(r2, 2);
  t.Commit();
  EXPECT_EQ(
      t.records.log,
      (std::vector<std::string>{
          "Recursive intra-block pointer in BLOB file for physical record # 1, error not fixed",
          "BLOB size mismatch in BLOB file for physical record # 1, error not fixed"}));
  EXPECT_EQ(r1, f.r1);
  EXPECT_EQ(r2, f.r2);
  EXPECT_EQ(t.ImageCopy(), before);
}

TEST(BlobRepair, TwoFieldsSharingBlocksAreNotFreedTwice) {
  BlobTable t;
  Fixture f(t);
  // A deleted record 1 whose two fields both lead into the same chain.
  t.records.repair = true;
  t.blob.RepairBlobHeader(false);
  // The second field points into the middle of the first one's chain. Freeing a takes 512, 1024
  // and 1536, so b meets a block already freed and must stop there; adding it again would turn the
  // free chain into a loop.
  std::uint32_t a = f.r1, b = 1024;
  t.blob.FreeBlobChain(a, 1);
  t.blob.FreeBlobChain(b, 1);
  t.Commit();
  EXPECT_EQ(t.records.log, std::vector<std::string>{
                               "Recursive intra-block pointer in BLOB file for physical record # "
                               "1, error fixed"});
  const auto report = t.Verify({{2, f.r2}});
  EXPECT_TRUE(report.Clean()) << Findings(report);
  EXPECT_EQ(report.FreeBlocks, 3u);
}

}  // namespace
}  // namespace vellora::engine
