/*
 * Pins down string and byte comparison, case conversion, the sort table and locale ids for
 * language 0, where order follows unsigned byte values and only ASCII letters fold. Comparisons
 * are expected to return exactly -1, 0 or 1. Three other language ids must raise an engine error
 * from each entry point tried. The tests share no state, so they can run in any order.
 */
#include "engine/collation.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/engine_error.h"

namespace vellora::engine {
namespace {

TEST(CollationTest, LanguageZeroComparesBytesAndFoldsAsciiOnly) {
  using std::string_view;
  struct Case {
    string_view a;
    string_view b;
    bool case_insensitive;
    // 0 compares whole strings; any other value limits the comparison to that many bytes.
    std::uint8_t length;
    int expected;
  };
  const Case cases[] = {
      {"abc", "ABC", true, 0, 0},
      {"abc", "ABC", false, 0, 1},
      {"ab", "abc", false, 0, -1},
      {"ab", "abc", true, 0, -1},
      {"abc", "abd", false, 2, 0},  // only the first two bytes
      {"ab", "abc", false, 2, 0},
      {"\xC3\xA9", "\xC3\x89", true, 0, 1},  // no folding beyond ASCII
      {"_", "a", true, 0, 1},                // folded to 'A', below '_'
      {"_", "a", false, 0, -1},
      {"", "", false, 0, 0},
      {"", "a", false, 0, -1},
      {string_view("ab\0zz", 5), "ab", false, 0, 0},  // the terminator ends a string
      {string_view("ab\0zz", 5), "ab", false, 5, 0},  // bytes past it read as zero
      {"\x80", "\x7F", false, 0, 1},                  // unsigned bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareStrings(0, 0, c.a, c.case_insensitive, c.length, c.b), c.expected)
        << c.a << " / " << c.b;
    // Swapping the arguments must flip the sign, so each row checks both directions.
    EXPECT_EQ(CompareStrings(0, 0, c.b, c.case_insensitive, c.length, c.a), -c.expected)
        << c.b << " / " << c.a;
  }
}

TEST(CollationTest, LongStringsCompareWholeAndBuffersStayUntouched) {
  // 300-byte strings that differ only at the end must not compare equal.
  std::string a(300, 'x');
  std::string b = a;
  b.back() = 'y';
  EXPECT_EQ(CompareStrings(0, 0, a, false, 0, b), -1);
  std::string lower = "mixed Case text";
  // The copy shows whether folding wrote into the caller's string.
  const std::string before = lower;
  EXPECT_EQ(CompareStrings(0, 0, lower, true, 0, "MIXED CASE TEXT"), 0);
  EXPECT_EQ(lower, before);
  EXPECT_EQ(UpperCaseText(0, 0, "abc-\xC3\xA9"), "ABC-\xC3\xA9");
  EXPECT_EQ(LowerCaseText(0, 0, "ABC"), "abc");
}

TEST(CollationTest, CompareBytesAndSortTable) {
  const std::uint8_t x[] = {1, 2, 0xFF};
  // Only the third byte differs, so a length of 2 compares equal.
  const std::uint8_t y[] = {1, 2, 0x00};
  EXPECT_EQ(CompareBytes(x, y, 3, false), 1);
  EXPECT_EQ(CompareBytes(x, y, 3, true), -1);
  EXPECT_EQ(CompareBytes(x, y, 2, false), 0);
  EXPECT_EQ(CompareBytes(x, y, 0, true), 0);
  const auto table = BuildSortTable(0, 0);
  // For language 0 each byte is its own sort weight.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(table[static_cast<std::size_t>(i)], i);
  // The second argument lands in the upper 16 bits.
  EXPECT_EQ(MakeLocaleId(0x0409, 0x0001), 0x00010409u);
}

TEST(CollationTest, AnyOtherLanguageIsNotInstalled) {
  for (std::uint16_t id : {std::uint16_t{0x0409}, std::uint16_t{0x0407}, std::uint16_t{1}}) {
    // Caught by hand because EXPECT_THROW checks the type but not the error code.
    try {
      CompareStrings(id, 0, "a", false, 0, "b");
      FAIL() << id;
    } catch (const EKovrinEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), kErrLanguageDriverMissing);
    }
    EXPECT_THROW(UpperCaseText(id, 0, "a"), EKovrinEngineError);
    EXPECT_THROW(BuildSortTable(id, 0), EKovrinEngineError);
    EXPECT_THROW(CheckLanguageId(id, 0), EKovrinEngineError);
  }
  // Language 0 is accepted with a nonzero second argument too.
  EXPECT_NO_THROW(CheckLanguageId(0, 5));
}

}  // namespace
}  // namespace vellora::engine
