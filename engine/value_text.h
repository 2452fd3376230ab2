// Text forms of engine values: the format settings of a table, Booleans,
// and the test that a default, minimum or maximum text fits a field type.
//
// The settings are always passed as an argument; nothing switches a
// process-wide setting, so no lock is needed around a conversion. A table
// with language id 0 uses the fixed United States settings; any other
// language id raises 0x3E06 (see collation.h). Any engine unit may call
// these; the record and table-creation code check field texts with
// IsValidDefaultText.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/data_file_format.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace vellora::engine {

using TEngineFormatSettings = rtl::FormatSettings;

// The settings under which a table's texts convert.
TEngineFormatSettings GetFormatSettings(std::uint16_t language_id, std::uint16_t sort_id);

// "TRUE" or "FALSE" in any case; anything else raises rtl::EConvertError
// "'text' is not a valid boolean value".
bool StrToBoolean(std::string_view text);
// 0 and 1 stay; every other value becomes 1.
std::uint16_t NormalizeBoolean(std::uint16_t value);

// True when `text` converts to the field type under `settings`: always for
// an empty text and for string, bytes and types without a text form; the
// words NOW (date-time), DATE (date, date-time) and TIME (time, date-time)
// in any case; otherwise the conversion of the type must succeed (unsigned
// 16-bit 0..65535, 16-bit -32768..32767, 32-bit, float, currency for BCD,
// Boolean, date, time, date and time). `current_year` places two-digit
// years.
bool IsValidDefaultText(std::string_view text, std::uint8_t field_type,
                        const TEngineFormatSettings& settings,
                        int current_year = rtl::CurrentYear());

}  // namespace vellora::engine
