/*
 * Converts between the digit strings stored in event records and the numbers they stand for. The
 * DateStr decoders and SortNumFor start from Digits, which accepts exactly eight ASCII digits, and
 * then apply their own rules; EncodeDateStr builds the same forms from separate parts. Category
 * names and icons come from tables in category order. The functions use only their arguments and
 * constants, so they can be called in any order.
 */
#include "app/units/event_record.h"

#include <array>

namespace vellora::app {
namespace {

constexpr std::size_t kDateStrLength = 8;

// Indexed by category - 1, so the order must follow TEventCategory. A name left out would compile
// and leave an empty text at the end.
constexpr std::array<std::string_view, kCategoryCount> kCategoryNames{
    "Anniversary", "Birthday", "Annual A", "Annual B",  "Annual C",      "Monthly",
    "Sp. Monthly", "One Time", "Weekly",   "Bi-Weekly", "Every 4 Weeks", "Monthly No Icon"};

constexpr std::array<int, kCategoryCount> kCategoryIcons{0, 1, 2, 3, 4, 5, -1, -1, -1, -1, 6, -1};

// A plain range test: unlike std::isdigit it is defined for a negative char, so bytes of non-ASCII
// text are simply refused.
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Eight ASCII digits, or nothing.
std::optional<std::array<int, kDateStrLength>> Digits(std::string_view date_str) {
  if (date_str.size() != kDateStrLength) return std::nullopt;
  std::array<int, kDateStrLength> digits{};
  for (std::size_t i = 0; i < kDateStrLength; ++i) {
    if (!IsDigit(date_str[i])) return std::nullopt;
    digits[i] = date_str[i] - '0';
  }
  return digits;
}

int Pair(const std::array<int, kDateStrLength>& d, std::size_t at) {
  return d[at] * 10 + d[at + 1];
}

}  // namespace

bool IsEventCategory(int category) {
  return category >= 1 && category <= kCategoryCount;
}

std::string_view CategoryName(int category) {
  return IsEventCategory(category) ? kCategoryNames[category - 1] : std::string_view();
}

int CategoryIcon(int category) {
  return IsEventCategory(category) ? kCategoryIcons[category - 1] : -1;
}

std::optional<TDateStrTime> DecodeDateTimeStr(std::string_view date_str) {
  const auto d = Digits(date_str);
  if (!d) return std::nullopt;
  // "03151430" gives 15 March, 14:30. Digits cannot be negative, so hour and minute need only an
  // upper limit; the day is not checked against its month, so "0231" passes as a date.
  const TDateStrTime t{Pair(*d, 0), Pair(*d, 2), Pair(*d, 4), Pair(*d, 6)};
  if (t.Month < 1 || t.Month > 12 || t.Day < 1 || t.Day > 31 || t.Hour > 23 || t.Minute > 59) {
    return std::nullopt;
  }
  return t;
}

std::optional<TNthWeekday> DecodeSpecialMonthly(std::string_view date_str) {
  const auto d = Digits(date_str);
  if (!d) return std::nullopt;
  // The six zeros tell this form from MMDDhhmm; "00000026" is the third Saturday.
  for (std::size_t i = 0; i < 6; ++i) {
    if ((*d)[i] != 0) return std::nullopt;
  }
  const TNthWeekday n{(*d)[6], (*d)[7]};
  if (n.Week > 3 || n.Weekday > 6) return std::nullopt;
  return n;
}

std::optional<int> DecodeWeeklyDay(std::string_view date_str) {
  const auto d = Digits(date_str);
  // Just the last place is read; the seven before it may be any digits.
  if (!d || (*d)[7] > 6) return std::nullopt;
  return (*d)[7];
}

std::optional<int> DecodeDayStr(std::string_view day_str) {
  // Refusing a leading zero rules out both "05" and a day of 0, and the length limit keeps the sum
  // below 100.
  if (day_str.empty() || day_str.size() > 2 || day_str[0] == '0') return std::nullopt;
  int day = 0;
  for (char c : day_str) {
    if (!IsDigit(c)) return std::nullopt;
    day = day * 10 + (c - '0');
  }
  if (day > 31) return std::nullopt;
  return day;
}

std::optional<std::int32_t> SortNumFor(int category, std::string_view date_str) {
  const auto d = Digits(date_str);
  if (!d) return std::nullopt;
  std::int32_t value = 0;
  for (int digit : *d) value = value * 10 + digit;
  // Eight digits reach at most 99999999, so the sum fits 32 bits even with the 7 added. "00000013"
  // in category 7 gives 20.
  return category == kSpecialMonthly ? value + 7 : value;
}

TFontStyle FontStyleOf(int code) {
  TFontStyle style;
  switch (code) {
    case 2:
      style.Italic = true;
      break;
    case 3:
      style.Bold = true;
      break;
    case 4:
      style.Bold = true;
      style.Italic = true;
      break;
    case 5:
      style.StrikeOut = true;
      break;
    case 6:
      style.Underline = true;
      break;
    default:
      break;
  }
  return style;
}

int FontStyleCode(const TFontStyle& style) {
  // Searches FontStyleOf for the style, so the codes are defined in one place; a new code there
  // needs this upper bound raised.
  for (int code = 2; code <= 6; ++code) {
    if (FontStyleOf(code) == style) return code;
  }
  return 1;
}

bool WritesWeeklyForm(TEventWriter writer, int category) {
  const int last = writer == TEventWriter::Add ? kEvery4Weeks : kMonthlyNoIcon;
  return category >= kWeekly && category <= last;
}

std::optional<std::string> EncodeDateStr(TEventWriter writer, const TDateStrParts& p) {
  if (!IsEventCategory(p.Category)) return std::nullopt;
  const auto digit = [](int value) { return static_cast<char>('0' + value); };
  if (p.Category == kSpecialMonthly) {
    if (p.Week < 0 || p.Week > 3 || p.Weekday < 0 || p.Weekday > 6) return std::nullopt;
    return std::string("000000") + digit(p.Week) + digit(p.Weekday);
  }
  // This form and the one above return before the month, day and time are checked, so those parts
  // may hold anything for them.
  if (WritesWeeklyForm(writer, p.Category)) {
    if (p.Weekday < 0 || p.Weekday > 6) return std::nullopt;
    return std::string("0000000") + digit(p.Weekday);
  }
  if (p.Month < 1 || p.Month > 12 || p.Day < 1 || p.Day > 31 || p.Hour < 0 || p.Hour > 23 ||
      p.Minute < 0 || p.Minute > 59) {
    return std::nullopt;
  }
  // Monthly on day 9 at 8:05 gives "01090805"; the month passed in is not stored but must still be
  // 1 to 12.
  const int month = p.Category == kMonthly ? 1 : p.Month;
  std::string text;
  for (int pair : {month, p.Day, p.Hour, p.Minute}) {
    text += digit(pair / 10);
    text += digit(pair % 10);
  }
  return text;
}

std::string NthWeekdayText(int n) {
  static constexpr std::array<std::string_view, 4> kWeeks{" 1st ", " 2nd ", " 3rd ", " 4th "};
  static constexpr std::array<std::string_view, 7> kDays{
      "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  // Division truncates toward zero, so -5 % 10 is -5, which would pass the size test below and
  // index before the array.
  if (n < 0) return {};
  std::string text;
  if (n / 10 < static_cast<int>(kWeeks.size())) text += kWeeks[n / 10];
  if (n % 10 < static_cast<int>(kDays.size())) text += kDays[n % 10];
  return text;
}

std::string OneLineCaption(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  // A look past the end reads 0, which matches no continuation byte, so a sequence cut off at the
  // end is copied as it stands.
  auto byte = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because a signed char holding a byte of 0x80 or more would count as below 0x20 and
    // be dropped.
    const unsigned char c = byte(i);
    if (c < 0x20) continue;
    // U+0080..U+009F: C2 80..C2 9F.
    if (c == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) {
      // Skips the second byte; the loop's own step passes the first.
      ++i;
      continue;
    }
    // U+2028 and U+2029: E2 80 A8, E2 80 A9.
    if (c == 0xE2 && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9)) {
      i += 2;
      continue;
    }
    line.push_back(text[i]);
  }
  return line;
}

}  // namespace vellora::app
