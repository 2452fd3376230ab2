/*
 * Interprets the directive text itself in one pass from left to right, copying plain characters
 * and replacing each directive with one converted argument. Every conversion first checks which
 * type the argument holds, and Invalid throws on a mismatch, so no partial text is returned. Float
 * directives bring their argument to DecimalDigits through AsDecimal and share the rounding there;
 * integers and text are built directly. Padding to the width comes last and is the same for all
 * types.
 */
#include "platform/rtl/format.h"

#include <cmath>

#include "platform/rtl/convert_error.h"
#include "platform/rtl/decimal_digits.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::rtl {
namespace {

using detail::DecimalDigits;

// Being noreturn lets a branch in Format end here without setting a result. The message quotes the
// whole directive text, not just the faulty directive.
[[noreturn]] void Invalid(std::string_view directives) {
  throw EConvertError("Format '" + std::string(directives) +
                      "' invalid or incompatible with argument");
}

// The float directives take any number; integers convert exactly enough.
bool AsDecimal(const FormatArg::Value& v, DecimalDigits& out) {
  if (const auto* d = std::get_if<double>(&v)) {
    if (!std::isfinite(*d)) return false;
    out = detail::FromDouble(*d);
  } else if (const auto* c = std::get_if<Currency>(&v)) {
    // Currency counts ten-thousandths: scaled 12345 is 1.2345.
    out = detail::FromScaled(c->scaled, 4);
  } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
    out = detail::FromScaled(*i, 0);
  } else if (const auto* u = std::get_if<std::uint64_t>(&v)) {
    // Built by hand because FromScaled takes a signed value, and numbers above the int64 maximum
    // would turn negative. The exponent is set before the trailing zeros go, so 1200 keeps
    // exponent 4 with digits 12.
    out.negative = false;
    out.digits = std::to_string(*u);
    out.exponent = static_cast<int>(out.digits.size());
    while (!out.digits.empty() && out.digits.back() == '0') out.digits.pop_back();
  } else {
    return false;
  }
  return true;
}

std::string NonFinite(const FormatArg::Value& v) {
  // Requires v to hold a double. Format ensures this by rejecting text first, which leaves a
  // non-finite double as the only case where AsDecimal returns false.
  const double d = std::get<double>(v);
  return std::isnan(d) ? "NAN" : d > 0 ? "INF" : "-INF";
}

// Formats the magnitude alone, then lets the pattern number from the settings place the symbol and
// the sign. Pattern numbers without a case of their own take the default layout.
std::string CurrencyText(const DecimalDigits& value, int decimals, const FormatSettings& fs) {
  DecimalDigits mag = value;
  mag.negative = false;
  const std::string num =
      detail::FixedText(mag, decimals, fs.decimal_separator, fs.thousand_separator);
  const std::string& sym = fs.currency_string;
  // FixedText rounded its own copy, so the same rounding is repeated here to learn whether
  // anything is left. An amount of -0.004 at two decimals is then laid out as a positive zero,
  // without sign or parentheses.
  detail::RoundToDecimals(mag, decimals);
  const bool negative = value.negative && !mag.IsZero();
  if (!negative) {
    switch (fs.currency_format) {
      case 1:
        return num + sym;
      case 2:
        return sym + " " + num;
      case 3:
        return num + " " + sym;
      default:
        return sym + num;
    }
  }
  switch (fs.negative_currency_format) {
    case 1:
      return "-" + sym + num;
    case 2:
      return sym + "-" + num;
    case 3:
      return sym + num + "-";
    case 4:
      return "(" + num + sym + ")";
    case 5:
      return "-" + num + sym;
    case 6:
      return num + "-" + sym;
    case 7:
      return num + sym + "-";
    case 8:
      return "-" + num + " " + sym;
    case 9:
      return "-" + sym + " " + num;
    case 10:
      return num + " " + sym + "-";
    case 11:
      return sym + " " + num + "-";
    case 12:
      return sym + " -" + num;
    case 13:
      return num + "- " + sym;
    case 14:
      return "(" + sym + " " + num + ")";
    case 15:
      return "(" + num + " " + sym + ")";
    default:
      return "(" + sym + num + ")";
  }
}

std::string ScientificText(DecimalDigits d, int precision, char decimal_sep) {
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  std::string out;
  int exp = 0;
  if (!d.IsZero()) {
    // The exponent is read after rounding because a carry can raise it: 9.996 with three digits
    // gives 1.00E+001. Setting d.exponent to 1 then leaves exactly one digit before the point, so
    // 1234.5 with three digits gives 1.23E+003.
    detail::RoundToSignificant(d, precision);
    exp = d.exponent - 1;
    d.exponent = 1;
  }
  if (d.negative && !d.IsZero()) out.push_back('-');
  out += detail::IntegerText(d, 0);
  if (precision > 1) {
    out.push_back(decimal_sep);
    out += detail::FractionText(d, precision - 1);
  }
  out.push_back('E');
  out.push_back(exp < 0 ? '-' : '+');
  std::string e = std::to_string(exp < 0 ? -exp : exp);
  // Three exponent digits are a minimum, and the sign is written even when it is plus, unlike in
  // GeneralText.
  return out + detail::PadLeft(e, 3, '0');
}

}  // namespace

std::string Format(std::string_view directives, std::span<const FormatArg> args,
                   const FormatSettings& fs) {
  std::string out;
  // Lives across directives: an explicit index moves it and later directives go on from there, so
  // "%1:s %s" takes arguments 1 and 2, counted from 0.
  std::size_t next_arg = 0;
  std::size_t i = 0;
  const std::size_t n = directives.size();
  // Reads digits at i and advances past them; returns false, with value set to 0, when there are
  // none. The limit is tested after each digit, so v cannot overflow however long the run is.
  auto read_number = [&](int& value) {
    bool any = false;
    long v = 0;
    while (i < n && directives[i] >= '0' && directives[i] <= '9') {
      v = v * 10 + (directives[i] - '0');
      if (v > 10000) Invalid(directives);  // no sane width needs more
      ++i;
      any = true;
    }
    value = static_cast<int>(v);
    return any;
  };
  while (i < n) {
    const char c = directives[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    ++i;
    if (i >= n) Invalid(directives);
    if (directives[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    bool left = false;
    int width = -1;
    int precision = -1;
    int number = 0;
    // A leading number is an index only if a colon follows; otherwise it is the width, as in "%8s"
    // against "%2:8s". A leading zero has no meaning of its own: "%08d" pads with spaces, and
    // "%.8d" is the form that gives zeros.
    if (read_number(number)) {
      if (i < n && directives[i] == ':') {
        next_arg = static_cast<std::size_t>(number);
        ++i;
        if (i < n && directives[i] == '-') {
          left = true;
          ++i;
        }
        if (read_number(number)) width = number;
      } else {
        width = number;
      }
    } else {
      if (i < n && directives[i] == '-') {
        left = true;
        ++i;
      }
      if (read_number(number)) width = number;
    }
    if (i < n && directives[i] == '.') {
      ++i;
      if (!read_number(precision)) Invalid(directives);
    }
    if (i >= n) Invalid(directives);
    // Setting this bit folds ASCII capitals to lower case, so "%D" and "%d" are the same
    // directive.
    const char type = static_cast<char>(directives[i] | 0x20);
    ++i;
    // Checked for explicit and running indexes alike, before the argument is touched.
    if (next_arg >= args.size()) Invalid(directives);
    const FormatArg::Value& v = args[next_arg++].value();
    std::string piece;
    switch (type) {
      case 'd': {
        std::string digits;
        bool negative = false;
        if (const auto* s = std::get_if<std::int64_t>(&v)) {
          // The magnitude is taken in unsigned arithmetic because the lowest int64 has no positive
          // counterpart.
          negative = *s < 0;
          digits = std::to_string(negative ? 0 - static_cast<std::uint64_t>(*s)
                                           : static_cast<std::uint64_t>(*s));
        } else if (const auto* u = std::get_if<std::uint64_t>(&v)) {
          digits = std::to_string(*u);
        } else {
          Invalid(directives);
        }
        // A missing precision is -1, which PadLeft treats as nothing to add. The sign goes on
        // afterwards and does not count: -5 with "%.3d" gives -005.
        digits = detail::PadLeft(digits, precision, '0');
        piece = (negative ? "-" : "") + digits;
        break;
      }
      case 'u': {
        if (const auto* s = std::get_if<std::int64_t>(&v)) {
          // A negative value reads as its 32- or 64-bit pattern.
          piece = *s >= -2147483648LL && *s < 0 ? std::to_string(static_cast<std::uint32_t>(*s))
                                                : std::to_string(static_cast<std::uint64_t>(*s));
        } else if (const auto* u = std::get_if<std::uint64_t>(&v)) {
          piece = std::to_string(*u);
        } else {
          Invalid(directives);
        }
        piece = detail::PadLeft(piece, precision, '0');
        break;
      }
      case 'x': {
        std::uint64_t bits = 0;
        if (const auto* s = std::get_if<std::int64_t>(&v)) {
          // Negative values that fit in 32 bits show eight digits: -1 is FFFFFFFF, while
          // -2147483649 is FFFFFFFF7FFFFFFF.
          bits = *s >= -2147483648LL && *s < 0 ? static_cast<std::uint32_t>(*s)
                                               : static_cast<std::uint64_t>(*s);
        } else if (const auto* u = std::get_if<std::uint64_t>(&v)) {
          bits = *u;
        } else {
          Invalid(directives);
        }
        static constexpr char kHex[] = "0123456789ABCDEF";
        // Runs at least once, so zero yields "0" instead of empty text.
        do {
          piece.insert(piece.begin(), kHex[bits & 0xF]);
          bits >>= 4;
        } while (bits != 0);
        piece = detail::PadLeft(piece, precision, '0');
        break;
      }
      case 's': {
        const auto* s = std::get_if<std::string_view>(&v);
        if (s == nullptr) Invalid(directives);
        // A precision cuts the text, never inside a character.
        piece = precision >= 0 ? std::string(Utf8Prefix(*s, static_cast<std::size_t>(precision)))
                               : std::string(*s);
        break;
      }
      case 'f':
      case 'n':
      case 'm':
      case 'g':
      case 'e': {
        if (std::holds_alternative<std::string_view>(v)) Invalid(directives);
        DecimalDigits d;
        if (!AsDecimal(v, d)) {
          // Precision and notation do not apply to these words, but the width below still does.
          piece = NonFinite(v);
          break;
        }
        if (type == 'f') {
          piece = detail::FixedText(d, precision < 0 ? 2 : precision, fs.decimal_separator, 0);
        } else if (type == 'n') {
          piece = detail::FixedText(d, precision < 0 ? 2 : precision, fs.decimal_separator,
                                    fs.thousand_separator);
        } else if (type == 'm') {
          piece = CurrencyText(d, precision < 0 ? fs.currency_decimals : precision, fs);
        } else if (type == 'g') {
          // Doubles carry 15 digits after FromDouble, so a precision outside 1..15, including
          // "%.0g", falls back to 15.
          piece = detail::GeneralText(d, precision < 1 || precision > 15 ? 15 : precision,
                                      fs.decimal_separator);
        } else {
          piece = ScientificText(d, precision < 0 ? 15 : precision, fs.decimal_separator);
        }
        break;
      }
      default:
        Invalid(directives);
    }
    // A piece longer than the width is kept whole. An absent width is -1 and adds nothing.
    if (width > 0 && static_cast<int>(piece.size()) < width) {
      const std::string pad(static_cast<std::size_t>(width) - piece.size(), ' ');
      piece = left ? piece + pad : pad + piece;
    }
    out += piece;
  }
  return out;
}

}  // namespace vellora::rtl
