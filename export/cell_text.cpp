/*
 * Scans UTF-8 text and returns changed copies or views of it. Counting, cutting and KeepChars step
 * by whole code points through NextCodePoint. The other helpers compare single bytes, which works
 * because each byte of a multi-byte UTF-8 character is 128 or above and so never equals an ASCII
 * character. CutChars and TrimText return views into the caller's text, which must outlive them.
 */
#include "export/cell_text.h"

#include "platform/rtl/text_encoding.h"

namespace vellora::exporter {

std::size_t CharCount(std::string_view s) {
  std::size_t n = 0;
  std::size_t pos = 0;
  char32_t cp;
  while (pos < s.size()) {
    rtl::NextCodePoint(s, pos, cp);
    ++n;
  }
  return n;
}

std::string_view CutChars(std::string_view s, std::size_t n) {
  std::size_t pos = 0;
  char32_t cp;
  // pos is a byte offset, so a first character of two bytes with n = 1 gives pos 2. If n exceeds
  // the length, the loop stops at the end and the whole text is returned.
  for (std::size_t i = 0; i < n && pos < s.size(); ++i) rtl::NextCodePoint(s, pos, cp);
  return s.substr(0, pos);
}

std::string StripControlChars(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 32) out += c;
  return out;
}

std::string ConvertControlChars(std::string_view s, std::string_view tab_text,
                                std::string_view lf_text) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\t')
      out += tab_text;
    else if (c == '\n')
      out += lf_text;
    else if (static_cast<unsigned char>(c) >= 32)
      out += c;
  }
  return out;
}

std::string KeepChars(std::string_view s, std::string_view allowed) {
  std::vector<char32_t> keep;
  std::size_t pos = 0;
  char32_t cp;
  while (pos < allowed.size())
    if (rtl::NextCodePoint(allowed, pos, cp)) keep.push_back(cp);
  std::string out;
  pos = 0;
  while (pos < s.size()) {
    std::size_t start = pos;
    // pos has already moved past an undecodable byte here, so that byte is dropped and the loop
    // goes on.
    if (!rtl::NextCodePoint(s, pos, cp)) continue;
    for (char32_t k : keep)
      if (k == cp) {
        out.append(s.substr(start, pos - start));
        break;
      }
  }
  return out;
}

std::string_view TrimText(std::string_view s) {
  // The second loop stops at b, so a text of blanks alone gives an empty view rather than a
  // negative length.
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

bool IsBlankText(std::string_view s) {
  return TrimText(s).empty();
}

std::string InsertBeforeChar(std::string_view s, char c, std::string_view e) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    if (ch == c) out += e;
    out += ch;
  }
  return out;
}

std::string DoubleChar(std::string_view s, char c) {
  return InsertBeforeChar(s, c, {&c, 1});
}

std::string LinesText(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += kCrLf;
  }
  return out;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      // Skipping the LF of a CR LF pair keeps it one line end: "a\r\n\r\nb" gives "a", "" and "b".
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::vector<std::string> DropTrailingBlankLines(std::vector<std::string> lines) {
  while (!lines.empty() && IsBlankText(lines.back())) lines.pop_back();
  return lines;
}

}  // namespace vellora::exporter
