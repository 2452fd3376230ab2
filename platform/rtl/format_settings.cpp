/*
 * Supplies one shared set of default settings and works out the order of day, month and year from
 * the first unquoted date letter.
 */
#include "platform/rtl/format_settings.h"

#include "platform/rtl/char_scan.h"

namespace vellora::rtl {

const FormatSettings& UsFormatSettings() {
  static const FormatSettings us{};
  return us;
}

DateOrder GetDateOrder(const std::string& short_date_format) {
  detail::QuoteState quotes;
  for (char c : short_date_format) {
    // Skipping quoted text makes "'de' yyyy" read as year first.
    if (quotes.Step(c)) continue;
    switch (c) {
      case 'd':
      case 'D':
        return DateOrder::kDayMonthYear;
      case 'm':
      case 'M':
        return DateOrder::kMonthDayYear;
      case 'y':
      case 'Y':
        return DateOrder::kYearMonthDay;
      default:
        break;
    }
  }
  return DateOrder::kMonthDayYear;
}

}  // namespace vellora::rtl
