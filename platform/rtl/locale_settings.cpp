/*
 * Builds formatting settings from a locale's own conventions. DescribePosixLocale copies the raw
 * strings and numbers out of the C library into a LocaleDescription, and FormatSettingsFromLocale
 * translates that into a FormatSettings, starting from the United States defaults. The two steps
 * are independent, so a description may also be filled by hand. The strftime formats are read by
 * small scanners that share one pattern: at '%', skip flags and modifiers, act on the conversion
 * letter, then go on after it.
 */
#include "platform/rtl/locale_settings.h"

#include <langinfo.h>
#include <locale.h>

#include <memory>
#include <string_view>
#include <type_traits>

namespace vellora::rtl {
namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A separator as one byte: `fallback` when it cannot be one.
char SingleByte(const std::string& s, char fallback) {
  // An empty string fails both tests and takes the fallback, as does a lone byte from 0x80 up.
  if (s.size() == 1 && static_cast<unsigned char>(s[0]) < 0x80) return s[0];
  // U+00A0 and U+202F, the no-break spaces locales group digits with.
  if (s == "\xC2\xA0" || s == "\xE2\x80\xAF") return ' ';
  return fallback;
}

struct TimeShape {
  bool found_hour = false;
  bool padded = true;
  bool twelve_hour = false;
  char separator = ':';
};

// For example, "%-I:%M %p" gives an unpadded 12-hour clock with ':', and "%H.%M" a padded 24-hour
// one with '.'.
TimeShape AnalyzeTime(const std::string& f) {
  TimeShape t;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%' || i + 1 >= f.size()) continue;
    std::size_t j = i + 1;
    while (j < f.size() &&
           (f[j] == '-' || f[j] == '_' || f[j] == '0' || f[j] == 'E' || f[j] == 'O')) {
      ++j;
    }
    if (j >= f.size()) break;
    const char c = f[j];
    const bool unpadded_flag = f[i + 1] == '-' || f[i + 1] == '_';
    // The first hour field wins. %r, %T and %R stand for whole times and show no separator of
    // their own, so ':' stays.
    if (!t.found_hour &&
        (c == 'H' || c == 'I' || c == 'k' || c == 'l' || c == 'r' || c == 'T' || c == 'R')) {
      t.found_hour = true;
      t.padded = !unpadded_flag && c != 'k' && c != 'l';
      if (c == 'I' || c == 'l' || c == 'r') t.twelve_hour = true;
      if ((c == 'H' || c == 'I' || c == 'k' || c == 'l') && j + 1 < f.size() && f[j + 1] != '%' &&
          static_cast<unsigned char>(f[j + 1]) < 0x80 && !IsAsciiLetter(f[j + 1])) {
        t.separator = f[j + 1];
      }
    }
    if (c == 'p' || c == 'P') t.twelve_hour = true;
    // Jumping to the conversion letter keeps "%%H" from being read as an hour field.
    i = j;
  }
  return t;
}

// The first plain ASCII byte after the first date field: '/' in "%m/%d/%Y".
char DateSeparatorOf(const std::string& f) {
  bool after_field = false;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const char c = f[i];
    if (c == '%') {
      std::size_t j = i + 1;
      while (j < f.size() && (f[j] == '-' || f[j] == '_' || f[j] == '0' || f[j] == '^' ||
                              f[j] == '#' || f[j] == 'E' || f[j] == 'O')) {
        ++j;
      }
      // Weekday letters are not in this list, so in "%a, %d.%m.%Y" the comma is passed over and
      // '.' is found.
      if (j < f.size() && std::string_view("deymYbBhGDF").find(f[j]) != std::string_view::npos) {
        if (f[j] == 'D') return '/';
        if (f[j] == 'F') return '-';
        after_field = true;
      }
      i = j;
      continue;
    }
    if (after_field && static_cast<unsigned char>(c) < 0x80 && c != ' ' && !IsAsciiLetter(c)) {
      return c;
    }
  }
  return '/';
}

}  // namespace

// Translates field by field: "%-d.%-m.%Y" becomes "d.M.yyyy", and "%Y r." becomes "yyyy 'r'.".
std::string ShortDateFormatFromStrftime(const std::string& f) {
  std::string out;
  bool any_field = false;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const char c = f[i];
    if (c != '%') {
      // An apostrophe is wrapped in double quotes, because quoted text in a format has no escape
      // for its own mark.
      if (IsAsciiLetter(c) || c == '\'' || c == '"') {
        // Quote ASCII letters so they stay text, not tokens.
        out += c == '\'' ? "\"'\"" : std::string("'") + c + "'";
      } else {
        out.push_back(c);
      }
      continue;
    }
    std::size_t j = i + 1;
    bool unpadded = false;
    // Flags and the alternative-digit and era modifiers: Latin digits only.
    while (j < f.size() && (f[j] == '-' || f[j] == '_' || f[j] == '0' || f[j] == '^' ||
                            f[j] == '#' || f[j] == 'E' || f[j] == 'O')) {
      if (f[j] == '-' || f[j] == '_') unpadded = true;
      ++j;
    }
    if (j >= f.size()) break;
    switch (f[j]) {
      case 'd':
        out += unpadded ? "d" : "dd";
        any_field = true;
        break;
      case 'e':
        out += "d";
        any_field = true;
        break;
      case 'm':
        out += unpadded ? "M" : "MM";
        any_field = true;
        break;
      case 'y':
        out += "yy";
        any_field = true;
        break;
      case 'Y':
      case 'G':
        out += "yyyy";
        any_field = true;
        break;
      case 'b':
      case 'h':
        out += "MMM";
        any_field = true;
        break;
      case 'B':
        out += "MMMM";
        any_field = true;
        break;
      // Weekday names are kept but do not count as a date field, so a format with nothing else
      // gives an empty result.
      case 'a':
        out += "ddd";
        break;
      case 'A':
        out += "dddd";
        break;
      case 'D':
        out += "MM/dd/yy";
        any_field = true;
        break;
      case 'F':
        out += "yyyy-MM-dd";
        any_field = true;
        break;
      case 'n':
      case 't':
        out.push_back(' ');
        break;
      case '%':
        out.push_back('%');
        break;
      default:
        break;  // fields a short date does not show
    }
    i = j;
  }
  return any_field ? out : std::string();
}

FormatSettings FormatSettingsFromLocale(const LocaleDescription& d) {
  FormatSettings fs;  // United States values wherever the locale gives none
  fs.decimal_separator = SingleByte(d.decimal_point, '.');
  fs.thousand_separator = SingleByte(d.thousands_separator, ',');
  // Grouping and decimals could not be told apart if both used one character. A locale with
  // decimal ',' and no thousands separator falls back to ',' above and is moved to '.' here.
  if (fs.thousand_separator == fs.decimal_separator) {
    fs.thousand_separator = fs.decimal_separator == ',' ? '.' : ',';
  }
  fs.list_separator = fs.decimal_separator == ',' ? ';' : ',';

  const std::string short_date = ShortDateFormatFromStrftime(d.date_format);
  // Format and separator change together, so the default format keeps its '/'.
  if (!short_date.empty()) {
    fs.short_date_format = short_date;
    fs.date_separator = DateSeparatorOf(d.date_format);
  }

  const TimeShape t = AnalyzeTime(d.time_format);
  // Without an hour field the default time formats and ':' stay. The ':' and mm in the formats
  // built here are tokens: FormatDateTime writes time_separator for the first, and minutes for mm
  // because it follows the hour.
  if (t.found_hour) {
    fs.time_separator = t.separator;
    const std::string hour = t.padded ? "hh" : "h";
    const std::string half = t.twelve_hour ? " AMPM" : "";
    fs.short_time_format = hour + ":mm" + half;
    fs.long_time_format = hour + ":mm:ss" + half;
  }
  if (!d.am.empty()) fs.time_am_string = d.am;
  if (!d.pm.empty()) fs.time_pm_string = d.pm;
  for (std::size_t i = 0; i < 12; ++i) {
    if (!d.abbreviated_months[i].empty()) fs.short_month_names[i] = d.abbreviated_months[i];
    if (!d.months[i].empty()) fs.long_month_names[i] = d.months[i];
  }
  for (std::size_t i = 0; i < 7; ++i) {
    if (!d.abbreviated_days[i].empty()) fs.short_day_names[i] = d.abbreviated_days[i];
    if (!d.days[i].empty()) fs.long_day_names[i] = d.days[i];
  }

  if (!d.currency_symbol.empty()) fs.currency_string = d.currency_symbol;
  // A value out of range, including -1 or 127 for "not given", leaves 2 decimals.
  if (d.currency_digits >= 0 && d.currency_digits <= 4) fs.currency_decimals = d.currency_digits;
  // Both placement flags must be 0 or 1; any other value leaves the default placement.
  auto flag = [](int v) { return v == 0 || v == 1; };
  if (flag(d.positive_symbol_precedes) && flag(d.positive_separated_by_space)) {
    // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
    fs.currency_format =
        (d.positive_symbol_precedes ? 0 : 1) + (d.positive_separated_by_space ? 2 : 0);
  }
  if (flag(d.negative_symbol_precedes) && flag(d.negative_separated_by_space) &&
      d.negative_sign_position >= 0 && d.negative_sign_position <= 4) {
    // Rows: symbol first without space, symbol last without space, symbol
    // first with space, symbol last with space; columns: sign position.
    static constexpr int kNegative[4][5] = {
        {0, 1, 3, 1, 2}, {4, 5, 7, 6, 7}, {14, 9, 11, 9, 12}, {15, 8, 10, 13, 10}};
    // Symbol last with a space is row 3; sign position 1 there gives 8, shown as "-1 $".
    const int row = (d.negative_symbol_precedes ? 0 : 1) + (d.negative_separated_by_space ? 2 : 0);
    fs.negative_currency_format = kNegative[row][d.negative_sign_position];
  }
  return fs;
}

// Loads the locale as a separate object, so the process-wide locale is not switched. `out` is
// assigned only at the end and keeps its old content when the locale is not found.
bool DescribePosixLocale(const std::string& name, LocaleDescription& out) {
  struct FreeLocale {
    void operator()(locale_t l) const { freelocale(l); }
  };
  std::unique_ptr<std::remove_pointer_t<locale_t>, FreeLocale> loc(
      newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr)));
  if (!loc) return false;
  // Copied at once, because the returned pointer is good only while the locale object lives.
  auto text = [&](nl_item item) { return std::string(nl_langinfo_l(item, loc.get())); };
  // These items hold a small number in their first byte, not text. Going through signed char gives
  // the same value whether or not plain char is signed.
  auto number = [&](nl_item item) {
    const char* v = nl_langinfo_l(item, loc.get());
    return v == nullptr ? -1 : static_cast<int>(static_cast<signed char>(v[0]));
  };
  LocaleDescription d;
  d.decimal_point = text(RADIXCHAR);
  d.thousands_separator = text(THOUSEP);
  d.date_format = text(D_FMT);
  d.time_format = text(T_FMT);
  d.am = text(AM_STR);
  d.pm = text(PM_STR);
  // Adding i relies on the month items being numbered consecutively from ABMON_1 and MON_1; the
  // day items below are read the same way.
  for (int i = 0; i < 12; ++i) {
    d.abbreviated_months[static_cast<std::size_t>(i)] = text(ABMON_1 + i);
    d.months[static_cast<std::size_t>(i)] = text(MON_1 + i);
  }
  for (int i = 0; i < 7; ++i) {
    d.abbreviated_days[static_cast<std::size_t>(i)] = text(ABDAY_1 + i);
    d.days[static_cast<std::size_t>(i)] = text(DAY_1 + i);
  }
  d.currency_symbol = text(CURRENCY_SYMBOL);
  d.currency_digits = number(FRAC_DIGITS);
  d.positive_symbol_precedes = number(P_CS_PRECEDES);
  d.positive_separated_by_space = number(P_SEP_BY_SPACE);
  d.negative_symbol_precedes = number(N_CS_PRECEDES);
  d.negative_separated_by_space = number(N_SEP_BY_SPACE);
  d.negative_sign_position = number(N_SIGN_POSN);
  out = std::move(d);
  return true;
}

}  // namespace vellora::rtl
