// What the fields of an event record mean: the twelve categories, the
// forms of the date string (DateStr), the day string (DayStr), the sort
// number, and the font style codes of an event's line. Readers decode
// through this unit; the event editor encodes through it, so both sides
// keep one definition.
//
// Contract: decoders never throw and never index outside their input; a
// value that is short, not numeric or outside its range decodes to
// nothing (std::nullopt), so the event it belongs to falls on no day.
//
// DateStr forms (8 characters):
//   categories 1-5, 8, 12  MMDDhhmm (month, day, hour, minute)
//   category 6             01DDhhmm
//   category 7             000000WD: week W 0..3 (first..fourth), weekday
//                          D 0..6 (Sunday..Saturday)
//   categories 9, 10, 11   0000000D: weekday D (read for category 9 only;
//                          the editor also writes it for a changed 12)
//
// Encoders build what the editor writes, and answer nothing (never a
// partial or out-of-range text) when a part is outside its range.
//
// Who may call: the event cache, the event editor and its record writing,
// the old-format conversion, the week and annual pages; pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellora::app {

enum TEventCategory : int {
  kAnniversary = 1,
  kBirthday = 2,
  kAnnualA = 3,
  kAnnualB = 4,
  kAnnualC = 5,
  kMonthly = 6,
  kSpecialMonthly = 7,
  kOneTime = 8,
  kWeekly = 9,
  kBiWeekly = 10,
  kEvery4Weeks = 11,
  kMonthlyNoIcon = 12,
};

inline constexpr int kCategoryCount = 12;

bool IsEventCategory(int category);
// "Anniversary" .. "Monthly No Icon", as the editor's list shows them;
// empty for a code outside 1..12.
std::string_view CategoryName(int category);
// Picture of the event icon list a category shows in its day cell: 0 to 5
// for categories 1 to 6, 6 for category 11, -1 for the text-only ones.
int CategoryIcon(int category);

// MMDDhhmm, or 01DDhhmm for category 6 (Month is then 1).
struct TDateStrTime {
  int Month;
  int Day;
  int Hour;
  int Minute;
};
std::optional<TDateStrTime> DecodeDateTimeStr(std::string_view date_str);

// Category 7: the (Week + 1)-th weekday Weekday (0 = Sunday) of a month.
struct TNthWeekday {
  int Week;     // 0..3
  int Weekday;  // 0..6
};
std::optional<TNthWeekday> DecodeSpecialMonthly(std::string_view date_str);

// Category 9: the weekday digit 0..6 (0 = Sunday) in the eighth place.
std::optional<int> DecodeWeeklyDay(std::string_view date_str);

// DayStr: "1".."31", no leading zero.
std::optional<int> DecodeDayStr(std::string_view day_str);

// The record's sort number: DateStr read as a decimal number, plus 7 for
// category 7. nullopt when DateStr is not 8 digits.
std::optional<std::int32_t> SortNumFor(int category, std::string_view date_str);

// Font style codes of event lines and of the settings' fonts.
struct TFontStyle {
  bool Bold = false;
  bool Italic = false;
  bool StrikeOut = false;
  bool Underline = false;

  bool operator==(const TFontStyle&) const = default;
};
// 2 italic, 3 bold, 4 bold and italic, 5 strike-out, 6 underline; 1 and
// any other code plain.
TFontStyle FontStyleOf(int code);

// The code of a style: the six sets FontStyleOf reads back get their own
// code; any other combination (bold with underline, say) is stored as 1,
// plain.
int FontStyleCode(const TFontStyle& style);

// ---- Encoding, for the event editor

// The editor's two writers differ: Add takes the chosen time even when
// "Use Time" is off, and gives the weekly form to categories 9 to 11; Save
// takes 0:00 without "Use Time", and gives the weekly form to 9 to 12.
enum class TEventWriter { Add, Save };

// Whether the writer stores the weekly form 0000000D for the category.
bool WritesWeeklyForm(TEventWriter writer, int category);

// What a DateStr is built from.
struct TDateStrParts {
  int Category = kOneTime;
  int Month = 1;    // 1..12
  int Day = 1;      // 1..31
  int Hour = 0;     // 0..23
  int Minute = 0;   // 0..59
  int Week = 0;     // 0..3: category 7
  int Weekday = 0;  // 0..6, Sunday first: category 7 and the weekly form
};

// MMDDhhmm; 01DDhhmm for category 6; 000000WD for category 7; 0000000D for
// the weekly form. nullopt when the category or a part it uses is out of
// range. (Bi-Weekly and Every 4 Weeks get the weekday they are given; they
// are placed by their date, not by it.)
std::optional<std::string> EncodeDateStr(TEventWriter writer, const TDateStrParts& parts);

// The list text of an n-th weekday, n = 10 x week + weekday: " 2nd " +
// "Wednesday" for 13. A week above 3 or a weekday above 6 gives no word
// for that part; a negative n gives "".
std::string NthWeekdayText(int n);

// A caption is one line: the text without its C0 control characters (tab,
// bell, escape, line breaks and the rest below 32), its C1 control
// characters (U+0080..U+009F, drawn as boxes) and the line and paragraph
// separators U+2028 and U+2029 (which break a line wherever text is laid
// out), which the editor drops on entry and every view drops again from
// captions stored before. UTF-8 stays whole: only whole characters are
// dropped, and no byte below 32 is part of a longer character.
std::string OneLineCaption(std::string_view text);

}  // namespace vellora::app
