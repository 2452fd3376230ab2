#include "engine/stored_bcd.h"

#include <limits>
#include <string>

#include "engine/engine_error.h"
#include "platform/rtl/parse_number.h"

namespace vellora::engine {
namespace {

constexpr std::int64_t kPow10[] = {1,      10,      100,      1000,      10000,
                                   100000, 1000000, 10000000, 100000000, 1000000000};

[[noreturn]] void RaiseOutOfRange(bool negative) {
  RaiseEngineError(negative ? kErrBelowMinimum : kErrAboveMaximum);
}

std::uint8_t ClampScale(std::uint8_t d) {
  return d > 4 ? 4 : d;
}

// |value| as unsigned, safe for the most negative value.
std::uint64_t Magnitude(std::int64_t v) {
  return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// Applies the sign to a magnitude, raising when it does not fit.
std::int64_t Signed(bool negative, std::uint64_t mag) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (mag > kMax + 1) RaiseOutOfRange(true);
    return static_cast<std::int64_t>(0 - mag);
  }
  if (mag > kMax) RaiseOutOfRange(false);
  return static_cast<std::int64_t>(mag);
}

// mag / step rounded half away from zero (on the magnitude).
std::uint64_t DivideRounded(std::uint64_t mag, std::uint64_t step) {
  const std::uint64_t q = mag / step;
  const std::uint64_t r = mag % step;
  return r >= step - r ? q + 1 : q;
}

}  // namespace

Currency RoundCurrency(std::uint8_t d, Currency value) {
  d = ClampScale(d);
  if (d == 4 || value.scaled == 0) return value;
  const auto step = static_cast<std::uint64_t>(kPow10[4 - d]);
  const bool negative = value.scaled < 0;
  const std::uint64_t units = DivideRounded(Magnitude(value.scaled), step);
  // units * step may pass the range when the value sits at its very edge.
  if (units > std::numeric_limits<std::uint64_t>::max() / step) RaiseOutOfRange(negative);
  return Currency::FromScaled(Signed(negative, units * step));
}

Currency TruncCurrency(Currency value) {
  return Currency::FromScaled(value.scaled - value.scaled % Currency::kScale);
}

std::string BCDFormatMask(std::uint8_t d) {
  std::string mask = "##############0";
  if (d > 0) mask += "." + std::string(d, '0');
  return mask;
}

std::int64_t CurrencyToStoredBCD(std::uint8_t d, Currency value) {
  d = ClampScale(d);
  const Currency rounded = RoundCurrency(d, value);
  const bool negative = rounded.scaled < 0;
  // Exact: the rounded value has no digits below its d decimals.
  const std::uint64_t digits =
      Magnitude(rounded.scaled) / static_cast<std::uint64_t>(kPow10[4 - d]);
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // digits * 10 + d must fit in the signed range (one more below zero).
  const std::uint64_t limit = negative ? kMax + 1 : kMax;
  if (digits > (limit - d) / 10) RaiseOutOfRange(negative);
  return Signed(negative, digits * 10 + d);
}

Currency StoredBCDToCurrency(std::int64_t stored) {
  const bool negative = stored < 0;
  const std::uint64_t mag = Magnitude(stored);
  const auto d = static_cast<int>(mag % 10);
  const std::uint64_t digits = mag / 10;
  if (d <= 4) {
    const auto factor = static_cast<std::uint64_t>(kPow10[4 - d]);
    if (digits > std::numeric_limits<std::uint64_t>::max() / factor) RaiseOutOfRange(negative);
    return Currency::FromScaled(Signed(negative, digits * factor));
  }
  return Currency::FromScaled(
      Signed(negative, DivideRounded(digits, static_cast<std::uint64_t>(kPow10[d - 4]))));
}

double StoredBCDToFloat(std::int64_t stored) {
  const bool negative = stored < 0;
  const std::uint64_t mag = Magnitude(stored);
  // "digits" + "e-" + scale, read back correctly rounded.
  std::string text =
      (negative ? "-" : "") + std::to_string(mag / 10) + "e-" + std::to_string(mag % 10);
  return rtl::StrToFloat(text, rtl::UsFormatSettings());
}

}  // namespace vellora::engine
