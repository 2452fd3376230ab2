// Text helpers: LIKE matching with its quirks, name pieces, trimming.
#include "engine/text_helpers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "engine/engine_error.h"

namespace vellora::engine {
namespace {

using namespace std::string_literals;

TEST(LikeMatch, PatternTable) {
  struct Case {
    std::string text, pattern;
    bool match;
  };
  // The escape \x25 is the percent sign, so that pattern reads 1__% and its wildcard takes the
  // final byte of "100%". The s suffix keeps the bytes after an embedded zero in the string;
  // without it the literal would end there, and the zero-byte cases would test nothing.
  const Case cases[] = {
      {"abc", "a%", true},
      {"abc", "_b_", true},
      {"abc", "a_", false},
      {"abc", "abc", true},
      {"abc", "ABC", false},  // case-sensitive
      {"abc", "%c", true},
      {"abc", "%b", false},
      {"abc", "%b%", true},
      {"abc", "%%", true},
      {"abc", "%%%", true},
      {"", "%", true},
      {"", "", true},
      {"", "%%", false},  // an empty text matches only "" and exactly "%"
      {"", "_", false},
      {"", "%_", false},
      {"a", "", false},
      {"ab", "ab%", true},
      {"ab", "ab%%", false},  // a trailing "%%" needs a byte left over
      {"abx", "ab%%", true},
      {"x", "_%", true},
      {"a%c", "a%c", true},
      {"100%", "1__\x25", true},
      {"ab\0cd"s, "ab"s, true},  // both sides end at their zero byte
      {"ab"s, "ab\0zz"s, true},
      {"caf\xC3\xA9", "caf__", true},  // '_' is one byte
      {"caf\xC3\xA9", "caf_", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LikeMatch(c.text, c.pattern), c.match)
        << '"' << c.text << "\" ~ \"" << c.pattern << '"';
  }
}

TEST(LikeMatch, ManyWildcardsStayPolynomial) {
  // Naive backtracking tries every split of the a's among the '%'s: far
  // beyond any test time limit. The answer is plainly false (no 'c').
  const std::string text(400, 'a');
  // Thirty "%a" pairs need only thirty of the 400 letters, so just the closing "%c" decides the
  // result. Adding one c to the text turns the failure into a match.
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "%a";
  pattern += "%c";
  EXPECT_FALSE(LikeMatch(text, pattern));
  EXPECT_TRUE(LikeMatch(text + "c", pattern));
}

// The rules as literally stated, recursively: fine for short inputs.
bool NaiveLike(std::string_view t, std::string_view p) {
  // This has to come before the test for empty text, since a lone "%" is the one non-empty pattern
  // that matches nothing at all.
  if (p == "%") return true;
  // Once the text is used up, the remaining pattern must be empty or exactly "%". That is why "ab"
  // fails against "ab%%": "%%" is still left.
  if (t.empty()) return p.empty();
  if (p.empty()) return false;
  // The wildcard either ends here and is dropped, or takes one byte and stays in place for the
  // next.
  if (p[0] == '%') return NaiveLike(t, p.substr(1)) || NaiveLike(t.substr(1), p);
  if (p[0] == '_') return NaiveLike(t.substr(1), p.substr(1));
  return p[0] == t[0] && NaiveLike(t.substr(1), p.substr(1));
}

TEST(LikeMatch, AgreesWithTheRulesOnRandomInputs) {
  std::mt19937 rng(11);
  // The wildcard characters also occur in the texts, where they must count as ordinary bytes. Four
  // symbols and at most six of them make matches frequent and keep the plain recursion short.
  const char text_bytes[] = {'a', 'b', '%', '_'};
  for (int i = 0; i < 20000; ++i) {
    std::string t, p;
    for (unsigned n = rng() % 7; n > 0; --n) t += text_bytes[rng() % 4];
    for (unsigned n = rng() % 7; n > 0; --n) p += text_bytes[rng() % 4];
    ASSERT_EQ(LikeMatch(t, p), NaiveLike(t, p)) << '"' << t << "\" ~ \"" << p << '"';
  }
}

TEST(TextHelpers, NamePieces) {
  struct Case {
    std::string in, no_ext, trailing, base;
    bool directory;
  };
  // Only a dot after the last separator starts an extension, so "/d.x/file" keeps its name whole,
  // and only the last piece goes: "file.a.b" gives "file.a". RemoveExtension leaves outer blanks
  // alone, while AddTrailingBackslash trims them and appends a forward slash, even after a
  // backslash path. An empty name counts as a directory, but one made of blanks doesn't.
  const Case cases[] = {
      {"/d/event.DAT", "/d/event", "/d/event.DAT/", "event", true},
      {"C:\\dir.x\\file", "C:\\dir.x\\file", "C:\\dir.x\\file/", "file", true},
      {"/d.x/file", "/d.x/file", "/d.x/file/", "file", true},
      {"file.a.b", "file.a", "file.a.b/", "file.a", false},
      {"  /d/  ", "  /d/  ", "/d/", "", true},
      {"C:\\  notes .DAT", "C:\\  notes ", "C:\\  notes .DAT/", "notes", true},
      {"/x/.DAT", "/x/", "/x/.DAT/", "", true},
      {"Cal", "Cal", "Cal/", "Cal", false},
      {"", "", "", "", true},
      {"   ", "   ", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(RemoveExtension(c.in), c.no_ext);
    EXPECT_EQ(AddTrailingBackslash(c.in), c.trailing);
    EXPECT_EQ(MemoryFileBaseName(c.in), c.base);
    EXPECT_EQ(IsDirectoryName(c.in), c.directory);
  }
  EXPECT_TRUE(IsDirectoryName("C:"));
  // Outer blanks and ASCII case are ignored when names are compared.
  EXPECT_TRUE(SameFileName(" Event.dat ", "EVENT.DAT"));
  EXPECT_FALSE(SameFileName("event.dat", "event.dax"));
  EXPECT_FALSE(SameFileName("\xC3\xA9", "\xC3\x89"));  // only ASCII letters fold
}

TEST(TextHelpers, LongNamesAreRefusedNotCut) {
  // 255 bytes is the longest name accepted; one more raises an error, so two long names can't
  // become equal by being cut.
  EXPECT_NO_THROW(CheckShortName(std::string(255, 'n')));
  try {
    CheckShortName(std::string(256, 'n'));
    FAIL() << "no error";
  } catch (const EKovrinEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kErrInvalidPath);
  }
}

TEST(TextHelpers, PaddingTrimmingAndPieces) {
  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
  EXPECT_EQ(PadRight("ab", 4, ' '), "ab  ");
  EXPECT_EQ(PadLeft("long", 2, '0'), "long");
  EXPECT_EQ(ReplicateText("ab", 3), "ababab");
  EXPECT_EQ(LeftText("abcdef", 2), "ab");
  EXPECT_EQ(LeftText("ab", 9), "ab");
  // Positions count from 1, which leaves 0 free to mean not found. In "xabyab" the last "ab"
  // starts at the fifth byte.
  EXPECT_EQ(LastPos("ab", "xabyab"), 5u);
  EXPECT_EQ(LastPos("q", "xab"), 0u);
  EXPECT_EQ(TrimRightChar(std::string(32, ' '), ' '), "");
  EXPECT_EQ(TrimChar("**a*b**", '*'), "a*b");
  EXPECT_EQ(TrimLeftChar("  a ", ' '), "a ");
  // This must be a writable array, not a pointer to a literal, because TrimTrailingBlanks shortens
  // the text in place.
  char field[] = "name   ";
  TrimTrailingBlanks(field);
  EXPECT_STREQ(field, "name");
  EXPECT_TRUE(IsLetter('a'));
  // Bytes from the upper half count as letters too. The checks pin both ends of that range: 0x81
  // and 0xFE are in, 0x80 and 0xFF are out.
  EXPECT_TRUE(IsLetter(0x81));
  EXPECT_TRUE(IsLetter(0xFE));
  EXPECT_FALSE(IsLetter(0x80));
  EXPECT_FALSE(IsLetter(0xFF));
  EXPECT_FALSE(IsLetter('_'));
}

}  // namespace
}  // namespace vellora::engine
