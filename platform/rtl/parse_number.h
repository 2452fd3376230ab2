// Text to numbers, strictly.
//
// Accepted: optional blanks around, an optional sign, decimal digits, and for
// floats and currency an optional fraction (the settings' decimal separator
// with digits on both sides) and an optional exponent (e or E, optional sign,
// digits). Refused: empty text, a lone sign, "nan", "inf", hexadecimal,
// thousand separators, a separator without digits on both sides (".5",
// "5."), and values that overflow their type or underflow a double.
// The plain forms throw EConvertError with "'text' is not a valid integer
// value" (or floating point value); the Try forms return false and leave
// `out` unchanged.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/rtl/currency.h"
#include "platform/rtl/format_settings.h"

namespace vellora::rtl {

bool TryStrToInt(std::string_view text, std::int32_t& out);
std::int32_t StrToInt(std::string_view text);
bool TryStrToInt64(std::string_view text, std::int64_t& out);
std::int64_t StrToInt64(std::string_view text);

bool TryStrToFloat(std::string_view text, double& out, const FormatSettings& fs);
double StrToFloat(std::string_view text, const FormatSettings& fs);

// Exact decimal conversion; more than four decimals round half away from zero.
bool TryStrToCurr(std::string_view text, Currency& out, const FormatSettings& fs);
Currency StrToCurr(std::string_view text, const FormatSettings& fs);

}  // namespace vellora::rtl
