#include "platform/rtl/direction_controls.h"

#include <vector>

#include "platform/rtl/text_encoding.h"

namespace vellora::rtl {
namespace {

constexpr char32_t kLre = 0x202A, kRle = 0x202B, kPdf = 0x202C, kLro = 0x202D, kRlo = 0x202E;
constexpr char32_t kLri = 0x2066, kRli = 0x2067, kFsi = 0x2068, kPdi = 0x2069;

// Every character after which the bidirectional algorithm starts afresh,
// and the line separator, which the tooltips make of a line feed.
bool EndsLine(char32_t c) {
  return c == U'\n' || c == U'\r' || c == 0x1C || c == 0x1D || c == 0x1E || c == 0x85 ||
         c == 0x2028 || c == 0x2029;
}

// Letters written from right to left (the blocks of Hebrew, Arabic, Syriac,
// Thaana, N'Ko and their kin, their presentation forms, and the marks).
bool IsRightToLeft(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || c == 0x200F || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
         (c >= 0x1E800 && c <= 0x1EFFF);
}

enum class TOpened : unsigned char { Embedding, Isolate };

// One line (without its end): balanced, and isolated when it needs it.
void AppendLine(std::string& out, std::string_view line) {
  std::string body;
  body.reserve(line.size() + 6);
  std::vector<TOpened> open;
  bool directional = false;
  // Whether the whole line is one isolate: opened by its first character
  // and closed by its last.
  bool opens_isolate = false;
  std::size_t first_closed_at = std::string::npos;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t begin = pos;
    char32_t c = 0;
    const bool valid = NextCodePoint(line, pos, c);
    const std::string_view raw = line.substr(begin, pos - begin);
    if (!valid) {
      body += raw;
      continue;
    }
    if (c == kLre || c == kRle || c == kLro || c == kRlo) {
      open.push_back(TOpened::Embedding);
      directional = true;
    } else if (c == kLri || c == kRli || c == kFsi) {
      if (body.empty()) opens_isolate = true;
      open.push_back(TOpened::Isolate);
      directional = true;
    } else if (c == kPdf) {
      // A pop inside an isolate closes nothing outside it.
      if (open.empty() || open.back() != TOpened::Embedding) continue;
      open.pop_back();
    } else if (c == kPdi) {
      std::size_t isolate = open.size();
      while (isolate > 0 && open[isolate - 1] != TOpened::Isolate) --isolate;
      if (isolate == 0) continue;
      // It also ends every embedding opened inside that isolate.
      open.resize(isolate - 1);
      if (open.empty() && first_closed_at == std::string::npos) {
        first_closed_at = body.size() + raw.size();
      }
    } else if (IsRightToLeft(c)) {
      directional = true;
    }
    body += raw;
  }
  for (; !open.empty(); open.pop_back()) {
    if (open.size() == 1 && first_closed_at == std::string::npos) {
      first_closed_at = body.size() + 3;
    }
    AppendUtf8(body, open.back() == TOpened::Embedding ? kPdf : kPdi);
  }
  const bool isolated = opens_isolate && first_closed_at == body.size();
  if (directional && !isolated) AppendUtf8(out, kFsi);
  out += body;
  if (directional && !isolated) AppendUtf8(out, kPdi);
}

}  // namespace

std::string IsolateDirection(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t line_begin = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t begin = pos;
    char32_t c = 0;
    if (NextCodePoint(text, pos, c) && EndsLine(c)) {
      AppendLine(out, text.substr(line_begin, begin - line_begin));
      out += text.substr(begin, pos - begin);
      line_begin = pos;
    }
  }
  AppendLine(out, text.substr(line_begin));
  return out;
}

}  // namespace vellora::rtl
