// Decoding the fields of an event record.
#include "app/units/event_record.h"

#include <gtest/gtest.h>

#include <string>

namespace vellora::app {
namespace {

// Checks how the text fields of an event record are decoded and how sort numbers, category names,
// icons, font styles and one-line captions are derived from them. One DateStr can be read as
// month, day and time, as week and weekday, or as a weekday alone, and the decoders do not exclude
// each other. The tests therefore run the three decoders on the same strings, and malformed text
// must give an empty result.
TEST(EventRecord, DateStrForms) {
  struct TCase {
    std::string DateStr;
    bool Time;
    bool Nth;
    bool Weekly;
  };
  // Which decoders accept a DateStr; the weekly form reads the eighth digit only.
  const TCase cases[] = {
      {"12312359", true, false, false},   {"01010000", true, false, true},
      {"00000024", false, true, true},    {"00000036", false, true, true},
      {"00000000", false, true, true},    {"00000040", false, false, true},
      {"00000007", false, false, false},  {"00000047", false, false, false},
      {"00000124", false, false, true},   {"13010000", false, false, true},
      {"12320000", false, false, true},   {"12312400", false, false, true},
      {"12312360", false, false, true},   {"0000024", false, false, false},
      {"000000245", false, false, false}, {"0000002x", false, false, false},
      {"", false, false, false},          {"-0000024", false, false, false},
      {" 0000024", false, false, false},  {"00000019", false, false, false},
  };
  // "01010000" passes both as 1 January 00:00 and as a weekly Sunday, so a successful decode does
  // not tell which form was meant.
  for (const TCase& c : cases) {
    EXPECT_EQ(DecodeDateTimeStr(c.DateStr).has_value(), c.Time) << c.DateStr;
    EXPECT_EQ(DecodeSpecialMonthly(c.DateStr).has_value(), c.Nth) << c.DateStr;
    EXPECT_EQ(DecodeWeeklyDay(c.DateStr).has_value(), c.Weekly) << c.DateStr;
  }
  // 29 February is accepted because the text holds no year to check it against.
  const auto t = DecodeDateTimeStr("02291730");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Month, 2);
  EXPECT_EQ(t->Day, 29);
  EXPECT_EQ(t->Hour, 17);
  EXPECT_EQ(t->Minute, 30);
  // The week counts from 0 and the weekday from Sunday as 0, so 2 and 4 mean the third Thursday.
  const auto n = DecodeSpecialMonthly("00000024");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->Week, 2);
  EXPECT_EQ(n->Weekday, 4);
  EXPECT_EQ(DecodeWeeklyDay("00000006"), 6);
}

// 0 can stand for "no day" because "0" itself is refused. A leading zero, a trailing space or a
// third digit is refused as well.
TEST(EventRecord, DayStr) {
  struct TCase {
    std::string Text;
    int Day;  // 0: none
  };
  for (const TCase& c : {TCase{"1", 1}, TCase{"9", 9}, TCase{"10", 10}, TCase{"31", 31},
                         TCase{"32", 0}, TCase{"0", 0}, TCase{"05", 0}, TCase{"", 0},
                         TCase{"1 ", 0}, TCase{"x", 0}, TCase{"100", 0}}) {
    EXPECT_EQ(DecodeDayStr(c.Text).value_or(0), c.Day) << "'" << c.Text << "'";
  }
}

// Weekly events take 0 to 6. Special monthly ones take 7 plus their last two digits, as in 7 + 24
// = 31, and end at 43. The others use the eight digits as one number, at least 1010000 for a valid
// date, so the groups cannot overlap.
TEST(EventRecord, SortNumbersOrderTheCategories) {
  EXPECT_EQ(SortNumFor(kSpecialMonthly, "00000024"), 31);
  EXPECT_EQ(SortNumFor(kSpecialMonthly, "00000000"), 7);
  EXPECT_EQ(SortNumFor(kSpecialMonthly, "00000036"), 43);
  EXPECT_EQ(SortNumFor(kWeekly, "00000006"), 6);
  EXPECT_EQ(SortNumFor(kMonthly, "01310900"), 1310900);
  EXPECT_EQ(SortNumFor(kAnniversary, "12312359"), 12312359);
  EXPECT_FALSE(SortNumFor(kAnniversary, "1231235").has_value());
  EXPECT_FALSE(SortNumFor(kAnniversary, "1231235a").has_value());
}

TEST(EventRecord, CategoriesAndStyles) {
  EXPECT_EQ(CategoryName(1), "Anniversary");
  EXPECT_EQ(CategoryName(7), "Sp. Monthly");
  EXPECT_EQ(CategoryName(12), "Monthly No Icon");
  EXPECT_EQ(CategoryName(0), "");
  EXPECT_EQ(CategoryName(13), "");
  // The index is the category and -1 means no icon. 0 and 13 lie just outside the valid
  // categories.
  const int icons[] = {-1, 0, 1, 2, 3, 4, 5, -1, -1, -1, -1, 6, -1, -1};
  for (int c = 0; c <= 13; ++c) EXPECT_EQ(CategoryIcon(c), icons[c]) << c;

  EXPECT_EQ(FontStyleOf(1), TFontStyle{});
  EXPECT_EQ(FontStyleOf(2), (TFontStyle{false, true, false, false}));
  EXPECT_EQ(FontStyleOf(3), (TFontStyle{true, false, false, false}));
  EXPECT_EQ(FontStyleOf(4), (TFontStyle{true, true, false, false}));
  EXPECT_EQ(FontStyleOf(5), (TFontStyle{false, false, true, false}));
  EXPECT_EQ(FontStyleOf(6), (TFontStyle{false, false, false, true}));
  // Numbers outside 1 to 6 give the plain style, the same as 1.
  EXPECT_EQ(FontStyleOf(0), TFontStyle{});
  EXPECT_EQ(FontStyleOf(7), TFontStyle{});
}

}  // namespace
// Control characters are dropped and not replaced by a space, so "line one" and "line two" run
// together. Of an escape sequence just the escape byte goes; "[31m" stays. C1 controls are removed
// as whole two-byte sequences, from C2 80 to C2 9F, while C2 A0 and an incomplete sequence stay as
// they are. Some literals are split because a hex escape would otherwise take in the letter after
// it.
TEST(EventRecord, CaptionsAreOneLine) {
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"2:30pm Dentist", "2:30pm Dentist"},
      {"a\tb\x07"
       "c\x1B[31md",
       "abc[31md"},  // tab, bell, escape
      {"line one\r\nline two\n", "line oneline two"},
      {"\x01\x1F", ""},
      {"caf\xC3\xA9 \xE2\x82\xAC\x7F", "caf\xC3\xA9 \xE2\x82\xAC\x7F"},  // UTF-8 and DEL kept
      // C1 controls (NEL, CSI, APC) and the line and paragraph separators.
      {"a\xC2\x85"
       "b\xC2\x9B"
       "c\xC2\x9F"
       "d\xC2\x80",
       "abcd"},
      {"one\xE2\x80\xA8two\xE2\x80\xA9three", "onetwothree"},
      // Their neighbours stay: NBSP, U+00A9, U+2027, U+202A, a lone lead byte.
      {"\xC2\xA0\xC2\xA9\xE2\x80\xA7\xE2\x80\xAA\xC2",
       "\xC2\xA0\xC2\xA9\xE2\x80\xA7\xE2\x80\xAA\xC2"},
      {"\xE2\x80", "\xE2\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(OneLineCaption(c.text), c.line) << c.text;
}

}  // namespace vellora::app
