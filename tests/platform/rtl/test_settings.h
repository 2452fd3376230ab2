// Format settings of the locales the run-time tests convert under.
#pragma once

#include "platform/rtl/format_settings.h"

namespace vellora::rtl::test_locales {

// Decimal comma, dot-separated day.month.year, 24-hour clock, euro after
// the amount.
inline FormatSettings German() {
  FormatSettings fs;
  fs.decimal_separator = ',';
  fs.thousand_separator = '.';
  fs.date_separator = '.';
  fs.short_date_format = "dd.MM.yyyy";
  fs.long_time_format = "HH:mm:ss";
  fs.short_time_format = "HH:mm";
  fs.currency_string = "EUR";
  fs.currency_format = 3;
  fs.negative_currency_format = 8;
  return fs;
}

// Year-month-day with '-', 24-hour clock.
inline FormatSettings Iso() {
  FormatSettings fs;
  fs.date_separator = '-';
  fs.short_date_format = "yyyy-mm-dd";
  fs.long_time_format = "hh:nn:ss";
  return fs;
}

}  // namespace vellora::rtl::test_locales
