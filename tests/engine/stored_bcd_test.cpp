/*
 * Checks the packing of currency amounts into one 64-bit integer, whose last decimal digit holds
 * the number of decimals and whose other digits hold the amount rounded to them. For example,
 * 12.34 with two decimals becomes 1234 * 10 + 2 = 12342, and a negative amount makes the scale
 * digit negative too. Fixed tables pin the packed numbers and the rounding, then the edges of the
 * 64-bit range are probed for the right error code. A random run finally ties the parts together:
 * unpacking a packed value must equal rounding the original with RoundCurrency.
 */
#include "engine/stored_bcd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "engine/engine_error.h"

namespace vellora::engine {
namespace {

// Currency counts ten-thousandths, so 0.05 becomes 500. llround is needed because the double
// product can land just below the whole number, where a plain cast would lose a unit.
Currency Cur(double v) {
  return Currency::FromScaled(std::llround(v * 10000));
}

TEST(StoredBcdTest, KnownValues) {
  struct Case {
    std::uint8_t d;
    double value;
    std::int64_t stored;
    double back;
  };
  // In 12.345 with two decimals, the half rounds up to 12.35 and packs as 12352. -0.04 with one
  // decimal rounds to zero, which has no sign, so only the scale digit 1 remains. A request for 9
  // decimals is held to 4, so 1.5 packs as 15000 * 10 + 4 = 150004.
  const Case cases[] = {
      {2, 12.34, 12342, 12.34},
      {2, 0.05, 52, 0.05},
      {0, -7, -70, -7},
      {3, 3.5, 35003, 3.5},
      {2, 12.345, 12352, 12.35},
      {0, 2.5, 30, 3},
      {0, -2.5, -30, -3},
      {4, 1.2345, 123454, 1.2345},
      {2, -12.34, -12342, -12.34},
      {2, 0, 2, 0},
      {1, -0.04, 1, 0},
      {9, 1.5, 150004, 1.5},
      {4, -0.0001, -14, -0.0001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(CurrencyToStoredBCD(c.d, Cur(c.value)), c.stored);
    EXPECT_EQ(StoredBCDToFloat(c.stored), c.back);
    EXPECT_EQ(StoredBCDToCurrency(c.stored), Cur(c.back));
  }
  EXPECT_EQ(StoredBCDToFloat(52), 0.05);
  EXPECT_EQ(StoredBCDToFloat(35003), 3.5);
  EXPECT_EQ(StoredBCDToFloat(-70), -7.0);
  // A scale digit above 4 (not made by this engine) still reads sensibly.
  EXPECT_EQ(StoredBCDToCurrency(1234567), Cur(0.0123));  // 0.0123456
  // The last digit, 7, is the scale, so 123500 is divided by 10^7. That is 123.5 ten-thousandths,
  // which rounds to 124.
  EXPECT_EQ(StoredBCDToCurrency(1235007), Cur(0.0124));  // 0.01235, half away from zero

  EXPECT_EQ(BCDFormatMask(0), "##############0");
  EXPECT_EQ(BCDFormatMask(2), "##############0.00");
}

TEST(StoredBcdTest, RoundingIsHalfAwayFromZero) {
  struct Case {
    std::uint8_t d;
    std::int64_t scaled;
    std::int64_t rounded;
  };
  // Both amounts are in ten-thousandths. With one decimal, 1500 is 0.15 and becomes 0.2, stored as
  // 2000, while -1499 falls short of the half and becomes -1000. From four decimals up there is
  // nothing to round, so 12345 stays as it is.
  const Case cases[] = {
      {0, 25000, 30000}, {0, -25000, -30000}, {0, 24999, 20000}, {1, 1500, 2000},
      {1, -1499, -1000}, {3, 5, 10},          {3, -5, -10},      {3, 4, 0},
      {4, 12345, 12345}, {7, 12345, 12345},   {2, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoundCurrency(c.d, Currency::FromScaled(c.scaled)).scaled, c.rounded)
        << int(c.d) << " " << c.scaled;
  }
  EXPECT_EQ(TruncCurrency(Cur(-7.9)), Cur(-7));
  EXPECT_EQ(TruncCurrency(Cur(7.9999)), Cur(7));
}

TEST(StoredBcdTest, ValuesThatDoNotFitRaise) {
  // Gives 0 when f returns normally. Only engine errors are turned into a code; another exception
  // type escapes and fails the test.
  auto code_of = [](auto&& f) -> int {
    try {
      f();
    } catch (const EKovrinEngineError& e) {
      return e.ErrorCode();
    }
    return 0;
  };
  // Four decimals need ten times the currency's own range: the top tenth overflows.
  EXPECT_EQ(code_of([] { CurrencyToStoredBCD(4, Currency::Max()); }), kErrAboveMaximum);
  EXPECT_EQ(code_of([] { CurrencyToStoredBCD(4, Currency::Min()); }), kErrBelowMinimum);
  // Here the rounding overflows, not the packing: 9223372036854775807 ten-thousandths end in
  // .5807, and the next whole unit is already outside the currency range.
  EXPECT_EQ(code_of([] { CurrencyToStoredBCD(0, Currency::Max()); }), kErrAboveMaximum);
  EXPECT_EQ(code_of([] { RoundCurrency(0, Currency::Max()); }), kErrAboveMaximum);
  EXPECT_EQ(code_of([] { RoundCurrency(0, Currency::Min()); }), kErrBelowMinimum);
  EXPECT_EQ(code_of([] { StoredBCDToCurrency(std::numeric_limits<std::int64_t>::max() - 7); }),
            kErrAboveMaximum);  // scale 0: 9.2e17 units are far beyond currency
  // The 64-bit minimum ends in 808, so adding 8 leaves a last digit of 0, which means scale 0 on
  // the negative side.
  EXPECT_EQ(code_of([] { StoredBCDToCurrency(std::numeric_limits<std::int64_t>::min() + 8); }),
            kErrBelowMinimum);
  // The largest value that fits at four decimals.
  const std::int64_t max_digits = (std::numeric_limits<std::int64_t>::max() - 4) / 10;
  // max_digits is 922337203685477580, which packs to a number ending in 5804, just under the
  // 64-bit maximum ending in 5807. One more would end in 5814.
  EXPECT_EQ(CurrencyToStoredBCD(4, Currency::FromScaled(max_digits)), max_digits * 10 + 4);
  EXPECT_EQ(code_of([&] { CurrencyToStoredBCD(4, Currency::FromScaled(max_digits + 1)); }),
            kErrAboveMaximum);
}

TEST(StoredBcdTest, RandomRoundTripsEqualRoundCurrency) {
  std::mt19937_64 rng(21);
  std::uniform_int_distribution<std::int64_t> any(std::numeric_limits<std::int64_t>::min(),
                                                  std::numeric_limits<std::int64_t>::max());
  std::uniform_int_distribution<std::int64_t> small(-100000000000LL, 100000000000LL);
  std::uniform_int_distribution<int> scale(0, 4);
  int overflows = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::uint8_t d = static_cast<std::uint8_t>(scale(rng));
    // Even rounds draw from the whole 64-bit range, where four decimals mostly overflow. Odd
    // rounds stay within 10^11, which fits at each scale drawn here, so both outcomes get
    // exercised.
    const Currency v = Currency::FromScaled(i % 2 == 0 ? any(rng) : small(rng));
    std::int64_t stored = 0;
    try {
      stored = CurrencyToStoredBCD(d, v);
    } catch (const EKovrinEngineError& e) {
      // Only values whose stored form would pass 64 bits may fail, with the
      // code of their side.
      ASSERT_EQ(e.ErrorCode(), v.scaled < 0 ? kErrBelowMinimum : kErrAboveMaximum);
      // Estimates the size of the packed number: the amount cut down to d decimals, times ten for
      // the scale digit. It is done in double because the integer product could itself overflow.
      const double needed = std::fabs(static_cast<double>(v.scaled)) / std::pow(10.0, 4 - d) * 10;
      ASSERT_GT(needed, 9.2e17);
      ++overflows;
      continue;
    }
    // C++ gives a remainder the sign of the dividend, so a negative packed value yields -d. The
    // test stored != d picks out negative amounts that rounded to zero and so kept a positive
    // scale digit.
    ASSERT_EQ(stored % 10, (v.scaled < 0 && stored != d) ? -d : d);
    ASSERT_EQ(StoredBCDToCurrency(stored), RoundCurrency(d, v)) << v.scaled << " d=" << int(d);
    // The float form agrees to within the double's precision.
    ASSERT_NEAR(StoredBCDToFloat(stored), RoundCurrency(d, v).ToDouble(),
                std::fabs(RoundCurrency(d, v).ToDouble()) * 1e-15);
  }
  // Makes sure the error branch above really ran, so its checks can't pass by being skipped.
  EXPECT_GT(overflows, 0);
}

}  // namespace
}  // namespace vellora::engine
