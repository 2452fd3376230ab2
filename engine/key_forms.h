// Sortable byte forms of numbers for index keys.
//
// Each form is a fixed number of bytes whose unsigned byte-wise order equals
// the numeric order of the values: integers big-endian with the top bit
// inverted (unsigned 16-bit values plain big-endian), doubles big-endian
// with the top bit set when not below zero (so -0 and +0 are one key) and
// every bit inverted when below zero. A NaN, never below zero, sorts above
// +infinity. Pure functions; any engine unit (the index code builds its keys
// from them).
#pragma once

#include <array>
#include <cstdint>

namespace vellora::engine {

std::array<std::uint8_t, 2> WordToKey(std::uint16_t value);
std::array<std::uint8_t, 2> SmallIntToKey(std::int16_t value);
std::array<std::uint8_t, 4> IntegerToKey(std::int32_t value);
// Also for currency values and stored BCD values.
std::array<std::uint8_t, 8> Int64ToKey(std::int64_t value);
std::array<std::uint8_t, 8> FloatToKey(double value);

}  // namespace vellora::engine
