/*
 * Compares, steps and measures keys as plain byte strings with the most significant byte first.
 * The functions share no state; the two step functions and the inversion change the caller's bytes
 * in place.
 */
#include "engine/key_bytes.h"

#include <algorithm>
#include <cstring>

namespace vellora::engine {

// Carries leftwards: 01 FF becomes 02 00. A key of all FF, or an empty one, has no successor and
// stays unchanged.
bool IncrementKey(std::span<std::uint8_t> key) {
  if (std::all_of(key.begin(), key.end(), [](std::uint8_t b) { return b == 0xFF; })) return false;
  for (std::size_t i = key.size(); i-- > 0;) {
    if (key[i] != 0xFF) {
      ++key[i];
      return true;
    }
    key[i] = 0x00;
  }
  return true;  // not reached: some byte was below 0xFF
}

// Borrows leftwards: 02 00 becomes 01 FF. An all-zero or empty key returns false unchanged.
bool DecrementKey(std::span<std::uint8_t> key) {
  if (std::all_of(key.begin(), key.end(), [](std::uint8_t b) { return b == 0x00; })) return false;
  for (std::size_t i = key.size(); i-- > 0;) {
    if (key[i] != 0x00) {
      --key[i];
      return true;
    }
    key[i] = 0xFF;
  }
  return true;
}

void InvertBytes(std::span<std::uint8_t> key) {
  for (std::uint8_t& b : key) b = static_cast<std::uint8_t>(~b);
}

int CompareBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const std::size_t n = std::min(a.size(), b.size());
  // Keeps memcmp from getting the null pointer an empty span may hold.
  if (n > 0) {
    const int r = std::memcmp(a.data(), b.data(), n);
    if (r != 0) return r < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // A proper prefix sorts first.
  return a.size() < b.size() ? -1 : 1;
}

std::size_t CommonPrefixLength(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

std::size_t TrailingZeroCount(std::span<const std::uint8_t> key) {
  std::size_t n = 0;
  while (n < key.size() && key[key.size() - 1 - n] == 0) ++n;
  return n;
}

}  // namespace vellora::engine
