// Key byte strings: stepping with saturation, complement, compare, prefix.
#include "engine/key_bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace vellora::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Keys step like big-endian numbers: 02 00 00 minus one borrows through both zeros and gives 01 FF
// FF. At the limits, all FF going up or all 00 going down, the answer is false and the bytes stay
// as they were instead of wrapping round. An empty key answers false both ways.
TEST(KeyBytes, IncrementAndDecrement) {
  struct Case {
    Bytes in;
    Bytes incremented;
    bool inc_ok;
    Bytes decremented;
    bool dec_ok;
  };
  const Case cases[] = {
      {{0x01, 0xFF}, {0x02, 0x00}, true, {0x01, 0xFE}, true},
      {{0xFF, 0xFF}, {0xFF, 0xFF}, false, {0xFF, 0xFE}, true},
      {{0x00, 0x00}, {0x00, 0x01}, true, {0x00, 0x00}, false},
      {{0x02, 0x00, 0x00}, {0x02, 0x00, 0x01}, true, {0x01, 0xFF, 0xFF}, true},
      {{0x7F}, {0x80}, true, {0x7E}, true},
      {{}, {}, false, {}, false},
  };
  for (const Case& c : cases) {
    Bytes up = c.in;
    EXPECT_EQ(IncrementKey(up), c.inc_ok);
    EXPECT_EQ(up, c.incremented);
    Bytes down = c.in;
    EXPECT_EQ(DecrementKey(down), c.dec_ok);
    EXPECT_EQ(down, c.decremented);
  }
}

TEST(KeyBytes, InvertCompareAndPrefixes) {
  Bytes b = {0x00, 0x0F, 0xFF};
  InvertBytes(b);
  EXPECT_EQ(b, (Bytes{0xFF, 0xF0, 0x00}));

  struct Cmp {
    Bytes a, b;
    int sign;
    std::size_t prefix;
  };
  // When one key is a prefix of the other, the shorter sorts first.
  const Cmp cases[] = {
      {{0x01, 0x80}, {0x01, 0x7F}, 1, 1},  // unsigned: 0x80 above 0x7F
      {{0x01}, {0x01, 0x00}, -1, 1},
      {{0x05, 0x06}, {0x05, 0x06}, 0, 2},
      {{}, {}, 0, 0},
      {{0x00}, {0xFF}, -1, 0},
  };
  for (const Cmp& c : cases) {
    EXPECT_EQ(CompareBytes(c.a, c.b), c.sign);
    // Swapping the arguments must flip the sign exactly, so the result is -1, 0 or 1.
    EXPECT_EQ(CompareBytes(c.b, c.a), -c.sign);
    EXPECT_EQ(CommonPrefixLength(c.a, c.b), c.prefix);
  }
  EXPECT_EQ(TrailingZeroCount(Bytes{0x01, 0x00, 0x00}), 2u);
  // A key of zeros counts in full.
  EXPECT_EQ(TrailingZeroCount(Bytes{0x00, 0x00}), 2u);
  EXPECT_EQ(TrailingZeroCount(Bytes{0x00, 0x01}), 0u);
}

}  // namespace
}  // namespace vellora::engine
