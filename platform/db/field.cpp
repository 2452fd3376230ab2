/*
 * Converts dataset field values between the native bytes in a record buffer and the types callers
 * use: text, integers, floats, currency, dates and variants. AsVariant decodes the bytes and
 * SetAsVariant encodes them. Most of the other accessors go through these two, while currency and
 * 64-bit integers have direct paths that avoid a double. The bytes themselves pass through GetData
 * and SetData to the owning dataset, whose state decides which buffer is meant, so a field holds
 * no value of its own. Blob fields replace the text and variant accessors and go through a stream
 * from the dataset instead.
 */
#include "platform/db/field.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/db/database_error.h"
#include "platform/db/dataset.h"
#include "platform/db/db_messages.h"
#include "platform/db/record_buffer_values.h"
#include "platform/rtl/format_date_time.h"
#include "platform/rtl/format_number.h"
#include "platform/rtl/parse_date_time.h"
#include "platform/rtl/parse_number.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::db {

using rtl::Currency;
using rtl::TDateTime;
using T = TFieldType;

namespace {

// SetAsVariant sends numbers for these types to SetAsLargeInt, so each type listed here needs its
// own case there. Without one, its default branch would call SetAsVariant again and the two would
// recurse without end.
bool IsIntType(T t) {
  return t == T::ftSmallint || t == T::ftWord || t == T::ftInteger || t == T::ftAutoInc ||
         t == T::ftLargeint;
}

bool IsDateType(T t) {
  return t == T::ftDate || t == T::ftTime || t == T::ftDateTime;
}

// Changes only the bytes A to Z, so the result does not depend on the locale and multi-byte UTF-8
// characters pass through untouched.
std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

// ---------------------------------------------------------------- TStream

TStream::~TStream() = default;

// Measures by seeking to the end, then goes back to the saved position, so a caller in the middle
// of reading or writing is not disturbed.
std::int64_t TStream::Size() {
  const std::int64_t at = Seek(0, soCurrent);
  const std::int64_t size = Seek(0, soEnd);
  Seek(at, soBeginning);
  return size;
}

// Rewinds first, so the result is the whole content wherever the stream stood; afterwards the
// position is where the reading stopped.
std::string TStream::ReadAll() {
  Seek(0, soBeginning);
  std::string out;
  char chunk[4096];
  while (true) {
    const std::int32_t n = Read(chunk, sizeof chunk);
    // A negative count ends the loop just like the end of the data, so the caller receives what
    // was read up to then.
    if (n <= 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return out;
}

// Writes from the current position without rewinding. Empty input makes no Write call at all.
void TStream::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    // Write takes a 32-bit count, so longer input goes out in pieces of at most 2147483647 bytes.
    const auto part = static_cast<std::int32_t>(
        std::min<std::size_t>(bytes.size(), std::numeric_limits<std::int32_t>::max()));
    const std::int32_t n = Write(bytes.data(), part);
    // A partial write is not continued: any count other than the one asked for raises, and the
    // pieces written before it stay written.
    if (n != part) throw EDatabaseError("Stream write error");
    bytes.remove_prefix(static_cast<std::size_t>(part));
  }
}

// ---------------------------------------------------------------- TField

bool IsBlobType(TFieldType type) {
  switch (type) {
    case T::ftBlob:
    case T::ftMemo:
    case T::ftGraphic:
    case T::ftFmtMemo:
    case T::ftParadoxOle:
    case T::ftDBaseOle:
    case T::ftTypedBinary:
    case T::ftOraBlob:
    case T::ftOraClob:
      return true;
    default:
      return false;
  }
}

// The class must follow the type: a plain TField has no native size for blob types, so its
// AsVariant would raise for them.
std::unique_ptr<TField> CreateFieldOfType(TDataSet& dataset, const std::string& name,
                                          TFieldType type, int size, TFieldKind kind) {
  if (IsBlobType(type)) return std::make_unique<TBlobField>(dataset, name, type, size, kind);
  return std::make_unique<TField>(dataset, name, type, size, kind);
}

TField::TField(TDataSet& dataset, std::string name, TFieldType type, int size, TFieldKind kind)
    : dataset_(&dataset), name_(std::move(name)), type_(type), size_(size), kind_(kind) {}

TField::~TField() = default;

// Searches by object identity, not by name; -1 means the dataset does not currently hold this
// field.
int TField::Index() const {
  for (int i = 0; i < dataset_->FieldCount(); ++i)
    if (&dataset_->Fields(i) == this) return i;
  return -1;
}

const std::string& TField::DisplayName() const {
  return display_label_.empty() ? name_ : display_label_;
}

bool TField::IsBlob() const {
  return IsBlobType(type_);
}

// Size in bytes of the native form that GetData fills and SetData reads. Text needs one byte more
// for the closing zero and ftVarBytes two more for its length word, so a size of 10 gives 11 and
// 12. Zero means the type has no native form here, which AsVariant takes as a type mismatch.
int TField::DataSize() const {
  switch (type_) {
    case T::ftString:
    case T::ftFixedChar:
    case T::ftWideString:
    case T::ftGuid:
      return size_ + 1;
    case T::ftSmallint:
    case T::ftWord:
    case T::ftBoolean:
      return 2;
    case T::ftInteger:
    case T::ftAutoInc:
    case T::ftDate:
    case T::ftTime:
      return 4;
    case T::ftLargeint:
    case T::ftFloat:
    case T::ftCurrency:
    case T::ftBCD:
    case T::ftDateTime:
      return 8;
    case T::ftBytes:
      return size_;
    case T::ftVarBytes:
      return size_ + 2;
    default:
      return 0;
  }
}

bool TField::GetData(void* buffer) const {
  return dataset_->GetFieldData(*this, buffer);
}

void TField::SetData(const void* buffer) {
  dataset_->SetFieldData(*this, buffer);
}

// A null buffer asks the dataset only whether there is a value, without copying it.
bool TField::IsNull() const {
  return !GetData(nullptr);
}

// The handler has no result to return, so raising is its only way to refuse a value.
void TField::Validate(const void* /*buffer*/) {
  if (OnValidate) OnValidate(*this);
}

void TField::Change() {
  if (OnChange) OnChange(*this);
}

void TField::TypeMismatch() const {
  DatabaseErrorFmt(kSFieldTypeMismatch, DisplayName());
}

// Reads the native form and widens it to one of the few variant types. Null becomes monostate,
// which the typed getters turn into 0, false or empty text. An unsupported type raises before the
// dataset is asked for anything.
TVarValue TField::AsVariant() const {
  const int size = DataSize();
  if (size == 0) TypeMismatch();
  // The zeroed spare byte keeps the buffer longer than the native form.
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(size) + 1, 0);
  if (!GetData(buf.data())) return std::monostate{};
  const std::uint8_t* p = buf.data();
  switch (type_) {
    case T::ftString:
    case T::ftFixedChar:
    case T::ftWideString:
    case T::ftGuid:
      // Text ends at the first zero byte, or at the field's size when the buffer holds none.
      return std::string(reinterpret_cast<const char*>(p),
                         strnlen(reinterpret_cast<const char*>(p), static_cast<std::size_t>(size)));
    case T::ftSmallint:
      return std::int64_t{LoadBufferValue<std::int16_t>(p)};
    case T::ftWord:
      return std::int64_t{LoadBufferValue<std::uint16_t>(p)};
    case T::ftInteger:
    case T::ftAutoInc:
      return std::int64_t{LoadBufferValue<std::int32_t>(p)};
    case T::ftLargeint:
      return LoadBufferValue<std::int64_t>(p);
    case T::ftBoolean:
      return LoadBufferValue<std::int16_t>(p) != 0;
    case T::ftFloat:
    case T::ftCurrency:
      return LoadBufferValue<double>(p);
    case T::ftBCD:
      return Currency::FromScaled(LoadBufferValue<std::int64_t>(p)).ToDouble();
    // A date is stored as a day number alone, so the time half is zero; the ftTime case below does
    // the reverse with milliseconds.
    case T::ftDate:
      return rtl::TimeStampToDateTime(rtl::TTimeStamp{0, LoadBufferValue<std::int32_t>(p)});
    case T::ftTime:
      return rtl::TimeStampToDateTime(rtl::TTimeStamp{LoadBufferValue<std::int32_t>(p), 0});
    case T::ftDateTime:
      return rtl::TimeStampToDateTime(rtl::MSecsToTimeStamp(LoadBufferValue<double>(p)));
    case T::ftBytes:
      return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(size));
    case T::ftVarBytes: {
      // The stored length is capped at the field's size, so a length word of 300 in a field of
      // size 10 yields 10 bytes and the read stays inside the buffer.
      const std::uint16_t n = std::min<std::uint16_t>(LoadBufferValue<std::uint16_t>(p),
                                                      static_cast<std::uint16_t>(size_));
      return std::string(reinterpret_cast<const char*>(p + 2), n);
    }
    default:
      TypeMismatch();
  }
}

// Encodes a value into the native form and hands it to SetData. The order of the branches matters:
// Null first, then text and byte fields, then text to be parsed for other types, then integer
// fields, and last the types that can be reached through a double.
void TField::SetAsVariant(const TVarValue& v) {
  if (VarIsNull(v)) {
    Clear();
    return;
  }
  if (IsTextFieldType(type_) || type_ == T::ftBytes || type_ == T::ftVarBytes) {
    if (const auto* s = std::get_if<std::string>(&v)) {
      const int size = DataSize();
      // Zero filling provides the closing zero of text and pads ftBytes values that are shorter
      // than the field.
      std::vector<std::uint8_t> buf(static_cast<std::size_t>(size), 0);
      if (type_ == T::ftVarBytes) {
        const std::size_t n = std::min<std::size_t>(s->size(), static_cast<std::size_t>(size_));
        StoreBufferValue<std::uint16_t>(buf.data(), static_cast<std::uint16_t>(n));
        std::memcpy(buf.data() + 2, s->data(), n);
      } else if (type_ == T::ftBytes) {
        std::memcpy(buf.data(), s->data(),
                    std::min<std::size_t>(s->size(), static_cast<std::size_t>(size_)));
      } else {
        // A cut never splits a character.
        const std::string_view fit = rtl::Utf8Prefix(*s, static_cast<std::size_t>(size_));
        // With a size of 4, "abcé" takes 5 bytes in UTF-8, so only "abc" is stored, not half of
        // the last character.
        std::memcpy(buf.data(), fit.data(), fit.size());
      }
      SetData(buf.data());
    } else {
      // Other values are formatted first. SetAsString then comes back here with a string and takes
      // the branch above, so this ends after one round.
      SetAsString(AsStringOf(v));
    }
    return;
  }
  if (const auto* s = std::get_if<std::string>(&v)) {
    SetAsString(*s);
    return;
  }
  if (IsIntType(type_)) {
    if (const auto* d = std::get_if<double>(&v)) {
      // The limit lies just below the 64-bit range, because llround has no defined result for a
      // value that does not fit, nor for NaN or infinity.
      if (!std::isfinite(*d) || std::fabs(*d) >= 9.2e18)
        DatabaseErrorFmt(kSInvalidFieldValue, rtl::FloatToStr(*d, dataset_->FormatSettings()));
      // Rounds to the nearest integer with halves away from zero, so 2.5 becomes 3 and -2.5
      // becomes -3; SetAsLargeInt then checks the range of the field's type.
      SetAsLargeInt(std::llround(*d));
    } else if (const auto* b = std::get_if<bool>(&v)) {
      SetAsLargeInt(*b ? 1 : 0);
    } else {
      SetAsLargeInt(std::get<std::int64_t>(v));
    }
    return;
  }
  // Only Boolean, float, currency, BCD and date types can be stored from here on; anything else
  // ends in the mismatch of the switch. An integer given to a date field counts as a TDateTime,
  // that is, as days.
  double d = 0;
  if (const auto* i = std::get_if<std::int64_t>(&v)) d = static_cast<double>(*i);
  if (const auto* f = std::get_if<double>(&v)) d = *f;
  if (const auto* b = std::get_if<bool>(&v)) {
    // Integer fields took true as 1 further up, but float, BCD and date fields refuse a Boolean.
    if (type_ != T::ftBoolean) TypeMismatch();
    std::uint8_t buf[2];
    StoreBufferValue<std::int16_t>(buf, *b ? 1 : 0);
    SetData(buf);
    return;
  }
  // Eight bytes hold the largest native form stored below.
  std::uint8_t buf[8] = {};
  switch (type_) {
    case T::ftBoolean:
      StoreBufferValue<std::int16_t>(buf, d != 0 ? 1 : 0);
      break;
    case T::ftFloat:
    case T::ftCurrency:
      StoreBufferValue<double>(buf, d);
      break;
    case T::ftBCD: {
      Currency c;
      if (!rtl::TryFloatToCurrency(d, c))
        DatabaseErrorFmt(kSInvalidFieldValue, rtl::FloatToStr(d, dataset_->FormatSettings()));
      StoreBufferValue<std::int64_t>(buf, c.scaled);
      break;
    }
    case T::ftDate:
      StoreBufferValue<std::int32_t>(buf, rtl::DateTimeToTimeStamp(d).Date);
      break;
    case T::ftTime:
      StoreBufferValue<std::int32_t>(buf, rtl::DateTimeToTimeStamp(d).Time);
      break;
    case T::ftDateTime:
      StoreBufferValue<double>(buf, rtl::TimeStampToMSecs(rtl::DateTimeToTimeStamp(d)));
      break;
    default:
      TypeMismatch();
  }
  SetData(buf);
}

// Only doubles need the field's type to choose a format, since a date, an amount and a plain
// number all arrive as a double. The dataset's format settings apply, so the text follows its
// separators and date order.
std::string TField::AsStringOf(const TVarValue& v) const {
  const rtl::FormatSettings& fs = dataset_->FormatSettings();
  if (VarIsNull(v)) return {};
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
  if (const auto* i = std::get_if<std::int64_t>(&v)) return rtl::IntToStr(*i);
  const double d = std::get<double>(v);
  switch (type_) {
    case T::ftDate:
      return rtl::DateToStr(d, fs);
    case T::ftTime:
      return rtl::TimeToStr(d, fs);
    case T::ftDateTime:
      return rtl::DateTimeToStr(d, fs);
    case T::ftBCD: {
      Currency c;
      if (rtl::TryFloatToCurrency(d, c)) return rtl::CurrToStr(c, fs);
      // A value beyond the currency range is still shown, as a plain float.
      return rtl::FloatToStr(d, fs);
    }
    default:
      return rtl::FloatToStr(d, fs);
  }
}

std::string TField::AsString() const {
  return AsStringOf(AsVariant());
}

// Parses text by the field's type and passes the result to the matching typed setter. Text and
// byte fields take the string as it is, including an empty one.
void TField::SetAsString(const std::string& v) {
  if (IsTextFieldType(type_) || type_ == T::ftBytes || type_ == T::ftVarBytes) {
    SetAsVariant(v);
    return;
  }
  // For every other type empty text means Null, so clearing an edit control clears the field
  // instead of failing to parse.
  if (v.empty()) {
    Clear();
    return;
  }
  const rtl::FormatSettings& fs = dataset_->FormatSettings();
  switch (type_) {
    case T::ftBoolean: {
      const std::string l = LowerAscii(v);
      if (l == "true" || l == "t" || l == "yes" || l == "y" || l == "1")
        SetAsBoolean(true);
      else if (l == "false" || l == "f" || l == "no" || l == "n" || l == "0")
        SetAsBoolean(false);
      else
        DatabaseErrorFmt(kSInvalidFieldValue, v);
      return;
    }
    case T::ftSmallint:
    case T::ftWord:
    case T::ftInteger:
    case T::ftAutoInc:
    case T::ftLargeint:
      SetAsLargeInt(rtl::StrToInt64(v));
      return;
    case T::ftFloat:
    case T::ftCurrency:
      SetAsFloat(rtl::StrToFloat(v, fs));
      return;
    case T::ftBCD:
      SetAsCurrency(rtl::StrToCurr(v, fs));
      return;
    case T::ftDate:
      SetAsDateTime(rtl::StrToDate(v, fs));
      return;
    case T::ftTime:
      SetAsDateTime(rtl::StrToTime(v, fs));
      return;
    case T::ftDateTime:
      SetAsDateTime(rtl::StrToDateTime(v, fs));
      return;
    default:
      TypeMismatch();
  }
}

// Converts whatever AsVariant gives: Null is 0, text is parsed and floats are rounded like in
// SetAsVariant.
std::int64_t TField::AsLargeInt() const {
  const TVarValue v = AsVariant();
  if (VarIsNull(v)) return 0;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  if (const auto* s = std::get_if<std::string>(&v)) return rtl::StrToInt64(*s);
  const double d = std::get<double>(v);
  if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) TypeMismatch();
  return std::llround(d);
}

void TField::SetAsLargeInt(std::int64_t v) {
  std::uint8_t buf[8] = {};
  // Raises before anything is stored, so a value that does not fit leaves the field as it was;
  // 40000 fits ftWord but is refused for ftSmallint.
  const auto range = [&](std::int64_t lo, std::int64_t hi) {
    if (v < lo || v > hi) DatabaseErrorFmt(kSInvalidFieldValue, rtl::IntToStr(v));
  };
  switch (type_) {
    case T::ftSmallint:
      range(-32768, 32767);
      StoreBufferValue<std::int16_t>(buf, static_cast<std::int16_t>(v));
      break;
    case T::ftWord:
      range(0, 65535);
      StoreBufferValue<std::uint16_t>(buf, static_cast<std::uint16_t>(v));
      break;
    case T::ftInteger:
    case T::ftAutoInc:
      range(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
      StoreBufferValue<std::int32_t>(buf, static_cast<std::int32_t>(v));
      break;
    case T::ftLargeint:
      StoreBufferValue<std::int64_t>(buf, v);
      break;
    default:
      if (IsTextFieldType(type_)) {
        SetAsString(rtl::IntToStr(v));
        return;
      }
      // The remaining types are stored through a double, which is exact for integers up to 2 to
      // the power of 53.
      SetAsVariant(static_cast<double>(v));
      return;
  }
  SetData(buf);
}

// Narrows AsLargeInt and raises instead of wrapping, so 3000000000 from an ftLargeint field is an
// error here.
std::int32_t TField::AsInteger() const {
  const std::int64_t v = AsLargeInt();
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    TypeMismatch();
  return static_cast<std::int32_t>(v);
}

double TField::AsFloat() const {
  const TVarValue v = AsVariant();
  if (VarIsNull(v)) return 0;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  if (const auto* s = std::get_if<std::string>(&v))
    return rtl::StrToFloat(*s, dataset_->FormatSettings());
  return std::get<double>(v);
}

void TField::SetAsFloat(double v) {
  if (IsTextFieldType(type_)) {
    SetAsString(rtl::FloatToStr(v, dataset_->FormatSettings()));
    return;
  }
  SetAsVariant(v);
}

bool TField::AsBoolean() const {
  const TVarValue v = AsVariant();
  if (VarIsNull(v)) return false;
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
  // Empty text counts as false; a word that is not recognised raises instead of being guessed.
  if (const auto* s = std::get_if<std::string>(&v)) {
    const std::string l = LowerAscii(*s);
    if (l == "true" || l == "t" || l == "yes" || l == "y") return true;
    if (l == "false" || l == "f" || l == "no" || l == "n" || l.empty()) return false;
    DatabaseErrorFmt(kSInvalidFieldValue, *s);
  }
  // Reached by fields whose value is a double, such as floats and dates, which have no Boolean
  // reading.
  TypeMismatch();
}

void TField::SetAsBoolean(bool v) {
  if (IsTextFieldType(type_)) {
    SetAsString(v ? "True" : "False");
    return;
  }
  SetAsVariant(v);
}

TDateTime TField::AsDateTime() const {
  const TVarValue v = AsVariant();
  if (VarIsNull(v)) return 0;
  if (const auto* s = std::get_if<std::string>(&v))
    return rtl::StrToDateTime(*s, dataset_->FormatSettings());
  // A float field also yields a double, so the type is checked rather than the variant; for
  // integer and Boolean fields the check also keeps std::get from throwing its own exception.
  if (!IsDateType(type_)) TypeMismatch();
  return std::get<double>(v);
}

void TField::SetAsDateTime(TDateTime v) {
  if (IsTextFieldType(type_)) {
    SetAsString(rtl::DateTimeToStr(v, dataset_->FormatSettings()));
    return;
  }
  if (!IsDateType(type_)) TypeMismatch();
  SetAsVariant(v);
}

Currency TField::AsCurrency() const {
  // Takes the scaled integer straight from the buffer, because going through AsVariant would turn
  // it into a double and could lose digits of large amounts.
  if (type_ == T::ftBCD) {
    std::uint8_t buf[8];
    if (!GetData(buf)) return {};
    return Currency::FromScaled(LoadBufferValue<std::int64_t>(buf));
  }
  if (IsTextFieldType(type_)) {
    const std::string s = AsString();
    return s.empty() ? Currency{} : rtl::StrToCurr(s, dataset_->FormatSettings());
  }
  Currency c;
  if (!rtl::TryFloatToCurrency(AsFloat(), c)) TypeMismatch();
  return c;
}

// Mirrors AsCurrency: BCD keeps the exact scaled integer, text gets the currency format, and other
// types receive a double.
void TField::SetAsCurrency(Currency v) {
  if (type_ == T::ftBCD) {
    std::uint8_t buf[8];
    StoreBufferValue<std::int64_t>(buf, v.scaled);
    SetData(buf);
    return;
  }
  if (IsTextFieldType(type_)) {
    SetAsString(rtl::CurrToStr(v, dataset_->FormatSettings()));
    return;
  }
  SetAsFloat(v.ToDouble());
}

// Copies by value, not by bytes, so the two fields may differ in type and size. Null clears this
// field, and the usual conversion and range errors apply.
void TField::Assign(const TField& source) {
  SetAsVariant(source.AsVariant());
}

// The dataset reads the field in its old-value state; this field's current value is not changed.
TVarValue TField::OldValue() const {
  return dataset_->GetStateFieldValue(TDataSetState::dsOldValue, *this);
}

// ---------------------------------------------------------------- TBlobField

TBlobField::~TBlobField() = default;

std::string TBlobField::AsString() const {
  // The dataset's stream factory takes a non-const field, hence the cast; the stream is opened for
  // reading only.
  auto stream = DataSet().CreateBlobStream(const_cast<TBlobField&>(*this), TBlobStreamMode::bmRead);
  return stream->ReadAll();
}

void TBlobField::SetAsString(const std::string& v) {
  auto stream = DataSet().CreateBlobStream(*this, TBlobStreamMode::bmWrite);
  stream->WriteAll(v);
}

TVarValue TBlobField::AsVariant() const {
  // Tested first because AsString returns empty text for an empty blob and could not tell the
  // caller that it is Null.
  if (IsNull()) return std::monostate{};
  return AsString();
}

void TBlobField::SetAsVariant(const TVarValue& v) {
  if (VarIsNull(v)) {
    // An empty blob is the blob's Null.
    SetAsString(std::string());
    return;
  }
  if (const auto* s = std::get_if<std::string>(&v)) {
    SetAsString(*s);
    return;
  }
  // Numbers and Booleans are not formatted into a blob as they are into a text field; they raise.
  TypeMismatch();
}

}  // namespace vellora::db
