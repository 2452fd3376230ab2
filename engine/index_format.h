// Byte layout of the index file: the 4096-byte header with its 32 index
// descriptors, and the 4096-byte pages of the B-trees with their four leaf
// compression modes.
//
// Contract: every function here is a pure codec over caller-owned bytes.
// Decoders validate everything they read (counts, sizes, positions, modes)
// and report damage by raising EKovrinEngineError (0x2301 for a header,
// 0x2305 for a page, 0x2F03 for a wrong version), never by reading out of
// bounds. Encoders write every byte of the image (reserved bytes as held).
//
// Who may call: the index file, its verifier, the table repair and tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::engine {

inline constexpr std::uint32_t kIndexPageSize = 4096;
inline constexpr std::uint32_t kIndexHeaderSize = 4096;
inline constexpr std::uint32_t kPageHeaderSize = 13;
inline constexpr std::uint32_t kPageDataSize = kIndexPageSize - kPageHeaderSize;  // 4083
inline constexpr std::uint16_t kMaxKeySize = 1036;
inline constexpr std::uint8_t kIndexFileVersion = 3;
inline constexpr std::size_t kDescriptorSize = 120;
inline constexpr int kMaxSecondaryIndexes = 30;
inline constexpr int kMaxKeyFields = 16;
inline constexpr int kMaxIndexNameLength = 30;
inline constexpr std::uint8_t kSystemSlot = 31;
inline constexpr int kSlotCount = 32;
inline constexpr std::uint8_t kPhysicalOrder = 255;
// A new page may not be appended at or beyond this file position.
inline constexpr std::uint32_t kMaxEndPosition = 2000000000;
inline constexpr std::uint16_t kSystemKeySize = 5;
inline constexpr std::string_view kSystemIndexName = "Sys Deleted";

// Header offsets.
inline constexpr std::size_t kHdrChangeCounter = 0x000;
inline constexpr std::size_t kHdrVersion = 0x008;
inline constexpr std::size_t kHdrEndPosition = 0x009;
inline constexpr std::size_t kHdrSecondaryCount = 0x00D;
inline constexpr std::size_t kHdrDescriptors = 0x00E;
inline constexpr std::size_t kHdrRecordCount = 0xF86;
inline constexpr std::size_t kHdrNoPrimaryKey = 0xF8A;
inline constexpr std::size_t kHdrChangedFlag = 0xF8B;

// Page kinds.
enum class TPageKind : std::uint8_t { Root = 0, Inner = 1, Leaf = 2, RootLeaf = 3 };

inline bool IsLeafKind(std::uint8_t kind) {
  return kind == 2 || kind == 3;
}
inline bool IsRootKind(std::uint8_t kind) {
  return kind == 0 || kind == 3;
}

// One 120-byte index descriptor.
struct TIndexDescriptor {
  std::string Name;  // at most 30 bytes
  std::uint16_t KeySize = 0;
  std::uint8_t Descending = 0;
  std::uint8_t CaseInsensitive = 0;
  std::uint8_t Unique = 0;
  std::uint8_t Compression = 0;
  std::uint8_t FieldCount = 0;
  std::array<std::uint8_t, kMaxKeyFields> FieldDescending{};
  std::array<std::uint16_t, kMaxKeyFields> FieldNumbers{};
  std::uint32_t Root = 0;
  std::uint32_t FreeHead = 0;
  std::array<std::uint8_t, 26> Reserved{};  // bytes 94..119, kept as read

  bool operator==(const TIndexDescriptor&) const = default;
};

// The whole header image, decoded.
struct TIndexHeader {
  std::uint32_t ChangeCounter = 0;
  std::array<std::uint8_t, 4> Reserved0{};
  std::uint8_t Version = kIndexFileVersion;
  std::uint32_t EndPosition = kIndexHeaderSize;
  std::uint8_t SecondaryCount = 0;
  std::array<TIndexDescriptor, kSlotCount> Slots{};
  std::array<std::uint8_t, 120> Reserved1{};
  std::uint32_t RecordCount = 0;
  std::uint8_t NoPrimaryKey = 0;
  std::uint8_t ChangedFlag = 0;
  std::array<std::uint8_t, 116> Reserved2{};

  bool operator==(const TIndexHeader&) const = default;
};

// How strictly DecodeIndexHeader checks.
enum class THeaderCheck {
  Strict,  // a normal open: wrong version 0x2F03, any value out of range 0x2301
  Repair,  // repair: no error; out-of-range values are clamped so they can be mended
};

// The header of a newly created index file: version 3, end position 4096,
// the system index in slot 31, changed flag set.
TIndexHeader NewIndexHeader();
// The system index descriptor as created and as restored by repair.
TIndexDescriptor SystemIndexDescriptor();

// Decodes a 4096-byte header image (already descrambled). file_name names
// the data file in error messages.
TIndexHeader DecodeIndexHeader(std::span<const std::uint8_t> image, THeaderCheck check,
                               std::string_view file_name);
void EncodeIndexHeader(const TIndexHeader& header, std::span<std::uint8_t> image);
TIndexDescriptor DecodeDescriptor(std::span<const std::uint8_t> bytes);
void EncodeDescriptor(const TIndexDescriptor& d, std::span<std::uint8_t> bytes);

// Slots whose descriptors are in use: 0..SecondaryCount and 31.
bool SlotInUse(const TIndexHeader& header, int slot);

// Whether keys of this slot end in the 4-byte record id suffix (a secondary
// index that is not unique). Page compression keeps those bytes stored.
bool SlotHasSuffix(int slot, const TIndexDescriptor& d);

// A page position is valid when it is a multiple of 4096 from 4096 up to,
// not including, the end position.
inline bool ValidPagePosition(std::uint32_t pos, std::uint32_t end_position) {
  return pos >= kIndexHeaderSize && pos % kIndexPageSize == 0 && pos < end_position;
}

// The shape of the keys of one index, as pages need it.
struct TKeyShape {
  std::uint16_t KeySize = 0;     // K, 1..1036
  std::uint8_t Compression = 0;  // 0..3
  bool Suffix = false;           // last 4 bytes are a record id suffix
  bool Descending = false;       // whole index descending
};

// Entries of one page, unpacked: stride K + 12 bytes per entry: key, u32
// value (record number or child position), u32 subtree count, u16 leading
// count, u16 trailing count. Counts of compressed leaves are recomputed by
// RecomputeCompression after every change.
class TEntryList {
 public:
  TEntryList() = default;
  explicit TEntryList(std::uint16_t key_size) : k_(key_size) {}

  std::uint16_t KeySize() const { return k_; }
  std::size_t Stride() const { return std::size_t{k_} + 12; }
  std::size_t Count() const { return Stride() == 0 ? 0 : buf_.size() / Stride(); }
  bool Empty() const { return buf_.empty(); }
  void Clear() { buf_.clear(); }

  std::span<const std::uint8_t> Key(std::size_t i) const { return {&buf_[i * Stride()], k_}; }
  std::span<std::uint8_t> MutableKey(std::size_t i) { return {&buf_[i * Stride()], k_}; }
  std::uint32_t Value(std::size_t i) const { return Get32(i, 0); }
  std::uint32_t SubCount(std::size_t i) const { return Get32(i, 4); }
  std::uint16_t Lead(std::size_t i) const { return Get16(i, 8); }
  std::uint16_t Trail(std::size_t i) const { return Get16(i, 10); }
  void SetValue(std::size_t i, std::uint32_t v) { Put32(i, 0, v); }
  void SetSubCount(std::size_t i, std::uint32_t v) { Put32(i, 4, v); }
  void SetLead(std::size_t i, std::uint16_t v) { Put16(i, 8, v); }
  void SetTrail(std::size_t i, std::uint16_t v) { Put16(i, 10, v); }
  void SetKey(std::size_t i, std::span<const std::uint8_t> key);

  // Inserts before entry i (i = Count() appends).
  void Insert(std::size_t i, std::span<const std::uint8_t> key, std::uint32_t value,
              std::uint32_t sub_count);
  void Remove(std::size_t i);
  // Moves entries [from, Count()) to the end of other.
  void MoveTailTo(std::size_t from, TEntryList& other);
  // Moves the first n entries to the end of other.
  void MoveHeadTo(std::size_t n, TEntryList& other);
  // Inserts all of other's entries in front, emptying other.
  void Prepend(TEntryList& other);
  std::uint32_t SumSubCounts() const;

 private:
  std::uint32_t Get32(std::size_t i, std::size_t off) const;
  std::uint16_t Get16(std::size_t i, std::size_t off) const;
  void Put32(std::size_t i, std::size_t off, std::uint32_t v);
  void Put16(std::size_t i, std::size_t off, std::uint16_t v);

  std::uint16_t k_ = 0;
  std::vector<std::uint8_t> buf_;
};

// A page image decoded.
struct TPageImage {
  std::uint8_t Kind = 0;
  std::uint16_t StoredCount = 0;
  std::uint32_t Prev = 0;
  std::uint32_t Next = 0;
  std::uint16_t PackedBytes = 0;
  TEntryList Entries;
};

// Recomputes the leading and trailing counts of a leaf's entries for the
// compression mode (nothing for mode 0).
void RecomputeCompression(const TKeyShape& shape, TEntryList& entries);
// The same for entries first .. last - 1 only: after one entry was
// inserted at i, entries i and i + 1 are the ones whose counts changed;
// after one was removed at i, entry i (each count depends only on the
// entry and the one before it).
void RecomputeCompression(const TKeyShape& shape, TEntryList& entries, std::size_t first,
                          std::size_t last);
// Packed size of the entries on a page of the given kind (counts current).
std::size_t PackedSize(const TKeyShape& shape, bool leaf, const TEntryList& entries);
// Entry capacity of an interior page or an uncompressed leaf.
std::size_t PageCapacity(const TKeyShape& shape, bool leaf);
// Whether the page's entries do not fit: count above capacity, or packed
// bytes above 4083 for a compressed leaf.
bool PageOverflows(const TKeyShape& shape, bool leaf, const TEntryList& entries);

// Decodes the 13-byte header only (for free pages and AllocPage).
TPageImage DecodePageHeader(std::span<const std::uint8_t> image);
// Decodes a page. Raises 0x2305 (naming file_name) when the kind, count,
// packed size or a leading/trailing count is out of range.
TPageImage DecodePage(std::span<const std::uint8_t> image, const TKeyShape& shape,
                      std::string_view file_name);
// Encodes a page (a free page with count 0 and no entries). Raises 0x2305
// when the entries do not fit.
void EncodePage(const TPageImage& page, const TKeyShape& shape, bool free_page,
                std::span<std::uint8_t> image, std::string_view file_name);

// Little-endian helpers shared by the index units.
inline std::uint16_t GetU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}
inline void PutU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Unsigned comparison of the first len bytes, negated for a descending
// index: -1, 0 or 1.
int CompareIndexKeys(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                     std::size_t len, bool descending);

}  // namespace vellora::engine
