/*
 * Builds a numeric date pattern from the format's field order; the month-first text is fixed and
 * also serves formats without an order, ignoring the separator.
 */
#include "app/units/date_pattern.h"

namespace vellora::app {

std::string GetDatePattern(const rtl::FormatSettings& fs) {
  const std::string sep(1, fs.date_separator);
  switch (rtl::GetDateOrder(fs.short_date_format)) {
    case rtl::DateOrder::kDayMonthYear:
      return "dd" + sep + "mm" + sep + "yyyy";
    case rtl::DateOrder::kYearMonthDay:
      return "yyyy" + sep + "mm" + sep + "dd";
    case rtl::DateOrder::kMonthDayYear:
      break;
  }
  return "mm/dd/yyyy";
}

}  // namespace vellora::app
