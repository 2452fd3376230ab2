/*
 * Converts the blob file's two headers between structs and little-endian bytes. Values are
 * assembled byte by byte, so neither the host's byte order nor unaligned offsets such as 9 and 13
 * matter. Nothing here checks a span's length: callers must supply 512 bytes for a file header and
 * 18 for a block header. Encoder and decoder repeat the same offsets, so a layout change must be
 * made in both.
 */
#include "engine/blob_format.h"

#include <algorithm>

namespace vellora::engine {

namespace {

std::uint32_t GetU32(std::span<const std::uint8_t> b, std::size_t at) {
  // Widening each byte before its shift keeps the arithmetic unsigned; bytes 00 02 00 00 give 512.
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t GetU16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

void PutU32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutU16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

TBlobFileHeader DecodeBlobFileHeader(std::span<const std::uint8_t> image) {
  TBlobFileHeader h;
  h.ChangeCounter = GetU32(image, 0);
  h.Version = image[8];
  h.FreeHead = GetU32(image, 9);
  h.EndPosition = GetU32(image, 13);
  // Any non-zero byte reads as set, though the encoder stores exactly 1.
  h.Changed = image[17] != 0;
  return h;
}

void EncodeBlobFileHeader(const TBlobFileHeader& header, std::span<std::uint8_t> image) {
  // Must precede the field writes, which it would otherwise erase; it also zeroes bytes 4 to 7,
  // which the decoder skips.
  std::fill_n(image.begin(), kBlobHeaderSize, std::uint8_t{0});
  PutU32(image, 0, header.ChangeCounter);
  image[8] = header.Version;
  PutU32(image, 9, header.FreeHead);
  PutU32(image, 13, header.EndPosition);
  image[17] = header.Changed ? 1 : 0;
}

TBlockHeader DecodeBlockHeader(std::span<const std::uint8_t> bytes) {
  TBlockHeader h;
  h.Previous = GetU32(bytes, 0);
  h.Next = GetU32(bytes, 4);
  h.Used = GetU16(bytes, 8);
  h.Owner = GetU32(bytes, 10);
  h.Total = GetU32(bytes, 14);
  return h;
}

// Touches only the first 18 bytes, so block data already placed after them survives.
void EncodeBlockHeader(const TBlockHeader& header, std::span<std::uint8_t> bytes) {
  PutU32(bytes, 0, header.Previous);
  PutU32(bytes, 4, header.Next);
  PutU16(bytes, 8, header.Used);
  PutU32(bytes, 10, header.Owner);
  PutU32(bytes, 14, header.Total);
}

}  // namespace vellora::engine
