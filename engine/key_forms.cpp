/*
 * Adjusts the sign bits of a number where needed, then writes its bits most significant byte first
 * through one shared template.
 */
#include "engine/key_forms.h"

#include <bit>
#include <cstddef>

namespace vellora::engine {
namespace {

template <std::size_t N, typename U>
std::array<std::uint8_t, N> BigEndian(U bits) {
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    out[N - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
  return out;
}

}  // namespace

std::array<std::uint8_t, 2> WordToKey(std::uint16_t value) {
  return BigEndian<2>(value);
}

std::array<std::uint8_t, 2> SmallIntToKey(std::int16_t value) {
  // Flipping the top bit turns -1 (FF FF) into 7F FF and 0 into 80 00.
  return BigEndian<2>(static_cast<std::uint16_t>(static_cast<std::uint16_t>(value) ^ 0x8000u));
}

std::array<std::uint8_t, 4> IntegerToKey(std::int32_t value) {
  return BigEndian<4>(static_cast<std::uint32_t>(value) ^ 0x80000000u);
}

std::array<std::uint8_t, 8> Int64ToKey(std::int64_t value) {
  return BigEndian<8>(static_cast<std::uint64_t>(value) ^ 0x8000000000000000ull);
}

std::array<std::uint8_t, 8> FloatToKey(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  // -2.0 (C0 00 ...) becomes 3F FF ... and -1.0 (BF F0 ...) becomes 40 0F ..., so the larger
  // magnitude sorts lower.
  return BigEndian<8>(value < 0.0 ? ~bits : bits | 0x8000000000000000ull);
}

}  // namespace vellora::engine
