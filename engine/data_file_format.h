// Byte layout of a table's data file: the 127-byte header, the 768-byte
// field descriptors, the physical record layout and the stored form of each
// field type.
//
// Contract:
//  * Encoders and decoders are explicit little-endian codecs; no struct is
//    ever overlaid on file bytes. Decoding never fails: every length-
//    prefixed text is clamped to its area, so a damaged length byte cannot
//    read past it. Whether the decoded values make sense is decided by
//    CheckStoredLayout, which the data file runs before it uses any of them
//    (and before anything divides by the record size).
//  * A descriptor's run-time slot (the parsed form of a computed field's
//    expression) never reaches the file: the codec writes zeros there and
//    ignores what it reads; the data file keeps parsed forms in an array of
//    its own.
//  * Texts in the header and descriptors are stored as bytes, as given.
//
// Who may call: the data file, its repair and tests; the index and blob
// files only for FieldPhysicalSize.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_error.h"

namespace vellora::engine {

inline constexpr std::size_t kDataHeaderSize = 127;
inline constexpr std::size_t kFieldDescSize = 768;
inline constexpr int kMaxFields = 1024;
inline constexpr int kMaxBlobFields = 32;
inline constexpr std::uint8_t kDataFileVersion = 3;
// Bytes of a physical record before its first field.
inline constexpr std::uint16_t kRecordHeaderSize = 9;
// Offset of the logical record id inside a record; autoincrement fields
// read it.
inline constexpr std::uint16_t kRecordIdOffset = 5;
inline constexpr std::uint32_t kDefaultBlobBlockSize = 512;
// The stored last-update time is a date-time minus this many days.
inline constexpr double kLastUpdateBias = 693594.0;
inline constexpr int kMaxFieldNameLength = 30;
inline constexpr int kMaxDescriptionLength = 50;
inline constexpr int kMaxPasswordLength = 15;
inline constexpr int kMaxCheckTextLength = 50;
inline constexpr int kMaxExpressionLength = 255;
inline constexpr int kMaxDeclaredSize = 250;

// Field types.
inline constexpr std::uint8_t kFldString = 1;
inline constexpr std::uint8_t kFldDate = 2;
inline constexpr std::uint8_t kFldBlob = 3;
inline constexpr std::uint8_t kFldBoolean = 4;
inline constexpr std::uint8_t kFldSmallInt = 5;
inline constexpr std::uint8_t kFldInteger = 6;
inline constexpr std::uint8_t kFldFloat = 7;
inline constexpr std::uint8_t kFldBcd = 8;
inline constexpr std::uint8_t kFldBytes = 9;
inline constexpr std::uint8_t kFldTime = 10;
inline constexpr std::uint8_t kFldDateTime = 11;
inline constexpr std::uint8_t kFldWord = 12;
inline constexpr std::uint8_t kFldLongWord = 13;
inline constexpr std::uint8_t kFldExtended = 14;
inline constexpr std::uint8_t kFldVarBytes = 15;

// Field subtypes.
inline constexpr std::uint8_t kSubMoney = 21;
inline constexpr std::uint8_t kSubMemo = 22;
inline constexpr std::uint8_t kSubBinary = 23;
inline constexpr std::uint8_t kSubFormattedMemo = 24;
inline constexpr std::uint8_t kSubOleObject = 25;
inline constexpr std::uint8_t kSubGraphic = 26;
inline constexpr std::uint8_t kSubOleObject2 = 27;
inline constexpr std::uint8_t kSubTypedBinary = 28;
inline constexpr std::uint8_t kSubAutoInc = 29;

// Header offsets.
inline constexpr std::size_t kDhChangeCount = 0x00;
inline constexpr std::size_t kDhBlobBlockSize = 0x04;
inline constexpr std::size_t kDhVersion = 0x08;
inline constexpr std::size_t kDhFirstDeleted = 0x09;
inline constexpr std::size_t kDhNextRecord = 0x0D;
inline constexpr std::size_t kDhLastRecordId = 0x11;
inline constexpr std::size_t kDhRecordSize = 0x15;
inline constexpr std::size_t kDhFieldCount = 0x17;
inline constexpr std::size_t kDhBlobFieldCount = 0x19;
inline constexpr std::size_t kDhLastUpdate = 0x1B;
inline constexpr std::size_t kDhDescription = 0x23;
inline constexpr std::size_t kDhEncrypted = 0x56;
inline constexpr std::size_t kDhPassword = 0x57;
inline constexpr std::size_t kDhLanguageId = 0x67;
inline constexpr std::size_t kDhSortId = 0x69;
inline constexpr std::size_t kDhCreator1 = 0x6B;
inline constexpr std::size_t kDhCreator2 = 0x6D;
inline constexpr std::size_t kDhComputedSize = 0x6F;
inline constexpr std::size_t kDhHeaderChanged = 0x71;
// The first reserved bytes: nonzero while a write-back is under way (see
// TDataFile::MarkWriteBack), and with it the physical number of the record
// whose blob chain that write-back rewrites or frees (0: none, or several).
// Writers that do not know them leave them 0.
inline constexpr std::size_t kDhWriteBackMark = 0x72;
inline constexpr std::size_t kDhWriteBackRecord = 0x73;

inline constexpr std::size_t kDescriptionAreaSize = 51;
inline constexpr std::size_t kPasswordAreaSize = 16;

struct TDataFileHeader {
  std::uint32_t ChangeCount = 0;
  std::uint32_t BlobBlockSize = 0;  // 0 reads as 512
  std::uint8_t Version = kDataFileVersion;
  std::uint32_t FirstDeleted = 0;
  std::uint32_t NextRecord = 1;
  std::uint32_t LastRecordId = 0;
  std::uint16_t RecordSize = 0;
  std::uint16_t FieldCount = 0;
  std::uint16_t BlobFieldCount = 0;
  double LastUpdate = 0;  // date-time minus kLastUpdateBias
  // The two text areas exactly as stored (length byte first); scrambled in
  // an encrypted table. Use the accessors below for their texts.
  std::array<std::uint8_t, kDescriptionAreaSize> DescriptionArea{};
  std::uint8_t Encrypted = 0;
  std::array<std::uint8_t, kPasswordAreaSize> PasswordArea{};
  std::uint16_t LanguageId = 0;
  std::uint16_t SortId = 0;
  std::uint16_t Creator1 = 0;
  std::uint16_t Creator2 = 0;
  std::uint16_t ComputedSize = 0;
  std::uint8_t HeaderChanged = 0;
  // The write-back mark as stored: 0, or 1 while a write-back is under
  // way; any other value is damage and counts as set.
  std::uint8_t WriteBackMark = 0;
  std::uint32_t WriteBackRecord = 0;

  // The block size in effect (0 stands for 512).
  std::uint32_t EffectiveBlobBlockSize() const {
    return BlobBlockSize == 0 ? kDefaultBlobBlockSize : BlobBlockSize;
  }
  // Number of physical records, live and deleted (0 when NextRecord is 0).
  std::uint32_t PhysicalRecordCount() const { return NextRecord == 0 ? 0 : NextRecord - 1; }
};

struct TFieldDesc {
  std::uint16_t FieldNumber = 0;
  std::string Name;
  std::uint8_t Type = 0;
  std::uint8_t SubType = 0;
  std::uint8_t Size = 0;
  std::uint8_t Precision = 0;
  std::uint8_t PhysSize = 0;
  std::uint8_t PhysPrecision = 0;
  std::uint16_t Offset = 0;
  std::uint8_t Required = 0;
  std::string MinValue;
  std::string MaxValue;
  std::string DefaultValue;
  std::string Expression;

  bool IsAutoInc() const { return Type == kFldInteger && SubType == kSubAutoInc; }
  bool IsComputed() const { return !Expression.empty(); }
  bool IsBlob() const { return Type == kFldBlob; }
  // The field has a null byte and value bytes in the physical record.
  bool IsStored() const { return !IsAutoInc() && !IsComputed(); }
};

// Encodes and decodes the header. Text areas travel as stored bytes.
std::array<std::uint8_t, kDataHeaderSize> EncodeDataHeader(const TDataFileHeader& header);
TDataFileHeader DecodeDataHeader(std::span<const std::uint8_t, kDataHeaderSize> bytes);

// Encodes one descriptor into 768 bytes (texts cut to their areas; the
// run-time slot and reserved bytes zero) and decodes one (texts clamped to
// their areas).
void EncodeFieldDesc(const TFieldDesc& desc, std::span<std::uint8_t, kFieldDescSize> out);
TFieldDesc DecodeFieldDesc(std::span<const std::uint8_t, kFieldDescSize> bytes);

// A length-prefixed text area: the text cut to area - 1 bytes; the rest zero.
void PutShortString(std::span<std::uint8_t> area, std::string_view text);
// The text of an area, its length byte clamped to area - 1.
std::string GetShortString(std::span<const std::uint8_t> area);

// Physical size of a value of the type with the declared size.
std::uint8_t FieldPhysicalSize(std::uint8_t type, std::uint8_t declared_size);

// Recomputes physical sizes, precisions and offsets of the descriptors in
// place and answers the record size (may exceed 65535; the caller checks).
std::uint32_t AssignRecordLayout(std::span<TFieldDesc> fields);

// The record size the descriptors call for, without changing them.
std::uint32_t RecordSizeOf(std::span<const TFieldDesc> fields);

// The sum over computed fields of physical size + 1.
std::uint32_t ComputedAreaSize(std::span<const TFieldDesc> fields);

// Tests the stored layout the way open does: every field number equals
// its position, every offset follows from the layout rule, and the
// header's record size equals the computed one. Answers the first fault
// as a text (for tests and repair logs), or empty when the layout holds.
std::string CheckStoredLayout(const TDataFileHeader& header, std::span<const TFieldDesc> fields);

// Position of physical record n (1-based) in a file with the given field
// count and record size.
inline std::uint64_t RecordPosition(std::uint32_t n, std::uint32_t field_count,
                                    std::uint32_t record_size) {
  return kDataHeaderSize + std::uint64_t{kFieldDescSize} * field_count +
         std::uint64_t{n - 1} * record_size;
}
inline std::uint64_t RecordsStart(std::uint32_t field_count) {
  return kDataHeaderSize + std::uint64_t{kFieldDescSize} * field_count;
}

// The data file's full name: ".DAT" appended unless the extension already
// is DAT in any case.
std::string BuildDataFileName(std::string_view name);

// Stored values inside a record buffer. `field` must be a stored field of
// the record's layout and the buffer at least the record size. Put* set the
// null byte; PutNull clears the value bytes too.
namespace record_values {
bool IsNull(std::span<const std::uint8_t> record, const TFieldDesc& field);
void PutNull(std::span<std::uint8_t> record, const TFieldDesc& field);
// Trailing blanks are removed; an empty result stores null. Cut to the
// declared size, never inside a UTF-8 character.
void PutString(std::span<std::uint8_t> record, const TFieldDesc& field, std::string_view text);
std::string GetString(std::span<const std::uint8_t> record, const TFieldDesc& field);
// Date, blob reference, integer, time: 32-bit signed.
void PutInt32(std::span<std::uint8_t> record, const TFieldDesc& field, std::int32_t value);
std::int32_t GetInt32(std::span<const std::uint8_t> record, const TFieldDesc& field);
// Small integer and word: 16 bits. Booleans store any non-zero value as 1.
void PutInt16(std::span<std::uint8_t> record, const TFieldDesc& field, std::int16_t value);
std::int16_t GetInt16(std::span<const std::uint8_t> record, const TFieldDesc& field);
void PutBoolean(std::span<std::uint8_t> record, const TFieldDesc& field, std::uint16_t value);
// Float and date-time: IEEE double.
void PutDouble(std::span<std::uint8_t> record, const TFieldDesc& field, double value);
double GetDouble(std::span<const std::uint8_t> record, const TFieldDesc& field);
// BCD: the stored form (digits without the point, times ten, plus the
// number of decimals).
void PutInt64(std::span<std::uint8_t> record, const TFieldDesc& field, std::int64_t value);
std::int64_t GetInt64(std::span<const std::uint8_t> record, const TFieldDesc& field);
// Raw value bytes (bytes, varbytes, extended, 32-bit unsigned): cut or
// zero-padded to the physical size.
void PutRaw(std::span<std::uint8_t> record, const TFieldDesc& field,
            std::span<const std::uint8_t> bytes);
std::span<const std::uint8_t> GetRaw(std::span<const std::uint8_t> record, const TFieldDesc& field);
}  // namespace record_values

// Record header accessors.
std::uint8_t RecordDeletedFlag(std::span<const std::uint8_t> record);
std::uint32_t RecordLink(std::span<const std::uint8_t> record);
std::int32_t RecordLogicalId(std::span<const std::uint8_t> record);
void SetRecordDeletedFlag(std::span<std::uint8_t> record, std::uint8_t flag);
void SetRecordLink(std::span<std::uint8_t> record, std::uint32_t link);
void SetRecordLogicalId(std::span<std::uint8_t> record, std::int32_t id);

}  // namespace vellora::engine
