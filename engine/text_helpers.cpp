/*
 * Makes trimmed, padded or cut copies of byte strings, takes file names apart and matches LIKE
 * patterns. Lengths and positions count bytes, so a cut can fall inside a multi-byte character.
 * The name functions share one separator search and one blank trim, and file name comparison adds
 * ASCII case folding.
 */
#include "engine/text_helpers.h"

#include <cstring>
#include <vector>

#include "engine/engine_error.h"

namespace vellora::engine {
namespace {

std::string_view UpToZero(std::string_view s) {
  const std::size_t z = s.find('\0');
  return z == std::string_view::npos ? s : s.substr(0, z);
}

std::size_t LastSeparator(std::string_view name) {
  const std::size_t a = name.rfind('/');
  const std::size_t b = name.rfind('\\');
  if (a == std::string_view::npos) return b;
  if (b == std::string_view::npos) return a;
  return a > b ? a : b;
}

// Bytes outside 'a' to 'z' pass unchanged, so accented letters in UTF-8 names must match exactly.
char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

void CheckShortName(std::string_view name) {
  if (name.size() > kMaxShortString) RaiseEngineError(kErrInvalidPath, name);
}

std::string PadLeft(std::string_view text, std::size_t length, char c) {
  if (text.size() >= length) return std::string(text);
  return std::string(length - text.size(), c) + std::string(text);
}

std::string PadRight(std::string_view text, std::size_t length, char c) {
  std::string out(text);
  if (out.size() < length) out.append(length - out.size(), c);
  return out;
}

std::string ReplicateText(std::string_view text, std::size_t n) {
  std::string out;
  out.reserve(text.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += text;
  return out;
}

std::string LeftText(std::string_view text, std::size_t n) {
  return std::string(text.substr(0, n));
}

std::size_t LastPos(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return 0;
  const std::size_t at = text.rfind(pattern);
  // Shifts to a 1-based position, which frees 0 to mean "not found": "ab" in "abcab" is found at 3
  // and gives 4.
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string TrimLeftChar(std::string_view text, char c) {
  const std::size_t first = text.find_first_not_of(c);
  return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string TrimRightChar(std::string_view text, char c) {
  const std::size_t last = text.find_last_not_of(c);
  return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string TrimChar(std::string_view text, char c) {
  return TrimRightChar(TrimLeftChar(text, c), c);
}

void TrimTrailingBlanks(char* text) {
  // Needs a non-null, terminated string. A text of blanks alone becomes empty.
  std::size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}

std::string RemoveExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::string(name);
  const std::size_t sep = LastSeparator(name);
  // A dot before the last separator belongs to a folder: "data.v1/orders" comes back whole.
  if (sep != std::string_view::npos && dot < sep) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string AddTrailingBackslash(std::string_view path) {
  std::string out = TrimChar(path, ' ');
  if (!out.empty() && !IsPathSeparator(out.back())) out += '/';
  return out;
}

bool IsDirectoryName(std::string_view name) {
  if (name.empty()) return true;
  // UTF-8 continuation and lead bytes never equal these, so no multi-byte
  // skipping is needed.
  for (char c : name) {
    if (c == ':' || IsPathSeparator(c)) return true;
  }
  return false;
}

std::string MemoryFileBaseName(std::string_view name) {
  const std::size_t sep = LastSeparator(name);
  // The folder is cut off before the dot search, so "data.v1/orders" gives "orders".
  std::string_view file = sep == std::string_view::npos ? name : name.substr(sep + 1);
  const std::size_t dot = file.rfind('.');
  if (dot != std::string_view::npos) file = file.substr(0, dot);
  return TrimChar(file, ' ');
}

bool SameFileName(std::string_view a, std::string_view b) {
  const std::string ta = TrimChar(a, ' ');
  const std::string tb = TrimChar(b, ' ');
  // Folding keeps the length, so trimmed texts of different sizes cannot be equal.
  if (ta.size() != tb.size()) return false;
  for (std::size_t i = 0; i < ta.size(); ++i) {
    if (FoldAscii(ta[i]) != FoldAscii(tb[i])) return false;
  }
  return true;
}

bool LikeMatch(std::string_view text_in, std::string_view pattern_in) {
  const std::string_view t = UpToZero(text_in);
  const std::string_view p = UpToZero(pattern_in);
  const std::size_t n = t.size();
  const std::size_t m = p.size();
  // match(i, j): does t[i..] match p[j..]? Filled bottom-up, two rows, so
  // runs of '%' cost no backtracking.
  std::vector<char> next(m + 1), cur(m + 1);
  // Row i needs row i + 1 (next) and the cells to its right in cur, hence both loops run
  // downwards. The extra row and column stand for the used-up text and pattern.
  for (std::size_t i = n + 1; i-- > 0;) {
    for (std::size_t j = m + 1; j-- > 0;) {
      bool r;
      // Tested before the end of the text, so a final '%' also matches an empty rest. For "ab" and
      // "a%" it makes cell (1, 1) true, and the equal 'a' then carries that to (0, 0).
      if (j + 1 == m && p[j] == '%') {
        r = true;  // the remaining pattern is exactly "%"
      } else if (i == n) {
        r = (j == m);
      } else if (j == m) {
        r = false;
      } else if (p[j] == '%') {
        // The '%' either takes nothing (cur[j + 1]) or takes this byte and stays in force
        // (next[j]).
        r = cur[j + 1] || next[j];
      } else if (p[j] == '_') {
        r = next[j + 1];
      } else {
        r = p[j] == t[i] && next[j + 1];
      }
      cur[j] = r;
    }
    // After the swap next holds the row just filled, so row 0 is in next when the loop ends.
    std::swap(cur, next);
  }
  return next[0] != 0;
}

}  // namespace vellora::engine
