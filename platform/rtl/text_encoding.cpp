/*
 * Converts text between UTF-8 and Windows-1252, cuts UTF-8 at character boundaries and folds ASCII
 * case. NextCodePoint is the one decoder: validation, encoding and prefix measuring loop over it,
 * and it moves on by at least one byte even on bad input, so those loops end. AppendUtf8 is its
 * counterpart for writing. kHigh1252 serves both directions between bytes and code points, and
 * kCompositions lets EncodeWindows1252 merge a letter with the mark after it. No state is kept
 * between calls.
 */
#include "platform/rtl/text_encoding.h"

namespace vellora::rtl {
namespace {

// Code points of the bytes 0x80..0x9F; the undefined five keep their own
// number as a C1 control.
constexpr char32_t kHigh1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Continuation bytes have the top bits 10, that is 0x80..0xBF.
bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Every character of the code page that is a letter and one combining mark
// (canonical decomposition), by mark: the base letters and, at the same
// index, the byte of their composition.
struct Composition {
  char32_t mark;
  // bases and bytes must have equal length, since an index found in one is used in the other.
  std::string_view bases;
  std::string_view bytes;
};
constexpr Composition kCompositions[] = {
    {0x0300, "AEIOUaeiou", "\xC0\xC8\xCC\xD2\xD9\xE0\xE8\xEC\xF2\xF9"},
    {0x0301, "AEIOUYaeiouy", "\xC1\xC9\xCD\xD3\xDA\xDD\xE1\xE9\xED\xF3\xFA\xFD"},
    {0x0302, "AEIOUaeiou", "\xC2\xCA\xCE\xD4\xDB\xE2\xEA\xEE\xF4\xFB"},
    {0x0303, "ANOano", "\xC3\xD1\xD5\xE3\xF1\xF5"},
    {0x0308, "AEIOUYaeiouy", "\xC4\xCB\xCF\xD6\xDC\x9F\xE4\xEB\xEF\xF6\xFC\xFF"},
    {0x030A, "Aa", "\xC5\xE5"},
    {0x030C, "SZsz", "\x8A\x8E\x9A\x9E"},
    {0x0327, "Cc", "\xC7\xE7"},
};

// The byte of base + mark, or -1 when the code page has no such character.
int ComposedWindows1252(char32_t base, char32_t mark) {
  // Without this test the cast to char below could cut a larger code point down to a letter:
  // U+0141 would become 0x41, 'A'.
  if (base >= 0x80) return -1;
  for (const Composition& c : kCompositions) {
    if (c.mark != mark) continue;
    const std::size_t i = c.bases.find(static_cast<char>(base));
    // Each mark has one row, so a base missing from it settles the answer. The cast to uint8_t
    // keeps bytes from 0x80 up from turning negative where char is signed.
    return i == std::string_view::npos ? -1 : static_cast<std::uint8_t>(c.bytes[i]);
  }
  return -1;
}

}  // namespace

// `pos` must be below text.size(), as the first byte is read unchecked. On false, code_point is
// left untouched.
bool NextCodePoint(std::string_view text, std::size_t& pos, char32_t& code_point) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    code_point = b0;
    ++pos;
    return true;
  }
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // The lead byte gives the length and the top bits. 0xC0 and 0xC1 could only start overlong
  // forms, and bytes above 0xF4 only values beyond U+10FFFF, so they are refused with stray
  // continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return false;
  }
  if (text.size() - pos < static_cast<std::size_t>(len)) {
    ++pos;
    return false;
  }
  for (int i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + static_cast<std::size_t>(i)]);
    if (!IsContinuation(b)) {
      // Only the lead byte is skipped, so a valid character right behind it is still found: in E2
      // 41 the 'A' is read next.
      ++pos;
      return false;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // `min` catches overlong forms, as E0 80 80 would give 0. ED A0 80 gives the surrogate 0xD800
  // and F4 90 80 80 gives 0x110000; both fail too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return false;
  }
  code_point = cp;
  pos += static_cast<std::size_t>(len);
  return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // Values UTF-8 cannot carry become U+FFFD, so the output stays valid.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool IsValidUtf8(std::string_view text) {
  std::size_t pos = 0;
  char32_t cp = 0;
  while (pos < text.size()) {
    if (!NextCodePoint(text, pos, cp)) return false;
  }
  return true;
}

char32_t Windows1252ToCodePoint(std::uint8_t byte) {
  return byte >= 0x80 && byte <= 0x9F ? kHigh1252[byte - 0x80] : static_cast<char32_t>(byte);
}

bool IsUndefinedWindows1252(char32_t cp) {
  return cp == 0x81 || cp == 0x8D || cp == 0x8F || cp == 0x90 || cp == 0x9D;
}

int CodePointToWindows1252(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  // Must come before the table search, because kHigh1252 holds these five numbers and would match
  // them.
  if (IsUndefinedWindows1252(cp)) return -1;
  for (int i = 0; i < 32; ++i) {
    if (kHigh1252[i] == cp) return 0x80 + i;
  }
  return -1;
}

std::string DecodeUtf8OrWindows1252(std::string_view bytes) {
  // The choice is made for the whole text: one invalid byte makes all of it Windows-1252, and a C3
  // A9 elsewhere then becomes two characters.
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) AppendUtf8(out, Windows1252ToCodePoint(static_cast<std::uint8_t>(c)));
  return out;
}

std::string EncodeWindows1252(std::string_view utf8, char replacement, std::size_t* replaced) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t lost = 0;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp = 0;
    if (!NextCodePoint(utf8, pos, cp)) {
      // A bad sequence costs one replacement per failed byte: a cut E2 82 gives two, and both are
      // counted.
      out.push_back(replacement);
      ++lost;
      continue;
    }
    int b = CodePointToWindows1252(cp);
    if (b >= 0 && pos < utf8.size()) {
      // Looks ahead with a copy of pos and moves pos only when the pair composes. Otherwise the
      // next round handles the mark by itself: 'x' and U+0301 give 'x' and a replacement.
      std::size_t next = pos;
      char32_t mark = 0;
      if (NextCodePoint(utf8, next, mark)) {
        const int composed = ComposedWindows1252(cp, mark);
        if (composed >= 0) {
          b = composed;
          pos = next;
        }
      }
    }
    if (b < 0) ++lost;
    out.push_back(b < 0 ? replacement : static_cast<char>(b));
  }
  if (replaced != nullptr) *replaced = lost;
  return out;
}

std::size_t Utf8PrefixLength(std::string_view text, std::size_t max_bytes) {
  if (max_bytes >= text.size()) return text.size();
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    char32_t cp = 0;
    // The result is ignored on purpose, since an invalid byte also advances `next`, by one. For 61
    // C3 A9 and a limit of 2, the second step would end at 3, so the length is 1.
    NextCodePoint(text, next, cp);
    if (next > max_bytes) break;
    pos = next;
  }
  return pos;
}

// The result is a view into `text` and lives no longer than it.
std::string_view Utf8Prefix(std::string_view text, std::size_t max_bytes) {
  return text.substr(0, Utf8PrefixLength(text, max_bytes));
}

// Bytes of multi-byte UTF-8 characters lie outside a-z, so folding byte by byte keeps the text
// valid.
char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string AsciiUpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string AsciiLowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

int AsciiCompareText(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
    // Folding to upper case puts '_' (0x5F) after the letters.
    const auto x = static_cast<unsigned char>(AsciiUpper(a[i]));
    const auto y = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // With a common prefix the shorter text comes first.
  return a.size() < b.size() ? -1 : 1;
}

bool AsciiSameText(std::string_view a, std::string_view b) {
  return AsciiCompareText(a, b) == 0;
}

}  // namespace vellora::rtl
