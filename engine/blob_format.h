// Blob file format: the 512-byte file header and the 18-byte block header,
// their little-endian codecs, and the tests every value read from a blob
// file must pass before it is used.
//
// Contract: pure functions, no state, no file access, no exceptions. A
// blob file is a 512-byte header followed by blocks of B bytes (B from
// kMinBlobBlockSize to kMaxBlobBlockSize); a block is addressed by its
// file position, 0 meaning none. Decoders take exactly the bytes of the
// structure and never read past them; they report what they find and leave
// judging it to IsBlockPosition and the callers.
//
// Who may call: TBlobFile, the blob verifier, tests and the fuzz target.
#pragma once

#include <cstdint>
#include <span>

#include "engine/data_file_format.h"

namespace vellora::engine {

inline constexpr std::uint32_t kBlobHeaderSize = 512;
inline constexpr std::uint32_t kBlobBlockHeaderSize = 18;
inline constexpr std::uint8_t kBlobFileVersion = 3;
inline constexpr std::uint32_t kMinBlobBlockSize = 64;
inline constexpr std::uint32_t kMaxBlobBlockSize = 65535;
// New blocks are not appended once the end position is beyond this.
inline constexpr std::uint32_t kMaxBlobFileEnd = 2000000000;
// Positions inside one blob, and its size, never go past this.
inline constexpr std::int64_t kMaxBlobSize = 2000000000;

// Header fields at their offsets; the rest of the 512 bytes is reserved
// and written as zero.
struct TBlobFileHeader {
  std::uint32_t ChangeCounter = 0;  // offset 0
  std::uint8_t Version = 0;         // offset 8
  std::uint32_t FreeHead = 0;       // offset 9: first free block, 0 = none
  std::uint32_t EndPosition = 0;    // offset 13: where the next block goes
  bool Changed = false;             // offset 17: must-be-written flag
};

// The 18-byte header of a block.
struct TBlockHeader {
  std::uint32_t Previous = 0;  // previous block of the blob, 0 in the first
  std::uint32_t Next = 0;      // next block, or next free block; 0 = none
  std::uint16_t Used = 0;      // bytes used in the data area
  std::uint32_t Owner = 0;     // physical record number owning the blob
  std::uint32_t Total = 0;     // blob size in the first block, else 0
};

// Decodes the first kBlobHeaderSize bytes of `image` (which must hold at
// least that many).
TBlobFileHeader DecodeBlobFileHeader(std::span<const std::uint8_t> image);
// Writes all kBlobHeaderSize bytes of `image`, reserved bytes zero.
void EncodeBlobFileHeader(const TBlobFileHeader& header, std::span<std::uint8_t> image);

// Decodes/encodes the first kBlobBlockHeaderSize bytes.
TBlockHeader DecodeBlockHeader(std::span<const std::uint8_t> bytes);
void EncodeBlockHeader(const TBlockHeader& header, std::span<std::uint8_t> bytes);

// The block size a data file header's value stands for (0 means
// kDefaultBlobBlockSize, 512).
constexpr std::uint32_t EffectiveBlobBlockSize(std::uint32_t stored) {
  return stored == 0 ? kDefaultBlobBlockSize : stored;
}
constexpr bool IsValidBlobBlockSize(std::uint32_t block_size) {
  return block_size >= kMinBlobBlockSize && block_size <= kMaxBlobBlockSize;
}
// Data bytes a block of this size carries.
constexpr std::uint32_t BlobDataSize(std::uint32_t block_size) {
  return block_size - kBlobBlockHeaderSize;
}
// True when `position` is the start of a block that lies before `end`:
// at least 512, on a block boundary, below the end position.
constexpr bool IsBlockPosition(std::uint64_t position, std::uint32_t block_size,
                               std::uint64_t end) {
  return position >= kBlobHeaderSize && position < end &&
         (position - kBlobHeaderSize) % block_size == 0;
}
// True when an end position is one a file of this block size can have.
constexpr bool IsValidEndPosition(std::uint64_t end, std::uint32_t block_size) {
  return end >= kBlobHeaderSize && (end - kBlobHeaderSize) % block_size == 0 &&
         end <= std::uint64_t{kMaxBlobFileEnd} + block_size;
}
// Blocks a blob of `size` bytes occupies.
constexpr std::uint64_t BlobBlockCount(std::uint64_t size, std::uint32_t block_size) {
  const std::uint64_t data = BlobDataSize(block_size);
  return (size + data - 1) / data;
}

}  // namespace vellora::engine
