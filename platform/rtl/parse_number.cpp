/*
 * Converts decimal text to 32-bit and 64-bit integers, doubles and Currency in two stages.
 * SplitNumber checks the shape of the trimmed text and cuts it into sign, integer, fraction and
 * exponent digits; the conversions then compute a value from these pieces and apply the range of
 * their type. Integers and currency are built up in unsigned arithmetic and never pass through
 * floating point, while doubles go to std::from_chars. `out` is written only once a conversion has
 * succeeded, and the throwing forms wrap the Try forms.
 */
#include "platform/rtl/parse_number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/rtl/char_scan.h"
#include "platform/rtl/convert_error.h"

namespace vellora::rtl {
namespace {

using detail::IsBlank;
using detail::IsDigit;

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The pieces of a decimal number text, checked for shape only.
struct NumberShape {
  bool negative = false;
  // The views point into the caller's text, so a NumberShape is usable only while that text lives.
  std::string_view int_digits;
  std::string_view frac_digits;
  bool has_exponent = false;
  bool exp_negative = false;
  std::string_view exp_digits;
};

// Reads from left to right and fills `out` as it goes, so on false `out` may be half filled and
// must be dropped.
bool SplitNumber(std::string_view s, char decimal_sep, bool allow_fraction, NumberShape& out) {
  s = TrimBlanks(s);
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    out.negative = s[i] == '-';
    ++i;
  }
  std::size_t start = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  out.int_digits = s.substr(start, i - start);
  if (out.int_digits.empty()) return false;
  // With fractions off, "5.0" and "1e3" stop at the '.' or the 'e' and fail the final length
  // check.
  if (allow_fraction && i < s.size() && s[i] == decimal_sep) {
    ++i;
    start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    out.frac_digits = s.substr(start, i - start);
    if (out.frac_digits.empty()) return false;
  }
  if (allow_fraction && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    out.has_exponent = true;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      out.exp_negative = s[i] == '-';
      ++i;
    }
    start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    out.exp_digits = s.substr(start, i - start);
    if (out.exp_digits.empty()) return false;
  }
  // Whatever was not consumed, such as the letter in "12a" or a blank between digits, fails here.
  return i == s.size();
}

template <typename Int>
bool TryParseInteger(std::string_view text, Int& out) {
  NumberShape shape;
  // The separator passed here is never compared, because fractions are off.
  if (!SplitNumber(text, '.', false, shape)) return false;
  // Accumulate the magnitude in unsigned form so the most negative value fits.
  using U = std::make_unsigned_t<Int>;
  const U limit = shape.negative ? static_cast<U>(std::numeric_limits<Int>::max()) + 1
                                 : static_cast<U>(std::numeric_limits<Int>::max());
  U mag = 0;
  for (char c : shape.int_digits) {
    const U digit = static_cast<U>(c - '0');
    // Tests before multiplying, so mag cannot wrap. For 32 bits and "2147483648", mag is 214748364
    // before the last 8: the positive limit allows 214748363 and refuses, the negative one allows
    // 214748364 and accepts.
    if (mag > (limit - digit) / 10) return false;
    mag = mag * 10 + digit;
  }
  // Negates in unsigned arithmetic, where the magnitude of the lowest value is no overflow.
  out = shape.negative ? static_cast<Int>(0 - mag) : static_cast<Int>(mag);
  return true;
}

[[noreturn]] void Fail(std::string_view text, const char* what) {
  throw EConvertError("'" + std::string(text) + "' is not a valid " + what);
}

}  // namespace

bool TryStrToInt(std::string_view text, std::int32_t& out) {
  return TryParseInteger(text, out);
}

std::int32_t StrToInt(std::string_view text) {
  std::int32_t v = 0;
  if (!TryStrToInt(text, v)) Fail(text, "integer value");
  return v;
}

bool TryStrToInt64(std::string_view text, std::int64_t& out) {
  return TryParseInteger(text, out);
}

std::int64_t StrToInt64(std::string_view text) {
  std::int64_t v = 0;
  if (!TryStrToInt64(text, v)) Fail(text, "integer value");
  return v;
}

bool TryStrToFloat(std::string_view text, double& out, const FormatSettings& fs) {
  NumberShape shape;
  if (!SplitNumber(text, fs.decimal_separator, true, shape)) return false;
  // Re-spell with '.' so the conversion does not depend on any C locale.
  std::string plain;
  // A plus sign is dropped, as std::from_chars takes no leading '+'. With ',' as separator
  // "+1,5E+3" becomes "1.5e3".
  if (shape.negative) plain.push_back('-');
  plain += shape.int_digits;
  if (!shape.frac_digits.empty()) {
    plain.push_back('.');
    plain += shape.frac_digits;
  }
  if (shape.has_exponent) {
    plain.push_back('e');
    if (shape.exp_negative) plain.push_back('-');
    plain += shape.exp_digits;
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), v);
  // Overflow and underflow are reported through ec, so "1e999" is refused instead of becoming
  // infinity.
  if (ec != std::errc() || end != plain.data() + plain.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

double StrToFloat(std::string_view text, const FormatSettings& fs) {
  double v = 0;
  if (!TryStrToFloat(text, v, fs)) Fail(text, "floating point value");
  return v;
}

bool TryStrToCurr(std::string_view text, Currency& out, const FormatSettings& fs) {
  NumberShape shape;
  if (!SplitNumber(text, fs.decimal_separator, true, shape)) return false;
  // All digits in one string, with the point after `point` of them.
  std::string digits(shape.int_digits);
  digits += shape.frac_digits;
  long point = static_cast<long>(shape.int_digits.size());
  if (shape.has_exponent) {
    long e = 0;
    for (char c : shape.exp_digits) {
      e = e * 10 + (c - '0');
      // Stops early so that a long exponent cannot overflow e. "1e999999999" stops at 999999,
      // still far beyond the range check below.
      if (e > 100000) break;
    }
    point += shape.exp_negative ? -e : e;
  }
  // Drop leading zeros so the range check below sees only significant digits.
  std::size_t lead = 0;
  while (lead < digits.size() && digits[lead] == '0') ++lead;
  digits.erase(0, lead);
  point -= static_cast<long>(lead);
  // Only zeros were given, so the exponent does not matter: "0e999" is zero, not out of range.
  if (digits.empty()) {
    out = Currency{};
    return true;
  }
  // Value scaled by 10^4: the first point + 4 digits, then rounding.
  const long keep = point + 4;
  // The first digit is not zero here, so 20 or more digits mean at least 10^19, above the 64-bit
  // limit.
  if (keep > 19) return false;
  std::uint64_t mag = 0;  // below 10^19 + 1, so it fits
  // Places beyond the given digits count as zero: "12" has keep 6 and gives 120000. A negative
  // keep skips the loop and leaves 0.
  for (long i = 0; i < keep; ++i) {
    mag = mag * 10 + (i < static_cast<long>(digits.size())
                          ? static_cast<std::uint64_t>(digits[static_cast<std::size_t>(i)] - '0')
                          : 0u);
  }
  // The first dropped digit alone decides the rounding. "0.00125" leaves digits "125" with point
  // -2 and keep 2, so mag is 12 and the 5 raises it to 13, that is 0.0013. With keep 0, "0.00005"
  // still rounds up to 0.0001.
  if (keep >= 0 && keep < static_cast<long>(digits.size()) &&
      digits[static_cast<std::size_t>(keep)] >= '5') {
    ++mag;
  }
  const std::uint64_t limit =
      shape.negative ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
                     : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Checked after rounding, which may itself push mag over the limit.
  if (mag > limit) return false;
  out = Currency::FromScaled(shape.negative ? static_cast<std::int64_t>(0 - mag)
                                            : static_cast<std::int64_t>(mag));
  return true;
}

Currency StrToCurr(std::string_view text, const FormatSettings& fs) {
  Currency v;
  if (!TryStrToCurr(text, v, fs)) Fail(text, "floating point value");
  return v;
}

}  // namespace vellora::rtl
