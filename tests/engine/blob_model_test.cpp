// Random sequences of blob writes, patches, truncations, frees, reads,
// reopens and cache drops, checked against an in-memory model of every
// blob, with the verifier run over the whole file after every step.
// Built twice: the suite's runs, and (BLOB_MODEL_LONG) longer ones under
// the label "long".
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "engine/blob_file.h"
#include "tests/engine/blob_test_support.h"

namespace vellora::engine {
namespace {

using testing::BlobTable;
using testing::Bytes;
using testing::Findings;

// One parameterized run. The seed fixes the sequence of draws, so a failing case can be replayed
// by running it again. max_blocks limits the sizes pick_size draws freely; a patch can still grow
// a blob past it, by up to three blocks of data at a time.
struct ModelCase {
  std::uint32_t block_size;
  bool encrypted;
  int operations;
  std::uint32_t seed;
  std::uint32_t max_blocks;  // largest blob, in blocks
};

void PrintTo(const ModelCase& c, std::ostream* os) {
  *os << "B" << c.block_size << (c.encrypted ? " scrambled" : "") << " x" << c.operations
      << " seed " << c.seed;
}

class BlobModel : public ::testing::TestWithParam<ModelCase> {};

// Ten records of two fields give only 20 blobs, so a run of thousands of operations keeps coming
// back to chains that earlier steps left behind.
constexpr std::uint32_t kRecords = 10;
constexpr std::uint16_t kFields = 2;

// What one field should hold. ref is what CloseBlob last returned for it; 0 goes with empty
// content, which is also the state of a slot that operator[] has just created.
struct Slot {
  Bytes content;
  std::uint32_t ref = 0;
};

TEST_P(BlobModel, FileMatchesTheModelAndVerifiesCleanAfterEveryStep) {
  const ModelCase mc = GetParam();
  BlobTable t(mc.block_size, mc.encrypted);
  std::mt19937 rng(mc.seed);
  auto uniform = [&](std::uint64_t lo, std::uint64_t hi) {
    return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng);
  };
  const std::uint64_t data = BlobDataSize(mc.block_size);
  // Sizes cluster on and around block boundaries, where chains change length.
  auto pick_size = [&]() -> std::size_t {
    switch (uniform(0, 9)) {
      case 0:
        return 0;
      case 1:
      case 2:
        return uniform(1, 2 * data);
      case 3:
      case 4:
      case 5: {
        // Lands one byte below, on or one byte above a boundary: k = 3 gives 3 * data - 1, 3 *
        // data or 3 * data + 1.
        const std::uint64_t k = uniform(1, std::min<std::uint32_t>(6, mc.max_blocks));
        return k * data + uniform(0, 2) - 1;
      }
      default:
        return uniform(0, mc.max_blocks * data);
    }
  };
  auto fill = [&](std::size_t n) {
    Bytes b(n);
    const auto seed = static_cast<std::uint8_t>(uniform(0, 255));
    // i * 13 alone would repeat every 256 bytes; i / 97 adds 2 or 3 more over that distance, so
    // data read from the wrong place is likely to differ.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 13 + i / 97);
    return b;
  };

  std::map<std::pair<std::uint32_t, std::uint16_t>, Slot> model;
  // Passes every slot touched so far to the verifier, including those with reference 0.
  auto refs = [&] {
    std::vector<TBlobReference> out;
    for (const auto& [key, slot] : model) out.push_back({key.first, slot.ref});
    return out;
  };
  auto read_all = [&](std::uint32_t record, const Slot& slot) { return t.Get(record, slot.ref); };

  for (int op = 0; op < mc.operations; ++op) {
    SCOPED_TRACE("operation " + std::to_string(op));
    const auto record = static_cast<std::uint32_t>(uniform(1, kRecords));
    // Out of 100: 30 replace, 15 patch, 15 truncate, 10 free, 18 read, 5 reopen, 5 invalidate and
    // 2 trim.
    const std::uint64_t kind = uniform(0, 99);
    if (kind < 70) {
      // Post a record: one or both fields written, patched, truncated or freed.
      std::vector<std::uint16_t> fields{static_cast<std::uint16_t>(uniform(1, kFields))};
      // One post in five changes both fields, so two blobs of the same record are open and growing
      // at once.
      if (uniform(0, 4) == 0) fields = {1, 2};
      std::vector<int> handles;
      for (std::uint16_t field : fields) {
        Slot& slot = model[{record, field}];
        int h = 0;
        ASSERT_EQ(t.blob.OpenBlob(slot.ref, field, record, TBlobOpenMode::ReadWrite, h), 0);
        handles.push_back(h);
        if (kind < 30) {  // replace
          slot.content = fill(pick_size());
          // Cutting to zero first matters when the new content is shorter, since the write alone
          // would leave the old tail in place.
          ASSERT_EQ(t.blob.TruncateBlob(h, 0), 0);
          ASSERT_EQ(t.blob.WriteBlob(h, 0, static_cast<std::int64_t>(slot.content.size()),
                                     slot.content.data()),
                    0);
        } else if (kind < 45) {  // patch somewhere, possibly past the end
          const std::size_t at = uniform(0, slot.content.size() + data);
          const Bytes patch = fill(uniform(0, 2 * data));
          // resize fills with zeros, so the blob must read zeros in a gap before the patch. This
          // holds for an empty patch too: with 100 bytes of content, at = 150 and no patch bytes,
          // the model grows to 150 and WriteBlob is expected to do the same.
          if (at + patch.size() > slot.content.size()) slot.content.resize(at + patch.size());
          std::copy(patch.begin(), patch.end(),
                    slot.content.begin() + static_cast<std::ptrdiff_t>(at));
          ASSERT_EQ(t.blob.WriteBlob(h, static_cast<std::int64_t>(at),
                                     static_cast<std::int64_t>(patch.size()), patch.data()),
                    0);
        } else if (kind < 60) {  // truncate, shrinking or growing
          const std::size_t size = pick_size();
          // Growing adds zeros here, and TruncateBlob has to match that when the size goes up.
          slot.content.resize(size);
          ASSERT_EQ(t.blob.TruncateBlob(h, static_cast<std::int64_t>(size)), 0);
        } else {  // free
          slot.content.clear();
          ASSERT_EQ(t.blob.TruncateBlob(h, 0), 0);
        }
      }
      // The handles stay open through assigning, flushing and storing; the references put in the
      // buffer are then compared with those the closes return.
      t.blob.AssignBlobRecord(record);
      t.blob.FlushBlobs();
      // The 0xEE filler makes a reference that was never stored read as 0xEEEEEEEE and fail the
      // comparison below.
      Bytes buffer(4 * kFields, 0xEE);
      t.blob.StoreBlobRefs(buffer);
      for (std::size_t i = 0; i < fields.size(); ++i) {
        std::uint32_t first = 0;
        ASSERT_EQ(t.blob.CloseBlob(handles[i], first), 0);
        // Same layout as FakeRecords::PutBlobReference: field 2 occupies bytes 4 to 7, lowest byte
        // first.
        const std::size_t at = (fields[i] - 1u) * 4u;
        const std::uint32_t stored = buffer[at] | buffer[at + 1] << 8 | buffer[at + 2] << 16 |
                                     static_cast<std::uint32_t>(buffer[at + 3]) << 24;
        ASSERT_EQ(first, stored);
        Slot& slot = model[{record, fields[i]}];
        slot.ref = first;
        // An emptied blob must give up its reference, and a blob with content must have one.
        ASSERT_EQ(slot.ref == 0, slot.content.empty());
      }
    } else if (kind < 88) {
      // Read back one blob whole, then a piece that may run past its end.
      const auto field = static_cast<std::uint16_t>(uniform(1, kFields));
      const Slot& slot = model[{record, field}];
      ASSERT_EQ(read_all(record, slot), slot.content);
      int h = 0;
      ASSERT_EQ(t.blob.OpenBlob(slot.ref, field, record, TBlobOpenMode::ReadOnly, h), 0);
      // For 10 bytes of content, at = 8 and count = 5 expect 2 bytes and kErrBlobEndPremature; a
      // count of 0 expects success even past the end.
      const std::size_t at = uniform(0, slot.content.size() + 2);
      const std::size_t count = uniform(0, 2 * data);
      Bytes piece(count);
      std::int64_t got = -1;
      const TErrorCode code = t.blob.ReadBlob(h, static_cast<std::int64_t>(at),
                                              static_cast<std::int64_t>(count), piece.data(), got);
      const std::size_t expected =
          at >= slot.content.size() ? 0 : std::min(count, slot.content.size() - at);
      ASSERT_EQ(got, static_cast<std::int64_t>(expected));
      ASSERT_EQ(code, expected < count ? kErrBlobEndPremature : 0);
      // at may lie up to 2 past the end, where begin() + at would be an invalid iterator even for
      // comparing nothing; min keeps it in range.
      ASSERT_TRUE(std::equal(
          piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(expected),
          slot.content.begin() + static_cast<std::ptrdiff_t>(std::min(at, slot.content.size()))));
      std::uint32_t first = 0;
      EXPECT_EQ(t.blob.CloseBlob(h, first), 0);
      ASSERT_EQ(first, slot.ref);
    } else if (kind < 93) {
      // Nothing is lost by reopening or dropping the cache, because each earlier step ended in
      // Commit.
      t.Reopen();
    } else if (kind < 98) {
      // Another process wrote: everything cached goes.
      t.blob.InvalidateBlocks();
    } else {
      t.blob.TrimBlocks();
    }
    // Needed before Verify, which reads the file image and not the cache; it also frees the chains
    // that a post replaced.
    t.Commit();
    ASSERT_EQ(t.blob.OpenBlobCount(), 0);
    const auto report = t.Verify(refs());
    ASSERT_TRUE(report.Clean()) << Findings(report);
    // Without damage no block is ever lost to the file.
    ASSERT_EQ(report.Unreferenced, 0u);
    // Each block must be counted either in a chain or as free, with none left over.
    ASSERT_EQ(report.ChainBlocks + report.FreeBlocks, report.Blocks);
  }
  // Catches damage to blobs that no random read happened to visit after their last change.
  for (const auto& [key, slot] : model) {
    ASSERT_EQ(read_all(key.first, slot), slot.content) << key.first << "/" << key.second;
  }
}

#ifndef BLOB_MODEL_LONG
// Each step verifies the whole file, so the case with 65535-byte blocks runs just 150 operations,
// while 64-byte blocks give long chains cheaply.
INSTANTIATE_TEST_SUITE_P(Suite, BlobModel,
                         ::testing::Values(ModelCase{512, false, 10000, 1, 12},
                                           ModelCase{64, false, 3000, 2, 40},
                                           ModelCase{512, true, 2000, 3, 12},
                                           ModelCase{65535, false, 150, 4, 6}));
#else
INSTANTIATE_TEST_SUITE_P(Long, BlobModel,
                         ::testing::Values(ModelCase{512, false, 100000, 11, 40},
                                           ModelCase{1024, true, 40000, 12, 20},
                                           ModelCase{64, false, 40000, 13, 60},
                                           ModelCase{4096, false, 20000, 14, 40}));
#endif

}  // namespace
}  // namespace vellora::engine
