// Byte strings of index keys: fixed-length strings compared unsigned from
// the first byte, and the in-place steps the index walks with.
//
// Contract: pure functions on caller-owned spans; nothing allocates.
// IncrementKey and DecrementKey saturate instead of wrapping and say so.
//
// Who may call: the value-conversion and index units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vellora::engine {

// Adds 1 to the big-endian number the bytes form. Answers false, leaving
// the bytes all 0xFF, when they were all 0xFF already (no wrap to zero).
bool IncrementKey(std::span<std::uint8_t> key);
// Subtracts 1; answers false, leaving all zero, when they were all zero.
bool DecrementKey(std::span<std::uint8_t> key);
// Complements every byte (descending key fields are stored so).
void InvertBytes(std::span<std::uint8_t> key);
// Unsigned comparison over the shorter length, then the lengths: negative,
// zero or positive.
int CompareBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
// Equal leading bytes of the first count bytes of both.
std::size_t CommonPrefixLength(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
// Zero bytes at the end of the string (its size when all are zero).
std::size_t TrailingZeroCount(std::span<const std::uint8_t> key);
inline void ZeroBytes(std::span<std::uint8_t> bytes) {
  for (std::uint8_t& b : bytes) b = 0;
}

}  // namespace vellora::engine
