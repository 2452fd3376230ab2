// The currency value: a signed 64-bit integer holding the amount times
// 10,000 (four fixed decimals), so amounts add and compare exactly.
// Plain value type; any caller.
#pragma once

#include <compare>
#include <cstdint>
#include <limits>

namespace vellora::rtl {

struct Currency {
  static constexpr std::int64_t kScale = 10000;
  std::int64_t scaled = 0;

  static constexpr Currency FromScaled(std::int64_t v) { return Currency{v}; }
  static constexpr Currency Max() { return Currency{std::numeric_limits<std::int64_t>::max()}; }
  static constexpr Currency Min() { return Currency{std::numeric_limits<std::int64_t>::min()}; }
  constexpr double ToDouble() const { return static_cast<double>(scaled) / kScale; }

  constexpr auto operator<=>(const Currency&) const = default;
};

// Nearest currency value to `value` (half away from zero); false when the
// value is not finite or out of range.
bool TryFloatToCurrency(double value, Currency& out);

}  // namespace vellora::rtl
