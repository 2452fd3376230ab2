// Filling FormatSettings from a locale.
//
// LocaleDescription holds a locale's conventions as the operating system
// describes them (strftime-style date and time formats, the symbols, the
// monetary placement flags); FormatSettingsFromLocale turns one into the
// settings every conversion takes. Each value that is missing or unusable
// keeps the United States value. Digits are always Latin; date and time
// formats keep only the fields, the order and the separators, so a locale
// with native digits or leading text still formats and parses. Separators
// must be single ASCII bytes: a no-break space becomes a blank, any other
// multi-byte separator keeps the default. Time formats are built as the
// hour ("hh" when the locale pads it, else "h"), ":mm" (short) or ":mm:ss"
// (long), and " AMPM" when the locale uses the 12-hour clock.
// DescribePosixLocale reads a description from the C library's locale data.
// Called by the application at start; pure apart from the locale read.
#pragma once

#include <array>
#include <string>

#include "platform/rtl/format_settings.h"

namespace vellora::rtl {

struct LocaleDescription {
  std::string decimal_point;
  std::string thousands_separator;
  std::string date_format;  // strftime form, e.g. "%m/%d/%Y"
  std::string time_format;  // strftime form, e.g. "%I:%M:%S %p"
  std::string am;
  std::string pm;
  std::array<std::string, 12> abbreviated_months;
  std::array<std::string, 12> months;
  std::array<std::string, 7> abbreviated_days;  // Sunday first
  std::array<std::string, 7> days;
  std::string currency_symbol;
  // Negative or above 127 means "not given".
  int currency_digits = -1;
  int positive_symbol_precedes = -1;
  int positive_separated_by_space = -1;
  int negative_symbol_precedes = -1;
  int negative_separated_by_space = -1;
  // 0 parentheses, 1 sign before all, 2 sign after all, 3 sign right before
  // the symbol, 4 sign right after it.
  int negative_sign_position = -1;
};

FormatSettings FormatSettingsFromLocale(const LocaleDescription& locale);

// A strftime date format as a short date format ("%d.%m.%Y" -> "dd.MM.yyyy");
// an empty result means the format named no date field.
std::string ShortDateFormatFromStrftime(const std::string& date_format);

// Reads the named locale ("" for the one the environment selects). False
// when the C library does not have it.
bool DescribePosixLocale(const std::string& name, LocaleDescription& out);

}  // namespace vellora::rtl
