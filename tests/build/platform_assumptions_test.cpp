// What the code base takes for granted about the machine it is built for.
// If one of these fails, the byte codecs or the astronomy lose precision
// or correctness, so fail loudly at test time instead.
#include <bit>
#include <climits>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

TEST(PlatformAssumptions, ByteOrderAndSizes) {
  // File codecs are explicit, but the in-memory key forms assume this.
  EXPECT_EQ(std::endian::native, std::endian::little);
  EXPECT_EQ(CHAR_BIT, 8);
  EXPECT_EQ(sizeof(double), 8u);
  EXPECT_TRUE(std::numeric_limits<double>::is_iec559);
}

TEST(PlatformAssumptions, ExtendedPrecisionIsReal) {
  // The moon and Earth series are computed in 80-bit extended precision.
  EXPECT_GE(std::numeric_limits<long double>::digits, 64);
}
