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

enum class TOpened : unsigned char { Embedding, Isolate };

}  // namespace

std::string CloseDirectionControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::vector<TOpened> open;
  const auto close_all = [&] {
    for (; !open.empty(); open.pop_back()) {
      AppendUtf8(out, open.back() == TOpened::Embedding ? kPdf : kPdi);
    }
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t begin = pos;
    char32_t c = 0;
    const bool valid = NextCodePoint(text, pos, c);
    const std::string_view raw = text.substr(begin, pos - begin);
    if (!valid) {
      out += raw;
      continue;
    }
    if (EndsLine(c)) {
      close_all();
    } else if (c == kLre || c == kRle || c == kLro || c == kRlo) {
      open.push_back(TOpened::Embedding);
    } else if (c == kLri || c == kRli || c == kFsi) {
      open.push_back(TOpened::Isolate);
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
    }
    out += raw;
  }
  close_all();
  return out;
}

}  // namespace vellora::rtl
