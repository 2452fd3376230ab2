// Fuzzes the text paths of the HTML and RTF writers with arbitrary cell
// texts: AutoLinkSegments loses nothing, the page text parses back to
// exactly the text it was made from (so no input becomes markup), the RTF
// text is pure ASCII and decodes back to its input, and a whole RTF
// document over such a cell has balanced braces.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "export/cell_text.h"
#include "export/html_writer.h"
#include "export/rtf_writer.h"
#include "export/scripted_export_host.h"
#include "export/string_grid_source.h"
#include "platform/rtl/text_encoding.h"

using namespace vellora::exporter;
namespace rtl = vellora::rtl;

namespace {

// Aborts because libFuzzer reports that as a crash and keeps the input that caused it; the text on
// stderr tells which check failed.
[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "export_text_fuzz: %s\n%s\n", what, detail.c_str());
  std::abort();
}

void Check(bool ok, const char* what, const std::string& detail) {
  if (!ok) Fail(what, detail);
}

// Our page text knows only these tags and entities; anything else that
// looks like markup means some input was not escaped.
std::string ParseHtml(const std::string& page, std::string& hrefs) {
  // Undoes the escaping from left to right. The return value is the visible text; link targets are
  // appended to hrefs, one per line.
  std::string text;
  std::size_t i = 0;
  auto starts = [&](const char* s) {
    return page.compare(i, std::char_traits<char>::length(s), s) == 0;
  };
  while (i < page.size()) {
    char c = page[i];
    if (c == '<') {
      // Tags add nothing to the text, so a line break in the result has to come from characters in
      // the page itself.
      if (starts("<br>")) {
        i += 4;
      } else if (starts("</a>")) {
        i += 4;
      } else if (starts("<a href=\"")) {
        i += 9;
        std::size_t end = page.find("\">", i);
        Check(end != std::string::npos, "unterminated href", page);
        std::string raw = page.substr(i, end - i);
        // The target was cut at the first quote followed by >, so a quote still inside it would
        // have ended the attribute early in a browser.
        Check(raw.find_first_of("<>\"") == std::string::npos, "raw markup in href", page);
        std::string ignored;
        // Targets are escaped like text, so the same parser decodes them: a&amp;b gives a&b. The
        // check above rules out < here, so this call meets no tags and ignored stays empty.
        hrefs += ParseHtml(raw, ignored) + '\n';
        i = end + 2;
      } else {
        Fail("unescaped <", page);
      }
    } else if (c == '&') {
      static const std::pair<const char*, const char*> kEntities[] = {
          {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", "\xC2\xA0"}};
      bool known = false;
      for (const auto& [e, v] : kEntities)
        if (starts(e)) {
          text += v;
          i += std::char_traits<char>::length(e);
          known = true;
          break;
        }
      // An & that begins none of the five entities came through from the input unescaped.
      Check(known, "unescaped &", page);
    } else if (c == '>' || c == '"') {
      Fail("unescaped > or \"", page);
    } else {
      text += c;
      ++i;
    }
  }
  return text;
}

void CheckHtml(const std::string& s, bool ignore_breaks) {
  auto segments = AutoLinkSegments(s);
  std::string joined, want_text, want_hrefs;
  const std::string nbsp3 = "\xC2\xA0\xC2\xA0\xC2\xA0";
  for (const auto& seg : segments) {
    // Joining the raw runs must rebuild s exactly, which catches text dropped, doubled or moved
    // between segments.
    joined += seg.Raw;
    if (seg.IsLink) {
      Check(seg.Href == seg.Raw || seg.Href == "mailto:" + seg.Raw, "href is not its run", s);
      // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there
      // and fail the test. Values below 33 are the space and the control characters.
      for (char c : seg.Raw) Check(static_cast<unsigned char>(c) >= 33, "link holds a blank", s);
      // The expected text and targets are built from the segments, not from the page, so the
      // comparison below tests the page writer against AutoLinkSegments.
      want_text += seg.Visible;
      want_hrefs += seg.Href + '\n';
    } else {
      want_text += ConvertControlChars(seg.Raw, ignore_breaks ? "" : nbsp3, "\r\n");
    }
  }
  Check(joined == s, "segments lose text", s);
  std::string hrefs;
  std::string page = HtmlPageText(s, true, ignore_breaks);
  Check(ParseHtml(page, hrefs) == want_text, "page text does not parse back", s + "\n" + page);
  Check(hrefs == want_hrefs, "hrefs do not parse back", s + "\n" + page);
  std::string plain_hrefs;
  // With links off, the whole input must come back as one converted run, addresses included.
  Check(ParseHtml(HtmlPageText(s, false, ignore_breaks), plain_hrefs) ==
            ConvertControlChars(s, ignore_breaks ? "" : nbsp3, "\r\n"),
        "page text without links does not parse back", s);
}

void CheckRtfText(const std::string& s) {
  // Decodes the RTF one escape at a time into back. Each branch leaves i on the last character of
  // its escape, and the loop's ++i then steps past it.
  std::string rtf = RtfText(s);
  std::string back;
  for (std::size_t i = 0; i < rtf.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(rtf[i]);
    Check(c < 128, "RTF text is not ASCII", rtf);
    if (c == '{' || c == '}') Fail("unescaped brace", rtf);
    if (c != '\\') {
      // Bare CR and LF in RTF only lay out the source; a real line break is written as \par.
      if (c != '\r' && c != '\n') back += static_cast<char>(c);
      continue;
    }
    Check(i + 1 < rtf.size(), "trailing backslash", rtf);
    char n = rtf[++i];
    if (n == '\\' || n == '{' || n == '}') {
      back += n;
    } else if (n == '\'') {
      // i stands on the apostrophe, so both hex digits must lie at i + 1 and i + 2. They name a
      // Windows-1252 byte: \'e9 is 233, which decodes to é.
      Check(i + 2 < rtf.size(), "short \\' escape", rtf);
      int byte = std::stoi(rtf.substr(i + 1, 2), nullptr, 16);
      rtl::AppendUtf8(back, rtl::Windows1252ToCodePoint(static_cast<std::uint8_t>(byte)));
      // The space after tab ends the control word and is consumed with it, so it does not show up
      // as text.
      i += 2;
    } else if (rtf.compare(i, 4, "tab ") == 0) {
      back += '\t';
      i += 3;
    } else if (rtf.compare(i, 3, "par") == 0) {
      // Nothing after par is consumed here. A following CR LF is skipped by the plain character
      // branch, while a space would count as text.
      back += '\n';
      i += 2;
    } else if (n == 'u') {
      std::size_t q = rtf.find('?', i);
      Check(q != std::string::npos, "\\u without fallback", rtf);
      int unit = std::stoi(rtf.substr(i + 1, q - i - 1));
      // RTF writes UTF-16 units as signed 16-bit numbers, so -10179 stands for 55357, which is
      // 0xD83D.
      unsigned u = static_cast<unsigned>(unit < 0 ? unit + 65536 : unit);
      if (u >= 0xD800 && u <= 0xDBFF) {
        Check(rtf.compare(q + 1, 2, "\\u") == 0, "lone high surrogate", rtf);
        std::size_t q2 = rtf.find('?', q + 1);
        int low = std::stoi(rtf.substr(q + 3, q2 - q - 3));
        unsigned l = static_cast<unsigned>(low < 0 ? low + 65536 : low);
        rtl::AppendUtf8(back, 0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00));
        q = q2;
      } else {
        rtl::AppendUtf8(back, u);
      }
      i = q;
    } else {
      Fail("unknown control word", rtf);
    }
  }
  // Control characters below 32 other than TAB and LF are dropped; the C1
  // controls, which are no text, come back as "?".
  std::string want;
  // NextCodePoint moves pos, so start marks where the character began and its original bytes are
  // copied unchanged. CR is among the dropped characters: CR LF in the input is expected back as
  // LF.
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t start = pos;
    char32_t cp = 0;
    if (!rtl::NextCodePoint(s, pos, cp)) {
      want += '?';
    } else if (cp >= 0x80 && cp < 0xA0) {
      want += '?';
    } else if (cp >= 32 || cp == '\t' || cp == '\n') {
      want.append(s, start, pos - start);
    }
  }
  Check(back == want, "RTF text does not decode back", s + "\n" + rtf);
}

// A two by two grid with captions in row 0 and a fixed "x" in column 0, so the fuzzed text fills
// just the cell at column 1, row 1, which is also the selected row.
class OneCellGrid : public TExportGrid {
 public:
  explicit OneCellGrid(std::string text) : text_(std::move(text)) {}
  int RowCount() const override { return 2; }
  int ColCount() const override { return 2; }
  std::string Cell(int col, int row) const override {
    return row == 0 ? "Caption" : col ? text_ : "x";
  }
  int ColWidth(int) const override { return 10; }
  int SelectionTop() const override { return 1; }
  int SelectionBottom() const override { return 1; }

 private:
  std::string text_;
};

void CheckRtfDocument(const std::string& s) {
  static TScriptedExportHost host;
  // The host is static and outlives the run, so its lists are emptied here or they would grow with
  // each input.
  host.Log.clear();
  host.Messages.clear();
  OneCellGrid grid(s);
  TExportStringGrid component(host, rtl::UsFormatSettings(), &grid);
  // The same text also goes in as title and header, so the brace count covers those paths as well
  // as the cell.
  component.SetTitle(s);
  component.SetHeader({s});
  component.SetFooter({"end %.0f"});
  component.ExportType = TExportType::xRichText;
  component.ViewOnly = false;
  component.ExportFile = host.TempFiles().Create("rtf").Path();
  std::string path = component.ExportFile;
  Check(component.DoExport(), "RTF export failed", s);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  Check(f != nullptr, "RTF file missing", path);
  std::string doc;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) doc.append(buf, n);
  std::fclose(f);
  // Removed before the brace checks, so that a failing check does not leave the file behind.
  std::remove(path.c_str());
  int depth = 0;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    // Skipping the character after a backslash keeps \{ and \} out of the count, and an escaped
    // backslash cannot hide a real brace behind it.
    if (doc[i] == '\\') {
      ++i;
      continue;
    }
    if (doc[i] == '{') ++depth;
    // Testing at each closing brace catches text such as }{, whose total would still come to zero.
    if (doc[i] == '}') Check(--depth >= 0, "RTF closes a group it never opened", doc);
  }
  Check(depth == 0, "RTF braces do not balance", doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  // Cell texts are valid UTF-8 by the time they reach a writer.
  std::string s =
      rtl::DecodeUtf8OrWindows1252(std::string_view(reinterpret_cast<const char*>(data), size));
  CheckHtml(s, false);
  CheckHtml(s, true);
  CheckRtfText(s);
  // The document check goes through a file on disk, so it runs only for sizes divisible by four,
  // the empty input included.
  if (size % 4 == 0) CheckRtfDocument(s);
  return 0;
}
