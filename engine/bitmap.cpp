/*
 * Treats a byte array as a set of record numbers counted from 1: record n is bit (n - 1) % 8,
 * lowest bit first, of byte (n - 1) / 8. The free functions work on spans that the caller owns and
 * know just the span's size. TRecordBitmap owns its bytes together with a record count, and passes
 * both to them. The bits past that count must stay zero, so operations that could set them finish
 * with ClearPadding.
 */
#include "engine/bitmap.h"

#include <algorithm>
#include <bit>

namespace vellora::engine {
namespace {

std::int64_t BitCount(ConstBitSpan bitmap) {
  return static_cast<std::int64_t>(bitmap.size()) * 8;
}

}  // namespace

// Works on the bytes both spans have; a longer target keeps its remaining bytes unchanged.
void AndBits(ConstBitSpan source, BitSpan target) {
  const std::size_t n = std::min(source.size(), target.size());
  for (std::size_t i = 0; i < n; ++i) target[i] &= source[i];
}

void OrBits(ConstBitSpan source, BitSpan target) {
  const std::size_t n = std::min(source.size(), target.size());
  for (std::size_t i = 0; i < n; ++i) target[i] |= source[i];
}

void NotBits(ConstBitSpan source, BitSpan target) {
  const std::size_t n = std::min(source.size(), target.size());
  for (std::size_t i = 0; i < n; ++i) target[i] = static_cast<std::uint8_t>(~source[i]);
}

void SetAllBits(BitSpan bitmap) {
  std::fill(bitmap.begin(), bitmap.end(), 0xFF);
}
void ClearAllBits(BitSpan bitmap) {
  std::fill(bitmap.begin(), bitmap.end(), 0x00);
}

void SetBit(std::int64_t n, BitSpan bitmap) {
  // Record 0 and numbers past the span are ignored, so an empty span turns the call into a no-op.
  if (n < 1 || n > BitCount(bitmap)) return;
  bitmap[(n - 1) / 8] |= static_cast<std::uint8_t>(1u << ((n - 1) % 8));
}

void ClearBit(std::int64_t n, BitSpan bitmap) {
  if (n < 1 || n > BitCount(bitmap)) return;
  bitmap[(n - 1) / 8] &= static_cast<std::uint8_t>(~(1u << ((n - 1) % 8)));
}

bool TestBit(std::int64_t n, ConstBitSpan bitmap) {
  if (n < 1 || n > BitCount(bitmap)) return false;
  return (bitmap[(n - 1) / 8] >> ((n - 1) % 8)) & 1u;
}

std::int64_t NextNonZeroByte(ConstBitSpan bitmap, std::int64_t index) {
  const auto size = static_cast<std::int64_t>(bitmap.size());
  for (std::int64_t i = std::max<std::int64_t>(index, 0); i < size; ++i) {
    if (bitmap[i] != 0) return i;
  }
  return -1;
}

std::int64_t PriorNonZeroByte(ConstBitSpan bitmap, std::int64_t index) {
  const auto size = static_cast<std::int64_t>(bitmap.size());
  for (std::int64_t i = std::min(index, size - 1); i >= 0; --i) {
    if (bitmap[i] != 0) return i;
  }
  return -1;
}

// Finds the first set bit above position and at most highest; position 0 starts a scan. With bits
// 3 and 5 set and position 3, the mask 0xF8 leaves bit index 4, giving record 5. On false,
// position is unchanged.
bool NextSetBit(ConstBitSpan bitmap, std::int64_t highest, std::int64_t& position) {
  const std::int64_t limit = std::min(highest, BitCount(bitmap));
  std::int64_t bit = std::max<std::int64_t>(position, 0);  // 0-based index of record bit + 1
  if (bit >= limit) return false;
  std::int64_t byte = bit / 8;
  // Mask off the bits at or below the position in its own byte.
  unsigned value = bitmap[byte] & (0xFFu << (bit % 8)) & 0xFFu;
  while (value == 0) {
    byte = NextNonZeroByte(bitmap, byte + 1);
    if (byte < 0) return false;
    value = bitmap[byte];
  }
  const std::int64_t found = byte * 8 + std::countr_zero(value) + 1;
  // The last byte can hold set bits above the limit, so the find is checked again here.
  if (found > limit) return false;
  position = found;
  return true;
}

bool PriorSetBit(ConstBitSpan bitmap, std::int64_t& position) {
  if (position <= 1) return false;
  // Records below position: 1..position-1, bits 0..position-2.
  const std::int64_t top = std::min(position - 2, BitCount(bitmap) - 1);
  // Reached with an empty bitmap, where there is no byte to read.
  if (top < 0) return false;
  std::int64_t byte = top / 8;
  unsigned value = bitmap[byte] & (0xFFu >> (7 - top % 8));
  while (value == 0) {
    byte = PriorNonZeroByte(bitmap, byte - 1);
    if (byte < 0) return false;
    value = bitmap[byte];
  }
  // value holds at most 8 bits in a 32-bit unsigned, so 31 minus the leading zeros is its highest
  // set bit: 0b0100 has 29, giving index 2 and record 3.
  position = byte * 8 + (31 - std::countl_zero(value)) + 1;
  return true;
}

std::int64_t CountBits(ConstBitSpan bitmap, std::int64_t highest) {
  const std::int64_t limit = std::min(highest, BitCount(bitmap));
  if (limit <= 0) return 0;
  const std::int64_t whole = limit / 8;
  std::int64_t count = 0;
  for (std::int64_t i = 0; i < whole; ++i) count += std::popcount(bitmap[i]);
  const std::int64_t rest = limit % 8;
  // When the limit is a multiple of 8, whole may be one past the last byte, so it is read only for
  // a remainder. A limit of 11 counts byte 0 and the low 3 bits of byte 1.
  if (rest != 0) count += std::popcount(static_cast<unsigned>(bitmap[whole] & ((1u << rest) - 1)));
  return count;
}

std::int64_t CountBitsUpTo(std::int64_t limit, ConstBitSpan bitmap, std::int64_t highest) {
  return CountBits(bitmap, std::min(limit, highest));
}

TRecordBitmap::TRecordBitmap(std::int64_t record_count)
    : record_count_(std::max<std::int64_t>(record_count, 0)),
      bytes_(static_cast<std::size_t>(record_count_ / 8 + 1), 0) {}

// Checks against the record count, not the byte size, so padding bits can't be reached through the
// returned span.
BitSpan TRecordBitmap::Guard(std::int64_t n) {
  if (n < 1 || n > record_count_) return {};
  return bytes_;
}

void TRecordBitmap::ClearPadding() {
  // Bits of records past the count: bit index record_count_ and up.
  const std::int64_t first_pad = record_count_;
  const std::size_t byte = static_cast<std::size_t>(first_pad / 8);
  // The constructor's extra byte makes this index valid even for counts divisible by 8: count 8
  // gives byte 1 and mask 0, count 10 gives byte 1 and mask 3.
  bytes_[byte] &= static_cast<std::uint8_t>((1u << (first_pad % 8)) - 1);
  std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(byte) + 1, bytes_.end(), 0);
}

void TRecordBitmap::SetAll() {
  SetAllBits(bytes_);
  ClearPadding();
}

void TRecordBitmap::Resize(std::int64_t record_count) {
  record_count_ = std::max<std::int64_t>(record_count, 0);
  bytes_.resize(static_cast<std::size_t>(record_count_ / 8 + 1), 0);
  // Shrinking must drop the bits of removed records, or they would reappear as set when the bitmap
  // grows again.
  ClearPadding();
}

// Needs no ClearPadding, since AND can't set a bit that was zero.
void TRecordBitmap::And(const TRecordBitmap& other) {
  AndBits(other.bytes_, bytes_);
}

void TRecordBitmap::Or(const TRecordBitmap& other) {
  OrBits(other.bytes_, bytes_);
  ClearPadding();
}

void TRecordBitmap::Not() {
  NotBits(bytes_, bytes_);
  ClearPadding();
}

bool TRecordBitmap::Prior(std::int64_t& position) const {
  // A position beyond the end is clamped so that the search starts at the last record; the
  // caller's value changes only on success.
  std::int64_t p = std::min(position, record_count_ + 1);
  if (!PriorSetBit(bytes_, p)) return false;
  position = p;
  return true;
}

}  // namespace vellora::engine
