// Memory files: sizes and capacity steps, refused positions, zero-filled
// growth, handle numbers, per-handle locks, and the list's name rules.
#include "engine/memory_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "engine/engine_error.h"

namespace vellora::engine {
namespace {

std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t v) {
  // The parentheses pick the constructor that makes n bytes of value v; braces would make a
  // two-byte vector holding n and v.
  return std::vector<std::uint8_t>(n, v);
}

TEST(MemoryFile, CapacityStepsAndZeroFilledGrowth) {
  TMemoryFile f("t");
  const auto h = f.OpenHandle();
  const auto ff = Bytes(65535, 0xFF);
  // The write leaves the handle's position at 65535, so the one-byte write that follows appends.
  ASSERT_EQ(f.Write(h, ff.data(), 65535), 65535);
  EXPECT_EQ(f.Capacity(), 65535);
  ASSERT_EQ(f.Write(h, ff.data(), 1), 1);
  EXPECT_EQ(f.Size(), 65536);
  // 65536 bytes no longer fit one step of 65535, so the capacity becomes two steps, 2 * 65535 =
  // 131070.
  EXPECT_EQ(f.Capacity(), 131070);

  // Shrink within the capacity, then grow again: the re-exposed bytes are
  // zero, not the old 0xFF.
  ASSERT_TRUE(f.SetSize(70000));
  EXPECT_EQ(f.Capacity(), 131070);
  ASSERT_TRUE(f.SetSize(100));
  // 100 bytes need one step, so the shrink gives the second step back.
  EXPECT_EQ(f.Capacity(), 65535);
  ASSERT_TRUE(f.SetSize(10));
  ASSERT_TRUE(f.SetSize(65535));
  // Both sizes fit the same single step, so the growth can't rely on fresh storage being zero.
  // Bytes 0 to 9 were kept and still hold 0xFF, hence the start at 10.
  for (std::int64_t i = 10; i < 65535; ++i) ASSERT_EQ(f.Data()[i], 0) << i;

  // A write past the end zero-fills the gap; count 0 truncates or extends
  // to the position.
  f.Seek(h, 5, 0);
  // With count 0 the data pointer may be null.
  ASSERT_EQ(f.Write(h, nullptr, 0), 0);
  EXPECT_EQ(f.Size(), 5);
  f.Seek(h, 50, 0);
  const std::uint8_t x = 0x77;
  ASSERT_EQ(f.Write(h, &x, 1), 1);
  EXPECT_EQ(f.Size(), 51);
  // Bytes 5 to 9 still held 0xFF when the file was cut to 5, so they show that the gap is cleared
  // and not merely uncovered.
  for (int i = 5; i < 50; ++i) ASSERT_EQ(f.Data()[i], 0) << i;
  f.Seek(h, 80, 0);
  ASSERT_EQ(f.Write(h, nullptr, 0), 0);
  EXPECT_EQ(f.Size(), 80);
  EXPECT_EQ(f.Data()[79], 0);
  ASSERT_TRUE(f.SetSize(0));
  EXPECT_EQ(f.Capacity(), 0);
}

TEST(MemoryFile, BadPositionsAreRefused) {
  TMemoryFile f("t");
  const auto h = f.OpenHandle();
  std::uint8_t buf[8] = {};
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t position;
    std::int64_t count;
  };
  // Two positions are negative, one of them by a full capacity step. In the other two, position
  // plus count exceeds the 64-bit maximum.
  const Case cases[] = {{-1, 1}, {-65535, 8}, {max - 3, 8}, {max, 1}};
  for (const Case& c : cases) {
    f.Seek(h, c.position, 0);
    // The refusal shows in the transfer: a write answers a negative error code, a read answers 0
    // bytes, and the size stays 0.
    EXPECT_EQ(f.Write(h, buf, c.count), -kErrWrite) << c.position;
    EXPECT_EQ(f.Read(h, buf, c.count), 0) << c.position;
    EXPECT_EQ(f.Size(), 0);
  }
  f.Seek(h, max, 0);
  EXPECT_EQ(f.Seek(h, 1, 1), -1);  // overflowing seek lands on a refused position
  // A write of count 0 would otherwise set the size to the position, so it has to refuse bad
  // positions as well.
  EXPECT_EQ(f.Write(h, nullptr, 0), -kErrWrite);
  EXPECT_EQ(f.Write(h + 1, buf, 1), -kErrWrite);  // unknown handle
}

TEST(MemoryFile, HandleNumbersStayDistinct) {
  TMemoryFile f("t");
  EXPECT_EQ(f.OpenHandle(), 1u);
  EXPECT_EQ(f.OpenHandle(), 2u);
  EXPECT_EQ(f.OpenHandle(), 3u);
  f.CloseHandle(1);
  EXPECT_EQ(f.OpenHandle(), 1u);  // smallest free, not the count (3)
  f.CloseHandle(2);
  EXPECT_EQ(f.OpenHandle(), 2u);
  // Numbers 1 to 3 are all taken again, so the next one is new.
  EXPECT_EQ(f.OpenHandle(), 4u);
  EXPECT_EQ(f.OpenCount(), 4);
  // Closing a number that was never opened changes nothing.
  f.CloseHandle(99);
  EXPECT_EQ(f.OpenCount(), 4);
}

TEST(MemoryFile, LocksBelongToTheirHandle) {
  TMemoryFile f("t");
  const auto a = f.OpenHandle();
  const auto b = f.OpenHandle();
  struct Case {
    std::uint32_t handle;
    std::int64_t start, length;
    bool ok;
  };
  // The cases run in order on one file, and each accepted lock stays for the next ones. The long
  // lock covers 0x7FFF0000 to 0x7FFFFFFE, so the last case, at 0x7FFFFFF8, falls inside it.
  const Case cases[] = {
      {a, 100, 10, true},  // 100..109
      {b, 105, 1, false},  // overlaps another handle's lock
      {a, 109, 5, false},  // overlaps its own lock: no relock
      {b, 95, 5, true},    // 95..99 adjoins
      {b, 110, 1, true},   // adjoins on the other side
      {a, 0x7FFF0000, 0xFFFF, true},
      {b, 0x7FFFFFFF - 7, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.AddLock(c.handle, c.start, c.length), c.ok) << c.start;
  }
  EXPECT_FALSE(f.RemoveLock(b, 100, 10));  // held by a, not b
  EXPECT_FALSE(f.RemoveLock(a, 100, 9));   // not an exact match
  // The two refused removals left the lock in place, so the exact one by its holder still
  // succeeds.
  EXPECT_TRUE(f.RemoveLock(a, 100, 10));
  EXPECT_TRUE(f.AddLock(b, 100, 10));
  // Closing a handle releases its locks and only its locks.
  f.CloseHandle(b);
  // b held 95..99, 100..109 and 110; only a's long lock remains.
  EXPECT_EQ(f.LockCount(), 1u);
  EXPECT_TRUE(f.AddLock(a, 100, 10));
  EXPECT_FALSE(f.AddLock(b, 0, 1));  // closed handle
}

TEST(MemoryFileList, CreateOpenRenameDelete) {
  TMemoryFileList list;
  TMemoryFile* f = nullptr;
  EXPECT_EQ(list.CreateFile("/d/ .DAT", f), -kErrInvalidPath);
  EXPECT_EQ(list.CreateFile(std::string(256, 'x'), f), -kErrInvalidPath);
  ASSERT_EQ(list.CreateFile("/d/event.DAT", f), 1);
  // Later calls overwrite f, so this pointer keeps hold of the first file.
  TMemoryFile* created = f;
  EXPECT_TRUE(created->Exclusive);
  // Access denied rather than invalid path means the name was found: case and the trailing blank
  // don't count in the lookup.
  EXPECT_EQ(list.OpenFile("/d/EVENT.dat ", false, f), -kErrAccessDenied);
  EXPECT_EQ(list.CreateFile("/d/event.DAT", f), -kErrAccessDenied);
  EXPECT_FALSE(list.DeleteFile("/d/event.DAT"));  // open
  created->CloseHandle(1);

  EXPECT_EQ(list.OpenFile("/d/none.DAT", false, f), -kErrInvalidPath);
  // The list returns the new handle's number on success and a negative error code otherwise, so
  // two shared opens give 1 and 2.
  ASSERT_EQ(list.OpenFile("/d/event.DAT", false, f), 1);
  ASSERT_EQ(list.OpenFile("/d/event.DAT", false, f), 2);
  EXPECT_EQ(list.OpenFile("/d/event.DAT", true, f), -kErrAccessDenied);
  const std::uint8_t data[3] = {1, 2, 3};
  ASSERT_EQ(created->Write(1, data, 3), 3);
  ASSERT_TRUE(created->AddLock(2, 0, 1));
  created->CloseHandle(1);
  created->CloseHandle(2);
  EXPECT_EQ(created->LockCount(), 0u);

  // Create over an existing closed file truncates it.
  ASSERT_EQ(list.CreateFile("/d/Event.DAT", f), 1);
  // The file object is reused, so pointers to it stay valid across the second create.
  EXPECT_EQ(f, created);
  EXPECT_EQ(f->Size(), 0);
  f->CloseHandle(1);

  ASSERT_EQ(list.CreateFile("/d/other.DAT", f), 1);
  f->CloseHandle(1);
  EXPECT_FALSE(list.RenameFile("/d/event.DAT", "/d/OTHER.DAT"));  // never replaces
  EXPECT_FALSE(list.RenameFile("/d/missing.DAT", "/d/new.DAT"));
  EXPECT_TRUE(list.RenameFile("/d/event.DAT", "/d/renamed.DAT"));
  EXPECT_FALSE(list.FileExists("/d/event.DAT"));
  EXPECT_TRUE(list.FileExists("/d/renamed.DAT"));
  EXPECT_TRUE(list.DeleteFile("/d/renamed.DAT"));
  EXPECT_EQ(list.Count(), 1u);
}

TEST(MemoryFileList, CopyMovesEveryChunk) {
  TMemoryFileList list;
  TMemoryFile* src = nullptr;
  const auto h = static_cast<std::uint32_t>(list.CreateFile("src.DAT", src));
  // An empty file, exactly 65535 bytes, and two such runs with 7 bytes left over.
  for (std::int64_t size : {std::int64_t{0}, std::int64_t{65535}, std::int64_t{65535 * 2 + 7}}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    // The pattern repeats every 256 bytes, so byte 65535 is 249 where byte 0 is 0. A chunk copied
    // twice or to the wrong place would show.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    src->Seek(h, 0, 0);
    // Empties the source first, so that nothing from the previous round is left in it.
    src->Write(h, data.data(), 0);
    src->Write(h, data.data(), size);
    EXPECT_TRUE(src->SetSize(size));
    ASSERT_EQ(list.CopyFile(*src, h, "dst.DAT"), 0);
    TMemoryFile* dst = list.Find("dst.DAT");
    ASSERT_NE(dst, nullptr);
    // The copy leaves no handle open on the target, which lets the next round copy over it.
    EXPECT_EQ(dst->OpenCount(), 0);
    ASSERT_EQ(dst->Size(), size);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), dst->Data()));
  }
  EXPECT_EQ(list.CopyFile(*src, h, "src.DAT"), -kErrAccessDenied);  // onto itself (open)
}

}  // namespace
}  // namespace vellora::engine
