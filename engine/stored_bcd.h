// Stored BCD values and currency rounding.
//
// A BCD field holds one signed 64-bit integer: the value's digits scaled to
// the field's d decimals (0 to 4), times ten, plus d; the sign is the
// value's (12.34 with d = 2 is 12342, -7 with d = 0 is -70). Currency values
// are rtl::Currency (ten-thousandths). All arithmetic is exact integer
// arithmetic; nothing passes through a double except StoredBCDToFloat's
// result. A value that does not fit raises 0x2603 above the maximum and
// 0x2602 below the minimum. Any engine unit may call these.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/currency.h"

namespace vellora::engine {

using rtl::Currency;

// Rounds to d decimals, half away from zero; d above 4 counts as 4.
Currency RoundCurrency(std::uint8_t d, Currency value);
// The value without its fraction.
Currency TruncCurrency(Currency value);
// "##############0", then "." and d zeros when d is above 0.
std::string BCDFormatMask(std::uint8_t d);

// The stored form of `value` for a field with d decimals (d above 4 counts
// as 4): RoundCurrency(d, value) scaled to d decimals, times ten, plus d.
std::int64_t CurrencyToStoredBCD(std::uint8_t d, Currency value);
// The inverse. The last digit is the scale; a scale above 4 keeps four
// decimals, rounded half away from zero.
Currency StoredBCDToCurrency(std::int64_t stored);
// The nearest double to the stored value.
double StoredBCDToFloat(std::int64_t stored);

}  // namespace vellora::engine
