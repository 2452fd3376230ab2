// TDataFile: field values in record buffers, defaults, validity checks,
// logical ids, the deleted-record chain and the blob handles of a record.
#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <string>

#include "engine/collation.h"
#include "engine/data_file.h"
#include "engine/stored_bcd.h"
#include "engine/value_text.h"
#include "platform/rtl/convert_error.h"
#include "platform/rtl/parse_date_time.h"
#include "platform/rtl/parse_number.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::engine {
namespace {

// Moves typed values in and out of raw record buffers and carries out inserts, changes and deletes
// across the data, index and blob files of one table. A writing operation opens the write bracket,
// runs the checks that can refuse it, and then alters keys, record entry and header. Its end, good
// or bad, goes through FinishWrite, which closes the bracket; a failure is first undone by
// AbandonWrite, unless the change already reached the file. These paths share the cached header,
// the current record pointer and the open blobs, whose handles sit in record buffers as negative
// references.
constexpr std::int32_t kLastLogicalId = 0x7FFFFFFF;

// A stored BCD conversion whose range error names the field and file (the
// conversion itself knows neither).
template <class F>
auto NamedRange(const std::string& file, const TFieldDesc& f, F&& convert) -> decltype(convert()) {
  try {
    return convert();
  } catch (const EKovrinEngineError& error) {
    // A bare throw passes other engine errors on with the context they already carry. The two
    // range codes are raised afresh, because that is the only way to attach the file and field
    // names.
    if (error.ErrorCode() != kErrAboveMaximum && error.ErrorCode() != kErrBelowMinimum) throw;
    RaiseEngineError(error.ErrorCode(), file, f.Name);
  }
}

std::int32_t GetLe32(const std::uint8_t* p) {
  // Joined byte by byte, so neither the host's byte order nor the alignment of p matters. The
  // final cast restores the sign: FE FF FF FF reads as -2.
  return static_cast<std::int32_t>(std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                   (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24));
}

std::uint64_t GetLe64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  // Runs from the highest byte down, so p[7] ends in the top bits and p[0] in the lowest.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void PutLe32(std::uint8_t* p, std::int32_t value) {
  // The shifts work on the unsigned form, so a negative value is stored as its two's complement:
  // -2 becomes FE FF FF FF.
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The handle an open blob's negative reference stands for, or 0 when the
// reference cannot name one.
int BlobHandleOf(std::int32_t reference) {
  if (reference >= 0) return 0;
  // Widened before the sign change, because the lowest 32-bit value has no positive 32-bit
  // counterpart. Reference -3 gives handle 3, while -2147483648 becomes 2147483648 without
  // overflow and is then held against the limit.
  const std::int64_t h = -std::int64_t{reference};
  return h <= kMaxOpenBlobs ? static_cast<int>(h) : 0;
}

// Words that stand for the clock in default and limit texts.
enum class TClockWord { None, Now, Date, Time };

TClockWord ClockWordOf(std::string_view text) {
  const std::string upper = rtl::AsciiUpperCase(text);
  if (upper == "NOW") return TClockWord::Now;
  if (upper == "DATE") return TClockWord::Date;
  if (upper == "TIME") return TClockWord::Time;
  return TClockWord::None;
}

[[noreturn]] void RaiseConvert(std::string_view text) {
  throw rtl::EConvertError("'" + std::string(text) + "' is not a valid value");
}

std::int64_t IntegerText(std::string_view text, std::int64_t low, std::int64_t high) {
  const std::int64_t v = rtl::StrToInt64(text);
  // A number out of range raises the same exception type as other conversion failures, so the
  // callers need one handler for both. With the small integer bounds, 40000 ends here.
  if (v < low || v > high) RaiseConvert(text);
  return v;
}

// Stored forms of clock values: the day number (1 = 0001-01-01), the
// milliseconds of the day and the milliseconds since 0001-01-01.
std::int32_t StoredDate(rtl::TDateTime value) {
  return rtl::DateTimeToTimeStamp(rtl::DateOf(value)).Date;
}
std::int32_t StoredTime(rtl::TDateTime value) {
  rtl::TTimeStamp s = rtl::DateTimeToTimeStamp(value);
  return s.Time;
}
double StoredDateTime(rtl::TDateTime value) {
  return rtl::TimeStampToMSecs(rtl::DateTimeToTimeStamp(value));
}

// A date, time or date-time text as the stored number it compares as
// (day number, milliseconds of the day, milliseconds since 0001-01-01).
double ClockText(std::uint8_t type, std::string_view text, const TEngineFormatSettings& fs,
                 rtl::TDateTime now) {
  const TClockWord word = ClockWordOf(text);
  // Each type accepts its own clock words. A date field knows DATE and a time field knows TIME;
  // another word there, such as NOW in a date field, is parsed as ordinary text.
  switch (type) {
    case kFldDate:
      return StoredDate(word == TClockWord::Date ? now : rtl::StrToDate(text, fs));
    case kFldTime:
      return StoredTime(word == TClockWord::Time ? now : rtl::StrToTime(text, fs));
    default: {
      rtl::TDateTime v = 0;
      switch (word) {
        case TClockWord::Now:
          v = now;
          break;
        case TClockWord::Date:
          v = rtl::DateOf(now);
          break;
        case TClockWord::Time:
          // Keeps the time of day alone, so the stored result falls on day zero of TDateTime and
          // not on today.
          v = rtl::TimeOf(now);
          break;
        case TClockWord::None:
          v = rtl::StrToDateTime(text, fs);
          break;
      }
      return StoredDateTime(v);
    }
  }
}

template <typename T>
int Compare(T a, T b) {
  // Yields exactly -1, 0 or 1, so callers can test the sign: Compare(3, 5) is -1, and equal values
  // give 0.
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Field descriptors and values

namespace {

const std::vector<TFieldDesc>& LevelFields(int level, const std::vector<TFieldDesc>& table,
                                           const std::vector<TFieldDesc>& cursor) {
  // Level 0 picks the fields stored in the table, and every other level picks the cursor's. The
  // result refers to the member vector, so no descriptors are copied here.
  return level == 0 ? table : cursor;
}

}  // namespace

void TDataFile::GetFieldDesc(int level, std::uint16_t field, TFieldDesc& out) const {
  const auto& fields = LevelFields(level, fields_, cursor_fields_);
  // Field numbers start at 1. Testing for 0 first keeps the subtraction below from wrapping to a
  // huge index.
  if (field == 0 || field > fields.size()) {
    RaiseEngineError(kErrInvalidField, FileName(), std::to_string(field));
  }
  out = fields[field - 1u];
}

void TDataFile::GetFieldDescByName(int level, std::string_view name, TFieldDesc& out) const {
  // Searches in field order and stops at the first match. When nothing matches, out keeps its old
  // content and the error carries the requested name.
  for (const TFieldDesc& f : LevelFields(level, fields_, cursor_fields_)) {
    if (rtl::AsciiSameText(f.Name, name)) {
      out = f;
      return;
    }
  }
  RaiseEngineError(kErrInvalidField, FileName(), name);
}

namespace {

// A computed field of the table level has no slot in the buffer.
bool HasSlot(const TFieldDesc& f) {
  // An auto-increment field is the record id kept in the record header, so its own offset is not
  // consulted. Any other field whose offset lies inside the header has no bytes of its own.
  return f.IsAutoInc() || f.Offset >= kRecordHeaderSize;
}

}  // namespace

bool TDataFile::GetFieldValue(int level, std::uint16_t field, std::span<std::uint8_t> value,
                              std::span<const std::uint8_t> record) {
  TFieldDesc f;
  GetFieldDesc(level, field, f);
  // Cleared first, so a caller with a buffer wider than the field finds zeros after the value, and
  // a field without a slot reads as zeros. The return value is true for null.
  if (!value.empty()) std::fill(value.begin(), value.end(), std::uint8_t{0});
  if (!HasSlot(f)) return true;
  if (f.IsAutoInc()) {
    if (record.size() < kRecordHeaderSize) Raise(kErrRecordBuffersCorrupt);
    const std::size_t n = std::min<std::size_t>(value.size(), 4);
    if (n > 0) std::memcpy(value.data(), record.data() + kRecordIdOffset, n);
    return false;
  }
  // A slot is one presence byte followed by PhysSize data bytes. A field at offset 20 with size 4
  // therefore needs a record of at least 25 bytes.
  const std::size_t end = std::size_t{f.Offset} + 1 + f.PhysSize;
  if (end > record.size()) Raise(kErrRecordBuffersCorrupt);
  bool null = record[f.Offset] == 0;
  if (f.IsBlob() && f.PhysSize >= 4) {
    const int handle = BlobHandleOf(GetLe32(record.data() + f.Offset + 1));
    // For an open blob the presence byte may be out of date, since writing or truncating does not
    // touch the record. The current size decides instead, and an empty or unreadable blob counts
    // as null.
    if (handle != 0 && BlobOpen() && blob_file_->OpenBlobCount() > 0) {
      std::int64_t size = 0;
      null = blob_file_->GetBlobSize(handle, size) != 0 || size == 0;
    }
  }
  // The data bytes are copied even when the result is null, and a buffer shorter than the field
  // receives just the leading bytes.
  const std::size_t n = std::min<std::size_t>(value.size(), f.PhysSize);
  if (n > 0) std::memcpy(value.data(), record.data() + f.Offset + 1, n);
  return null;
}

void TDataFile::PutFieldValue(int level, std::uint16_t field, bool force,
                              std::span<const std::uint8_t> value, std::span<std::uint8_t> record) {
  TFieldDesc f;
  GetFieldDesc(level, field, f);
  // A write to a computed field is dropped without an error unless the caller forces it.
  if (f.IsComputed() && !force) return;
  if (!HasSlot(f)) return;
  if (f.IsAutoInc()) {
    if (record.size() < kRecordHeaderSize) Raise(kErrRecordBuffersCorrupt);
    // Null leaves the record id alone: it is never null.
    if (!value.empty()) {
      // Padded to four bytes first, so a shorter value replaces the whole id and leaves no old
      // high bytes behind.
      std::uint8_t id[4] = {};
      std::memcpy(id, value.data(), std::min<std::size_t>(value.size(), 4));
      std::memcpy(record.data() + kRecordIdOffset, id, 4);
    }
  } else {
    const std::size_t end = std::size_t{f.Offset} + 1 + f.PhysSize;
    if (end > record.size()) Raise(kErrRecordBuffersCorrupt);
    // The value's physical-size bytes; a shorter value reads as zero-padded.
    std::vector<std::uint8_t> v(f.PhysSize, 0);
    if (!value.empty() && !v.empty()) {
      std::memcpy(v.data(), value.data(), std::min<std::size_t>(value.size(), v.size()));
    }
    std::uint8_t* slot = record.data() + f.Offset;
    // An empty span is how a caller asks for null. A span of zero bytes is a present value for the
    // plain types.
    if (value.empty()) {
      record_values::PutNull(record, f);
    } else if (f.Type == kFldString) {
      // The last byte is reserved for the terminator, so a string slot of size 11 holds at most 10
      // characters. It also bounds the length scan when the caller's text has no terminator.
      if (!v.empty()) v.back() = 0;
      const auto* chars = reinterpret_cast<const char*>(v.data());
      const std::size_t length = v.empty() ? 0 : strnlen(chars, v.size());
      record_values::PutString(record, f, std::string_view(chars, length));
    } else if (f.IsBlob() && f.PhysSize >= 4) {
      // The reference has three forms: 0 for no blob, a positive number for a stored blob, and a
      // negative number for an open handle. An open blob counts as present once it has a size
      // above zero.
      const std::int32_t reference = GetLe32(v.data());
      bool present = reference != 0;
      if (const int handle = BlobHandleOf(reference); handle != 0) {
        std::int64_t size = 0;
        present = BlobOpen() && blob_file_->GetBlobSize(handle, size) == 0 && size > 0;
      } else if (reference < 0) {
        present = false;
      }
      // The reference is stored even when the blob is marked null. An open but still empty blob
      // would otherwise lose its handle, and later writes could not find it.
      if (!v.empty()) std::memcpy(slot + 1, v.data(), v.size());
      slot[0] = present ? 1 : 0;
    } else if (f.Type == kFldBoolean && f.PhysSize >= 2) {
      // Callers pass a two-byte boolean. It is reduced to a single 0 or 1 with the rest of the
      // slot cleared, so equal truth values have equal stored bytes.
      const std::uint16_t b = static_cast<std::uint16_t>(v[0] | (v[1] << 8));
      std::memset(slot + 1, 0, f.PhysSize);
      slot[1] = NormalizeBoolean(b) != 0 ? 1 : 0;
      slot[0] = 1;
    } else {
      if (!v.empty()) std::memcpy(slot + 1, v.data(), v.size());
      slot[0] = 1;
    }
  }
  // An ordinary field may feed computed ones, so they are refreshed after each such write. Storing
  // a computed field starts no further refresh.
  if (!f.IsComputed()) RecomputeFields(record);
}

void TDataFile::RecomputeFields(std::span<std::uint8_t> record) {
  bool any = false;
  // Looks for a computed field first, so a cursor without any does not pay for ComputeFields on
  // every field write.
  for (const TFieldDesc& f : cursor_fields_) any |= f.IsComputed();
  if (any) ComputeFields(record);
}

// ---------------------------------------------------------------------------
// Defaults and validity

void TDataFile::InitRecord(std::span<std::uint8_t> record) {
  // Zero presence bytes mean null, so each field without a default starts out null. The stored
  // record id starts at 0.
  std::fill(record.begin(), record.end(), std::uint8_t{0});
  bool any = false;
  for (const TFieldDesc& f : cursor_fields_) any |= !f.DefaultValue.empty();
  if (!any) return;
  const TEngineFormatSettings fs = GetFormatSettings(header_.LanguageId, header_.SortId);
  // Read once, so all clock defaults of one record agree even if the clock ticks over between two
  // fields.
  const rtl::TDateTime now = rtl::NowLocal();
  for (std::size_t i = 0; i < cursor_fields_.size(); ++i) {
    const TFieldDesc& f = cursor_fields_[i];
    const std::string& text = f.DefaultValue;
    if (text.empty()) continue;
    // At least eight bytes, because put64 writes eight whatever the field's size. PutFieldValue
    // then takes just the first PhysSize of them.
    std::vector<std::uint8_t> v(std::max<std::size_t>(f.PhysSize, 8), 0);
    auto put32 = [&](std::int32_t x) { PutLe32(v.data(), x); };
    auto put16 = [&](std::int64_t x) {
      // Keeping the low 16 bits serves both signed and unsigned fields: -2 becomes FE FF and 65535
      // becomes FF FF.
      v[0] = static_cast<std::uint8_t>(x);
      v[1] = static_cast<std::uint8_t>(x >> 8);
    };
    auto put64 = [&](std::uint64_t x) {
      for (int b = 0; b < 8; ++b) v[b] = static_cast<std::uint8_t>(x >> (8 * b));
    };
    try {
      switch (f.Type) {
        case kFldString:
          // Replaces the scratch buffer with the whole text. PutFieldValue cuts it to the slot, so
          // an overlong default is shortened and not refused.
          v.assign(text.begin(), text.end());
          v.push_back(0);
          break;
        case kFldDate:
        case kFldTime:
          put32(static_cast<std::int32_t>(ClockText(f.Type, text, fs, now)));
          break;
        case kFldDateTime:
          // A date-time is stored as the bits of a double, unlike the date and time fields above,
          // whose whole numbers are narrowed to 32 bits.
          put64(std::bit_cast<std::uint64_t>(ClockText(f.Type, text, fs, now)));
          break;
        case kFldBoolean:
          put16(StrToBoolean(text) ? 1 : 0);
          break;
        case kFldSmallInt:
          put16(IntegerText(text, -32768, 32767));
          break;
        case kFldWord:
          put16(IntegerText(text, 0, 65535));
          break;
        case kFldInteger:
          put32(static_cast<std::int32_t>(IntegerText(text, INT32_MIN, INT32_MAX)));
          break;
        case kFldFloat:
          put64(std::bit_cast<std::uint64_t>(rtl::StrToFloat(text, fs)));
          break;
        case kFldBcd:
          put64(static_cast<std::uint64_t>(NamedRange(FileName(), f, [&] {
            return CurrencyToStoredBCD(f.Precision, rtl::StrToCurr(text, fs));
          })));
          break;
        default:
          break;  // zero bytes, marked present
      }
    } catch (const rtl::EConvertError&) {
      // A text that creation would have refused, read from a damaged file.
      RaiseEngineError(kErrInvalidValidityCheck, FileName(), f.Name);
    }
    // Field numbers start at 1 while i starts at 0. Level 1 addresses the cursor's fields, and
    // with force off a default on a computed field has no effect.
    PutFieldValue(1, static_cast<std::uint16_t>(i + 1), false, v, record);
  }
}

void TDataFile::CheckFieldValues(std::span<const std::uint8_t> record) {
  if (!has_checks_) return;
  const TEngineFormatSettings fs = GetFormatSettings(header_.LanguageId, header_.SortId);
  // Both limits of every field are compared with this one instant, so a clock word cannot change
  // its meaning during the check.
  const rtl::TDateTime now = rtl::NowLocal();
  for (const TFieldDesc& f : fields_) {
    if (f.Required == 0 && f.MinValue.empty() && f.MaxValue.empty()) continue;
    if (!HasSlot(f)) continue;
    // Never shorter than eight bytes, so the 64-bit reads below stay inside the buffer for any
    // field size.
    std::vector<std::uint8_t> v(std::max<std::size_t>(f.PhysSize, 8), 0);
    const bool null = GetFieldValue(0, f.FieldNumber, v, record);
    // Null here is GetFieldValue's answer, so a required blob that is open but empty is refused as
    // well.
    if (f.Required != 0 && null) {
      RaiseEngineError(kErrValueRequired, FileName(), f.Name);
    }
    // Answers the sign of (value - limit); nullopt for a type that has no
    // order here. A null value compares as its zero value.
    auto compare = [&](const std::string& limit) -> int {
      const std::uint8_t* p = v.data();
      switch (f.Type) {
        case kFldString: {
          const auto* chars = reinterpret_cast<const char*>(p);
          return CompareStrings(header_.LanguageId, header_.SortId,
                                std::string_view(chars, strnlen(chars, f.PhysSize)), false, 0,
                                limit);
        }
        case kFldDate:
        case kFldTime:
          return Compare<double>(GetLe32(p), ClockText(f.Type, limit, fs, now));
        case kFldDateTime:
          return Compare(std::bit_cast<double>(GetLe64(p)), ClockText(f.Type, limit, fs, now));
        case kFldSmallInt:
          // The cast to 16 bits restores the sign, so FE FF compares as -2. The limit may lie
          // outside the field's range: a maximum of 40000 on a small integer converts without
          // error and is never exceeded.
          return Compare<std::int64_t>(static_cast<std::int16_t>(p[0] | (p[1] << 8)),
                                       IntegerText(limit, INT32_MIN, INT32_MAX));
        case kFldWord:
          return Compare<std::int64_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)),
                                       IntegerText(limit, INT32_MIN, INT32_MAX));
        case kFldInteger:
          return Compare<std::int64_t>(GetLe32(p), IntegerText(limit, INT32_MIN, INT32_MAX));
        case kFldFloat:
          return Compare(std::bit_cast<double>(GetLe64(p)), rtl::StrToFloat(limit, fs));
        case kFldBcd:
          // Both sides are compared as scaled integers, which avoids floating-point error. The
          // limit is first rounded to the field's precision, so it has no more decimals than the
          // field can hold.
          return Compare(
              NamedRange(FileName(), f,
                         [&] {
                           return StoredBCDToCurrency(static_cast<std::int64_t>(GetLe64(p))).scaled;
                         }),
              RoundCurrency(f.Precision, rtl::StrToCurr(limit, fs)).scaled);
        default:
          return 0;  // no order: always passes
      }
    };
    int below = 0;
    int above = 0;
    try {
      // Both limits are converted before either verdict is given. An unreadable maximum is
      // therefore reported even when the value is also below the minimum.
      below = f.MinValue.empty() ? 0 : compare(f.MinValue);
      above = f.MaxValue.empty() ? 0 : compare(f.MaxValue);
    } catch (const rtl::EConvertError&) {
      // A limit that creation would have refused, read from a damaged file.
      RaiseEngineError(kErrInvalidValidityCheck, FileName(), f.Name);
    }
    // The limits are inclusive: a minimum of 10 accepts 10, because the comparison then gives 0.
    if (below < 0) RaiseEngineError(kErrBelowMinimum, FileName(), f.Name);
    if (above > 0) RaiseEngineError(kErrAboveMaximum, FileName(), f.Name);
  }
}

// ---------------------------------------------------------------------------
// Logical ids and the deleted chain

std::int32_t TDataFile::NextRecordId() {
  // Taking an id advances the header, while PeekNextRecordId alone leaves it as it was. From a
  // last id of 41, this stores and returns 42.
  header_.LastRecordId = PeekNextRecordId();
  MarkHeaderChanged();
  return static_cast<std::int32_t>(header_.LastRecordId);
}

std::uint32_t TDataFile::PeekNextRecordId() const {
  const std::uint32_t last = header_.LastRecordId;
  // Ids run 1 .. 0x7FFFFFFF and then start again at 1; a damaged header
  // holding a value above the top wraps the same way.
  return last >= static_cast<std::uint32_t>(kLastLogicalId) ? 1 : last + 1;
}

std::int32_t TDataFile::UnusedRecordId() {
  std::uint32_t id = PeekNextRecordId();
  if (!HasPrimaryKey()) return static_cast<std::int32_t>(id);
  // Ids are unique in a table. After the count wraps, the ids that live
  // records still hold are passed over; the system index knows them.
  TIndexFile& index = IndexFile();
  // The loop tries one id more than there are live records. With three records, four different ids
  // are tested and at least one must be free, so running out means that no id can be given.
  for (std::uint32_t tries = 0; tries <= index.RecordCount(); ++tries) {
    if (!index.KeyExists(kSystemSlot,
                         TIndexFile::SystemKey(false, static_cast<std::int32_t>(id)))) {
      return static_cast<std::int32_t>(id);
    }
    id = id >= static_cast<std::uint32_t>(kLastLogicalId) ? 1 : id + 1;
  }
  RaiseEngineError(kErrFileFull, FileName());
}

std::uint32_t TDataFile::FirstFreeRecord() const {
  // Without a primary key the deleted chain is not used and new records go to the end. A result
  // equal to NextRecord therefore means append, which is how the callers tell the two cases apart.
  if (header_.FirstDeleted == 0 || !HasPrimaryKey()) return header_.NextRecord;
  return header_.FirstDeleted;
}

TRecord* TDataFile::TakeFreeRecord() {
  const std::uint32_t n = FirstFreeRecord();
  if (n == header_.NextRecord) return NewRecordEntry();
  if (n == 0 || n > header_.NextRecord) Raise(kErrHeaderCorrupt);
  TRecord* e = nullptr;
  if (!GetRecordEntry(n, false, false, true, e) || e == nullptr) Raise(kErrRecordBuffersCorrupt);
  // A chain head that is still live would be overwritten by the new record, so it is refused. The
  // entry is released first, because the raise leaves this method.
  if (!e->Deleted()) {
    ReleaseRecord(e);
    Raise(kErrHeaderCorrupt);
  }
  // The head leaves the chain by moving the header to its successor. With a chain 7, 4, taking 7
  // leaves 4 as the head; a link of 0 leaves the chain empty.
  header_.FirstDeleted = e->NextDeleted();
  MarkHeaderChanged();
  e->SetDeleted(false);
  return e;
}

void TDataFile::MarkDeleted(TRecord& entry) {
  // The old head is read before the header changes, since it becomes this record's link. With head
  // 4, deleting 7 gives the chain 7, 4, so the record deleted last is reused first.
  const std::uint32_t free = FirstFreeRecord();
  entry.SetDeleted(true);
  // NextRecord stands for an empty chain here. Stored as a link it would later be followed as a
  // deleted record, so the chain ends with 0.
  entry.SetNextDeleted(free == header_.NextRecord ? 0 : free);
  header_.FirstDeleted = entry.Number();
  MarkHeaderChanged();
}

// ---------------------------------------------------------------------------
// Blob handles

TErrorCode TDataFile::BlobFieldOf(int level, std::uint16_t field,
                                  std::span<const std::uint8_t> record, TFieldDesc& f,
                                  std::int32_t& reference) const {
  const auto& fields = LevelFields(level, fields_, cursor_fields_);
  // The common entry check of the blob calls. It answers with a code and does not raise, and once
  // it succeeds the callers may use blob_file_ without testing it again.
  if (field == 0 || field > fields.size() || !fields[field - 1u].IsBlob() || !BlobOpen()) {
    SetErrorContext(kErrInvalidBlobField, FileName(), std::to_string(field), {}, {});
    return kErrInvalidBlobField;
  }
  f = fields[field - 1u];
  // Room is needed for the presence byte and the four-byte reference. A blob field without a slot
  // of its own fails here too, because its offset lies inside the record header.
  if (std::size_t{f.Offset} + 1 + 4 > record.size() || f.Offset < kRecordHeaderSize) {
    return kErrRecordBuffersCorrupt;
  }
  reference = GetLe32(record.data() + f.Offset + 1);
  return 0;
}

TErrorCode TDataFile::OpenBlobHandle(int level, std::uint16_t field,
                                     std::span<const std::uint8_t> record, int& handle) const {
  TFieldDesc f;
  std::int32_t reference = 0;
  if (const TErrorCode c = BlobFieldOf(level, field, record, f, reference); c != 0) return c;
  // A zero or positive reference belongs to a blob that is not open and gives handle 0. Whether a
  // handle is still in use is not asked here; IsBlobOpen adds that question.
  handle = BlobHandleOf(reference);
  return handle == 0 ? kErrInvalidBlobHandle : 0;
}

TErrorCode TDataFile::OpenBlob(int level, std::uint16_t field, TBlobOpenMode mode,
                               std::span<std::uint8_t> record) {
  TFieldDesc f;
  std::int32_t reference = 0;
  if (const TErrorCode c = BlobFieldOf(level, field, record, f, reference); c != 0) return c;
  // Opening an open blob again succeeds and keeps its handle, whatever mode is asked for this
  // time. A second handle would replace the first in the record and leave that one unreachable.
  if (BlobHandleOf(reference) != 0 && blob_file_->IsOpenBlob(BlobHandleOf(reference))) return 0;
  // A negative reference that got this far names no open blob, so it is a leftover handle and
  // cannot be used as a position in the blob file.
  if (reference < 0) return kErrInvalidBlobOffset;
  if (reference != 0 && !BlobReferenceValid(reference)) return kErrBlobBuffersCorrupt;
  // Loading the chain may enter the read bracket (always, with strict
  // detection): leave it again unless the caller already held one.
  const bool outside = !read_bracket_ && !write_bracket_;
  if (strict_ && outside) BeginRead();
  TErrorCode code = 0;
  int handle = 0;
  try {
    code = blob_file_->OpenBlob(static_cast<std::uint32_t>(reference), field, RecordLink(record),
                                mode, handle);
  } catch (...) {
    if (outside) EndRead();
    throw;
  }
  if (outside) EndStepRead();
  if (code != 0) return code;
  std::uint8_t v[4];
  // The record now holds the negated handle, for example -2 for handle 2, and BlobHandleOf turns
  // it back in later calls. On a failed open the record keeps its stored reference.
  PutLe32(v, -handle);
  PutFieldValue(level, field, false, v, record);
  return 0;
}

TErrorCode TDataFile::CloseBlob(int level, std::uint16_t field, std::span<std::uint8_t> record) {
  int handle = 0;
  if (const TErrorCode c = OpenBlobHandle(level, field, record, handle); c != 0) return c;
  std::uint32_t first = 0;
  if (const TErrorCode c = blob_file_->CloseBlob(handle, first); c != 0) return c;
  std::uint8_t v[4];
  // The reference handed back by the blob file takes the place of the handle. If it is 0,
  // PutFieldValue marks the field null.
  PutLe32(v, static_cast<std::int32_t>(first));
  PutFieldValue(level, field, false, v, record);
  return 0;
}

TErrorCode TDataFile::ReadBlob(int level, std::uint16_t field, std::uint32_t offset,
                               std::span<std::uint8_t> out, std::uint32_t& bytes_read,
                               std::span<std::uint8_t> record) {
  // Cleared before the checks, so a call refused for a bad field or handle reports no bytes.
  bytes_read = 0;
  int handle = 0;
  if (const TErrorCode c = OpenBlobHandle(level, field, record, handle); c != 0) return c;
  std::int64_t got = 0;
  const TErrorCode c =
      blob_file_->ReadBlob(handle, offset, static_cast<std::int64_t>(out.size()), out.data(), got);
  bytes_read = static_cast<std::uint32_t>(got);
  return c;
}

TErrorCode TDataFile::WriteBlob(int level, std::uint16_t field, std::uint32_t offset,
                                std::span<const std::uint8_t> data,
                                std::span<std::uint8_t> record) {
  int handle = 0;
  if (const TErrorCode c = OpenBlobHandle(level, field, record, handle); c != 0) return c;
  // Neither the reference nor the presence byte of the record changes here. GetFieldValue asks an
  // open blob for its size, so the new data still counts.
  const TErrorCode c =
      blob_file_->WriteBlob(handle, offset, static_cast<std::int64_t>(data.size()), data.data());
  return c;
}

TErrorCode TDataFile::TruncateBlob(int level, std::uint16_t field, std::uint32_t new_size,
                                   std::span<std::uint8_t> record) {
  int handle = 0;
  if (const TErrorCode c = OpenBlobHandle(level, field, record, handle); c != 0) return c;
  return blob_file_->TruncateBlob(handle, new_size);
}

TErrorCode TDataFile::GetBlobSize(int level, std::uint16_t field, std::uint32_t& size,
                                  std::span<std::uint8_t> record) {
  size = 0;
  int handle = 0;
  if (const TErrorCode c = OpenBlobHandle(level, field, record, handle); c != 0) return c;
  std::int64_t s = 0;
  const TErrorCode c = blob_file_->GetBlobSize(handle, s);
  // The blob file counts in 64 bits and the caller in 32. A larger size is reported as the 32-bit
  // maximum, where a plain cast would wrap to a small number.
  size = static_cast<std::uint32_t>(std::min<std::int64_t>(s, UINT32_MAX));
  return c;
}

bool TDataFile::IsBlobOpen(int level, std::uint16_t field, std::span<const std::uint8_t> record) {
  int handle = 0;
  // The order matters: a successful OpenBlobHandle proves that a blob file is open before
  // blob_file_ is used.
  return OpenBlobHandle(level, field, record, handle) == 0 && blob_file_->IsOpenBlob(handle);
}

// ---------------------------------------------------------------------------
// Insert, modify and delete

bool TDataFile::HasPrimaryKey() const {
  return IndexFile().IsOpen() && !IndexFile().NoPrimaryKey();
}

std::vector<std::uint8_t> TDataFile::KeySlots() const {
  std::vector<std::uint8_t> slots;
  // Slot 0 is the primary key and secondary indexes follow from 1. The system index is not listed,
  // so each caller updates it separately. Callers keep their key lists parallel to this order.
  if (HasPrimaryKey()) slots.push_back(0);
  for (int s = 1; s <= IndexFile().SecondaryCount(); ++s)
    slots.push_back(static_cast<std::uint8_t>(s));
  return slots;
}

TRecord* TDataFile::FetchLiveRecord(std::uint32_t n, std::int32_t id) {
  // Valid numbers run from 1 to NextRecord - 1, since NextRecord is the first one not yet used.
  if (n == 0 || n >= header_.NextRecord) RaiseEngineError(kErrRecordNotFound, FileName());
  TRecord* e = nullptr;
  if (!GetRecordEntry(n, false, false, true, e) || e == nullptr) {
    RaiseEngineError(kErrRecordNotFound, FileName());
  }
  // The number alone is not enough, because a deleted record's place may have been reused. If
  // number 7 held id 12 and now holds id 42, a caller asking for 12 is told that the record is
  // gone.
  if (e->Deleted() || e->LogicalId() != id) {
    ReleaseRecord(e);
    RaiseEngineError(kErrRecordNotFound, FileName());
  }
  return e;
}

void TDataFile::WriteOpenBlobs(TRecord& entry, std::vector<TBlobFile::TOpenBlobState>& saved) {
  if (!BlobOpen() || blob_file_->OpenBlobCount() == 0) return;
  // Saved before the flush changes the open blobs, so that AbandonWrite can bring them back. When
  // no blob is open the list stays empty, which tells AbandonWrite to restore nothing.
  saved = blob_file_->SaveOpenBlobs();
  // A new record's number is settled only during the insert, so its blobs learn it here, before
  // they are flushed. The entry then receives stored references in place of handles, which have no
  // meaning in the file.
  blob_file_->AssignBlobRecord(entry.Number());
  blob_file_->FlushBlobs();
  blob_file_->StoreBlobRefs(entry.Buffer());
  entry.MarkDirty();
}

void TDataFile::AbandonWrite(bool changed, std::uint32_t keep, std::uint64_t data_size_before,
                             const std::vector<TBlobFile::TOpenBlobState>& blobs) noexcept {
  // With a change scope the undo is a rollback, or just closing the scope if nothing was altered.
  // Without one, altered state is thrown away and read again from the files; an operation refused
  // before its first change needs no undo.
  if (record_scope_) {
    if (changed) {
      RollbackChangeScope(keep);
    } else {
      EndChangeScope();
    }
  } else if (changed) {
    DiscardChanges(keep, data_size_before);
  }
  try {
    if (!blobs.empty()) blob_file_->RestoreOpenBlobs(blobs);
    ClearPins();
    PinCurrentRecord();
  } catch (...) {
    // Pins are bookkeeping; the operation's own failure is reported.
  }
}

void TDataFile::DiscardChanges(std::uint32_t keep, std::uint64_t data_size_before) noexcept {
  try {
    // Any other partial write-back keeps its mark: the table then waits
    // for a repair instead of opening with files that disagree.
    if (!InMemory()) (void)RevertAppendsAfterMark(data_size_before);
  } catch (...) {
    // The mark stays on disk.
  }
  try {
    // The pointer refers to an entry of the record cache and would dangle once the records are
    // invalidated.
    current_ = nullptr;
    InvalidateRecords();
    IndexFile().InvalidatePages();
    IndexFile().ReadHeader();
    if (BlobOpen()) {
      blob_file_->InvalidateBlocks();
      blob_file_->ReadHeader();
    }
    RereadHeader();
    // A write-back cut short may have appended records past what the
    // header (written last) says: cut them off, so the file still opens.
    if (!InMemory() && GetFileSize() > static_cast<std::int64_t>(data_size_before) &&
        data_size_before == RecordsStart(header_.FieldCount) +
                                std::uint64_t{header_.PhysicalRecordCount()} * record_size_) {
      WriteAt(static_cast<std::int64_t>(data_size_before), nullptr, 0);
    }
    // The cursor returns to its former record by number, because the old entry no longer exists. A
    // number of 0 means that there was no current record.
    if (keep != 0 && keep < header_.NextRecord) {
      TRecord* e = nullptr;
      if (GetRecordEntry(keep, false, false, true, e) && e != nullptr) current_ = e;
    }
  } catch (...) {
    // The operation's own failure is the one reported; what could not be
    // re-read here is read again by the next bracket.
  }
}

bool TDataFile::ChangeReachedFile(const TRecord* changed) const {
  // Only a handle that writes back within the operation can have written
  // it; the entry turned clean only through that write.
  return changed != nullptr && TakesLocks() && write_back_marked_ && !changed->Dirty();
}

void TDataFile::KeepUnfinishedWriteBack(TRecord* changed) noexcept {
  try {
    // Takes the place of AbandonWrite when the record is already in the file. The caches keep the
    // new state, and only the cursor and the pins are set.
    ClearPins();
    current_ = changed;
    PinCurrentRecord();
  } catch (...) {
    // Pins are bookkeeping; the change itself is on disk.
  }
}

void TDataFile::UndoUnfinishedReuse() {
  const std::uint32_t n = header_.FirstDeleted;
  // An insert that reused a deleted record but never got its header written leaves the header
  // pointing at a live record. The test relies on new ids being higher than the last committed
  // one, so it is skipped once the ids have reached their top and start again at 1.
  if (n == 0 || n >= header_.NextRecord || !HasPrimaryKey() ||
      header_.LastRecordId >= static_cast<std::uint32_t>(kLastLogicalId)) {
    return;
  }
  std::vector<std::uint8_t> bytes(record_size_);
  const auto at = static_cast<std::int64_t>(RecordPosition(n, header_.FieldCount, record_size_));
  if (ReadAt(at, bytes.data(), bytes.size(), true) != bytes.size()) return;
  // The same call is made after reading and before writing, so it turns the stored form into the
  // plain one and back again.
  ScrambleRecord(bytes);
  // Only an insert hands out ids above the committed last one; a live
  // record there that holds an older id is left to the checks of the pass.
  const std::int32_t id = RecordLogicalId(bytes);
  // With a last committed id of 41, a live record holding 42 comes from the unfinished insert and
  // is marked deleted. One holding 17 is left as it is.
  if (RecordDeletedFlag(bytes) != 0 || id <= 0 ||
      static_cast<std::uint32_t>(id) <= header_.LastRecordId) {
    return;
  }
  SetRecordDeletedFlag(bytes, 1);
  SetRecordLink(bytes, 0);  // the pass links the deleted records again
  ScrambleRecord(bytes);
  WriteAt(at, bytes.data(), bytes.size());
}

void TDataFile::FinishWrite(std::uint8_t index, std::uint32_t record, bool deleted,
                            bool update_filters, std::uint32_t unlock, bool failing) {
  std::exception_ptr failure;
  if (KeepsChanges()) HoldChanges(true);
  // Runs one step and keeps the first exception. Later steps still run, so a failed filter update
  // cannot prevent the unlock or the end of the write bracket.
  auto step = [&](auto&& f) {
    try {
      f();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  };
  step([&] {
    // The operation may have left another index selected, so the caller's one is restored before
    // the filters and the cursor are brought up to date.
    if (IndexFile().IsOpen() && IndexFile().CurrentIndex() != index) {
      IndexFile().SelectIndexNumber(index);
    }
  });
  if (update_filters && record != 0) {
    step([&] {
      // The filter bitmaps follow the changed or deleted record.
      TIndexFile& index_file = IndexFile();
      index_file.ComputeRangePositions();
      if (deleted) {
        index_file.FilterRecordDeleted(record);
      } else if (CurrentRecord() != nullptr && CurrentRecord()->Number() == record) {
        index_file.FilterRecordChanged(record, CurrentRecord()->Buffer());
        index_file.CombineFilters();
      } else {
        index_file.RebuildFilters();
        index_file.CombineFilters();
      }
    });
  }
  step([&] { Resync(); });
  if (unlock != 0) step([&] { UnlockRecord(unlock); });
  // Comes after the steps that still need the bracket, and runs even if they failed; otherwise the
  // handle would stay inside its write bracket.
  step([&] { EndWrite(); });
  HoldChanges(false);
  // A caller that is already handling a failure passes failing, and errors of the cleanup are then
  // dropped so that they do not replace the original one.
  if (failure && !failing) std::rethrow_exception(failure);
}

void TDataFile::InsertRecord(std::span<std::uint8_t> record, bool update_filters) {
  RequireOpen();
  if (ReadOnly()) Raise(kErrAccessDenied);
  if (record.size() < record_size_) Raise(kErrRecordBuffersCorrupt);
  const std::uint8_t index = IndexFile().CurrentIndex();
  // Kept as a number, because undoing a failed insert may empty the record cache and make a
  // pointer to the entry invalid.
  const std::uint32_t previous = current_ != nullptr ? current_->Number() : 0;
  BeginWrite();
  if (KeepsChanges()) BeginChangeScope();
  std::uint32_t n = 0;
  std::uint32_t locked = 0;
  bool changing = false;
  std::uint64_t size_before = 0;
  std::vector<TBlobFile::TOpenBlobState> blobs;
  try {
    n = FirstFreeRecord();
    LockRecord(n);
    // Noted only after the lock is granted, so the failure path never releases a lock that was not
    // obtained.
    locked = n;
    CheckFieldValues(record);
    // Everything that can refuse the insert is asked before the first
    // change: the room for a new record, or a chain head that really is a
    // deleted record.
    const bool append = n == header_.NextRecord;
    std::int32_t old_id = 0;
    if (append) {
      if (n == 0 || n + 1 > kMaxPhysicalRecords ||
          std::uint64_t{n} * record_size_ > kMaxRecordBytes) {
        RaiseEngineError(kErrFileFull, FileName());
      }
    } else {
      if (n == 0 || n > header_.NextRecord) Raise(kErrHeaderCorrupt);
      TRecord* head = nullptr;
      if (!GetRecordEntry(n, false, false, true, head) || head == nullptr) {
        Raise(kErrRecordBuffersCorrupt);
      }
      const bool deleted = head->Deleted();
      // The system index still lists the deleted record under its old id. That id is needed later
      // to find the key that the new record replaces.
      old_id = head->LogicalId();
      ReleaseRecord(head);
      if (!deleted) Raise(kErrHeaderCorrupt);
    }
    const std::int32_t id = UnusedRecordId();
    // Written into the caller's buffer before the keys are built, so a key that uses the record id
    // sees the final value. The caller also finds the new id there.
    SetRecordLogicalId(record, id);
    const std::vector<std::uint8_t> slots = KeySlots();
    std::vector<std::vector<std::uint8_t>> keys;
    for (const std::uint8_t s : slots) {
      keys.push_back(IndexFile().BuildKey(s, record));
      IndexFile().CheckUniqueKey(s, keys.back());
    }

    // A failure from here on must undo what was changed; a shared handle
    // does it by reading the files again, cutting off what an interrupted
    // write-back appended.
    if (!record_scope_) size_before = static_cast<std::uint64_t>(GetFileSize());
    // Set before the first key goes in, so that a failure halfway through the inserts is undone as
    // well.
    changing = true;
    for (std::size_t i = 0; i < slots.size(); ++i) IndexFile().InsertKey(slots[i], keys[i], n);
    TRecord* e = TakeFreeRecord();
    if (HasPrimaryKey()) {
      if (append) {
        IndexFile().InsertKey(kSystemSlot, TIndexFile::SystemKey(false, id), n);
      } else {
        // A reused place already has a system key, so it is replaced and not added. If record 7
        // was deleted with id 12 and gets id 42, deleted 12 becomes live 42, still pointing to 7.
        IndexFile().ReplaceKey(kSystemSlot, TIndexFile::SystemKey(true, old_id),
                               TIndexFile::SystemKey(false, id), n);
      }
    }
    e->Clear();
    header_.LastRecordId = static_cast<std::uint32_t>(id);
    MarkHeaderChanged();
    e->SetLogicalId(id);
    e->CopyFrom(record);
    IndexFile().IncrementRecordCount();
    // Has to follow CopyFrom, which brings the caller's blob handles into the entry; the stored
    // references then take their place.
    WriteOpenBlobs(*e, blobs);
    current_ = e;
    ClearPins();
    // A handle that takes locks writes its changes out within the operation, before the write
    // bracket and the record lock are given up.
    if (TakesLocks()) WriteBuffers(false, true, true);
    EndChangeScope();
    PinCurrentRecord();
  } catch (...) {
    // The undo runs while the bracket and the lock are still held. FinishWrite then releases them
    // and is told that an error is already on its way.
    AbandonWrite(changing, previous, size_before, blobs);
    FinishWrite(index, 0, false, false, locked, true);
    throw;
  }
  FinishWrite(index, n, false, update_filters, locked, false);
}

void TDataFile::ModifyRecord(std::span<std::uint8_t> record, bool unlock_after,
                             bool update_filters) {
  RequireOpen();
  if (ReadOnly()) Raise(kErrAccessDenied);
  if (record.size() < record_size_) Raise(kErrRecordBuffersCorrupt);
  if (current_ == nullptr || current_->Number() == 0) {
    RaiseEngineError(kErrRecordNotFound, FileName());
  }
  // The record as the caller saw it: after the bracket has absorbed other
  // processes' changes, it must still be the same live record.
  const std::uint32_t n = current_->Number();
  const std::int32_t id = current_->LogicalId();
  const std::uint8_t index = IndexFile().CurrentIndex();
  BeginWrite();
  if (KeepsChanges()) BeginChangeScope();
  bool changing = false;
  std::uint64_t size_before = 0;
  std::vector<TBlobFile::TOpenBlobState> blobs;
  TRecord* changed = nullptr;
  try {
    TRecord* e = FetchLiveRecord(n, id);
    current_ = e;
    CheckFieldValues(record);
    // The stored id overrides whatever the caller's buffer holds, so a modification cannot change
    // the record's identity or cut its link to the system index.
    SetRecordLogicalId(record, id);
    const std::vector<std::uint8_t> slots = KeySlots();
    std::vector<std::vector<std::uint8_t>> old_keys;
    std::vector<std::vector<std::uint8_t>> new_keys;
    for (const std::uint8_t s : slots) {
      old_keys.push_back(IndexFile().BuildKey(s, e->Buffer()));
      new_keys.push_back(IndexFile().BuildKey(s, record));
      // Only a changed key is tested for duplicates. An unchanged one is already in the index for
      // this very record and would be taken for a duplicate of itself.
      if (new_keys.back() != old_keys.back()) IndexFile().CheckUniqueKey(s, new_keys.back());
    }

    // A failure from here on must undo what was changed; a shared handle
    // does it by reading the files again, cutting off what an interrupted
    // write-back appended.
    if (!record_scope_) size_before = static_cast<std::uint64_t>(GetFileSize());
    // Everything above can refuse the change without leaving a trace. From here on AbandonWrite
    // has something to undo.
    changing = true;
    bool key_changed = false;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (new_keys[i] == old_keys[i]) continue;
      IndexFile().ReplaceKey(slots[i], old_keys[i], new_keys[i], n);
      key_changed = true;
    }
    e->CopyFrom(record);
    changed = e;
    WriteOpenBlobs(*e, blobs);
    ClearPins();
    // The data header is always written: its raised counter makes every
    // other handle drop its cached copy of this record.
    if (TakesLocks()) WriteBuffers(false, true, key_changed);
    EndChangeScope();
    PinCurrentRecord();
  } catch (...) {
    // Once the record is in the file, taking back the cached state would make it disagree with the
    // disk. The change is kept and the call returns normally, with errors of the cleanup dropped.
    if (ChangeReachedFile(changed)) {
      KeepUnfinishedWriteBack(changed);
      FinishWrite(index, n, false, update_filters, unlock_after ? n : 0, true);
      return;
    }
    AbandonWrite(changing, n, size_before, blobs);
    // No record is passed for unlocking, so after a failed change the lock this method would have
    // released stays in place.
    FinishWrite(index, 0, false, false, 0, true);
    throw;
  }
  FinishWrite(index, n, false, update_filters, unlock_after ? n : 0, false);
}

void TDataFile::DeleteRecord(bool update_filters) {
  RequireOpen();
  if (ReadOnly()) Raise(kErrAccessDenied);
  if (current_ == nullptr || current_->Number() == 0) {
    RaiseEngineError(kErrRecordInUse, FileName());
  }
  // Noted before the bracket: when another process deleted this record
  // meanwhile, the refresh may put the cursor on a neighbour, which must
  // never be deleted in its place.
  const std::uint32_t n = current_->Number();
  const std::int32_t id = current_->LogicalId();
  const std::uint8_t index = IndexFile().CurrentIndex();
  BeginWrite();
  if (KeepsChanges()) BeginChangeScope();
  std::uint32_t locked = 0;
  bool changing = false;
  std::uint64_t size_before = 0;
  TRecord* changed = nullptr;
  try {
    LockRecord(n);
    locked = n;
    TRecord* e = FetchLiveRecord(n, id);
    current_ = e;
    const std::vector<std::uint8_t> slots = KeySlots();

    // A failure from here on must undo what was changed; a shared handle
    // does it by reading the files again, cutting off what an interrupted
    // write-back appended.
    if (!record_scope_) size_before = static_cast<std::uint64_t>(GetFileSize());
    changing = true;
    // The keys are built from the stored entry, not from a caller's buffer, so they match what the
    // indexes hold. This must happen before the blob references are cleared and the record is
    // marked deleted.
    for (const std::uint8_t s : slots)
      IndexFile().DeleteKey(s, IndexFile().BuildKey(s, e->Buffer()));
    if (HasPrimaryKey()) {
      // The system key stays, now marked as deleted, and still points to the record. InsertRecord
      // looks for it under this same id when it reuses the place.
      IndexFile().ReplaceKey(kSystemSlot, TIndexFile::SystemKey(false, id),
                             TIndexFile::SystemKey(true, id), n);
    }
    // The guard keeps a count that is already 0 from being lowered further.
    if (IndexFile().RecordCount() > 0) IndexFile().DecrementRecordCount();
    if (BlobOpen()) {
      for (const TFieldDesc& f : fields_) {
        if (!f.IsBlob()) continue;
        const std::int32_t reference = record_values::GetInt32(e->Buffer(), f);
        if (reference == 0) continue;
        // Changes have already begun at this point, so a bad reference raises into the handler
        // below, which takes back the removed keys and any chains freed before it.
        if (!BlobReferenceValid(reference)) Raise(kErrBlobBuffersCorrupt);
        auto first = static_cast<std::uint32_t>(reference);
        blob_file_->FreeBlobChain(first, n);
        // Cleared together with freeing the chain, so the deleted record no longer refers to
        // blocks that may be given to another blob.
        PutBlobReference(e->Buffer(), f.FieldNumber, 0);
        e->MarkDirty();
      }
    }
    MarkDeleted(*e);
    changed = e;
    ClearPins();
    if (TakesLocks()) WriteBuffers(false, true, true);
    EndChangeScope();
    PinCurrentRecord();
  } catch (...) {
    if (ChangeReachedFile(changed)) {
      KeepUnfinishedWriteBack(changed);
      // The deletion is already in the file, so the work ends as a success: the filters drop the
      // record, the lock is released and nothing is thrown.
      FinishWrite(index, n, true, update_filters, locked, true);
      return;
    }
    // A delete never saves the state of open blobs, so an empty list is passed and none are
    // restored.
    AbandonWrite(changing, n, size_before, {});
    FinishWrite(index, 0, true, false, locked, true);
    throw;
  }
  FinishWrite(index, n, true, update_filters, locked, false);
}

}  // namespace vellora::engine
