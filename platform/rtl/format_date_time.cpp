/*
 * Turns a date and time value into text by walking a format string from left to right and
 * appending what each token stands for to one buffer. FormatDateTime decodes the value into its
 * parts, then hands them to a Formatter, whose Run calls itself for tokens that stand for a whole
 * settings format. The three shorter functions take the same path with a fixed token. Two pieces
 * of context steer the walk: an hour just written turns m into minutes, and an am/pm token further
 * on selects the 12-hour clock.
 */
#include "platform/rtl/format_date_time.h"

#include <cstddef>

#include "platform/rtl/char_scan.h"
#include "platform/rtl/convert_error.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::rtl {
namespace {

// Only `s` is lowered, so `word` must be given in lower case. `pos` must not exceed s.size(), or
// the unsigned subtraction wraps.
bool StartsWithNoCase(std::string_view s, std::size_t pos, std::string_view word) {
  if (s.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (AsciiLower(s[pos + i]) != word[i]) return false;
  }
  return true;
}

// Pads on the left and never cuts: 7 with min_digits 2 gives "07", while 123 stays "123".
void AppendNumber(std::string& out, int value, int min_digits) {
  const std::string d = std::to_string(value);
  if (static_cast<int>(d.size()) < min_digits) out.append(min_digits - d.size(), '0');
  out += d;
}

// True when an am/pm token appears in `format` at or after `pos` (quoted
// text skipped): such a format shows hours on the 12-hour clock.
bool TwelveHourAhead(std::string_view format, std::size_t pos) {
  detail::QuoteState quotes;
  for (std::size_t i = pos; i < format.size(); ++i) {
    const char c = format[i];
    if (quotes.Step(c)) continue;
    if (AsciiLower(c) == 'a' &&
        (StartsWithNoCase(format, i, "am/pm") || StartsWithNoCase(format, i, "a/p") ||
         StartsWithNoCase(format, i, "ampm"))) {
      return true;
    }
  }
  return false;
}

class Formatter {
 public:
  Formatter(const DateTimeParts& p, const FormatSettings& fs) : p_(p), fs_(fs) {}

  // Nested calls append to the same out_ but keep their own hour flag and look for am/pm only in
  // their own text, so a settings format decides its own clock.
  void Run(std::string_view format, int depth) {
    // Formats that name each other ("c" -> short date) are followed at most
    // a few levels deep, so a settings value naming itself cannot loop.
    if (depth > 2) return;
    // Only the caller's own format defaults to "c"; an empty settings format reached through a
    // token writes nothing.
    if (format.empty() && depth == 0) format = "c";
    bool last_was_hour = false;
    std::size_t i = 0;
    while (i < format.size()) {
      const char raw = format[i];
      const char c = AsciiLower(raw);
      std::size_t count = 1;
      // Counts the letter at i plus its repeats in either case, so "Mm" is one token of length
      // two.
      auto count_run = [&](char letter) {
        count = 1;
        while (i + count < format.size() && AsciiLower(format[i + count]) == letter) ++count;
      };
      switch (c) {
        case '\'':
        case '"': {
          std::size_t end = format.find(raw, i + 1);
          // An unclosed quote runs to the end of the format. The `continue` below skips the shared
          // advance by count, since i is already past the closing quote.
          if (end == std::string_view::npos) end = format.size();
          out_.append(format.substr(i + 1, end - i - 1));
          i = end + 1;
          continue;
        }
        case 'y':
          count_run('y');
          if (count <= 2) {
            AppendNumber(out_, p_.year % 100, 2);
          } else {
            AppendNumber(out_, p_.year, 4);
          }
          last_was_hour = false;
          break;
        case 'm':
          count_run('m');
          // Separators and quoted text leave the flag set, so in "h:mm" the mm is minutes. Three
          // or more letters mean a month name even after an hour.
          if (last_was_hour && count <= 2) {
            AppendNumber(out_, p_.minute, static_cast<int>(count));
          } else if (count <= 2) {
            AppendNumber(out_, p_.month, static_cast<int>(count));
          } else if (count == 3) {
            out_ += fs_.short_month_names[static_cast<std::size_t>(p_.month - 1)];
          } else {
            out_ += fs_.long_month_names[static_cast<std::size_t>(p_.month - 1)];
          }
          last_was_hour = false;
          break;
        case 'd':
          count_run('d');
          switch (count) {
            case 1:
            case 2:
              AppendNumber(out_, p_.day, static_cast<int>(count));
              break;
            case 3:
              // day_of_week counts from 1 for Sunday, while the name arrays start at 0.
              out_ += fs_.short_day_names[static_cast<std::size_t>(p_.day_of_week - 1)];
              break;
            case 4:
              out_ += fs_.long_day_names[static_cast<std::size_t>(p_.day_of_week - 1)];
              break;
            case 5:
              Run(fs_.short_date_format, depth + 1);
              break;
            default:
              Run(fs_.long_date_format, depth + 1);
              break;
          }
          last_was_hour = false;
          break;
        case 'h': {
          count_run('h');
          int hour = p_.hour;
          if (TwelveHourAhead(format, i + count)) {
            // Maps 0 to 12 and 13 to 1, and keeps 12 as 12, as a 12-hour clock has no zero.
            hour %= 12;
            if (hour == 0) hour = 12;
          }
          AppendNumber(out_, hour, count >= 2 ? 2 : 1);
          last_was_hour = true;
          break;
        }
        case 'n':
          count_run('n');
          AppendNumber(out_, p_.minute, count >= 2 ? 2 : 1);
          last_was_hour = false;
          break;
        case 's':
          count_run('s');
          AppendNumber(out_, p_.second, count >= 2 ? 2 : 1);
          last_was_hour = false;
          break;
        case 'z':
          count_run('z');
          // With 7 ms, z and zz write "7" and zzz writes "007".
          AppendNumber(out_, p_.msec, count >= 3 ? 3 : 1);
          last_was_hour = false;
          break;
        case 't':
          count_run('t');
          Run(count == 1 ? fs_.short_time_format : fs_.long_time_format, depth + 1);
          last_was_hour = false;
          break;
        case 'c':
          count = 1;
          Run(fs_.short_date_format, depth + 1);
          if (p_.hour != 0 || p_.minute != 0 || p_.second != 0 || p_.msec != 0) {
            out_.push_back(' ');
            Run(fs_.long_time_format, depth + 1);
          }
          last_was_hour = false;
          break;
        case 'a': {
          const bool pm = p_.hour >= 12;
          // With "AM/pm" at 15:00, the two letters from i + 3 give "pm".
          if (StartsWithNoCase(format, i, "am/pm")) {
            // The case of the format's letters picks the case of the output.
            out_.append(format.substr(pm ? i + 3 : i, 2));
            count = 5;
          } else if (StartsWithNoCase(format, i, "a/p")) {
            out_.push_back(format[pm ? i + 2 : i]);
            count = 3;
          } else if (StartsWithNoCase(format, i, "ampm")) {
            out_ += pm ? fs_.time_pm_string : fs_.time_am_string;
            count = 4;
          } else {
            out_.push_back(raw);
          }
          last_was_hour = false;
          break;
        }
        case '/':
          out_.push_back(fs_.date_separator);
          break;
        case ':':
          out_.push_back(fs_.time_separator);
          break;
        default:
          out_.push_back(raw);
          break;
      }
      i += count;
    }
  }

  std::string Take() { return std::move(out_); }

 private:
  const DateTimeParts& p_;
  const FormatSettings& fs_;
  std::string out_;
};

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value, const FormatSettings& fs) {
  DateTimeParts p;
  if (!TryDecodeDateTime(value, p)) throw EConvertError("Invalid date and time value");
  Formatter f(p, fs);
  f.Run(format, 0);
  return f.Take();
}

std::string DateToStr(TDateTime value, const FormatSettings& fs) {
  // Going through the token, rather than passing short_date_format itself, means an empty setting
  // yields empty text instead of falling back to "c".
  return FormatDateTime("ddddd", value, fs);
}

std::string TimeToStr(TDateTime value, const FormatSettings& fs) {
  return FormatDateTime("tt", value, fs);
}

std::string DateTimeToStr(TDateTime value, const FormatSettings& fs) {
  return FormatDateTime("c", value, fs);
}

}  // namespace vellora::rtl
