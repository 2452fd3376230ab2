/*
 * Turns doubles, currency amounts and integers into text, and doubles into currency. FormatFloat
 * and FormatCurr bring their value to decimal digits and meet in FormatDecimal, which splits the
 * mask into sections, analyses one, rounds the digits to what it can show and passes both to
 * Render. Rounding comes before the final choice of section, because a value that rounds to zero
 * counts as zero, and Render relies on digits that are already rounded and carry no sign. An empty
 * mask bypasses all this and gives the general text.
 */
#include "platform/rtl/format_number.h"

#include <cmath>
#include <vector>

#include "platform/rtl/char_scan.h"
#include "platform/rtl/decimal_digits.h"

namespace vellora::rtl {
namespace {

using detail::DecimalDigits;

// Splits a mask into its sections at ';' outside quotes.
std::vector<std::string_view> SplitSections(std::string_view mask) {
  // Ends up with one to three entries: an empty mask still gives one empty section, and a third
  // ';' stays in the last section as plain text.
  std::vector<std::string_view> out;
  detail::QuoteState quotes;
  std::size_t start = 0;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const char c = mask[i];
    if (quotes.Step(c)) continue;
    if (c == ';' && out.size() < 2) {
      out.push_back(mask.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(mask.substr(start));
  return out;
}

// What one mask section asks for.
struct SectionShape {
  int int_places = 0;    // digit placeholders before the point
  int min_int = 0;       // integer digits always shown
  int max_decimals = 0;  // placeholders after the point
  int min_decimals = 0;  // decimals always shown
  bool thousands = false;
  bool scientific = false;
  bool has_digits = false;
};

// For example, "#,##0.00" has int_places 4 with its first '0' at index 3, so min_int is 1, and
// both decimals are fixed.
SectionShape Analyze(std::string_view s) {
  SectionShape shape;
  bool after_point = false;
  int first_zero = -1;
  detail::QuoteState quotes;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quotes.Step(c)) continue;
    switch (c) {
      case '0':
      case '#':
        shape.has_digits = true;
        if (after_point) {
          ++shape.max_decimals;
          // The last '0' fixes all places before it: "0.#0" always shows two decimals.
          if (c == '0') shape.min_decimals = shape.max_decimals;
        } else {
          if (c == '0' && first_zero < 0) first_zero = shape.int_places;
          ++shape.int_places;
        }
        break;
      case '.':
        after_point = true;
        break;
      case ',':
        if (!after_point) shape.thousands = true;
        break;
      case 'E':
      case 'e':
        if (i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
          shape.scientific = true;
          // The exponent's own digits are not mantissa placeholders.
          i += 2;
          while (i < s.size() && s[i] == '0') ++i;
          --i;
        }
        break;
      default:
        break;
    }
  }
  if (first_zero >= 0) shape.min_int = shape.int_places - first_zero;
  return shape;
}

// Writes the (already rounded, non-negative) number through one section.
std::string Render(std::string_view s, const SectionShape& shape, const DecimalDigits& value,
                   int exponent_value, const FormatSettings& fs) {
  std::string int_digits = detail::IntegerText(value, 0);
  // Zero has no significant integer digits, so "#" shows nothing for it and "0" gets its digit
  // from the padding below.
  if (int_digits == "0") int_digits.clear();
  int_digits = detail::PadLeft(int_digits, shape.min_int, '0');
  // Trailing zeros are then dropped, but only down to min_decimals: 1.5 in "0.0##" gives "1.5".
  std::string frac = detail::FractionText(value, shape.max_decimals);
  while (static_cast<int>(frac.size()) > shape.min_decimals && frac.back() == '0') frac.pop_back();

  const int n_int = static_cast<int>(int_digits.size());
  std::string out;
  int int_seen = 0;
  int frac_seen = 0;
  bool after_point = false;
  char quote = 0;
  auto emit_int_digit = [&](int index) {  // index into int_digits, may be several
    out.push_back(int_digits[static_cast<std::size_t>(index)]);
    // The separator follows a digit with a multiple of three digits to its right: in 1234 the 1
    // has three, giving "1,234".
    const int from_right = n_int - 1 - index;
    if (shape.thousands && from_right > 0 && from_right % 3 == 0) {
      out.push_back(fs.thousand_separator);
    }
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        out.push_back(c);
      }
      continue;
    }
    switch (c) {
      case '\'':
      case '"':
        quote = c;
        break;
      case '0':
      case '#':
        if (!after_point) {
          // Placeholder k of int_places stands for digit n_int - int_places + k;
          // the first one also takes every digit that has no placeholder.
          const int target = n_int - shape.int_places + int_seen;
          // With 12345 in "00-00" the first placeholder has target 1 and writes 12, and the rest
          // write 3, 4 and 5, giving "123-45". With 5 in "###" the first two targets are negative
          // and write nothing.
          const int from = int_seen == 0 ? 0 : target;
          for (int k = from; k <= target; ++k) {
            if (k >= 0) emit_int_digit(k);
          }
          ++int_seen;
        } else {
          if (frac_seen < static_cast<int>(frac.size())) {
            out.push_back(frac[static_cast<std::size_t>(frac_seen)]);
          }
          ++frac_seen;
        }
        break;
      case '.':
        if (!after_point) {
          after_point = true;
          // A mask such as ".00" has no place for integer digits, so they go out just before the
          // point: 12.5 gives "12.50".
          if (shape.int_places == 0 && !int_digits.empty()) {
            for (int k = 0; k < n_int; ++k) emit_int_digit(k);
          }
          // No separator without decimals: 3 in "0.##" gives "3".
          if (!frac.empty()) out.push_back(fs.decimal_separator);
        }
        break;
      case ',':
        break;
      case 'E':
      case 'e':
        if (shape.scientific && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
          out.push_back(c);
          if (exponent_value < 0) {
            out.push_back('-');
          } else if (s[i + 1] == '+') {
            out.push_back('+');
          }
          i += 2;
          int width = 0;
          while (i < s.size() && s[i] == '0') {
            ++width;
            ++i;
          }
          --i;
          std::string e = std::to_string(exponent_value < 0 ? -exponent_value : exponent_value);
          out += detail::PadLeft(e, width, '0');
        } else {
          out.push_back(c);
        }
        break;
      default:
        out.push_back(c);
        break;
    }
  }
  return out;
}

std::string FormatDecimal(std::string_view mask, const DecimalDigits& value,
                          const FormatSettings& fs) {
  const std::vector<std::string_view> sections = SplitSections(mask);
  std::string_view section = sections[0];
  bool add_minus = false;

  // Rounds `d` in place to what one section shows. In scientific form the point first moves so
  // that `lead` digits stand before it: 12345 in "0.00E+00" has exponent 5, so exp_value is 4 and
  // the digits round to 1.23.
  auto prepare = [&](std::string_view sec, DecimalDigits& d, int& exp_value) {
    const SectionShape shape = Analyze(sec);
    exp_value = 0;
    if (shape.scientific && !d.IsZero()) {
      const int lead = shape.int_places > 0 ? shape.int_places : 1;
      exp_value = d.exponent - lead;
      d.exponent = lead;
      detail::RoundToSignificant(d, lead + shape.max_decimals);
      // 9996 in "0.00E+00" rounds from 9.996 to 10.0, so it becomes 1.00 with exp_value raised
      // from 3 to 4.
      if (d.exponent > lead) {  // rounding carried into a new digit
        d.exponent = lead;
        ++exp_value;
      }
    } else {
      detail::RoundToDecimals(d, shape.max_decimals);
    }
    return shape;
  };

  DecimalDigits d = value;
  int exp_value = 0;
  SectionShape shape = prepare(section, d, exp_value);
  // Tested after rounding: 0.004 in "0.00;(0.00);'nil'" gives "nil". A newly chosen section starts
  // again from `value`, since it may keep more decimals than the first.
  if (d.IsZero() && sections.size() >= 3 && !sections[2].empty()) {
    section = sections[2];
    d = value;
    shape = prepare(section, d, exp_value);
  } else if (!d.IsZero() && value.negative) {
    if (sections.size() >= 2 && !sections[1].empty()) {
      section = sections[1];
      d = value;
      shape = prepare(section, d, exp_value);
    } else {
      // The minus goes before the whole section, literals included: -5 in "$0.00" gives "-$5.00".
      add_minus = true;
    }
  }
  d.negative = false;
  if (!shape.has_digits && section.empty()) {
    return (add_minus ? "-" : "") + detail::GeneralText(d, 15, fs.decimal_separator);
  }
  return (add_minus ? "-" : "") + Render(section, shape, d, exp_value, fs);
}

}  // namespace

// `out` is written only on success. The range check precedes the cast because converting a double
// that does not fit is undefined behaviour; -2^63 itself fits, hence the strict lower bound.
bool TryFloatToCurrency(double value, Currency& out) {
  if (!std::isfinite(value)) return false;
  const double scaled = std::round(value * Currency::kScale);
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (scaled >= 9223372036854775808.0 || scaled < -9223372036854775808.0) return false;
  out = Currency::FromScaled(static_cast<std::int64_t>(scaled));
  return true;
}

std::string FormatFloat(std::string_view mask, double value, const FormatSettings& fs) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (mask.empty()) return FloatToStr(value, fs);
  return FormatDecimal(mask, detail::FromDouble(value), fs);
}

std::string FormatCurr(std::string_view mask, Currency value, const FormatSettings& fs) {
  if (mask.empty()) return CurrToStr(value, fs);
  return FormatDecimal(mask, detail::FromScaled(value.scaled, 4), fs);
}

std::string FloatToStr(double value, const FormatSettings& fs) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  return detail::GeneralText(detail::FromDouble(value), 15, fs.decimal_separator);
}

std::string CurrToStr(Currency value, const FormatSettings& fs) {
  // A 64-bit scaled amount has at most 19 digits, so nothing is rounded away here.
  return detail::GeneralText(detail::FromScaled(value.scaled, 4), 19, fs.decimal_separator);
}

std::string IntToStr(std::int64_t value) {
  return std::to_string(value);
}

}  // namespace vellora::rtl
