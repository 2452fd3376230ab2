/*
 * Turns a table's data file header, field descriptors and record values into bytes and back, and
 * works out where each field sits in a record. The private little-endian helpers do the byte work
 * for all of it. Descriptors are first given sizes and offsets by AssignRecordLayout, and the
 * record_values functions then rely on those offsets to find a field's null byte and value.
 * CheckStoredLayout walks descriptors read from a file by the same rule, so a change to the rule
 * must be made in both, and in RecordSizeOf. No state is kept here: results depend on the
 * arguments alone.
 */
#include "engine/data_file_format.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/engine_error.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::engine {
namespace {

// Descriptor offsets.
constexpr std::size_t kFdNumber = 0;
constexpr std::size_t kFdName = 2;
// Area sizes include the length byte, so this one holds up to 81 bytes of text. It runs from 2 to
// 83 and ends where the type byte begins.
constexpr std::size_t kFdNameArea = 82;
constexpr std::size_t kFdType = 84;
constexpr std::size_t kFdSubType = 85;
constexpr std::size_t kFdSize = 86;
constexpr std::size_t kFdPrecision = 87;
constexpr std::size_t kFdPhysSize = 88;
constexpr std::size_t kFdPhysPrecision = 89;
constexpr std::size_t kFdOffset = 90;
constexpr std::size_t kFdRequired = 92;
constexpr std::size_t kFdMin = 94;
constexpr std::size_t kFdMax = 145;
constexpr std::size_t kFdDefault = 196;
// Shared by the minimum, maximum and default texts, which lie back to back: 94 + 51 = 145, 145 +
// 51 = 196, 196 + 51 = 247, where the expression starts.
constexpr std::size_t kFdCheckArea = 51;
constexpr std::size_t kFdExpression = 247;
constexpr std::size_t kFdExpressionArea = 256;

std::uint16_t GetLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t GetLe32(const std::uint8_t* p) {
  // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 128 or more
  // shifted by 24 would run into the sign bit.
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}
std::uint64_t GetLe64(const std::uint8_t* p) {
  return std::uint64_t{GetLe32(p)} | (std::uint64_t{GetLe32(p + 4)} << 32);
}
void PutLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutLe32(std::uint8_t* p, std::uint32_t v) {
  // Low byte first whatever the host's byte order: 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutLe64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

void PutShortString(std::span<std::uint8_t> area, std::string_view text) {
  // Clearing the whole area first keeps the tail of a longer earlier text from staying behind the
  // new one.
  std::fill(area.begin(), area.end(), std::uint8_t{0});
  if (area.empty()) return;
  // One byte goes to the length, and that byte can count no further than 255. The 256-byte
  // expression area therefore holds 255 bytes and a 51-byte area holds 50; the cut counts bytes,
  // not characters.
  const std::size_t n = std::min(text.size(), std::min<std::size_t>(area.size() - 1, 255));
  area[0] = static_cast<std::uint8_t>(n);
  std::memcpy(area.data() + 1, text.data(), n);
}

std::string GetShortString(std::span<const std::uint8_t> area) {
  if (area.empty()) return {};
  // A length byte of 200 in a 51-byte area yields 50 bytes, the most the area can hold.
  const std::size_t n = std::min<std::size_t>(area[0], area.size() - 1);
  return std::string(reinterpret_cast<const char*>(area.data() + 1), n);
}

std::array<std::uint8_t, kDataHeaderSize> EncodeDataHeader(const TDataFileHeader& h) {
  // Starts as zeros, so the bytes after the write-back record (119 to 126) go out as zero.
  // Decoding does not keep them, so a header read and written again loses whatever stood there.
  std::array<std::uint8_t, kDataHeaderSize> b{};
  PutLe32(&b[kDhChangeCount], h.ChangeCount);
  PutLe32(&b[kDhBlobBlockSize], h.BlobBlockSize);
  b[kDhVersion] = h.Version;
  PutLe32(&b[kDhFirstDeleted], h.FirstDeleted);
  PutLe32(&b[kDhNextRecord], h.NextRecord);
  PutLe32(&b[kDhLastRecordId], h.LastRecordId);
  PutLe16(&b[kDhRecordSize], h.RecordSize);
  PutLe16(&b[kDhFieldCount], h.FieldCount);
  PutLe16(&b[kDhBlobFieldCount], h.BlobFieldCount);
  // The double travels as its bit pattern through the integer codec, which fixes its byte order
  // too and brings it back bit for bit.
  PutLe64(&b[kDhLastUpdate], std::bit_cast<std::uint64_t>(h.LastUpdate));
  std::copy(h.DescriptionArea.begin(), h.DescriptionArea.end(), &b[kDhDescription]);
  b[kDhEncrypted] = h.Encrypted;
  std::copy(h.PasswordArea.begin(), h.PasswordArea.end(), &b[kDhPassword]);
  PutLe16(&b[kDhLanguageId], h.LanguageId);
  PutLe16(&b[kDhSortId], h.SortId);
  PutLe16(&b[kDhCreator1], h.Creator1);
  PutLe16(&b[kDhCreator2], h.Creator2);
  PutLe16(&b[kDhComputedSize], h.ComputedSize);
  b[kDhHeaderChanged] = h.HeaderChanged;
  b[kDhWriteBackMark] = h.WriteBackMark;
  PutLe32(&b[kDhWriteBackRecord], h.WriteBackRecord);
  return b;
}

TDataFileHeader DecodeDataHeader(std::span<const std::uint8_t, kDataHeaderSize> b) {
  TDataFileHeader h;
  h.ChangeCount = GetLe32(&b[kDhChangeCount]);
  h.BlobBlockSize = GetLe32(&b[kDhBlobBlockSize]);
  h.Version = b[kDhVersion];
  h.FirstDeleted = GetLe32(&b[kDhFirstDeleted]);
  h.NextRecord = GetLe32(&b[kDhNextRecord]);
  h.LastRecordId = GetLe32(&b[kDhLastRecordId]);
  h.RecordSize = GetLe16(&b[kDhRecordSize]);
  h.FieldCount = GetLe16(&b[kDhFieldCount]);
  h.BlobFieldCount = GetLe16(&b[kDhBlobFieldCount]);
  h.LastUpdate = std::bit_cast<double>(GetLe64(&b[kDhLastUpdate]));
  std::copy_n(&b[kDhDescription], kDescriptionAreaSize, h.DescriptionArea.begin());
  h.Encrypted = b[kDhEncrypted];
  std::copy_n(&b[kDhPassword], kPasswordAreaSize, h.PasswordArea.begin());
  h.LanguageId = GetLe16(&b[kDhLanguageId]);
  h.SortId = GetLe16(&b[kDhSortId]);
  h.Creator1 = GetLe16(&b[kDhCreator1]);
  h.Creator2 = GetLe16(&b[kDhCreator2]);
  h.ComputedSize = GetLe16(&b[kDhComputedSize]);
  h.HeaderChanged = b[kDhHeaderChanged];
  h.WriteBackMark = b[kDhWriteBackMark];
  h.WriteBackRecord = GetLe32(&b[kDhWriteBackRecord]);
  return h;
}

void EncodeFieldDesc(const TFieldDesc& d, std::span<std::uint8_t, kFieldDescSize> out) {
  // Needed for the gaps no field below covers, such as the byte at 93 after the required flag,
  // since the caller's buffer may hold old data.
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  PutLe16(&out[kFdNumber], d.FieldNumber);
  PutShortString(out.subspan(kFdName, kFdNameArea), d.Name);
  out[kFdType] = d.Type;
  out[kFdSubType] = d.SubType;
  out[kFdSize] = d.Size;
  out[kFdPrecision] = d.Precision;
  out[kFdPhysSize] = d.PhysSize;
  out[kFdPhysPrecision] = d.PhysPrecision;
  PutLe16(&out[kFdOffset], d.Offset);
  out[kFdRequired] = d.Required;
  PutShortString(out.subspan(kFdMin, kFdCheckArea), d.MinValue);
  PutShortString(out.subspan(kFdMax, kFdCheckArea), d.MaxValue);
  PutShortString(out.subspan(kFdDefault, kFdCheckArea), d.DefaultValue);
  PutShortString(out.subspan(kFdExpression, kFdExpressionArea), d.Expression);
  // The run-time slot at 504 and the reserved bytes stay zero.
}

// Sizes and offsets are taken as stored and not recomputed here, which lets CheckStoredLayout
// compare the offsets with the layout rule.
TFieldDesc DecodeFieldDesc(std::span<const std::uint8_t, kFieldDescSize> b) {
  TFieldDesc d;
  d.FieldNumber = GetLe16(&b[kFdNumber]);
  d.Name = GetShortString(b.subspan(kFdName, kFdNameArea));
  d.Type = b[kFdType];
  d.SubType = b[kFdSubType];
  d.Size = b[kFdSize];
  d.Precision = b[kFdPrecision];
  d.PhysSize = b[kFdPhysSize];
  d.PhysPrecision = b[kFdPhysPrecision];
  d.Offset = GetLe16(&b[kFdOffset]);
  d.Required = b[kFdRequired];
  d.MinValue = GetShortString(b.subspan(kFdMin, kFdCheckArea));
  d.MaxValue = GetShortString(b.subspan(kFdMax, kFdCheckArea));
  d.DefaultValue = GetShortString(b.subspan(kFdDefault, kFdCheckArea));
  d.Expression = GetShortString(b.subspan(kFdExpression, kFdExpressionArea));
  return d;
}

// The result leaves out the null byte, so layout code adds 1 to it. A string gets one byte more
// than declared for its terminating zero: size 20 gives 21.
std::uint8_t FieldPhysicalSize(std::uint8_t type, std::uint8_t declared_size) {
  switch (type) {
    case kFldString:
      // A declared size of 255 would need 256 bytes; sizes above 250 are
      // refused at creation, so the cap only matters for damaged files.
      return static_cast<std::uint8_t>(std::min<int>(declared_size + 1, 255));
    case kFldDate:
    case kFldBlob:
    case kFldInteger:
    case kFldTime:
    case kFldLongWord:
      return 4;
    case kFldBoolean:
    case kFldSmallInt:
    case kFldWord:
      return 2;
    case kFldFloat:
    case kFldBcd:
    case kFldDateTime:
      return 8;
    case kFldExtended:
      return 10;
    default:
      // Byte and varbyte fields take their declared size as it is, and so does a type number not
      // listed above.
      return declared_size;
  }
}

// Places stored fields one after another behind the 9-byte record header. With an autoincrement, a
// string of size 20 and a date, the autoincrement points at 5, the string sits at 9 and takes 1 +
// 21 bytes, the date sits at 31 and takes 1 + 4, and the record size is 36.
std::uint32_t AssignRecordLayout(std::span<TFieldDesc> fields) {
  std::uint32_t offset = kRecordHeaderSize;
  for (TFieldDesc& f : fields) {
    f.PhysSize = FieldPhysicalSize(f.Type, f.Size);
    f.PhysPrecision = f.Precision;
    if (f.IsAutoInc()) {
      // The field is a view of the record's logical id in the header, so it takes no room of its
      // own and has no null byte.
      f.Offset = kRecordIdOffset;
    } else if (f.IsComputed()) {
      f.Offset = 0;
    } else {
      // The stored offset has 16 bits while the running one has 32. Past 65535 the stored value
      // wraps, and only the returned size shows it.
      f.Offset = static_cast<std::uint16_t>(offset);
      offset += f.PhysSize + 1u;
    }
  }
  return offset;
}

// Works from type and declared size alone, so it also serves descriptors whose physical sizes and
// offsets are not filled in yet.
std::uint32_t RecordSizeOf(std::span<const TFieldDesc> fields) {
  std::uint32_t offset = kRecordHeaderSize;
  for (const TFieldDesc& f : fields) {
    if (f.IsStored()) offset += FieldPhysicalSize(f.Type, f.Size) + 1u;
  }
  return offset;
}

std::uint32_t ComputedAreaSize(std::span<const TFieldDesc> fields) {
  std::uint32_t total = 0;
  for (const TFieldDesc& f : fields) {
    if (f.IsComputed()) total += FieldPhysicalSize(f.Type, f.Size) + 1u;
  }
  return total;
}

std::string CheckStoredLayout(const TDataFileHeader& header, std::span<const TFieldDesc> fields) {
  std::uint32_t offset = kRecordHeaderSize;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const TFieldDesc& f = fields[i];
    // Field numbers are 1-based positions: the descriptor at index 0 must carry 1.
    if (f.FieldNumber != i + 1) return "field number of field " + std::to_string(i + 1);
    const std::uint32_t phys = FieldPhysicalSize(f.Type, f.Size);
    if (f.IsAutoInc()) {
      if (f.Offset != kRecordIdOffset) return "offset of autoincrement field " + f.Name;
    } else if (f.IsComputed()) {
      if (f.Offset != 0) return "offset of computed field " + f.Name;
    } else {
      if (f.Offset != offset) return "offset of field " + f.Name;
      offset += phys + 1;
    }
  }
  // The expected size is at least 9 even without fields, so a header with record size 0 fails
  // here. A layout above 65535 cannot match the 16-bit header value either.
  if (header.RecordSize != offset) return "record size";
  return {};
}

std::string BuildDataFileName(std::string_view name) {
  const std::size_t dot = name.find_last_of('.');
  const std::size_t sep = name.find_last_of("/\\");
  // A dot counts only after the last path separator: "a.dir/orders" has no extension and becomes
  // "a.dir/orders.DAT". Another extension is kept and added to, so "orders.txt" becomes
  // "orders.txt.DAT".
  if (dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep)) {
    std::string_view ext = name.substr(dot + 1);
    if (ext.size() == 3 && (ext[0] == 'D' || ext[0] == 'd') && (ext[1] == 'A' || ext[1] == 'a') &&
        (ext[2] == 'T' || ext[2] == 't')) {
      return std::string(name);
    }
  }
  return std::string(name) + ".DAT";
}

// ---------------------------------------------------------------------------
// Stored values.

namespace record_values {
namespace {

std::uint8_t* ValueAt(std::span<std::uint8_t> record, const TFieldDesc& f) {
  return record.data() + f.Offset + 1;
}
const std::uint8_t* ValueAt(std::span<const std::uint8_t> record, const TFieldDesc& f) {
  return record.data() + f.Offset + 1;
}
void MarkPresent(std::span<std::uint8_t> record, const TFieldDesc& f) {
  record[f.Offset] = 1;
}

}  // namespace

bool IsNull(std::span<const std::uint8_t> record, const TFieldDesc& f) {
  // The offset of an autoincrement field is that of the id's low byte, not of a null byte; without
  // this test an id of 256 would read as null.
  if (f.IsAutoInc()) return false;
  return record[f.Offset] == 0;
}

void PutNull(std::span<std::uint8_t> record, const TFieldDesc& f) {
  record[f.Offset] = 0;
  std::memset(ValueAt(record, f), 0, f.PhysSize);
}

void PutString(std::span<std::uint8_t> record, const TFieldDesc& f, std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // GetString stops at the first zero byte, so text after one could not be read back and is
  // dropped here.
  if (const std::size_t zero = text.find('\0'); zero != std::string_view::npos) {
    text = text.substr(0, zero);
  }
  // Clearing first supplies the terminating zero and the padding, and leaves the field null if the
  // text turns out empty.
  PutNull(record, f);
  if (text.empty() || f.PhysSize == 0) return;
  // The last byte is kept for the terminating zero: a string of declared size 20 has 21 bytes and
  // takes at most 20 of text.
  const std::size_t n = rtl::Utf8PrefixLength(text, f.PhysSize - 1u);
  std::memcpy(ValueAt(record, f), text.data(), n);
  MarkPresent(record, f);
}

std::string GetString(std::span<const std::uint8_t> record, const TFieldDesc& f) {
  if (IsNull(record, f)) return {};
  const char* p = reinterpret_cast<const char*>(ValueAt(record, f));
  // The terminating zero may be missing in a damaged record: never read
  // past the field.
  return std::string(p, strnlen(p, f.PhysSize));
}

void PutInt32(std::span<std::uint8_t> record, const TFieldDesc& f, std::int32_t value) {
  // Must return before MarkPresent, which would write 1 over the low byte of the id.
  if (f.IsAutoInc()) {
    SetRecordLogicalId(record, value);
    return;
  }
  PutLe32(ValueAt(record, f), static_cast<std::uint32_t>(value));
  MarkPresent(record, f);
}

// Does not look at the null byte. A field cleared by PutNull reads as 0, so a caller that must
// tell null from zero asks IsNull first.
std::int32_t GetInt32(std::span<const std::uint8_t> record, const TFieldDesc& f) {
  if (f.IsAutoInc()) return RecordLogicalId(record);
  return static_cast<std::int32_t>(GetLe32(ValueAt(record, f)));
}

void PutInt16(std::span<std::uint8_t> record, const TFieldDesc& f, std::int16_t value) {
  PutLe16(ValueAt(record, f), static_cast<std::uint16_t>(value));
  MarkPresent(record, f);
}

// Words share this path as bit patterns: 40000 comes back as -25536, and a cast to unsigned 16
// bits restores it.
std::int16_t GetInt16(std::span<const std::uint8_t> record, const TFieldDesc& f) {
  return static_cast<std::int16_t>(GetLe16(ValueAt(record, f)));
}

void PutBoolean(std::span<std::uint8_t> record, const TFieldDesc& f, std::uint16_t value) {
  PutInt16(record, f, value != 0 ? 1 : 0);
}

void PutDouble(std::span<std::uint8_t> record, const TFieldDesc& f, double value) {
  PutLe64(ValueAt(record, f), std::bit_cast<std::uint64_t>(value));
  MarkPresent(record, f);
}

double GetDouble(std::span<const std::uint8_t> record, const TFieldDesc& f) {
  return std::bit_cast<double>(GetLe64(ValueAt(record, f)));
}

// The value arrives already packed and is not scaled here: 12.34 with two decimals is 1234 * 10 +
// 2 = 12342.
void PutInt64(std::span<std::uint8_t> record, const TFieldDesc& f, std::int64_t value) {
  PutLe64(ValueAt(record, f), static_cast<std::uint64_t>(value));
  MarkPresent(record, f);
}

std::int64_t GetInt64(std::span<const std::uint8_t> record, const TFieldDesc& f) {
  return static_cast<std::int64_t>(GetLe64(ValueAt(record, f)));
}

void PutRaw(std::span<std::uint8_t> record, const TFieldDesc& f,
            std::span<const std::uint8_t> bytes) {
  // Gives the zero padding: three bytes put into a field of eight leave five zeros. It also clears
  // the null byte, so MarkPresent has to come after it; even an empty input ends up as a present
  // value.
  PutNull(record, f);
  std::memcpy(ValueAt(record, f), bytes.data(), std::min<std::size_t>(bytes.size(), f.PhysSize));
  MarkPresent(record, f);
}

// Answers a view into the record, not a copy: it lasts as long as the buffer and shows later
// changes to it. Padding is included, and the null byte is not consulted.
std::span<const std::uint8_t> GetRaw(std::span<const std::uint8_t> record, const TFieldDesc& f) {
  return record.subspan(f.Offset + 1u, f.PhysSize);
}

}  // namespace record_values

// The record header is the flag at byte 0, the link in bytes 1 to 4 and the logical id in bytes 5
// to 8; the first stored field follows at 9.
std::uint8_t RecordDeletedFlag(std::span<const std::uint8_t> record) {
  return record[0];
}
std::uint32_t RecordLink(std::span<const std::uint8_t> record) {
  return GetLe32(&record[1]);
}
std::int32_t RecordLogicalId(std::span<const std::uint8_t> record) {
  // A buffer shorter than the record header raises an error before the id's four bytes are read.
  if (record.size() < kRecordHeaderSize) RaiseEngineError(kErrRecordBuffersCorrupt);
  return static_cast<std::int32_t>(GetLe32(&record[kRecordIdOffset]));
}
void SetRecordDeletedFlag(std::span<std::uint8_t> record, std::uint8_t flag) {
  record[0] = flag;
}
void SetRecordLink(std::span<std::uint8_t> record, std::uint32_t link) {
  PutLe32(&record[1], link);
}
// Also reached from PutInt32 for an autoincrement field, so setting that field changes the
// record's own id.
void SetRecordLogicalId(std::span<std::uint8_t> record, std::int32_t id) {
  PutLe32(&record[kRecordIdOffset], static_cast<std::uint32_t>(id));
}

}  // namespace vellora::engine
