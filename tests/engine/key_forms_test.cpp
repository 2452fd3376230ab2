/*
 * Checks that the number-to-key conversions give byte arrays whose memcmp order matches the
 * numeric order of their inputs. The tests build a list of edge values plus seeded random ones and
 * hand it, with a conversion function, to ExpectOrderKept, which compares the pairs. Exact byte
 * expectations follow, because another layout could keep the order and still differ in its bytes.
 */
#include "engine/key_forms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace vellora::engine {
namespace {

template <std::size_t N>
int ByteOrder(const std::array<std::uint8_t, N>& a, const std::array<std::uint8_t, N>& b) {
  // memcmp compares unsigned bytes and promises only the sign of its result, so the next line
  // reduces it to -1, 0 or 1 to match Sign.
  const int r = std::memcmp(a.data(), b.data(), N);
  return (r > 0) - (r < 0);
}

template <typename T>
int Sign(T a, T b) {
  return (a > b) - (a < b);
}

// For every pair of values the keys must order as the numbers do.
template <typename T, typename F>
void ExpectOrderKept(const std::vector<T>& values, F to_key) {
  for (T a : values) {
    for (T b : values) {
      // ASSERT_EQ returns from this helper alone; the calling test goes on with its next
      // statement.
      ASSERT_EQ(ByteOrder(to_key(a), to_key(b)), Sign(a, b)) << +a << " vs " << +b;
    }
  }
}

template <typename T>
std::vector<T> Samples(std::vector<T> values, std::uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<T> any(std::numeric_limits<T>::min(),
                                       std::numeric_limits<T>::max());
  for (int i = 0; i < 300; ++i) values.push_back(any(rng));
  return values;
}

TEST(KeyFormsTest, IntegerKeysKeepOrderOverExtremesAndRandomPairs) {
  ExpectOrderKept(Samples<std::uint16_t>({0, 1, 0x7FFF, 0x8000, 0xFFFF}, 1), WordToKey);
  ExpectOrderKept(Samples<std::int16_t>({INT16_MIN, -1, 0, 1, INT16_MAX}, 2), SmallIntToKey);
  ExpectOrderKept(Samples<std::int32_t>({INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX}, 3),
                  IntegerToKey);
  ExpectOrderKept(Samples<std::int64_t>({INT64_MIN, -1, 0, 1, INT64_MAX}, 4), Int64ToKey);
  // The documented byte layout, which index files on disk depend on.
  EXPECT_EQ(WordToKey(0x1234), (std::array<std::uint8_t, 2>{0x12, 0x34}));
  // -1 is 0xFFFF; with the sign bit flipped it becomes 0x7FFF, just below the 0x8000 that stands
  // for 0.
  EXPECT_EQ(SmallIntToKey(-1), (std::array<std::uint8_t, 2>{0x7F, 0xFF}));
  EXPECT_EQ(IntegerToKey(1), (std::array<std::uint8_t, 4>{0x80, 0, 0, 1}));
  EXPECT_EQ(Int64ToKey(INT64_MIN), (std::array<std::uint8_t, 8>{}));
}

TEST(KeyFormsTest, FloatKeysKeepOrderIncludingZerosAndInfinities) {
  const double inf = std::numeric_limits<double>::infinity();
  // -0.0 and 0.0 compare equal in Sign, so their keys must be identical.
  std::vector<double> values = {-inf,
                                -std::numeric_limits<double>::max(),
                                -1.0,
                                -0.5,
                                -std::numeric_limits<double>::denorm_min(),
                                -0.0,
                                0.0,
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::min(),
                                0.5,
                                1.0,
                                std::numeric_limits<double>::max(),
                                inf};
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> mant(-1.0, 1.0);
  std::uniform_int_distribution<int> exp(-300, 300);
  // Scaling by a random power of two spreads the magnitudes; a plain uniform draw would hardly
  // produce small numbers.
  for (int i = 0; i < 300; ++i) values.push_back(std::ldexp(mant(rng), exp(rng)));
  ExpectOrderKept(values, FloatToKey);
  EXPECT_EQ(FloatToKey(-0.0), FloatToKey(0.0));
  EXPECT_LT(ByteOrder(FloatToKey(-1.0), FloatToKey(-0.5)), 0);
  EXPECT_EQ(FloatToKey(1.0), (std::array<std::uint8_t, 8>{0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
  // NaN is kept out of the pair list because Sign gives 0 for it against any number.
  EXPECT_GT(ByteOrder(FloatToKey(std::numeric_limits<double>::quiet_NaN()), FloatToKey(inf)), 0);
}

}  // namespace
}  // namespace vellora::engine
