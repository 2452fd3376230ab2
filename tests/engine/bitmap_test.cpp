// Record bitmaps: scans and counts against a naive bit-by-bit answer.
#include "engine/bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace vellora::engine {
namespace {

// Reference answer for NextSetBit: the first set bit strictly after position, or -1. Bits are
// numbered from 1, so a position of -2 starts at 1, and the scan ends at highest or at the
// vector's last bit, whichever comes first.
std::int64_t NaiveNext(const std::vector<std::uint8_t>& b, std::int64_t highest,
                       std::int64_t position) {
  for (std::int64_t n = std::max<std::int64_t>(position + 1, 1);
       n <= highest && n <= static_cast<std::int64_t>(b.size()) * 8; ++n) {
    if (TestBit(n, b)) return n;
  }
  return -1;
}

// Reference answer for PriorSetBit: the last set bit strictly before position, or -1. With 4
// bytes, position 40 is pulled back to bit 32.
std::int64_t NaivePrior(const std::vector<std::uint8_t>& b, std::int64_t position) {
  for (std::int64_t n = std::min<std::int64_t>(position - 1, b.size() * 8); n >= 1; --n) {
    if (TestBit(n, b)) return n;
  }
  return -1;
}

TEST(Bitmap, ExampleFromSparseFilter) {
  std::vector<std::uint8_t> b(4, 0);
  SetBit(17, b);
  std::int64_t pos = 8;
  EXPECT_TRUE(NextSetBit(b, 32, pos));
  EXPECT_EQ(pos, 17);
  pos = 8;
  EXPECT_FALSE(NextSetBit(b, 16, pos));
  EXPECT_EQ(pos, 8);  // unchanged on failure
  pos = 1;
  EXPECT_FALSE(PriorSetBit(b, pos));
  pos = 32;
  EXPECT_TRUE(PriorSetBit(b, pos));
  EXPECT_EQ(pos, 17);
}

TEST(Bitmap, ScansAndCountsAgreeWithNaiveScan) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 300; ++round) {
    const std::size_t bytes = 1 + rng() % 40;
    std::vector<std::uint8_t> b(bytes, 0);
    const int density = static_cast<int>(rng() % 4);  // 0 = very sparse
    for (std::size_t i = 0; i < bytes * 8; ++i) {
      // One bit in 97 for density 0, otherwise one in 2, 4 or 6, so both long empty stretches and
      // crowded bytes come up.
      if (rng() % (density == 0 ? 97 : 2 * density) == 0)
        SetBit(static_cast<std::int64_t>(i + 1), b);
    }
    const auto bits = static_cast<std::int64_t>(bytes * 8);
    for (int q = 0; q < 40; ++q) {
      // Both arguments can run past the last bit, and position also goes down to -2. The scans
      // must clip as the naive loops do and leave p alone on a miss.
      const std::int64_t highest = static_cast<std::int64_t>(rng() % (bits + 10));
      const std::int64_t position = static_cast<std::int64_t>(rng() % (bits + 10)) - 2;
      std::int64_t p = position;
      const std::int64_t want_next = NaiveNext(b, highest, position);
      ASSERT_EQ(NextSetBit(b, highest, p), want_next >= 0);
      ASSERT_EQ(p, want_next >= 0 ? want_next : position);
      p = position;
      const std::int64_t want_prior = NaivePrior(b, position);
      ASSERT_EQ(PriorSetBit(b, p), want_prior >= 0);
      ASSERT_EQ(p, want_prior >= 0 ? want_prior : position);
      std::int64_t count = 0;
      for (std::int64_t n = 1; n <= highest; ++n) count += TestBit(n, b);
      ASSERT_EQ(CountBits(b, highest), count);
      // A limit below 1 must count nothing, and one above highest is bounded by highest.
      const std::int64_t limit = position;
      std::int64_t upto = 0;
      for (std::int64_t n = 1; n <= std::min(limit, highest); ++n) upto += TestBit(n, b);
      ASSERT_EQ(CountBitsUpTo(limit, b, highest), upto);
    }
    // Walking forward and backward visits exactly the set bits.
    std::vector<std::int64_t> forward, backward, naive;
    for (std::int64_t n = 1; n <= bits; ++n) {
      if (TestBit(n, b)) naive.push_back(n);
    }
    // A hit leaves p on the bit found and the next search starts strictly after it, so the walk
    // needs no step of its own.
    for (std::int64_t p = 0; NextSetBit(b, bits, p);) forward.push_back(p);
    for (std::int64_t p = bits + 1; PriorSetBit(b, p);) backward.insert(backward.begin(), p);
    ASSERT_EQ(forward, naive);
    ASSERT_EQ(backward, naive);
  }
}

TEST(RecordBitmap, PaddingPastRecordCountStaysClear) {
  for (std::int64_t records : {0, 1, 7, 8, 9, 20, 64}) {
    SCOPED_TRACE(records);
    TRecordBitmap a(records);
    // At least one bit is spare: 8 records take 2 bytes, and 20 take 3 with 4 bits of padding. Not
    // and SetAll must keep the padding clear, or whole-byte counts would include records that do
    // not exist.
    ASSERT_EQ(a.Bytes().size(), static_cast<std::size_t>(records / 8 + 1));
    a.Not();
    EXPECT_EQ(a.Count(), records);
    EXPECT_EQ(CountBits(a.Bytes(), a.Bytes().size() * 8), records);  // nothing past the count
    a.ClearAll();
    a.SetAll();
    EXPECT_EQ(CountBits(a.Bytes(), a.Bytes().size() * 8), records);
    a.Set(records + 1);  // outside: ignored
    EXPECT_EQ(CountBits(a.Bytes(), a.Bytes().size() * 8), records);

    TRecordBitmap odd(records);
    for (std::int64_t n = 1; n <= records; n += 2) odd.Set(n);
    TRecordBitmap even(records);
    even.SetAll();
    // After And, even holds the odd numbers, 4 of them for 7 records; Not leaves odd with the even
    // ones, and Or joins both halves.
    even.And(odd);
    EXPECT_EQ(even.Count(), (records + 1) / 2);
    odd.Not();
    odd.Or(even);
    EXPECT_EQ(CountBits(odd.Bytes(), odd.Bytes().size() * 8), records);
    std::int64_t p = records + 5;
    EXPECT_EQ(odd.Prior(p), records > 0);
    if (records > 0) {
      EXPECT_EQ(p, records);
    }
  }
}

TEST(RecordBitmap, ResizeKeepsOldBitsAndAddsClearOnes) {
  struct Case {
    std::int64_t from, to;
  };
  // From 9 to 7, bit 8 lies in the byte that stays, so dropping bytes alone would leave it set.
  for (const Case c : {Case{0, 1}, Case{7, 9}, Case{9, 7}, Case{16, 8}, Case{8, 16}, Case{20, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
    TRecordBitmap a(c.from);
    a.SetAll();
    a.Resize(c.to);
    EXPECT_EQ(a.RecordCount(), c.to);
    EXPECT_EQ(a.Bytes().size(), static_cast<std::size_t>(c.to / 8 + 1));
    EXPECT_EQ(a.Count(), std::min(c.from, c.to));
    EXPECT_EQ(CountBits(a.Bytes(), a.Bytes().size() * 8), std::min(c.from, c.to))
        << "no bit past the new count";
    for (std::int64_t n = c.from + 1; n <= c.to; ++n) EXPECT_FALSE(a.Test(n)) << n;
  }
}

}  // namespace
}  // namespace vellora::engine
