/*
 * Converts field values between the dataset's binary form and the text used in CSV files.
 * FieldText copies a value out of the field and formats it by data type; SetFieldText parses text
 * and stores the same binary layout, so the two switches must stay in step. KeyValueOf uses the
 * same parsers but returns a variant for searching instead of touching the field. Bad text ends in
 * Refuse, which throws before the field is given any data.
 */
#include "tools/vtable_values.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "platform/db/dataset.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::tools {

namespace {

using db::TFieldType;

// Being noreturn, it lets the parsers go on without an error path and lets a switch case end in a
// call to it without falling into the next case.
[[noreturn]] void Refuse(const db::TField& field, const std::string& text, const char* why) {
  throw std::runtime_error("field " + field.FieldName() + ": " + why + ": \"" + text + "\"");
}

// The types whose buffer is handled as bytes ended by a zero byte.
bool IsTextType(TFieldType t) {
  return t == TFieldType::ftString || t == TFieldType::ftFixedChar ||
         t == TFieldType::ftWideString || t == TFieldType::ftGuid;
}
bool IsMemoType(TFieldType t) {
  return t == TFieldType::ftMemo || t == TFieldType::ftFmtMemo;
}

// Writes the high half of each byte first, so the byte 10 becomes 0a.
std::string Hex(const std::uint8_t* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes digits in either case, two per byte, and is the inverse of Hex. Empty text gives no bytes
// and is accepted.
std::vector<std::uint8_t> Unhex(const db::TField& field, const std::string& text) {
  if (text.size() % 2 != 0) Refuse(field, text, "odd number of hexadecimal digits");
  std::vector<std::uint8_t> out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = HexDigit(text[2 * i]);
    const int lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) Refuse(field, text, "not hexadecimal");
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return out;
}

// T sets the range, so it must be the field's stored type: 40000 is out of range for std::int16_t
// but fine for std::uint16_t. For an unsigned T a minus sign is not a number at all, so -1 is
// refused as not whole. Leading blanks and a plus sign are refused too.
template <typename T>
T ParseInteger(const db::TField& field, const std::string& text) {
  T value{};
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const auto [p, ec] = std::from_chars(first, last, value);
  if (ec == std::errc::result_out_of_range) Refuse(field, text, "number out of range");
  if (ec != std::errc() || p != last || text.empty()) Refuse(field, text, "not a whole number");
  return value;
}

// std::from_chars also reads inf and nan, which is why the result must be finite. A value too
// large for a double, such as 1e999, is reported as not a number.
double ParseDouble(const db::TField& field, const std::string& text) {
  double value = 0;
  const char* last = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), last, value);
  if (ec != std::errc() || p != last || text.empty() || !std::isfinite(value)) {
    Refuse(field, text, "not a number");
  }
  return value;
}

// Without a precision argument std::to_chars writes the shortest text that reads back to the same
// double, always with a point and never with the locale's comma.
std::string DoubleText(double value) {
  char buf[64];
  const auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, p) : std::string("nan");
}

// Splits the scaled integer without going through a double, so no digit is rounded. A scaled value
// of -125000 gives whole part 12 and fraction 5000, written as -12.5.
std::string CurrencyText(rtl::Currency value) {
  const bool negative = value.scaled < 0;
  // Magnitude without overflow for the most negative value.
  const std::uint64_t magnitude = negative
                                      ? std::uint64_t{0} - static_cast<std::uint64_t>(value.scaled)
                                      : static_cast<std::uint64_t>(value.scaled);
  std::string out = negative ? "-" : "";
  out += std::to_string(magnitude / rtl::Currency::kScale);
  std::uint64_t frac = magnitude % rtl::Currency::kScale;
  if (frac != 0) {
    char digits[5];
    // The padding keeps the place of the digits: a fraction of 50 becomes 0050 and then .005, not
    // .5. Since frac is not zero, the trimming loop stops at a non-zero digit.
    std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(frac));
    std::string d = digits;
    while (d.back() == '0') d.pop_back();
    out += "." + d;
  }
  return out;
}

// The sign is taken off first and applied last, so -0.5 keeps its minus although its whole part is
// 0. For -12.5 the parts are 12 and 5; the fraction is filled up to 5000, giving 125000 and then
// -125000.
rtl::Currency ParseCurrency(const db::TField& field, const std::string& text) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  const std::size_t dot = text.find('.', i);
  const std::string whole = text.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
  std::string frac = dot == std::string::npos ? "" : text.substr(dot + 1);
  // Also true for an empty string, so the empty whole part and the point with nothing after it
  // need their own tests: .5 and 5. are both refused.
  auto digits_only = [](const std::string& s) {
    return s.find_first_not_of("0123456789") == std::string::npos;
  };
  if (whole.empty() || !digits_only(whole) || !digits_only(frac) || frac.size() > 4 ||
      (dot != std::string::npos && frac.empty())) {
    Refuse(field, text, "not a decimal with at most 4 decimals");
  }
  frac.resize(4, '0');
  std::uint64_t w = 0;
  const auto [p, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), w);
  (void)p;
  // One less than the largest whole part, so that w * 10000 plus a fraction of up to 9999 still
  // fits a signed 64-bit number, and so does its negation.
  constexpr std::uint64_t kLimit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / 10000 - 1;
  if (ec != std::errc() || w > kLimit) Refuse(field, text, "number out of range");
  const std::int64_t scaled = static_cast<std::int64_t>(w * 10000 + std::stoull(frac));
  return rtl::Currency::FromScaled(negative ? -scaled : scaled);
}

std::string TwoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string DateText(std::int32_t day_number) {
  const rtl::TDateTime d = rtl::TimeStampToDateTime(rtl::TTimeStamp{0, day_number});
  int y = 0, m = 0, day = 0;
  rtl::DecodeDate(d, y, m, day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, day);
  return buf;
}

// For 3723004 the remainder is 4 ms and s is 3723, which gives 01:02:03.004. Milliseconds are left
// out when zero.
std::string TimeText(std::int32_t msecs) {
  const int ms = msecs % 1000;
  const int s = msecs / 1000;
  std::string out = TwoDigits(s / 3600) + ":" + TwoDigits(s / 60 % 60) + ":" + TwoDigits(s % 60);
  if (ms != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, ".%03d", ms);
    out += buf;
  }
  return out;
}

// Reads exactly `count` digits at text[pos].
bool TakeDigits(const std::string& text, std::size_t& pos, std::size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // The position moves only after all digits are read, so a failed call leaves it where it was;
  // value may already have changed.
  pos += count;
  return true;
}

bool TakeChar(const std::string& text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// Leaves pos just behind the date so that a time can follow. The digits fix only the shape;
// TryEncodeDate then turns down days that do not exist, such as 2023-02-30.
bool ParseDatePart(const std::string& text, std::size_t& pos, std::int32_t& day_number) {
  int y = 0, m = 0, d = 0;
  if (!TakeDigits(text, pos, 4, y) || !TakeChar(text, pos, '-') || !TakeDigits(text, pos, 2, m) ||
      !TakeChar(text, pos, '-') || !TakeDigits(text, pos, 2, d)) {
    return false;
  }
  rtl::TDateTime value = 0;
  rtl::TTimeStamp stamp;
  if (!rtl::TryEncodeDate(y, m, d, value) || !rtl::TryDateTimeToTimeStamp(value, stamp)) {
    return false;
  }
  day_number = stamp.Date;
  return true;
}

bool ParseTimePart(const std::string& text, std::size_t& pos, std::int32_t& msecs) {
  int h = 0, mi = 0, s = 0, ms = 0;
  if (!TakeDigits(text, pos, 2, h) || !TakeChar(text, pos, ':') || !TakeDigits(text, pos, 2, mi) ||
      !TakeChar(text, pos, ':') || !TakeDigits(text, pos, 2, s)) {
    return false;
  }
  // The fraction is optional, but after a point exactly three digits are needed: 10:00:00.5 is
  // refused, 10:00:00.500 is read.
  if (pos < text.size() && text[pos] == '.' && !(++pos, TakeDigits(text, pos, 3, ms))) return false;
  // Two digits can hold up to 99, so the ranges are checked here. The largest result is
  // 23:59:59.999, or 86399999.
  if (h > 23 || mi > 59 || s > 59) return false;
  msecs = ((h * 60 + mi) * 60 + s) * 1000 + ms;
  return true;
}

// Whole texts of the three forms; refused with the form expected.
std::int32_t ParseDateText(const db::TField& field, const std::string& s) {
  std::size_t pos = 0;
  std::int32_t day = 0;
  // Comparing pos with the size refuses anything left over after the date, including a trailing
  // blank or a time.
  if (!ParseDatePart(s, pos, day) || pos != s.size()) Refuse(field, s, "not a date yyyy-mm-dd");
  return day;
}

std::int32_t ParseTimeText(const db::TField& field, const std::string& s) {
  std::size_t pos = 0;
  std::int32_t ms = 0;
  if (!ParseTimePart(s, pos, ms) || pos != s.size()) Refuse(field, s, "not a time hh:mm:ss");
  return ms;
}

// Needs exactly one blank between the two parts and fills both halves of the stamp directly.
rtl::TTimeStamp ParseDateTimeText(const db::TField& field, const std::string& s) {
  std::size_t pos = 0;
  rtl::TTimeStamp stamp;
  if (!ParseDatePart(s, pos, stamp.Date) || !TakeChar(s, pos, ' ') ||
      !ParseTimePart(s, pos, stamp.Time) || pos != s.size()) {
    Refuse(field, s, "not a date-time yyyy-mm-dd hh:mm:ss");
  }
  return stamp;
}

}  // namespace

std::optional<std::string> FieldText(const db::TField& field) {
  const TFieldType t = field.DataType();
  // Blobs are read as one string instead of through the fixed buffer below. Memos keep their text;
  // other blobs become hexadecimal.
  if (field.IsBlob()) {
    if (field.IsNull()) return std::nullopt;
    const std::string bytes = field.AsString();
    if (IsMemoType(t)) return bytes;
    return Hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  // At least 8 bytes, so that the widest number read below stays inside the buffer even for a
  // narrow field. The extra zero byte ends a text that fills the whole field.
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::max(field.DataSize(), 8)) + 1, 0);
  if (!field.GetData(buf.data())) return std::nullopt;
  // The argument serves only to name the type to read. Copying the bytes avoids reading the byte
  // buffer through a pointer of another type.
  auto as = [&](auto zero) {
    decltype(zero) v;
    std::memcpy(&v, buf.data(), sizeof v);
    return v;
  };
  switch (t) {
    case TFieldType::ftSmallint:
      return std::to_string(as(std::int16_t{}));
    case TFieldType::ftWord:
      return std::to_string(as(std::uint16_t{}));
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
      return std::to_string(as(std::int32_t{}));
    case TFieldType::ftLargeint:
      return std::to_string(as(std::int64_t{}));
    case TFieldType::ftBoolean:
      return as(std::int16_t{}) != 0 ? "true" : "false";
    case TFieldType::ftFloat:
    // A currency field holds a double like a float field; the scaled 64-bit integer belongs to
    // ftBCD.
    case TFieldType::ftCurrency:
      return DoubleText(as(double{}));
    case TFieldType::ftBCD:
      return CurrencyText(rtl::Currency::FromScaled(as(std::int64_t{})));
    case TFieldType::ftDate:
      return DateText(as(std::int32_t{}));
    case TFieldType::ftTime:
      return TimeText(as(std::int32_t{}));
    case TFieldType::ftDateTime: {
      const rtl::TTimeStamp stamp = rtl::MSecsToTimeStamp(as(double{}));
      return DateText(stamp.Date) + " " + TimeText(stamp.Time);
    }
    case TFieldType::ftBytes:
      return Hex(buf.data(), static_cast<std::size_t>(field.Size()));
    case TFieldType::ftVarBytes: {
      const std::uint16_t n = as(std::uint16_t{});
      // The stored length is capped by the space after its 2 bytes: a field of size 10 gives at
      // most 8 bytes, whatever count the buffer holds.
      const std::size_t room = field.Size() > 2 ? static_cast<std::size_t>(field.Size()) - 2 : 0;
      return Hex(buf.data() + 2, std::min<std::size_t>(n, room));
    }
    default:
      if (IsTextType(t)) return std::string(reinterpret_cast<const char*>(buf.data()));
      throw std::runtime_error("field " + field.FieldName() + ": type not supported here");
  }
}

// Only nullopt clears the field. An empty text is a value, so a number or date field refuses it.
void SetFieldText(db::TField& field, const std::optional<std::string>& text) {
  if (!text) {
    field.Clear();
    return;
  }
  const std::string& s = *text;
  const TFieldType t = field.DataType();
  if (field.IsBlob()) {
    if (IsMemoType(t)) {
      if (!rtl::IsValidUtf8(s)) Refuse(field, s, "not UTF-8");
      field.SetAsString(s);
    } else {
      const std::vector<std::uint8_t> bytes = Unhex(field, s);
      field.SetAsString(std::string(bytes.begin(), bytes.end()));
    }
    return;
  }
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::max(field.DataSize(), 8)) + 1, 0);
  // Copies v exactly as it is, so its type must have the width that FieldText reads back, such as
  // std::int16_t for a Boolean. The argument is parsed before the call, so a refused text never
  // reaches SetData.
  auto put = [&](auto v) {
    std::memcpy(buf.data(), &v, sizeof v);
    field.SetData(buf.data());
  };
  switch (t) {
    case TFieldType::ftSmallint:
      return put(ParseInteger<std::int16_t>(field, s));
    case TFieldType::ftWord:
      return put(ParseInteger<std::uint16_t>(field, s));
    case TFieldType::ftInteger:
      return put(ParseInteger<std::int32_t>(field, s));
    case TFieldType::ftLargeint:
      return put(ParseInteger<std::int64_t>(field, s));
    case TFieldType::ftAutoInc:
      throw std::runtime_error("field " + field.FieldName() +
                               " is numbered by the table; leave its column out or empty");
    case TFieldType::ftBoolean: {
      if (rtl::AsciiSameText(s, "true")) return put(std::int16_t{1});
      if (rtl::AsciiSameText(s, "false")) return put(std::int16_t{0});
      Refuse(field, s, "not true or false");
    }
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
      return put(ParseDouble(field, s));
    case TFieldType::ftBCD:
      // The Currency object itself is copied, and FieldText reads those bytes as a 64-bit integer,
      // so its scaled number must come first in it.
      return put(ParseCurrency(field, s));
    case TFieldType::ftDate:
      return put(ParseDateText(field, s));
    case TFieldType::ftTime:
      return put(ParseTimeText(field, s));
    case TFieldType::ftDateTime:
      return put(rtl::TimeStampToMSecs(ParseDateTimeText(field, s)));
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes: {
      const std::vector<std::uint8_t> bytes = Unhex(field, s);
      // A varbytes value keeps its 2-byte length inside the field's size.
      const std::size_t at = t == TFieldType::ftVarBytes ? 2 : 0;
      // The length prefix counts against the size: a varbytes field of size 10 takes 8 bytes, a
      // bytes field of size 10 takes all 10.
      if (bytes.size() + at > static_cast<std::size_t>(field.Size())) {
        Refuse(field, s, "longer than the field");
      }
      if (at == 2) {
        const auto n = static_cast<std::uint16_t>(bytes.size());
        std::memcpy(buf.data(), &n, sizeof n);
      }
      // The buffer starts zeroed, so a bytes value shorter than the field is filled up with zero
      // bytes, and FieldText will show them.
      std::memcpy(buf.data() + at, bytes.data(), bytes.size());
      field.SetData(buf.data());
      return;
    }
    default:
      if (!IsTextType(t)) {
        throw std::runtime_error("field " + field.FieldName() + ": type not supported here");
      }
      if (!rtl::IsValidUtf8(s)) Refuse(field, s, "not UTF-8");
      // FieldText reads up to the first zero byte, so anything after one would be lost.
      if (s.find('\0') != std::string::npos) Refuse(field, s, "holds a zero byte");
      if (s.size() > static_cast<std::size_t>(field.Size())) {
        // The temporary string lives until the call ends, and Refuse copies the text into its
        // exception before that.
        Refuse(field, s, ("longer than " + std::to_string(field.Size()) + " bytes").c_str());
      }
      std::memcpy(buf.data(), s.data(), s.size());
      buf[s.size()] = 0;
      field.SetData(buf.data());
  }
}

// Nothing is stored here, so an autoinc value is welcome as a key although SetFieldText refuses
// it.
db::TVarValue KeyValueOf(const db::TField& field, const std::optional<std::string>& text) {
  if (!text) return std::monostate{};
  const std::string& s = *text;
  switch (field.DataType()) {
    case TFieldType::ftSmallint:
    case TFieldType::ftWord:
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
      // Parsed as 64 bits for each integer type, so a key outside the field's own range, such as
      // 40000 for a smallint, is accepted.
      return ParseInteger<std::int64_t>(field, s);
    case TFieldType::ftBoolean:
      if (rtl::AsciiSameText(s, "true")) return true;
      if (rtl::AsciiSameText(s, "false")) return false;
      Refuse(field, s, "not true or false");
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
      return ParseDouble(field, s);
    case TFieldType::ftBCD:
      return ParseCurrency(field, s).ToDouble();
    case TFieldType::ftDate:
      return rtl::TimeStampToDateTime(rtl::TTimeStamp{0, ParseDateText(field, s)});
    case TFieldType::ftTime:
      // A time is a fraction of a day: 12:00:00 is 43200000 milliseconds and becomes 0.5.
      return ParseTimeText(field, s) / rtl::kMSecsPerDay;
    case TFieldType::ftDateTime:
      return rtl::TimeStampToDateTime(ParseDateTimeText(field, s));
    default:
      // Passed on as given, without the UTF-8 and length checks made when storing.
      return s;
  }
}

}  // namespace vellora::tools
