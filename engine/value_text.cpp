/*
 * Decides whether a text converts to a field type, and converts Boolean words. IsValidDefaultText
 * picks a parser by field type and keeps only its success, not the value. The format settings from
 * GetFormatSettings reach it as an argument.
 */
#include "engine/value_text.h"

#include <string>

#include "engine/collation.h"
#include "platform/rtl/convert_error.h"
#include "platform/rtl/parse_date_time.h"
#include "platform/rtl/parse_number.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::engine {
namespace {

bool IsBooleanText(std::string_view text) {
  const std::string upper = rtl::AsciiUpperCase(text);
  return upper == "TRUE" || upper == "FALSE";
}

// Reading into 64 bits first lets 65536 be parsed whole and then refused for a 16-bit field. A
// number too large for 64 bits already fails in the parse.
bool IntegerInRange(std::string_view text, std::int64_t low, std::int64_t high) {
  std::int64_t v = 0;
  return rtl::TryStrToInt64(text, v) && v >= low && v <= high;
}

}  // namespace

TEngineFormatSettings GetFormatSettings(std::uint16_t language_id, std::uint16_t sort_id) {
  // Called for its exception alone; ids that pass have no influence on the settings returned.
  CheckLanguageId(language_id, sort_id);
  return rtl::UsFormatSettings();
}

bool StrToBoolean(std::string_view text) {
  const std::string upper = rtl::AsciiUpperCase(text);
  if (upper == "TRUE") return true;
  if (upper == "FALSE") return false;
  // Quotes the text as it was given, not the upper-case copy.
  throw rtl::EConvertError("'" + std::string(text) + "' is not a valid boolean value");
}

std::uint16_t NormalizeBoolean(std::uint16_t value) {
  return value == 0 ? 0 : 1;
}

bool IsValidDefaultText(std::string_view text, std::uint8_t field_type,
                        const TEngineFormatSettings& settings, int current_year) {
  if (text.empty()) return true;
  const std::string word = rtl::AsciiUpperCase(text);
  rtl::TDateTime dt = 0;
  switch (field_type) {
    case kFldBoolean:
      return IsBooleanText(text);
    case kFldWord:
      return IntegerInRange(text, 0, 65535);
    case kFldSmallInt:
      return IntegerInRange(text, -32768, 32767);
    case kFldInteger:
      return IntegerInRange(text, INT32_MIN, INT32_MAX);
    case kFldFloat: {
      double v = 0;
      return rtl::TryStrToFloat(text, v, settings);
    }
    // No decimal count is passed in, so this tests for a currency amount and not for the field's
    // scale.
    case kFldBcd: {
      rtl::Currency c;
      return rtl::TryStrToCurr(text, c, settings);
    }
    case kFldDate:
      return word == "DATE" || rtl::TryStrToDate(text, dt, settings, current_year);
    case kFldTime:
      return word == "TIME" || rtl::TryStrToTime(text, dt, settings);
    case kFldDateTime:
      return word == "NOW" || word == "DATE" || word == "TIME" ||
             rtl::TryStrToDateTime(text, dt, settings, current_year);
    // A type code with no case above passes too.
    default:
      return true;  // strings, bytes and the types without a text form
  }
}

}  // namespace vellora::engine
