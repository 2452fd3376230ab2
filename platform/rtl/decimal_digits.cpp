/*
 * Breaks numbers into decimal digits, rounds those digits and lays them out as text. A value
 * enters through FromDouble or FromScaled, is cut by KeepDigits, and leaves through FixedText or
 * GeneralText, which round their own copy before calling IntegerText and FractionText. Rounding
 * works on decimal text, not on the binary double: 1.005 becomes digits 1005 and rounds to 1.01 at
 * two decimals.
 */
#include "platform/rtl/decimal_digits.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vellora::rtl::detail {
namespace {

// Each leading zero dropped lowers the exponent, while trailing zeros carry no value: 0050 with
// exponent 4 becomes 5 with exponent 2, still 50.
void Normalize(DecimalDigits& d) {
  std::size_t lead = 0;
  while (lead < d.digits.size() && d.digits[lead] == '0') ++lead;
  d.digits.erase(0, lead);
  d.exponent -= static_cast<int>(lead);
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exponent = 0;
}

// Keeps the first `keep` digits, rounding half away from zero.
void KeepDigits(DecimalDigits& d, long keep) {
  if (keep >= static_cast<long>(d.digits.size())) return;
  // The cut lies more than one place above the first digit, so the result is zero: 0.004 at one
  // decimal has exponent -2 and keep -1. A keep of 0 can still round up, as 0.06 does to 0.1.
  if (keep < 0) {
    d.digits.clear();
    d.exponent = 0;
    return;
  }
  const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
  d.digits.resize(static_cast<std::size_t>(keep));
  if (up) {
    long i = keep - 1;
    while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') {
      d.digits[static_cast<std::size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++d.digits[static_cast<std::size_t>(i)];
    } else {
      // Every kept digit was 9, so the number grows by one place: 9.996 at two decimals becomes
      // 1000 with exponent 2, which is 10.
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    }
  }
  Normalize(d);
}

}  // namespace

DecimalDigits FromDouble(double value) {
  DecimalDigits d;
  d.negative = value < 0;
  if (value == 0) return d;
  char buf[64];
  // d.dddddddddddddde[+-]x, correctly rounded by the C library.
  std::snprintf(buf, sizeof buf, "%.14e", value < 0 ? -value : value);
  const char* p = buf;
  // Taking only digits skips the decimal point, whatever character the C locale uses for it.
  for (; *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') d.digits.push_back(*p);
  }
  // The C form has one digit before the point and this form has none: 1234.5 prints with e+03 and
  // gets exponent 4.
  d.exponent = std::atoi(p + 1) + 1;
  Normalize(d);
  return d;
}

DecimalDigits FromScaled(std::int64_t scaled, int scale) {
  DecimalDigits d;
  d.negative = scaled < 0;
  // Magnitude through unsigned arithmetic so INT64_MIN is fine.
  std::uint64_t mag =
      d.negative ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  d.digits = std::to_string(mag);
  d.exponent = static_cast<int>(d.digits.size()) - scale;
  Normalize(d);
  return d;
}

std::string PadLeft(const std::string& text, int width, char fill) {
  if (width <= static_cast<int>(text.size())) return text;
  return std::string(static_cast<std::size_t>(width) - text.size(), fill) + text;
}

void RoundToDecimals(DecimalDigits& d, int decimals) {
  // The exponent counts the digits before the point, so adding the decimals gives the number of
  // digits to keep.
  KeepDigits(d, static_cast<long>(d.exponent) + decimals);
}

void RoundToSignificant(DecimalDigits& d, int count) {
  KeepDigits(d, count);
}

std::string IntegerText(const DecimalDigits& d, char thousand) {
  // Starts as zeros so that places beyond the stored digits are filled: 12 with exponent 4 reads
  // 1200.
  std::string plain(d.exponent > 0 ? static_cast<std::size_t>(d.exponent) : 1, '0');
  if (d.exponent > 0) {
    const std::size_t have = std::min(plain.size(), d.digits.size());
    for (std::size_t i = 0; i < have; ++i) plain[i] = d.digits[i];
  }
  if (thousand == 0) return plain;
  std::string out;
  const std::size_t n = plain.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out.push_back(thousand);
    out.push_back(plain[i]);
  }
  return out;
}

std::string FractionText(const DecimalDigits& d, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    // Negative for the zeros right after the point: with exponent -2 the first two places are 0.
    const long idx = static_cast<long>(d.exponent) + i;
    out.push_back(idx >= 0 && idx < static_cast<long>(d.digits.size())
                      ? d.digits[static_cast<std::size_t>(idx)]
                      : '0');
  }
  return out;
}

std::string FixedText(DecimalDigits d, int decimals, char decimal_sep, char thousand) {
  RoundToDecimals(d, decimals);
  std::string out;
  if (d.negative && !d.IsZero()) out.push_back('-');
  out += IntegerText(d, thousand);
  if (decimals > 0) {
    out.push_back(decimal_sep);
    out += FractionText(d, decimals);
  }
  return out;
}

std::string GeneralText(DecimalDigits d, int precision, char decimal_sep) {
  RoundToSignificant(d, precision);
  if (d.IsZero()) return "0";
  std::string out;
  if (d.negative) out.push_back('-');
  // 0.0001234 has exponent -3 and stays fixed; 0.00001234 has -4 and becomes 1.234E-5.
  if (d.exponent > precision || d.exponent < -3) {
    out.push_back(d.digits[0]);
    if (d.digits.size() > 1) {
      out.push_back(decimal_sep);
      out.append(d.digits, 1);
    }
    out.push_back('E');
    out += std::to_string(d.exponent - 1);
    return out;
  }
  out += IntegerText(d, 0);
  const int frac = static_cast<int>(d.digits.size()) - d.exponent;
  if (frac > 0) {
    out.push_back(decimal_sep);
    out += FractionText(d, frac);
  }
  return out;
}

}  // namespace vellora::rtl::detail
