// Numbers and currency amounts as text.
//
// Masks follow the classic picture syntax: up to three sections separated
// by ';' (positive; negative; zero), '0' a digit that is always shown, '#'
// a digit shown when significant, '.' the place of the decimal separator,
// ',' anywhere before it turns on thousand grouping, 'E+', 'E-', 'e+', 'e-'
// followed by '0's an exponent, text in single or double quotes and any
// other character copied as it stands. The separators written are those of
// the settings passed. Rounding is half away from zero on the value's
// shortest decimal form (15 significant digits for doubles, exact for
// currency). Nothing here throws for finite input; a non-finite double is
// written as "NAN", "INF" or "-INF".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/currency.h"
#include "platform/rtl/format_settings.h"

namespace vellora::rtl {

std::string FormatFloat(std::string_view mask, double value, const FormatSettings& fs);
std::string FormatCurr(std::string_view mask, Currency value, const FormatSettings& fs);

// Shortest general text with up to 15 significant digits: "0.5", "1E15",
// "1.5E-5", "-3".
std::string FloatToStr(double value, const FormatSettings& fs);
// Up to four decimals, trailing zeros dropped: "12.5", "-7".
std::string CurrToStr(Currency value, const FormatSettings& fs);
std::string IntToStr(std::int64_t value);

}  // namespace vellora::rtl
