// Index file: header and page codecs, the page cache, splits at their
// exact limits, navigation and ranges, restart after another process's
// change, scrambling, and damaged files.

#include <gtest/gtest.h>

#include <numeric>

#include "engine/index_verify.h"
#include "tests/engine/index_test_support.h"

namespace vellora::engine::testing {
namespace {

// Exercises an index file held in memory, from its byte layout up to cursors, changes made through
// another handle, and damage. Many tests let TFixture create one index, insert keys and save, then
// look at the stored bytes, the engine error code or the verdict of VerifyIndexImage. Tests that
// damage a saved file reopen it afterwards, since pages and header already in memory would hide
// the change. Key puts the number into the first four bytes, high byte first, so that byte order
// equals numeric order: 1230 gives 00 00 04 CE, followed by the fill.
std::vector<std::uint8_t> Key(std::size_t k, std::uint32_t id, std::uint8_t fill = 0x5A) {
  std::vector<std::uint8_t> key(k, fill);
  for (std::size_t i = 0; i < 4 && i < k; ++i)
    key[i] = static_cast<std::uint8_t>(id >> (8 * (3 - i)));
  return key;
}

// One index over byte storage. Fill stores key i * 10 with record number i, so key 50 belongs to
// record 5, and numbers such as 55 stay free for misses and later inserts. The order of the
// members matters: file is built from table and storage, which have to exist first.
struct TFixture {
  TFakeIndexTable table;
  TMemIndexStorage storage;
  TIndexFile file{table, storage};
  std::uint8_t slot = 0;

  TFixture(std::uint16_t k = 13, std::uint8_t mode = 0, bool suffix = false) {
    slot = CreateSingleIndex(table, storage, file, k, mode, suffix);
  }
  void Fill(std::uint32_t n, std::size_t k) {
    for (std::uint32_t i = 1; i <= n; ++i) {
      file.InsertKey(slot, Key(k, i * 10), i);
      file.IncrementRecordCount();
    }
    Save();
  }
  // Pages go out before the header, so a header with a new root or end position is stored after
  // the pages it refers to. If the flush throws, the header is not written.
  void Save() {
    file.FlushPages();
    file.WriteHeader(false);
  }
  // A second handle on the same bytes, as another process would have.
  void Reopen() {
    file.CloseFile();
    file.OpenFile();
  }
};

// ---------------------------------------------------------------- header

TEST(IndexHeader, NewFileIsHeaderOnly) {
  TMemIndexStorage fresh;
  TFakeIndexTable table;
  TIndexFile file(table, fresh);
  file.CreateFile();
  ASSERT_EQ(fresh.Bytes.size(), kIndexHeaderSize);
  const TIndexHeader h = DecodeIndexHeader(fresh.Bytes, THeaderCheck::Repair, "x");
  EXPECT_EQ(h.Version, 3);
  EXPECT_EQ(h.EndPosition, kIndexHeaderSize);
  for (const TIndexDescriptor& d : h.Slots) EXPECT_EQ(d.Root, 0u);
  EXPECT_EQ(h.Slots[kSystemSlot].Name, "Sys Deleted");
  EXPECT_EQ(h.Slots[kSystemSlot].KeySize, 5);
  // Defining an empty primary index takes no page, so the file keeps the size of its header.
  file.DefinePrimaryIndex(TIndexDescriptor{});
  file.WriteHeader(false);
  EXPECT_EQ(fresh.Bytes.size(), kIndexHeaderSize);
  EXPECT_TRUE(VerifyIndexImage(fresh.Bytes).Clean());
}

TEST(IndexHeader, CreateNeedsExclusiveStorage) {
  TMemIndexStorage s;
  s.IsExclusive = false;
  TFakeIndexTable t;
  TIndexFile f(t, s);
  EXPECT_EQ(EngineCode([&] { f.CreateFile(); }), kErrMustBeExclusive);
  // The refusal has to come before the first write.
  EXPECT_TRUE(s.Bytes.empty());
}

TEST(IndexHeader, RoundTripKeepsEveryByte) {
  TFixture f;
  f.Fill(50, 13);
  // Taken from a file with 50 keys, so that a root and an end position beyond the header are among
  // the values that must survive.
  std::vector<std::uint8_t> hdr(f.storage.Bytes.begin(),
                                f.storage.Bytes.begin() + kIndexHeaderSize);
  hdr[5] = 0x77;  // reserved bytes survive
  hdr[0xF90] = 0x12;
  const TIndexHeader h = DecodeIndexHeader(hdr, THeaderCheck::Strict, "x");
  std::vector<std::uint8_t> again(kIndexHeaderSize);
  EncodeIndexHeader(h, again);
  hdr[kHdrChangedFlag] = 0;  // its stored value means nothing
  EXPECT_EQ(again, hdr);
}

struct THeaderDamage {
  const char* what;
  std::size_t offset;
  std::vector<std::uint8_t> bytes;
  int code;
};

TEST(IndexHeader, DamagedValuesAreEngineErrors) {
  // Offsets in the cases count from the start of a descriptor: 31 is the key size, 36 the
  // compression mode, 37 the field count, 86 the root and 90 the head of the free list. Numbers
  // are little-endian, so {0x0D, 0x04} is 1037, one above the largest key size. The end position
  // {0, 0x10, 0x36, 0x78} is 2016808960, a whole number of 4096-byte pages, so it breaks the limit
  // and not the alignment.
  const std::size_t slot0 = kHdrDescriptors;
  const std::size_t sys = kHdrDescriptors + kSystemSlot * kDescriptorSize;
  const std::vector<THeaderDamage> cases = {
      {"version 2", kHdrVersion, {2}, kErrWrongVersion},
      {"31 secondary indexes", kHdrSecondaryCount, {31}, kErrHeaderCorrupt},
      {"end position not a page", kHdrEndPosition, {1, 0x10, 0, 0}, kErrHeaderCorrupt},
      {"end position 0", kHdrEndPosition, {0, 0, 0, 0}, kErrHeaderCorrupt},
      {"end position past the limit", kHdrEndPosition, {0, 0x10, 0x36, 0x78}, kErrHeaderCorrupt},
      {"key size 1037", slot0 + 31, {0x0D, 0x04}, kErrHeaderCorrupt},
      {"key size 0 with a primary key", slot0 + 31, {0, 0}, kErrHeaderCorrupt},
      {"compression 4", slot0 + 36, {4}, kErrHeaderCorrupt},
      {"17 key fields", slot0 + 37, {17}, kErrHeaderCorrupt},
      {"root not aligned", slot0 + 86, {1, 0x10, 0, 0}, kErrHeaderCorrupt},
      {"root beyond the end", slot0 + 86, {0, 0, 0, 0x10}, kErrHeaderCorrupt},
      {"free head beyond the end", slot0 + 90, {0, 0, 1, 0}, kErrHeaderCorrupt},
      {"name of 31 bytes", slot0, {31}, kErrHeaderCorrupt},
      {"system key size 6", sys + 31, {6, 0}, kErrHeaderCorrupt},
      {"system compression 1", sys + 36, {1}, kErrHeaderCorrupt},
  };
  for (const THeaderDamage& c : cases) {
    SCOPED_TRACE(c.what);
    TFixture f;
    f.Fill(40, 13);
    std::copy(c.bytes.begin(), c.bytes.end(),
              f.storage.Bytes.begin() + static_cast<std::ptrdiff_t>(c.offset));
    EXPECT_EQ(EngineCode([&] { f.Reopen(); }), c.code);
    EXPECT_FALSE(VerifyIndexImage(f.storage.Bytes).Clean());
    // Repair opens whatever the header holds.
    f.table.Repair = true;
    EXPECT_EQ(EngineCode([&] { f.Reopen(); }), 0);
  }
  TFixture f;
  // A file shorter than its header has to end in an engine error too.
  f.storage.Bytes.resize(100);
  EXPECT_EQ(EngineCode([&] { f.Reopen(); }), kErrHeaderCorrupt);
}

// ---------------------------------------------------------------- pages

TEST(IndexPage, CompressionCountsFollowTheRules) {
  struct TCase {
    const char* what;
    std::uint8_t mode;
    bool suffix;
    std::size_t k;
    std::size_t shared;  // leading bytes the two keys share
    std::size_t zeros;   // zero bytes ending the second key's part
    std::uint16_t lead;  // expected counts of the second entry
    std::uint16_t trail;
  };
  // Mode 1 keeps the whole prefix of 300, while mode 3 stops at 255. In mode 2 the trail is
  // bounded by the part's length modulo 256: a part of 300 allows 300 - 256 = 44, although 100
  // zeros are there.
  const std::vector<TCase> cases = {
      {"mode 1 keeps a prefix above 255", 1, false, 600, 300, 0, 300, 0},
      {"mode 3 caps the prefix at 255", 3, false, 600, 300, 0, 255, 0},
      {"mode 2 counts trailing zeros", 2, false, 40, 0, 10, 0, 10},
      {"mode 2 keeps a zero suffix", 2, true, 40, 0, 10, 0, 10},
      {"mode 3 with suffix", 3, true, 40, 20, 10, 20, 10},
      {"mode 3 without room for a trail", 3, true, 40, 36, 0, 36, 0},
      {"mode 2 counts only part mod 256", 2, false, 300, 0, 100, 0, 44},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TKeyShape shape{static_cast<std::uint16_t>(c.k), c.mode, c.suffix, false};
    // With a suffix, the part open to compression ends 4 bytes before the key does: 36 bytes for a
    // key of 40.
    const std::size_t part = c.suffix ? c.k - 4 : c.k;
    std::vector<std::uint8_t> a(c.k, 0x11), b(c.k, 0x11);
    // With k 40, a suffix, shared 20 and zeros 10, bytes 20 to 25 become 0x22 and bytes 26 to 35
    // zero. The 0x22 bytes end the shared prefix on one side and the run of zeros on the other,
    // which makes both counts exact.
    for (std::size_t i = c.shared; i < part; ++i) b[i] = 0x22;
    for (std::size_t i = part - c.zeros; i < part; ++i) b[i] = 0;
    if (c.suffix) std::fill(b.end() - 4, b.end(), 0);  // a suffix of zeros stays stored
    TPageImage p;
    p.Kind = 3;
    p.Entries = TEntryList(shape.KeySize);
    p.Entries.Insert(0, a, 1, 0);
    p.Entries.Insert(1, b, 2, 0);
    RecomputeCompression(shape, p.Entries);
    EXPECT_EQ(p.Entries.Lead(1), c.lead);
    EXPECT_EQ(p.Entries.Trail(1), c.trail);
    std::vector<std::uint8_t> img(kIndexPageSize);
    EncodePage(p, shape, false, img, "x");
    const TPageImage back = DecodePage(img, shape, "x");
    ASSERT_EQ(back.Entries.Count(), 2u);
    // The second key has to be put together again from the first key's prefix, its own stored
    // bytes and the zeros that were left out.
    EXPECT_TRUE(std::ranges::equal(back.Entries.Key(1), b));
    EXPECT_EQ(back.Entries.Value(1), 2u);
    EXPECT_EQ(back.PackedBytes, PackedSize(shape, true, p.Entries));
  }
}

TEST(IndexPage, DamagedPagesAreEngineErrors) {
  const TKeyShape shape{13, 1, false, false};
  TPageImage p;
  p.Kind = 3;
  p.Entries = TEntryList(13);
  p.Entries.Insert(0, Key(13, 1), 1, 0);
  p.Entries.Insert(1, Key(13, 2), 2, 0);
  RecomputeCompression(shape, p.Entries);
  std::vector<std::uint8_t> good(kIndexPageSize);
  EncodePage(p, shape, false, good, "x");
  struct TCase {
    const char* what;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
  };
  // Entries start at offset 13. In mode 1 the first one is a 2-byte prefix count, 13 key bytes and
  // a 4-byte value, 19 bytes in all, so the second prefix count lies at 13 + 19. The first entry
  // has no key before it to share bytes with, and a prefix of 14 exceeds the 13-byte key.
  const std::vector<TCase> cases = {
      {"kind 4", 0, {4}},
      {"count beyond the page", 1, {0xFF, 0x0F}},
      {"packed count differs", 11, {7, 0}},
      {"first entry with a prefix", 13, {1, 0}},
      {"prefix longer than the key", 13 + 19, {14, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto img = good;
    std::copy(c.bytes.begin(), c.bytes.end(), img.begin() + static_cast<std::ptrdiff_t>(c.offset));
    EXPECT_EQ(EngineCode([&] { DecodePage(img, shape, "x"); }), kErrIndexPagesCorrupt);
  }
  const TKeyShape interior{1036, 0, false, false};
  auto img = good;
  img[0] = 0;
  img[1] = 4;  // four 1044-byte interior entries cannot fit
  img[2] = 0;
  EXPECT_EQ(EngineCode([&] { DecodePage(img, interior, "x"); }), kErrIndexPagesCorrupt);
}

// ---------------------------------------------------------------- B-tree shape

TEST(IndexBTree, RootLeafSplitsIntoHalvesUnderNewRoot) {
  // Four keys of 1036 bytes take 4144 bytes by themselves, more than a 4096-byte page, so the
  // largest key size forces a split after very few inserts.
  TFixture f(1036, 0);
  // A leaf of 1036-byte keys holds 3 entries; the 4th splits it.
  for (std::uint32_t i = 1; i <= 4; ++i) f.file.InsertKey(0, Key(1036, i), i);
  f.Save();
  const TIndexDescriptor& d = f.file.Descriptor(0);
  const TPageImage root =
      DecodePage({&f.storage.Bytes[d.Root], kIndexPageSize}, f.file.ShapeOf(0), "x");
  // The page kind changes with the split: a lone root leaf is kind 3, a root with children is kind
  // 0 and a leaf below it is kind 2. The subtree counts in the root must add up to the four keys.
  EXPECT_EQ(root.Kind, 0);
  ASSERT_EQ(root.Entries.Count(), 2u);
  EXPECT_EQ(root.Entries.SubCount(0), 2u);
  EXPECT_EQ(root.Entries.SubCount(1), 2u);
  const TPageImage left =
      DecodePage({&f.storage.Bytes[root.Entries.Value(0)], kIndexPageSize}, f.file.ShapeOf(0), "x");
  EXPECT_EQ(left.Kind, 2);
  EXPECT_EQ(left.Next, root.Entries.Value(1));
}

TEST(IndexBTree, CompressedLeafSplitsOnlyAboveItsPageSize) {
  // The entries start at offset 13, so 4083 packed bytes end exactly at the page's 4096. They come
  // from 214 x 19 = 4066 plus 17 for the key whose two zero bytes are left out.
  TFixture f(13, 2);
  // Mode 2 entries take 19 - T bytes: 214 full keys and one with two
  // trailing zeros pack into exactly 4083 bytes.
  for (std::uint32_t i = 1; i <= 214; ++i) f.file.InsertKey(0, Key(13, i), i);
  auto last = Key(13, 215);
  last[11] = last[12] = 0;
  f.file.InsertKey(0, last, 215);
  f.Save();
  EXPECT_EQ(f.storage.Bytes[f.file.Descriptor(0).Root], 3) << "4083 bytes must not split";
  EXPECT_EQ(GetU16(&f.storage.Bytes[f.file.Descriptor(0).Root + 11]), 4083);
  f.file.InsertKey(0, Key(13, 216, 0), 216);  // 6 more bytes
  f.Save();
  EXPECT_EQ(f.storage.Bytes[f.file.Descriptor(0).Root], 0) << "4089 bytes must split";
}

TEST(IndexBTree, DuplicateInsertAndMissingDeleteChangeNothing) {
  TFixture f(9, 1);
  f.Fill(600, 9);
  // Compared after another Save, so a failed call that had altered a page or the header on its way
  // would show up here.
  const auto before = f.storage.Bytes;
  EXPECT_EQ(EngineCode([&] { f.file.InsertKey(0, Key(9, 50), 99); }), kErrDuplicateKey);
  EXPECT_EQ(EngineCode([&] { f.file.DeleteKey(0, Key(9, 55)); }), kErrKeyNotFound);
  EXPECT_EQ(EngineCode([&] { f.file.ReplaceKey(0, Key(9, 55), Key(9, 56), 1); }), kErrKeyNotFound);
  f.Save();
  EXPECT_EQ(f.storage.Bytes, before);
  EXPECT_EQ(EngineCode([&] { f.file.CheckUniqueKey(0, Key(9, 50)); }), kErrDuplicateKey);
  // The primary index has an empty name, so the message has to carry the word Primary for the user
  // to know which index refused the key.
  try {
    f.file.CheckUniqueKey(0, Key(9, 50));
  } catch (const EKovrinEngineError& e) {
    EXPECT_NE(std::string(e.what()).find("Primary"), std::string::npos);
  }
}

TEST(IndexBTree, AppendBeyondTheLimitIsRefused) {
  // 2000003072 is 488282 pages of 4096 bytes, and the header still opens with it. The insert into
  // an empty tree then needs a first page at that position, which is what gets refused.
  TFixture f(13, 0);
  PutU32(&f.storage.Bytes[kHdrEndPosition], 2000003072);
  f.Reopen();
  EXPECT_EQ(EngineCode([&] { f.file.InsertKey(0, Key(13, 1), 1); }), kErrFileFull);
}

// ---------------------------------------------------------------- cache

TEST(IndexCache, LeastRecentlyUsedPagesMakeRoom) {
  TFixture f(1036, 0);
  f.Fill(120, 1036);  // dozens of pages
  f.Reopen();
  std::vector<std::uint32_t> pages;
  // Collects one page more than the 31 that the cache holds for an index, so that the last one
  // forces a replacement.
  for (std::uint32_t pos = kIndexPageSize; pos < f.file.EndPosition() && pages.size() < 32;
       pos += kIndexPageSize)
    pages.push_back(pos);
  ASSERT_EQ(pages.size(), 32u);
  for (std::size_t i = 0; i < 31; ++i) f.file.GetPage(0, pages[i]);
  EXPECT_EQ(f.file.CachedPageCount(0), 31u);
  // All clean: the 32nd replaces the least recently used without a write.
  const int writes = f.storage.Writes;
  f.file.GetPage(0, pages[31]);
  EXPECT_EQ(f.storage.Writes, writes);
  EXPECT_EQ(f.file.CachedPageCount(0), 31u);
  // All dirty: the least recently used one is written first.
  for (std::size_t i = 1; i < 32; ++i) f.file.GetPage(0, pages[i])->Dirty = true;
  // The loop above touched pages[1] first, so that is the page written and dropped to let pages[0]
  // back in.
  f.file.GetPage(0, pages[0]);
  EXPECT_EQ(f.storage.Writes, writes + 1);
  // Every page pinned: no room.
  std::vector<TPageRef> pinned;
  for (std::size_t i = 0; i < 31; ++i) pinned.push_back(f.file.GetPage(0, pages[i]));
  // The refs held in pinned keep all 31 pages in use, so none can be dropped, and the call fails
  // instead of caching a 32nd page.
  EXPECT_EQ(EngineCode([&] { f.file.GetPage(0, pages[31]); }), kErrIndexPagesCorrupt);
}

TEST(IndexCache, FlushWritesRunsAndReportsFailures) {
  TFixture f(13, 0);
  f.Fill(1000, 13);
  // Deletes 334 keys spread over the whole range, so that several leaves are dirty when the flush
  // runs into the failing write.
  for (std::uint32_t i = 1; i <= 1000; i += 3) f.file.DeleteKey(0, Key(13, i * 10));
  f.storage.FailWriteAfter = 1;
  EXPECT_EQ(EngineCode([&] { f.file.FlushPages(); }), kErrWrite);
  // The pages stay dirty and the next flush writes them.
  EXPECT_TRUE(f.file.FlushPages());
  // FlushPages answers whether it wrote anything: true for the pages kept from the failed attempt,
  // false once nothing is dirty.
  EXPECT_FALSE(f.file.FlushPages());
}

// ---------------------------------------------------------------- navigation

TEST(IndexCursor, NavigationAndRanges) {
  TFixture f(13, 3);
  f.Fill(500, 13);  // keys 10, 20, ..., 5000
  TIndexFile& x = f.file;
  x.SelectIndexNumber(0);
  x.First();
  EXPECT_EQ(x.CurrentRecord(), 1u);
  x.MoveBy(9);
  EXPECT_EQ(x.CurrentRecord(), 10u);
  EXPECT_EQ(x.GetPosition(), 10u);
  // A jump past the end sets Eof but keeps the last entry current, so CurrentRecord still answers
  // 500.
  x.MoveBy(1000);
  EXPECT_TRUE(x.Eof());
  EXPECT_EQ(x.CurrentRecord(), 500u);
  x.MoveBy(-1);
  EXPECT_EQ(x.CurrentRecord(), 500u) << "a step back from the end lands on the last entry";
  // Positions run from 1 to 500; 0 and 501 are the places before the first and after the last
  // entry.
  x.GotoPosition(0);
  EXPECT_TRUE(x.Bof());
  x.GotoPosition(501);
  EXPECT_TRUE(x.Eof());
  x.GotoPosition(250);
  EXPECT_EQ(x.CurrentRecord(), 250u);
  // FindKey: exact, partial, nearest, above every key.
  EXPECT_TRUE(x.FindKey(Key(13, 1230), 13, false));
  EXPECT_EQ(x.CurrentRecord(), 123u);
  EXPECT_FALSE(x.FindKey(Key(13, 1235), 13, false));
  EXPECT_EQ(x.CurrentRecord(), 123u) << "not found without nearest leaves the cursor";
  // With nearest, the cursor goes to the first key above the one sought, 1240 for 1235, but the
  // answer stays false because the key itself is missing.
  EXPECT_FALSE(x.FindKey(Key(13, 1235), 13, true));
  EXPECT_EQ(x.CurrentRecord(), 124u);
  EXPECT_FALSE(x.FindKey(Key(13, 9999), 13, true));
  EXPECT_TRUE(x.Eof());
  // Length 4 compares just the bytes that hold the number and leaves the fill out.
  EXPECT_TRUE(x.FindKey(Key(13, 400), 4, false));
  EXPECT_EQ(x.CurrentRecord(), 40u);
  // Ranges.
  struct TRange {
    std::uint32_t from, to, count, first_record;
  };
  // Both ends belong to the range: 100 to 200 holds 100, 110, ..., 200, which is 11 keys. 105 to
  // 195 holds 110 to 190, 9 keys starting at record 11. A range between two neighbouring keys, or
  // one whose start lies above its end, is empty and not an error.
  for (const TRange& r : std::vector<TRange>{{100, 200, 11, 10},
                                             {105, 195, 9, 11},
                                             {101, 109, 0, 0},
                                             {300, 200, 0, 0},
                                             {0, 5, 0, 0},
                                             {4999, 9999, 1, 500}}) {
    SCOPED_TRACE(r.from);
    x.SetRangeStart(Key(13, r.from));
    x.SetRangeEnd(Key(13, r.to));
    x.ActivateRange();
    EXPECT_EQ(x.GetRecordCount(), r.count);
    x.First();
    EXPECT_EQ(x.HasCurrent(), r.count > 0);
    if (r.count > 0) {
      EXPECT_EQ(x.CurrentRecord(), r.first_record);
      // From the first of count entries, a move by count goes one past the last. Eof there shows
      // that the cursor stops at the end of the range, even with more keys behind it in the index.
      x.MoveBy(static_cast<std::int32_t>(r.count));
      EXPECT_TRUE(x.Eof());
    }
    // Without this, the count of 500 expected below would still be taken within the last range.
    x.CancelRange();
  }
  EXPECT_EQ(x.GetRecordCount(), 500u);
  // Contiguous physical records within a leaf.
  x.GotoPosition(1);
  EXPECT_EQ(x.GetContiguousCount(5, true), 5u);
  x.SelectIndexByName("nothing");
  EXPECT_EQ(x.CurrentIndex(), 0);
}

TEST(IndexCursor, DescendingIndexReversesOrder) {
  TFakeIndexTable table;
  TMemIndexStorage storage;
  TIndexFile f(table, storage);
  f.CreateFile();
  auto d = Descriptor("", AddKeyFields(table, 13), 1, 0);
  d.Descending = 1;
  f.DefinePrimaryIndex(d);
  for (std::uint32_t i = 1; i <= 800; ++i) f.InsertKey(0, Key(13, i), i);
  // These inserts do not go through Fill, which raises the record count key by key, so the count
  // is set in one step to match the 800 keys before the header is stored.
  f.SetRecordCount(800);
  f.FlushPages();
  f.WriteHeader(false);
  EXPECT_TRUE(VerifyIndexImage(storage.Bytes).Clean());
  f.SelectIndexNumber(0);
  f.First();
  EXPECT_EQ(f.CurrentRecord(), 800u);
  f.Last();
  EXPECT_EQ(f.CurrentRecord(), 1u);
}

// ---------------------------------------------------------------- other process

TEST(IndexRestart, ChangeFoundMidOperationRestartsFromTheRoot) {
  TFixture writer(1036, 0);
  writer.Fill(60, 1036);
  // The reader shares the bytes and has strict change detection off.
  TFakeIndexTable rtable = writer.table;
  rtable.Strict = false;
  TIndexFile reader(rtable, writer.storage);
  bool bracket_held = false;
  // Plays the table's read bracket. The first call after bracket_held is reset asks whether the
  // stored header changed; if so, it drops the cached pages and answers true, which sends the
  // reader back to the root. Further calls in the same bracket answer false.
  rtable.OnBeginRead = [&] {
    if (bracket_held) return false;
    bracket_held = true;
    if (!reader.HeaderChanged()) return false;
    reader.InvalidatePages();
    return true;
  };
  reader.OpenFile();
  for (std::uint32_t i = 1; i <= 60; ++i) ASSERT_TRUE(reader.KeyExists(0, Key(1036, i * 10)));
  // Leaving the bracket lets the next page miss look at the header again. Without it the reader
  // would go on mixing its old pages with those the writer has changed since.
  bracket_held = false;
  // Another process deletes half the keys and adds new ones.
  for (std::uint32_t i = 1; i <= 60; i += 2) writer.file.DeleteKey(0, Key(1036, i * 10));
  for (std::uint32_t i = 1; i <= 40; ++i) writer.file.InsertKey(0, Key(1036, i * 10 + 5), 100 + i);
  writer.Save();
  // Cached pages still show the old state until a miss enters the bracket.
  int found_old = 0;
  for (std::uint32_t i = 1; i <= 60; ++i)
    found_old += reader.KeyExists(0, Key(1036, i * 10)) ? 1 : 0;
  EXPECT_GE(rtable.ChangesAbsorbed, 1);
  // The writer deleted keys 10, 30, ..., 590 and kept the other 30. A stale answer for a deleted
  // key would raise the count, and a walk across old and new pages could lose a kept one.
  EXPECT_EQ(found_old, 30);
  for (std::uint32_t i = 1; i <= 40; ++i) EXPECT_TRUE(reader.KeyExists(0, Key(1036, i * 10 + 5)));
  // 60 keys less 30 deleted plus 40 new ones make 70.
  EXPECT_EQ(reader.KeyTotal(0), 70u);
}

TEST(IndexScramble, EncryptedFileReadsBackAndHidesKeys) {
  TFixture f(13, 1);
  // The fixture's constructor has already made a plain file. The bytes and fields are therefore
  // cleared and the index is created again, so that header and pages are both written under the
  // keys set here.
  f.table.Keys = TScrambleKeys{0x2D, 0x97};
  f.storage.Bytes.clear();
  f.table.Fields.clear();
  f.slot = CreateSingleIndex(f.table, f.storage, f.file, 13, 1, false);
  f.Fill(700, 13);
  EXPECT_FALSE(VerifyIndexImage(f.storage.Bytes).Clean());
  TIndexVerifyOptions o;
  o.Scramble = f.table.Keys;
  EXPECT_TRUE(VerifyIndexImage(f.storage.Bytes, o).Clean());
  f.Reopen();
  EXPECT_TRUE(f.file.KeyExists(0, Key(13, 5000)));
  EXPECT_FALSE(f.file.HeaderChanged());
}

// ---------------------------------------------------------------- damage

TEST(IndexDamage, DamagedTreesGiveEngineErrors) {
  struct TCase {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&, const TIndexHeader&)> damage;
  };
  auto root = [](const TIndexHeader& h) { return h.Slots[0].Root; };
  // Reads the link of entry n in a root that has children. An entry there is 1036 key bytes, a
  // 4-byte link and a 4-byte subtree count, so the link of entry 1 lies at 13 + 1044 + 1036 = 2093
  // from the start of the page.
  auto child = [&](std::vector<std::uint8_t>& b, const TIndexHeader& h, int n) {
    return GetU32(&b[root(h) + 13 + n * (1036 + 8) + 1036]);
  };
  const std::vector<TCase> cases = {
      {"child link to the end position",
       [&](auto& b, auto& h) { PutU32(&b[root(h) + 13 + 1036], h.EndPosition); }},
      {"child link not aligned", [&](auto& b, auto& h) { PutU32(&b[root(h) + 13 + 1036], 4097); }},
      {"child link back to the root",
       [&](auto& b, auto& h) { PutU32(&b[root(h) + 13 + 1036], root(h)); }},
      {"page kind 9 below the root", [&](auto& b, auto& h) { b[child(b, h, 0)] = 9; }},
      {"root of kind 1", [&](auto& b, auto& h) { b[root(h)] = 1; }},
      {"empty child page", [&](auto& b, auto& h) { b[child(b, h, 1) + 1] = 0; }},
      {"subtree count too large",
       [&](auto& b, auto& h) { PutU32(&b[root(h) + 13 + 1036 + 4], 999999); }},
      {"free list into a live page",
       [&](auto& b, auto& h) {
         // Makes the free list of slot 0 start at a leaf or inner page that is in use. The
         // position is aligned and inside the file, so its value alone does not give the damage
         // away.
         PutU32(&b[kHdrDescriptors + 90], child(b, h, 0));
         (void)h;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TFixture f(1036, 0);
    f.Fill(40, 1036);
    // Changes the stored bytes while the handle still has good pages in its cache; Reopen below is
    // what brings the damage into play.
    c.damage(f.storage.Bytes, f.file.Header());
    EXPECT_FALSE(VerifyIndexImage(f.storage.Bytes).Clean());
    int errors = 0;
    errors += EngineCode([&] { f.Reopen(); }) != 0;
    for (std::uint32_t i = 1; i <= 40 && errors == 0; ++i) {
      errors += EngineCode([&] { f.file.KeyExists(0, Key(1036, i * 10)); }) != 0;
      // A search by key can do without the subtree counts, so each entry is also reached by its
      // position.
      errors += EngineCode([&] {
                  f.file.GotoPosition(i);
                  f.file.CurrentKey();
                }) != 0;
    }
    for (std::uint32_t i = 1; i <= 60 && errors == 0; ++i) {
      errors += EngineCode([&] { f.file.InsertKey(0, Key(1036, i * 10 + 1), i); }) != 0;
      errors += EngineCode([&] { f.file.DeleteKey(0, Key(1036, i * 10)); }) != 0;
    }
    EXPECT_GT(errors, 0) << "damage went unnoticed";
  }
}

TEST(IndexDamage, LinkToTheEndPositionNeverAppends) {
  TFixture f(1036, 0);
  f.Fill(40, 1036);
  const TIndexHeader h = f.file.Header();
  // The end position is where the next new page would go. Key 10 is the smallest and lies under
  // the first child, so the search follows this link; it has to fail without adding a page there,
  // which the unchanged end position confirms.
  PutU32(&f.storage.Bytes[h.Slots[0].Root + 13 + 1036], h.EndPosition);
  f.Reopen();
  EXPECT_EQ(EngineCode([&] { f.file.KeyExists(0, Key(1036, 10)); }), kErrIndexPagesCorrupt);
  EXPECT_EQ(f.file.EndPosition(), h.EndPosition);
}

}  // namespace
}  // namespace vellora::engine::testing
