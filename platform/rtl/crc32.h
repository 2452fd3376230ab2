// CRC-32 as IEEE 802.3 and zlib define it (reflected, polynomial
// 0xEDB88320, initial and final value 0xFFFFFFFF): the checksum of the
// icon file and of the memos the test harnesses journal. Any caller.
#pragma once

#include <cstdint>
#include <span>

namespace vellora::rtl {

std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

}  // namespace vellora::rtl
