#include "platform/rtl/format_settings.h"

namespace vellora::rtl {

const FormatSettings& UsFormatSettings() {
  static const FormatSettings us{};
  return us;
}

DateOrder GetDateOrder(const std::string& short_date_format) {
  char quote = 0;
  for (char c : short_date_format) {
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    switch (c) {
      case '\'':
      case '"':
        quote = c;
        break;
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
