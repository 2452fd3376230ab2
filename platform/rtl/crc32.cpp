/*
 * Checksums the input one byte at a time through a 256-entry table built on the first call.
 */
#include "platform/rtl/crc32.h"

#include <array>

namespace vellora::rtl {

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  // Empty input gives 0, since crc is still 0xFFFFFFFF here.
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace vellora::rtl
