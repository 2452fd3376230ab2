#include "platform/rtl/text_encoding.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

namespace vellora::rtl {
namespace {

// What a Python program (an independent implementation) writes; empty when
// it cannot run.
std::string PythonOutput(const std::string& program) {
  const std::string cmd = std::string(VELLORA_PYTHON) + " -c \"" + program + "\"";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) return out;
  char buf[256];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe.get())) > 0;) out.append(buf, n);
  return out;
}

TEST(TextEncodingTest, Windows1252HighControlsMapLikeTheCodePage) {
  const char32_t expected[32] = {
      U'\u20AC', 0x81,      U'\u201A', U'\u0192', U'\u201E', U'\u2026', U'\u2020', U'\u2021',
      U'\u02C6', U'\u2030', U'\u0160', U'\u2039', U'\u0152', 0x8D,      U'\u017D', 0x8F,
      0x90,      U'\u2018', U'\u2019', U'\u201C', U'\u201D', U'\u2022', U'\u2013', U'\u2014',
      U'\u02DC', U'\u2122', U'\u0161', U'\u203A', U'\u0153', 0x9D,      U'\u017E', U'\u0178'};
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = Windows1252ToCodePoint(static_cast<std::uint8_t>(b));
    EXPECT_EQ(cp, b >= 0x80 && b <= 0x9F ? expected[b - 0x80] : static_cast<char32_t>(b)) << b;
    // Every defined byte round-trips; the five undefined ones are read as
    // their C1 control but never written.
    const bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
    EXPECT_EQ(IsUndefinedWindows1252(cp), undefined) << b;
    EXPECT_EQ(CodePointToWindows1252(cp), undefined ? -1 : b) << b;
  }
  EXPECT_EQ(CodePointToWindows1252(0x85), -1);  // the C1 control the code page replaced
  EXPECT_EQ(CodePointToWindows1252(0x4E2D), -1);
}

TEST(TextEncodingTest, AgreesWithPythonsCodec) {
  // Cross-check the defined bytes against an independent implementation.
  const std::string py = PythonOutput(
      "import sys; sys.stdout.write(bytes(range(0x80,0x100)).decode('cp1252', errors='ignore'))");
  ASSERT_FALSE(py.empty());
  std::string ours;
  for (int b = 0x80; b < 0x100; ++b) {
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
    AppendUtf8(ours, Windows1252ToCodePoint(static_cast<std::uint8_t>(b)));
  }
  EXPECT_EQ(ours, py);
}

TEST(TextEncodingTest, ValidationDecodingAndEncoding) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"caf\xE9", false},           // Windows-1252 e acute
      {"\xC0\x80", false},          // overlong NUL
      {"\xE0\x80\xAF", false},      // overlong slash
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x82", false},          // cut
      {"\x80", false},              // lone continuation
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;

  EXPECT_EQ(DecodeUtf8OrWindows1252("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(DecodeUtf8OrWindows1252("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(EncodeWindows1252("caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x98\x80"),
            "caf\xE9 \x80 ? ?");
  EXPECT_EQ(EncodeWindows1252("a\xFFz", '_'), "a_z");
}

TEST(TextEncodingTest, EncodingComposesAccentsAndCountsWhatItReplaces) {
  struct Case {
    const char* utf8;
    const char* bytes;
    std::size_t replaced;
  };
  const Case cases[] = {
      {"e\xCC\x81t\xC3\xA9", "\xE9t\xE9", 0},  // e + acute, and the composed form
      {"A\xCC\x8A n\xCC\x83 S\xCC\x8C y\xCC\x88", "\xC5 \xF1 \x8A \xFF", 0},
      {"c\xCC\xA7\xCC\x81", "\xE7?", 1},                // the second mark has no place
      {"q\xCC\x81", "q?", 1},                           // no q acute in the code page
      {"\xCC\x81", "?", 1},                             // a mark with no letter
      {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "????", 4},  // Hebrew
      {"a\xE2\x80\x8F"
       "b",
       "a?b", 1},                         // right-to-left mark
      {"\xF0\x9F\x98\x80", "?", 1},       // emoji
      {"x\xC2\x81y\xC2\x9D", "x?y?", 2},  // undefined bytes never written
      {"a?b", "a?b", 0},                  // a real "?" is no loss
      {"a\xFFz", "a?z", 1},               // invalid UTF-8
  };
  for (const Case& c : cases) {
    std::size_t replaced = 99;
    EXPECT_EQ(EncodeWindows1252(c.utf8, '?', &replaced), c.bytes) << c.utf8;
    EXPECT_EQ(replaced, c.replaced) << c.utf8;
  }
  // Cross-check the composition against the canonical composition of an
  // independent implementation: every decomposed letter of the code page.
  const std::string decomposed = PythonOutput(
      "import sys,unicodedata as u; b=bytes(range(0xC0,0x100))+bytes([0x8A,0x8E,0x9A,0x9E,0x9F]); "
      "sys.stdout.buffer.write(u.normalize('NFD',b.decode('cp1252')).encode())");
  ASSERT_FALSE(decomposed.empty());
  std::string want;
  for (int b = 0xC0; b < 0x100; ++b) want += static_cast<char>(b);
  want += "\x8A\x8E\x9A\x9E\x9F";
  std::size_t replaced = 99;
  EXPECT_EQ(EncodeWindows1252(decomposed, '?', &replaced), want);
  EXPECT_EQ(replaced, 0u);
}

TEST(TextEncodingTest, CuttingNeverSplitsACharacter) {
  std::mt19937 rng(5);
  const char32_t pool[] = {U'a', U'Z', 0xE9, 0x20AC, 0x4E2D, 0x1F600, 0x7F, 0x80, 0x7FF, 0x800};
  std::uniform_int_distribution<int> pick(0, std::size(pool) - 1);
  std::uniform_int_distribution<int> len(0, 40);
  for (int round = 0; round < 500; ++round) {
    std::string s;
    for (int i = len(rng); i > 0; --i) AppendUtf8(s, pool[pick(rng)]);
    for (std::size_t max = 0; max <= s.size() + 1; ++max) {
      const std::string_view cut = Utf8Prefix(s, max);
      ASSERT_LE(cut.size(), max);
      ASSERT_TRUE(IsValidUtf8(cut));
      // Longest such prefix: one more character would not fit.
      if (cut.size() < s.size()) {
        std::size_t next = cut.size();
        char32_t cp;
        NextCodePoint(s, next, cp);
        ASSERT_GT(next, max);
      }
    }
  }
  // Invalid bytes count as characters of their own and may be cut between.
  EXPECT_EQ(Utf8Prefix("ab\xE9\xE9", 3), "ab\xE9");
  EXPECT_EQ(Utf8Prefix("a\xE2\x82\xAC", 3), "a");
}

TEST(TextEncodingTest, AsciiFoldingLeavesOtherBytesAlone) {
  EXPECT_EQ(AsciiUpperCase("abc xyz \xC3\xA9 {}"), "ABC XYZ \xC3\xA9 {}");
  EXPECT_EQ(AsciiLowerCase("ABC \xC3\x89"), "abc \xC3\x89");
  EXPECT_EQ(AsciiCompareText("abc", "ABC"), 0);
  EXPECT_LT(AsciiCompareText("ab", "ABC"), 0);
  EXPECT_GT(AsciiCompareText("_", "a"), 0);  // '_' sorts above 'A' once folded
  EXPECT_GT(AsciiCompareText("\xC3\xA9", "z"), 0);
  EXPECT_TRUE(AsciiSameText("Vellora", "vELLORA"));
}

}  // namespace
}  // namespace vellora::rtl
