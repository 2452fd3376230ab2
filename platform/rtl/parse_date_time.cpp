/*
 * Parses dates, times and their combination by moving one cursor, a Scanner, forward through the
 * text. ScanDate and ScanTime check the shape, then hand the numbers to TryEncodeDate or
 * TryEncodeTime; the Try functions call Finished afterwards so that leftover characters fail the
 * parse. ScanDate steps back over blanks it only looked past, which lets ScanTime go on with the
 * same Scanner. Results pass through locals, so the caller's `out` is written only on success.
 */
#include "platform/rtl/parse_date_time.h"

#include <string>

#include "platform/rtl/char_scan.h"
#include "platform/rtl/convert_error.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::rtl {
namespace {

using detail::IsBlank;
using detail::IsDigit;

// A cursor over borrowed text, which must outlive it. pos_ never passes s_.size(): reads check the
// bound first, and set_pos is only given positions that pos() returned earlier. A failed Char or
// Word leaves the cursor in place; a Number stopped by a tenth digit does not.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  void SkipBlanks() {
    while (pos_ < s_.size() && IsBlank(s_[pos_])) ++pos_;
  }
  bool AtEnd() const { return pos_ >= s_.size(); }
  std::size_t pos() const { return pos_; }
  void set_pos(std::size_t p) { pos_ = p; }

  // Up to nine Latin digits; `digits` tells how many were read.
  bool Number(int& value, int& digits) {
    const std::size_t start = pos_;
    long v = 0;
    while (pos_ < s_.size() && IsDigit(s_[pos_])) {
      // A tenth digit fails the whole read instead of splitting the run. Nine digits give at most
      // 999999999, which fits a 32-bit int.
      if (pos_ - start >= 9) return false;
      v = v * 10 + (s_[pos_] - '0');
      ++pos_;
    }
    digits = static_cast<int>(pos_ - start);
    value = static_cast<int>(v);
    return digits > 0;
  }

  bool Char(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Matches `word` ignoring ASCII case; an empty word never matches.
  bool Word(std::string_view word) {
    if (word.empty() || s_.size() - pos_ < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (AsciiUpper(s_[pos_ + i]) != AsciiUpper(word[i])) return false;
    }
    pos_ += word.size();
    return true;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

bool ScanDate(Scanner& sc, const FormatSettings& fs, int current_year, TDateTime& out) {
  // Blanks may stand around the numbers ("2026. 12. 17." in some locales).
  auto number = [&](int& value, int& digits) {
    sc.SkipBlanks();
    return sc.Number(value, digits);
  };
  // Looks past blanks for the separator and goes back if there is none. In "12/31 10:30" the try
  // after 31 meets the 1 of 10 and returns to the blank, leaving the time unread.
  auto separator = [&] {
    const std::size_t at = sc.pos();
    sc.SkipBlanks();
    if (sc.Char(fs.date_separator)) return true;
    sc.set_pos(at);
    return false;
  };
  int n[3] = {0, 0, 0};
  // Digit counts matter for the year only: "26" goes through the two-digit window below, "0026" is
  // taken as year 26.
  int len[3] = {0, 0, 0};
  if (!number(n[0], len[0]) || !separator() || !number(n[1], len[1])) return false;
  int count = 2;
  if (separator()) {
    const std::size_t after_second = sc.pos();
    if (number(n[2], len[2])) {
      count = 3;
      // A locale may close the date with its separator.
      separator();
    } else {
      // "12/31/" is no date; but "12/31" followed by a time is one.
      sc.set_pos(after_second);
      return false;
    }
  }
  int year = current_year, month = 0, day = 0, year_digits = 4;
  const DateOrder order = GetDateOrder(fs.short_date_format);
  // Without a year, only day-month-year order puts the day first; the other two orders both read
  // 12/31 as month 12, day 31.
  if (count == 2) {
    if (order == DateOrder::kDayMonthYear) {
      day = n[0];
      month = n[1];
    } else {
      month = n[0];
      day = n[1];
    }
  } else {
    switch (order) {
      case DateOrder::kMonthDayYear:
        month = n[0], day = n[1], year = n[2], year_digits = len[2];
        break;
      case DateOrder::kDayMonthYear:
        day = n[0], month = n[1], year = n[2], year_digits = len[2];
        break;
      case DateOrder::kYearMonthDay:
        year = n[0], year_digits = len[0], month = n[1], day = n[2];
        break;
    }
    if (year_digits <= 2) {
      // Two-digit years fall within fifty years of the current one.
      const int window_start = current_year - 50;
      // For current_year 2026 the window starts at 1976, so 1900 is added first: 76 gives 1976 and
      // stays, 75 gives 1975, lies before the window and moves on to 2075.
      year += window_start / 100 * 100;
      if (year < window_start) year += 100;
    }
  }
  return TryEncodeDate(year, month, day, out);
}

// Which half of the day a marker names: 0 none, 1 AM, 2 PM.
int ScanAmPm(Scanner& sc, const FormatSettings& fs) {
  // The settings' texts come first. When they are empty Word refuses them, and plain AM and PM
  // still work.
  if (sc.Word(fs.time_am_string)) return 1;
  if (sc.Word(fs.time_pm_string)) return 2;
  if (sc.Word("AM")) return 1;
  if (sc.Word("PM")) return 2;
  return 0;
}

bool ScanTime(Scanner& sc, const FormatSettings& fs, TDateTime& out) {
  sc.SkipBlanks();
  int half = ScanAmPm(sc, fs);
  if (half != 0) sc.SkipBlanks();
  int hour = 0, minute = 0, second = 0, msec = 0, digits = 0;
  if (!sc.Number(hour, digits)) return false;
  bool has_minutes = false;
  // No blanks are skipped around the separators inside a time, so "10 :30" fails.
  if (sc.Char(fs.time_separator)) {
    if (!sc.Number(minute, digits)) return false;
    has_minutes = true;
    if (sc.Char(fs.time_separator)) {
      if (!sc.Number(second, digits)) return false;
      if (sc.Char(fs.decimal_separator)) {
        if (!sc.Number(msec, digits) || digits > 3) return false;
        // The digits are a decimal fraction of a second: ".5" becomes 500 and ".05" becomes 50.
        for (; digits < 3; ++digits) msec *= 10;
      }
    }
  }
  sc.SkipBlanks();
  // A marker behind the time is read only if none stood ahead; a second one stays unread and makes
  // Finished fail.
  if (half == 0) half = ScanAmPm(sc, fs);
  // A bare number is no time; "5 PM" is.
  if (!has_minutes && half == 0) return false;
  if (half != 0) {
    if (hour > 12) return false;
    // 12 AM is hour 0, 12 PM stays 12 and 5 PM becomes 17.
    if (half == 1 && hour == 12) hour = 0;
    if (half == 2 && hour < 12) hour += 12;
  }
  return TryEncodeTime(hour, minute, second, msec, out);
}

bool Finished(Scanner& sc) {
  sc.SkipBlanks();
  return sc.AtEnd();
}

[[noreturn]] void Fail(std::string_view text, const char* what) {
  throw EConvertError("'" + std::string(text) + "' is not a valid " + what);
}

}  // namespace

bool TryStrToDate(std::string_view text, TDateTime& out, const FormatSettings& fs,
                  int current_year) {
  Scanner sc(text);
  TDateTime d = 0;
  if (!ScanDate(sc, fs, current_year, d) || !Finished(sc)) return false;
  out = d;
  return true;
}

TDateTime StrToDate(std::string_view text, const FormatSettings& fs, int current_year) {
  TDateTime d = 0;
  if (!TryStrToDate(text, d, fs, current_year)) Fail(text, "date");
  return d;
}

bool TryStrToTime(std::string_view text, TDateTime& out, const FormatSettings& fs) {
  Scanner sc(text);
  TDateTime t = 0;
  if (!ScanTime(sc, fs, t) || !Finished(sc)) return false;
  out = t;
  return true;
}

TDateTime StrToTime(std::string_view text, const FormatSettings& fs) {
  TDateTime t = 0;
  if (!TryStrToTime(text, t, fs)) Fail(text, "time");
  return t;
}

bool TryStrToDateTime(std::string_view text, TDateTime& out, const FormatSettings& fs,
                      int current_year) {
  Scanner sc(text);
  TDateTime d = 0;
  // The date comes first because a time may follow it on the same Scanner. Once a date has been
  // read, a bad remainder fails the whole text.
  if (ScanDate(sc, fs, current_year, d)) {
    if (Finished(sc)) {
      out = d;
      return true;
    }
    TDateTime t = 0;
    if (ScanTime(sc, fs, t) && Finished(sc)) {
      out = CombineDateTime(d, t);
      return true;
    }
    return false;
  }
  // Starts again from the first character, since the failed ScanDate may have moved the cursor.
  return TryStrToTime(text, out, fs);
}

TDateTime StrToDateTime(std::string_view text, const FormatSettings& fs, int current_year) {
  TDateTime v = 0;
  if (!TryStrToDateTime(text, v, fs, current_year)) Fail(text, "date and time");
  return v;
}

}  // namespace vellora::rtl
