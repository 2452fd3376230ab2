// Record bitmaps: one bit per physical record number, as filters keep them.
// Record n (from 1) is bit (n - 1) mod 8, least significant first, of byte
// (n - 1) div 8.
//
// Contract: the free functions work on caller-owned byte spans and never
// touch a byte outside them; positions and limits beyond the span are
// clamped to it. Scans skip zero bytes whole. TRecordBitmap owns a bitmap
// sized for a record count (count div 8 + 1 bytes) and keeps the bits past
// that count clear through every operation, NOT included.
//
// Who may call: the filter and index units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vellora::engine {

using BitSpan = std::span<std::uint8_t>;
using ConstBitSpan = std::span<const std::uint8_t>;

// Byte-wise operations over min(source, target) bytes.
void AndBits(ConstBitSpan source, BitSpan target);
void OrBits(ConstBitSpan source, BitSpan target);
void NotBits(ConstBitSpan source, BitSpan target);
void SetAllBits(BitSpan bitmap);
void ClearAllBits(BitSpan bitmap);

// Record n's bit; n outside 1..8 * size is ignored (TestBit: false).
void SetBit(std::int64_t n, BitSpan bitmap);
void ClearBit(std::int64_t n, BitSpan bitmap);
bool TestBit(std::int64_t n, ConstBitSpan bitmap);

// The lowest set record number above position and not above highest; on
// success position is updated, otherwise left alone.
bool NextSetBit(ConstBitSpan bitmap, std::int64_t highest, std::int64_t& position);
// The highest set record number below position; false when there is none
// or position is 1 or less.
bool PriorSetBit(ConstBitSpan bitmap, std::int64_t& position);
// Set bits among records 1..highest.
std::int64_t CountBits(ConstBitSpan bitmap, std::int64_t highest);
// Set bits among records 1..min(limit, highest).
std::int64_t CountBitsUpTo(std::int64_t limit, ConstBitSpan bitmap, std::int64_t highest);
// Index of the first non-zero byte at or after index (forward) or at or
// before index (backward); -1 when there is none.
std::int64_t NextNonZeroByte(ConstBitSpan bitmap, std::int64_t index);
std::int64_t PriorNonZeroByte(ConstBitSpan bitmap, std::int64_t index);

// A bitmap of records 1..RecordCount().
class TRecordBitmap {
 public:
  explicit TRecordBitmap(std::int64_t record_count);

  std::int64_t RecordCount() const { return record_count_; }
  std::span<std::uint8_t> Bytes() { return bytes_; }
  std::span<const std::uint8_t> Bytes() const { return bytes_; }

  void Set(std::int64_t n) { SetBit(n, Guard(n)); }
  void Clear(std::int64_t n) { ClearBit(n, Guard(n)); }
  bool Test(std::int64_t n) const { return n >= 1 && n <= record_count_ && TestBit(n, bytes_); }
  void SetAll();
  void ClearAll() { ClearAllBits(bytes_); }
  // Re-sizes for a new record count: bits of records 1..min(old, new) stay,
  // bits of new records are clear.
  void Resize(std::int64_t record_count);
  // Combine with a bitmap of the same record count (extra bytes ignored).
  void And(const TRecordBitmap& other);
  void Or(const TRecordBitmap& other);
  void Not();
  std::int64_t Count() const { return CountBits(bytes_, record_count_); }
  bool Next(std::int64_t& position) const { return NextSetBit(bytes_, record_count_, position); }
  bool Prior(std::int64_t& position) const;

 private:
  // An empty span for n outside the record count, so padding stays clear.
  BitSpan Guard(std::int64_t n);
  void ClearPadding();

  std::int64_t record_count_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace vellora::engine
