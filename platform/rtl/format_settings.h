// Number, currency, date and time conventions used by every conversion.
//
// A FormatSettings value is always passed explicitly to the functions that
// format or parse; nothing in the program switches a process-wide setting.
// UsFormatSettings() is the fixed United States set that tables without a
// locale use; the application fills its own set from the user's locale at
// start (FormatSettingsFromLocale). Any caller may create and copy these.
#pragma once

#include <array>
#include <string>

namespace vellora::rtl {

struct FormatSettings {
  char decimal_separator = '.';
  char thousand_separator = ',';
  char date_separator = '/';
  char time_separator = ':';
  // Separates items of a list (delimited exports).
  char list_separator = ',';

  std::string short_date_format = "M/d/yyyy";
  std::string long_date_format = "dddd, MMMM dd, yyyy";
  std::string short_time_format = "h:mm AMPM";
  std::string long_time_format = "h:mm:ss AMPM";
  std::string time_am_string = "AM";
  std::string time_pm_string = "PM";

  // Index 0 is January / Sunday.
  std::array<std::string, 12> short_month_names{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> long_month_names{"January",   "February", "March",    "April",
                                               "May",       "June",     "July",     "August",
                                               "September", "October",  "November", "December"};
  std::array<std::string, 7> short_day_names{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> long_day_names{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};

  std::string currency_string = "$";
  // Placement of the symbol for positive (0..3) and negative (0..15) amounts,
  // numbered as the classic Windows locale values.
  int currency_format = 0;
  int negative_currency_format = 0;
  int currency_decimals = 2;

  bool operator==(const FormatSettings&) const = default;
};

// The fixed United States settings (what the defaults above hold).
const FormatSettings& UsFormatSettings();

// Order of day, month and year in a short date format.
enum class DateOrder { kMonthDayYear, kDayMonthYear, kYearMonthDay };

// Reads the order from the first of d, m, y (any case) outside quoted text in
// `short_date_format`; a format that names none of them gives month/day/year.
// Never fails, whatever the format holds (leading text, native symbols).
DateOrder GetDateOrder(const std::string& short_date_format);

}  // namespace vellora::rtl
