// Internal to platform/rtl: a number as sign, significant decimal digits and
// a decimal exponent (value = 0.d1d2d3... x 10^exponent), the common ground
// of every number formatter here. Not for use outside platform/rtl.
#pragma once

#include <cstdint>
#include <string>

namespace vellora::rtl::detail {

struct DecimalDigits {
  bool negative = false;
  std::string digits;  // no leading or trailing zeros; empty for zero
  int exponent = 0;

  bool IsZero() const { return digits.empty(); }
};

// The double rounded to 15 significant digits (finite values only).
DecimalDigits FromDouble(double value);
// The exact value of scaled / 10^scale.
DecimalDigits FromScaled(std::int64_t scaled, int scale);
// `text` with `fill` in front up to `width` characters.
std::string PadLeft(const std::string& text, int width, char fill);
// Rounds half away from zero so that at most `decimals` digits follow the
// point (decimals may be negative to round to tens, hundreds...).
void RoundToDecimals(DecimalDigits& d, int decimals);
// Rounds half away from zero to at most `count` significant digits.
void RoundToSignificant(DecimalDigits& d, int count);
// Integer part digits ("0" for none), with `thousand` inserted every three
// digits when it is not 0.
std::string IntegerText(const DecimalDigits& d, char thousand);
// Exactly `count` digits after the point (padded with zeros, not rounded).
std::string FractionText(const DecimalDigits& d, int count);
// Fixed notation: sign, integer part, and when decimals > 0 the separator and
// exactly `decimals` digits. Rounds first. "-" is dropped when the rounded
// value is zero.
std::string FixedText(DecimalDigits d, int decimals, char decimal_sep, char thousand);
// Shortest general form with at most `precision` significant digits:
// fixed when the exponent is within -3..precision, else d.dddE[-]x.
std::string GeneralText(DecimalDigits d, int precision, char decimal_sep);

}  // namespace vellora::rtl::detail
