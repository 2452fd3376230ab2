/*
 * Converts the index file's header and B-tree pages between raw bytes and unpacked structures, and
 * edits and measures page entries in between. DecodePage fills a TEntryList with whole keys; after
 * a change to the list, RecomputeCompression refreshes the counts, PageOverflows tells whether the
 * entries fit, and EncodePage packs them again. The Lead and Trail counts beside each key tie
 * these steps together: PackedSize and EncodePage take them as they stand, so stale counts give
 * wrong sizes and wrong bytes. The header goes through the descriptor codec slot by slot, and its
 * values are checked only after the whole image has been read.
 */
#include "engine/index_format.h"

#include <algorithm>
#include <cstring>

#include "engine/engine_error.h"
#include "engine/key_bytes.h"

namespace vellora::engine {

namespace {

// Like PageDamage, this is declared as not returning, so code after a failed check may rely on the
// checked value.
[[noreturn]] void HeaderDamage(std::string_view file_name) {
  RaiseEngineError(kErrHeaderCorrupt, file_name);
}
[[noreturn]] void PageDamage(std::string_view file_name) {
  RaiseEngineError(kErrIndexPagesCorrupt, file_name);
}

// Bytes kept after the stored key part: the record id suffix, which the
// trailing-zero count never covers.
std::size_t SuffixKept(const TKeyShape& s, std::uint16_t lead) {
  // RecomputeCompression, DecodePage and EncodePage all take the split from here and must agree on
  // it. In mode 3 with K = 20, a lead of 14 leaves 6 bytes, of which 4 are kept apart; a lead of
  // 16 leaves only 4, so 0 is returned and those bytes are stored as the ordinary middle part.
  if (!s.Suffix) return 0;
  if (s.Compression == 2) return 4;
  if (s.Compression == 3 && s.KeySize - lead >= 5) return 4;
  return 0;
}

}  // namespace

int CompareIndexKeys(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                     std::size_t len, bool descending) {
  // A zero length counts as equal without touching the data pointers, which may be null for empty
  // spans.
  int r = len == 0 ? 0 : std::memcmp(a.data(), b.data(), len);
  // memcmp promises only the sign of its result, so it is reduced to -1, 0 or 1 before it is
  // negated.
  r = r < 0 ? -1 : (r > 0 ? 1 : 0);
  return descending ? -r : r;
}

// ---------------------------------------------------------------- entries

void TEntryList::SetKey(std::size_t i, std::span<const std::uint8_t> key) {
  std::memcpy(&buf_[i * Stride()], key.data(), k_);
}

// The new entry is built in a separate buffer before the list grows, so key may point into this
// same list. Both compression counts start at 0 and stay so until they are set or recomputed.
void TEntryList::Insert(std::size_t i, std::span<const std::uint8_t> key, std::uint32_t value,
                        std::uint32_t sub_count) {
  std::vector<std::uint8_t> e(Stride(), 0);
  std::memcpy(e.data(), key.data(), k_);
  buf_.insert(buf_.begin() + static_cast<std::ptrdiff_t>(i * Stride()), e.begin(), e.end());
  SetValue(i, value);
  SetSubCount(i, sub_count);
}

void TEntryList::Remove(std::size_t i) {
  auto at = buf_.begin() + static_cast<std::ptrdiff_t>(i * Stride());
  buf_.erase(at, at + static_cast<std::ptrdiff_t>(Stride()));
}

// The other list must be a different object with the same key size, because whole strides are
// copied. Counts travel unchanged, so the first moved entry still has a lead measured against its
// old neighbour and needs recomputing in modes 1 and 3. The same holds for MoveHeadTo and Prepend.
void TEntryList::MoveTailTo(std::size_t from, TEntryList& other) {
  auto at = buf_.begin() + static_cast<std::ptrdiff_t>(from * Stride());
  other.buf_.insert(other.buf_.end(), at, buf_.end());
  buf_.erase(at, buf_.end());
}

void TEntryList::MoveHeadTo(std::size_t n, TEntryList& other) {
  auto end = buf_.begin() + static_cast<std::ptrdiff_t>(n * Stride());
  other.buf_.insert(other.buf_.end(), buf_.begin(), end);
  buf_.erase(buf_.begin(), end);
}

void TEntryList::Prepend(TEntryList& other) {
  buf_.insert(buf_.begin(), other.buf_.begin(), other.buf_.end());
  other.buf_.clear();
}

// Only interior entries carry subtree counts on disk; DecodePage sets them to 0 for leaves, so a
// freshly decoded leaf sums to 0.
std::uint32_t TEntryList::SumSubCounts() const {
  std::uint32_t s = 0;
  for (std::size_t i = 0; i < Count(); ++i) s += SubCount(i);
  return s;
}

// The offset counts from the end of the key: 0 is the value, 4 the subtree count, 8 the lead and
// 10 the trail. Going through the byte helpers avoids unaligned access, since the key size can be
// odd.
std::uint32_t TEntryList::Get32(std::size_t i, std::size_t off) const {
  return GetU32(&buf_[i * Stride() + k_ + off]);
}
std::uint16_t TEntryList::Get16(std::size_t i, std::size_t off) const {
  return GetU16(&buf_[i * Stride() + k_ + off]);
}
void TEntryList::Put32(std::size_t i, std::size_t off, std::uint32_t v) {
  PutU32(&buf_[i * Stride() + k_ + off], v);
}
void TEntryList::Put16(std::size_t i, std::size_t off, std::uint16_t v) {
  PutU16(&buf_[i * Stride() + k_ + off], v);
}

// ---------------------------------------------------------------- compression

void RecomputeCompression(const TKeyShape& s, TEntryList& e) {
  RecomputeCompression(s, e, 0, e.Count());
}

void RecomputeCompression(const TKeyShape& s, TEntryList& e, std::size_t first, std::size_t last) {
  const std::size_t k = s.KeySize;
  // The end is clamped to the count, so a caller can pass i + 2 after inserting at i even when i
  // is the last entry.
  for (std::size_t i = first; i < std::min(last, e.Count()); ++i) {
    std::size_t lead = 0;
    std::size_t trail = 0;
    auto key = e.Key(i);
    // Entry 0 has no predecessor on its page and keeps a lead of 0, which DecodePage insists on.
    if ((s.Compression == 1 || s.Compression == 3) && i > 0) {
      lead = CommonPrefixLength(e.Key(i - 1), key);
      // Mode 3 stores the lead in one byte, so a longer shared prefix is cut to 255 and the
      // remainder is stored again.
      if (s.Compression == 3) lead = std::min<std::size_t>(lead, 255);
    }
    if (s.Compression == 2 || s.Compression == 3) {
      std::size_t part = k - lead - SuffixKept(s, static_cast<std::uint16_t>(lead));
      // With fewer than 5 bytes left, what remains belongs to the record id suffix, so no zeros
      // are trimmed from it and trail stays 0.
      if (s.Compression == 3 && s.Suffix && k - lead < 5) part = 0;
      // Only the last (part mod 256) bytes of the part are looked at.
      const std::size_t window = part % 256;
      // Zeros are counted back from the end of the part, just before any kept suffix. A part of
      // 300 bytes gives a window of 44, so trail is at most 44; a part of 256 gives a window of 0
      // and no trimming. This keeps trail within the single byte of mode 3.
      trail = TrailingZeroCount(key.subspan(lead + part - window, window));
    }
    e.SetLead(i, static_cast<std::uint16_t>(lead));
    e.SetTrail(i, static_cast<std::uint16_t>(trail));
  }
}

std::size_t PackedSize(const TKeyShape& s, bool leaf, const TEntryList& e) {
  const std::size_t k = s.KeySize;
  if (!leaf) return e.Count() * (k + 8);
  if (s.Compression == 0) return e.Count() * (k + 4);
  std::size_t total = 0;
  // The 6 is two bytes of counts plus the four-byte value. With K = 20, lead 10 and trail 3, the
  // entry takes 13 bytes.
  for (std::size_t i = 0; i < e.Count(); ++i) total += k - e.Lead(i) - e.Trail(i) + 6;
  return total;
}

std::size_t PageCapacity(const TKeyShape& s, bool leaf) {
  // The divisor is two bytes larger than an uncompressed entry. For K = 20 a leaf holds 4083 / 26
  // = 157 entries, though each takes 24 bytes. DecodePage checks the real size instead and accepts
  // up to 170.
  return kPageDataSize / (std::size_t{s.KeySize} + (leaf ? 6 : 10));
}

bool PageOverflows(const TKeyShape& s, bool leaf, const TEntryList& e) {
  if (leaf && s.Compression != 0) return PackedSize(s, true, e) > kPageDataSize;
  return e.Count() > PageCapacity(s, leaf);
}

// ---------------------------------------------------------------- pages

TPageImage DecodePageHeader(std::span<const std::uint8_t> image) {
  // Reads 13 bytes without checking the length or the kind; DecodePage checks the length before
  // calling it.
  TPageImage p;
  p.Kind = image[0];
  p.StoredCount = GetU16(&image[1]);
  p.Prev = GetU32(&image[3]);
  p.Next = GetU32(&image[7]);
  p.PackedBytes = GetU16(&image[11]);
  return p;
}

TPageImage DecodePage(std::span<const std::uint8_t> image, const TKeyShape& s,
                      std::string_view file_name) {
  if (image.size() < kIndexPageSize || s.KeySize == 0 || s.KeySize > kMaxKeySize ||
      s.Compression > 3)
    PageDamage(file_name);
  TPageImage p = DecodePageHeader(image);
  p.Entries = TEntryList(s.KeySize);
  if (p.Kind > 3) PageDamage(file_name);
  const bool leaf = IsLeafKind(p.Kind);
  const std::size_t k = s.KeySize;
  const std::uint8_t* data = image.data() + kPageHeaderSize;
  if (!leaf || s.Compression == 0) {
    const std::size_t size = leaf ? k + 4 : k + 8;
    // Checked once before the loop, so every entry read below lies inside the data area.
    if (std::size_t{p.StoredCount} * size > kPageDataSize) PageDamage(file_name);
    for (std::size_t i = 0; i < p.StoredCount; ++i) {
      const std::uint8_t* e = data + i * size;
      p.Entries.Insert(i, {e, k}, GetU32(e + k), leaf ? 0 : GetU32(e + k + 4));
    }
    return p;
  }
  // Holds the previous entry's full key and is rebuilt in place, which is why entries can only be
  // decoded from the first onward.
  std::vector<std::uint8_t> key(k, 0);
  std::size_t off = 0;
  for (std::size_t i = 0; i < p.StoredCount; ++i) {
    if (off + 2 > kPageDataSize) PageDamage(file_name);
    std::size_t lead = 0;
    std::size_t trail = 0;
    if (s.Compression == 1) {
      lead = GetU16(data + off);
    } else if (s.Compression == 2) {
      trail = GetU16(data + off);
    } else {
      lead = data[off];
      trail = data[off + 1];
    }
    off += 2;
    if (lead > k || (i == 0 && lead != 0)) PageDamage(file_name);
    const std::size_t kept = SuffixKept(s, static_cast<std::uint16_t>(lead));
    // Without this check the subtraction for middle would wrap around to a huge unsigned length.
    if (trail + kept > k - lead) PageDamage(file_name);
    const std::size_t middle = k - lead - kept - trail;
    if (off + middle + kept + 4 > kPageDataSize) PageDamage(file_name);
    // Leading bytes stay from the previous key; the rest is rebuilt.
    std::memcpy(&key[lead], data + off, middle);
    off += middle;
    std::memset(&key[lead + middle], 0, trail);
    std::memcpy(&key[k - kept], data + off, kept);
    off += kept;
    p.Entries.Insert(i, key, GetU32(data + off), 0);
    // The counts are kept as stored, not recomputed, so encoding an unchanged page reproduces the
    // same packed entries. They must be set after Insert, which zeroes them.
    p.Entries.SetLead(i, static_cast<std::uint16_t>(lead));
    p.Entries.SetTrail(i, static_cast<std::uint16_t>(trail));
    off += 4;
  }
  // The bytes consumed must match the size in the page header exactly, which catches damage that
  // passed the checks on single entries.
  if (off != p.PackedBytes) PageDamage(file_name);
  return p;
}

void EncodePage(const TPageImage& p, const TKeyShape& s, bool free_page,
                std::span<std::uint8_t> image, std::string_view file_name) {
  // The image must hold at least 4096 bytes. It is cleared before the size check, so it is already
  // blank if that check raises.
  std::fill(image.begin(), image.begin() + kIndexPageSize, 0);
  const bool leaf = IsLeafKind(p.Kind);
  // A free page still writes its kind and both links; only its entries and packed size are
  // dropped.
  const std::size_t count = free_page ? 0 : p.Entries.Count();
  const std::size_t packed = free_page ? 0 : PackedSize(s, leaf, p.Entries);
  if (packed > kPageDataSize || count > 0xFFFF) PageDamage(file_name);
  image[0] = p.Kind;
  PutU16(&image[1], static_cast<std::uint16_t>(count));
  PutU32(&image[3], p.Prev);
  PutU32(&image[7], p.Next);
  PutU16(&image[11], leaf && s.Compression != 0 ? static_cast<std::uint16_t>(packed) : 0);
  std::uint8_t* out = image.data() + kPageHeaderSize;
  const std::size_t k = s.KeySize;
  for (std::size_t i = 0; i < count; ++i) {
    auto key = p.Entries.Key(i);
    if (!leaf || s.Compression == 0) {
      std::memcpy(out, key.data(), k);
      PutU32(out + k, p.Entries.Value(i));
      if (!leaf) PutU32(out + k + 4, p.Entries.SubCount(i));
      out += leaf ? k + 4 : k + 8;
      continue;
    }
    // The trimmed bytes are not checked to be zero or to match the previous key, so outdated
    // counts would make DecodePage rebuild different keys.
    const std::size_t lead = p.Entries.Lead(i);
    const std::size_t trail = p.Entries.Trail(i);
    if (s.Compression == 1) {
      PutU16(out, static_cast<std::uint16_t>(lead));
    } else if (s.Compression == 2) {
      PutU16(out, static_cast<std::uint16_t>(trail));
    } else {
      out[0] = static_cast<std::uint8_t>(lead);
      out[1] = static_cast<std::uint8_t>(trail);
    }
    out += 2;
    const std::size_t kept = SuffixKept(s, static_cast<std::uint16_t>(lead));
    const std::size_t middle = k - lead - kept - trail;
    std::memcpy(out, key.data() + lead, middle);
    out += middle;
    std::memcpy(out, key.data() + k - kept, kept);
    out += kept;
    PutU32(out, p.Entries.Value(i));
    out += 4;
  }
}

// ---------------------------------------------------------------- header

TIndexDescriptor SystemIndexDescriptor() {
  TIndexDescriptor d;
  d.Name = std::string(kSystemIndexName);
  d.KeySize = kSystemKeySize;
  return d;
}

// The changed flag is set here but DecodeIndexHeader returns it as 0, so a new header that is
// encoded and decoded again does not compare equal to the original.
TIndexHeader NewIndexHeader() {
  TIndexHeader h;
  h.Slots[kSystemSlot] = SystemIndexDescriptor();
  h.ChangedFlag = 1;
  return h;
}

bool SlotInUse(const TIndexHeader& h, int slot) {
  // Slot 0 counts as in use even with no secondary indexes. A SecondaryCount of 2 gives slots 0,
  // 1, 2 and 31.
  return slot == kSystemSlot || (slot >= 0 && slot <= h.SecondaryCount);
}

bool SlotHasSuffix(int slot, const TIndexDescriptor& d) {
  return slot >= 1 && slot <= kMaxSecondaryIndexes && d.Unique == 0 && d.KeySize >= 5;
}

TIndexDescriptor DecodeDescriptor(std::span<const std::uint8_t> b) {
  TIndexDescriptor d;
  // The name field is bytes 1 to 30, so a larger length would run into the key size. The cap hides
  // a bad length, so DecodeIndexHeader checks the raw byte itself.
  const std::size_t len = std::min<std::size_t>(b[0], 30);
  d.Name.assign(reinterpret_cast<const char*>(&b[1]), len);
  d.KeySize = GetU16(&b[31]);
  d.Descending = b[33];
  d.CaseInsensitive = b[34];
  d.Unique = b[35];
  d.Compression = b[36];
  d.FieldCount = b[37];
  for (int i = 0; i < kMaxKeyFields; ++i) {
    d.FieldDescending[i] = b[38 + i];
    d.FieldNumbers[i] = GetU16(&b[54 + 2 * i]);
  }
  d.Root = GetU32(&b[86]);
  d.FreeHead = GetU32(&b[90]);
  std::copy(b.begin() + 94, b.begin() + 120, d.Reserved.begin());
  return d;
}

void EncodeDescriptor(const TIndexDescriptor& d, std::span<std::uint8_t> b) {
  std::fill(b.begin(), b.begin() + kDescriptorSize, 0);
  // A name longer than 30 bytes is cut without an error.
  const std::size_t len = std::min<std::size_t>(d.Name.size(), 30);
  b[0] = static_cast<std::uint8_t>(len);
  std::memcpy(&b[1], d.Name.data(), len);
  PutU16(&b[31], d.KeySize);
  b[33] = d.Descending;
  b[34] = d.CaseInsensitive;
  b[35] = d.Unique;
  b[36] = d.Compression;
  b[37] = d.FieldCount;
  for (int i = 0; i < kMaxKeyFields; ++i) {
    b[38 + i] = d.FieldDescending[i];
    PutU16(&b[54 + 2 * i], d.FieldNumbers[i]);
  }
  PutU32(&b[86], d.Root);
  PutU32(&b[90], d.FreeHead);
  std::copy(d.Reserved.begin(), d.Reserved.end(), b.begin() + 94);
}

TIndexHeader DecodeIndexHeader(std::span<const std::uint8_t> img, THeaderCheck check,
                               std::string_view file_name) {
  // A short image raises in Repair mode too, as there is nothing to decode.
  if (img.size() < kIndexHeaderSize) HeaderDamage(file_name);
  const bool strict = check == THeaderCheck::Strict;
  TIndexHeader h;
  h.ChangeCounter = GetU32(&img[kHdrChangeCounter]);
  std::copy(img.begin() + 4, img.begin() + 8, h.Reserved0.begin());
  h.Version = img[kHdrVersion];
  h.EndPosition = GetU32(&img[kHdrEndPosition]);
  h.SecondaryCount = img[kHdrSecondaryCount];
  for (int s = 0; s < kSlotCount; ++s)
    h.Slots[s] =
        DecodeDescriptor(img.subspan(kHdrDescriptors + s * kDescriptorSize, kDescriptorSize));
  std::copy(img.begin() + 0xF0E, img.begin() + 0xF86, h.Reserved1.begin());
  h.RecordCount = GetU32(&img[kHdrRecordCount]);
  h.NoPrimaryKey = img[kHdrNoPrimaryKey];
  h.ChangedFlag = 0;  // its stored value means nothing
  std::copy(img.begin() + 0xF8C, img.begin() + 0x1000, h.Reserved2.begin());

  // Tested before the other values, so a file of another version is reported as such and not as
  // damaged. Repair keeps the version as read.
  if (strict && h.Version != kIndexFileVersion) RaiseEngineError(kErrWrongVersion, file_name);
  // The last page may start just below kMaxEndPosition, so the end may lie up to one page beyond
  // it.
  const bool end_ok = h.EndPosition >= kIndexHeaderSize && h.EndPosition % kIndexPageSize == 0 &&
                      h.EndPosition <= kMaxEndPosition + kIndexPageSize;
  if (!end_ok) {
    if (strict) HeaderDamage(file_name);
    // With the end at 4096 no page position is valid, so the slot loop below clears every root and
    // free list head in use. The end position and the secondary count must therefore be settled
    // before that loop.
    h.EndPosition = kIndexHeaderSize;
  }
  if (h.SecondaryCount > kMaxSecondaryIndexes) {
    if (strict) HeaderDamage(file_name);
    h.SecondaryCount = kMaxSecondaryIndexes;
  }
  for (int s = 0; s < kSlotCount; ++s) {
    if (!SlotInUse(h, s)) continue;
    TIndexDescriptor& d = h.Slots[s];
    const std::size_t name_len = img[kHdrDescriptors + s * kDescriptorSize];
    // The system slot must match its fixed shape. A secondary index that is not unique needs at
    // least 5 bytes, one more than its suffix. Slot 0 may have a key size of 0 only when the file
    // is marked as having no primary key and the root is 0.
    const bool key_ok = s == kSystemSlot
                            ? d.KeySize == kSystemKeySize && d.Compression == 0
                            : (d.KeySize >= 1 && d.KeySize <= kMaxKeySize &&
                               (!(s >= 1 && d.Unique == 0) || d.KeySize >= 5)) ||
                                  (s == 0 && d.KeySize == 0 && h.NoPrimaryKey != 0 && d.Root == 0);
    const bool ok = name_len <= kMaxIndexNameLength && key_ok && d.Compression <= 3 &&
                    d.FieldCount <= kMaxKeyFields &&
                    (d.Root == 0 || ValidPagePosition(d.Root, h.EndPosition)) &&
                    (d.FreeHead == 0 || ValidPagePosition(d.FreeHead, h.EndPosition));
    if (ok) continue;
    if (strict) HeaderDamage(file_name);
    // Repair mends what it can; the rest is reset so nothing out of range
    // is ever used.
    if (d.Compression > 3) d.Compression = 0;
    if (d.FieldCount > kMaxKeyFields) d.FieldCount = kMaxKeyFields;
    // An oversized key size becomes 0 and not the limit; DecodePage raises on a key size of 0.
    if (d.KeySize > kMaxKeySize) d.KeySize = 0;
    if (d.Root != 0 && !ValidPagePosition(d.Root, h.EndPosition)) d.Root = 0;
    if (d.FreeHead != 0 && !ValidPagePosition(d.FreeHead, h.EndPosition)) d.FreeHead = 0;
  }
  return h;
}

// Nothing is validated here: values go out as held, including the version and the changed flag.
// The 32 descriptors fill 0x00E up to 0xF0E, where Reserved1 begins.
void EncodeIndexHeader(const TIndexHeader& h, std::span<std::uint8_t> img) {
  std::fill(img.begin(), img.begin() + kIndexHeaderSize, 0);
  PutU32(&img[kHdrChangeCounter], h.ChangeCounter);
  std::copy(h.Reserved0.begin(), h.Reserved0.end(), img.begin() + 4);
  img[kHdrVersion] = h.Version;
  PutU32(&img[kHdrEndPosition], h.EndPosition);
  img[kHdrSecondaryCount] = h.SecondaryCount;
  for (int s = 0; s < kSlotCount; ++s)
    EncodeDescriptor(h.Slots[s],
                     img.subspan(kHdrDescriptors + s * kDescriptorSize, kDescriptorSize));
  std::copy(h.Reserved1.begin(), h.Reserved1.end(), img.begin() + 0xF0E);
  PutU32(&img[kHdrRecordCount], h.RecordCount);
  img[kHdrNoPrimaryKey] = h.NoPrimaryKey;
  img[kHdrChangedFlag] = h.ChangedFlag;
  std::copy(h.Reserved2.begin(), h.Reserved2.end(), img.begin() + 0xF8C);
}

}  // namespace vellora::engine
