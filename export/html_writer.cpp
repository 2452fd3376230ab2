/*
 * Writes the export as an HTML page and turns raw source text into page content. WriteHeader
 * chooses the colour template and opens the page and the table, WriteRow adds one table row per
 * call, and WriteFooter closes what the header opened, so they must run in that order. Text passes
 * through PageText to HtmlPageText, which cuts out links first when asked to and then escapes each
 * piece. Colours and fonts come from the semicolon-separated template held in template_, which
 * must be set before Field is used.
 */
#include "export/html_writer.h"

#include <array>

#include "export/cell_text.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::exporter {
namespace {

const std::string kCRLF = "\r\n";

// A word ends at a character below 33 or at U+00FF.
bool IsWordEnd(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 33) return true;
  // U+00FF is the byte pair C3 BF in UTF-8, so both bytes are tested; C3 alone also starts
  // ordinary letters such as U+00E9.
  return c == 0xC3 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF;
}

// Escaping has to come before the control characters are converted: in the other order, the
// inserted "<br>" and "&nbsp;" would be escaped too and appear as literal text.
std::string TextPart(std::string_view raw, bool ignore_line_breaks) {
  std::string escaped = HtmlEscape(raw);
  if (ignore_line_breaks) return ConvertControlChars(escaped, "", kCRLF);
  return ConvertControlChars(escaped, "&nbsp;&nbsp;&nbsp;", "<br>" + kCRLF);
}

}  // namespace

std::vector<TLinkSegment> AutoLinkSegments(std::string_view text) {
  // One pass from left to right. Every position is looked at a bounded
  // number of times: the end of the current word and the next "." are
  // remembered, so a word of many "@" (none of them an address) costs no
  // more than its length.
  static const std::array<std::string_view, 7> kMarkers = {
      "http://", "https://", "ftp://", "news://", "nntp://", "mailto:", "@"};
  // Markers are matched in this lowered copy but pieces are cut from text, so both must have the
  // same byte offsets.
  const std::string lower = rtl::AsciiLowerCase(text);
  const std::size_t n = text.size();
  std::vector<TLinkSegment> out;
  std::size_t pending = 0;     // start of the text not yet placed in a segment
  std::size_t word_start = 0;  // just after the last word end before i
  std::size_t word_end = 0;    // first word end at or after word_end_from
  std::size_t word_end_from = 1;
  std::size_t next_dot = 0;  // first "." at or after next_dot_from (n: none)
  std::size_t next_dot_from = 1;
  auto end_of_word = [&](std::size_t from) {
    // The remembered end is valid for a start between word_end_from and word_end, since no word
    // end lies between them. The initial values 1 and 0 form an empty range, which forces a scan
    // on the first call.
    if (from < word_end_from || from > word_end) {
      word_end = from;
      while (word_end < n && !IsWordEnd(text, word_end)) ++word_end;
    }
    word_end_from = from;
    return word_end;
  };
  auto dot_at_or_after = [&](std::size_t from) {
    // Same scheme as for the word end. A text with no further dot stores n, which can never be
    // less than a word's end, so the address test fails without searching again.
    if (from < next_dot_from || from > next_dot) {
      std::size_t d = text.find('.', from);
      next_dot = d == std::string_view::npos ? n : d;
    }
    next_dot_from = from;
    return next_dot;
  };
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 33) {
      word_start = i + 1;
      ++i;
      continue;
    }
    if (c == 0xC3 && i + 1 < n && static_cast<unsigned char>(text[i + 1]) == 0xBF) {
      word_start = i + 2;
      i += 2;
      continue;
    }
    std::size_t marker = kMarkers.size();
    for (std::size_t m = 0; m < kMarkers.size(); ++m)
      if (lower.compare(i, kMarkers[m].size(), kMarkers[m]) == 0) {
        marker = m;
        break;
      }
    // Stepping one byte at a time cannot match inside a multi-byte character, because the markers
    // are pure ASCII.
    if (marker == kMarkers.size()) {
      ++i;
      continue;
    }
    const std::size_t end = end_of_word(i);
    std::size_t start = i;
    std::string href;
    if (kMarkers[marker] == "@") {
      // The address reaches back to the word's start, but never into text
      // already looked at (a link or an earlier "@").
      start = std::max(word_start, pending);
      const std::size_t dot = dot_at_or_after(i + 1);
      const bool address = i > start && dot < end && dot > i + 1;
      if (!address) {
        ++i;
        // Text before a later "@" of this word is no part of its address.
        word_start = i;
        continue;
      }
      href = "mailto:" + std::string(text.substr(start, end - start));
    } else {
      href = std::string(text.substr(i, end - i));
    }
    std::string visible = href;
    std::size_t mailto = rtl::AsciiLowerCase(visible).find("mailto:");
    if (mailto != std::string::npos) visible.erase(0, mailto + 7);
    if (start > pending)
      out.push_back({false, std::string(text.substr(pending, start - pending)), {}, {}});
    out.push_back({true, std::string(text.substr(start, end - start)), href, visible});
    // Moving all three positions to the link's end keeps the pieces adjacent and free of overlap,
    // so joining each Raw still gives the input.
    pending = end;
    word_start = end;
    i = end;
  }
  if (pending < n) out.push_back({false, std::string(text.substr(pending)), {}, {}});
  return out;
}

// Input is read once, so an ampersand added here is not escaped again. Calling it on already
// escaped text would turn "&amp;" into "&amp;amp;". Escaping the quote lets the result stand
// inside a double-quoted attribute.
std::string HtmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Links are found in the raw text, because after escaping a neighbouring quote would have become
// "&quot;" and joined the address. Link pieces skip the control-character conversion: a word ends
// at any byte below 33, so they hold no TAB or LF.
std::string HtmlPageText(std::string_view text, bool auto_link, bool ignore_line_breaks) {
  if (!auto_link) return TextPart(text, ignore_line_breaks);
  std::string out;
  for (const auto& seg : AutoLinkSegments(text)) {
    if (seg.IsLink)
      out += "<a href=\"" + HtmlEscape(seg.Href) + "\">" + HtmlEscape(seg.Visible) + "</a>";
    else
      out += TextPart(seg.Raw, ignore_line_breaks);
  }
  return out;
}

std::string HtmlCellText(std::string_view page_text) {
  std::string_view t = TrimText(page_text);
  return t.empty() ? std::string("&nbsp;") : std::string(t);
}

// Empty fields count: field 2 of "a;;c" is an empty string, not an error. For "a;b", field 3 finds
// no second separator and throws, as does any n below 1.
std::string GetToken(const std::string& s, int n) {
  if (n >= 1) {
    std::size_t start = 0;
    for (int i = 1; i < n; ++i) {
      std::size_t semi = s.find(';', start);
      if (semi == std::string::npos) {
        start = std::string::npos;
        break;
      }
      start = semi + 1;
    }
    if (start != std::string::npos) {
      std::size_t semi = s.find(';', start);
      return s.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    }
  }
  throw EExportError("There is no Token \"" + std::to_string(n) + "\" in the String \"" + s + "\"");
}

// The enumerator is the index, so the order must follow THTML_Template. Adjacent literals with no
// comma between them join into one template; a comma added there would split it in two. The third
// template leaves field 6, the font face, empty.
const std::string& BuiltInTemplate(THTML_Template t) {
  static const std::array<std::string, 9> kTemplates = {
      "#333399;#69EF7D;#FF00FF;#00FF00;#FFFFFF;Arial,Helvetica;#FF0000;#FFFFFF;##006BCE;#FFFFFF;"
      "007AEC",
      "#FFFFFF;blue;purple;red;#004080;Arial,Helvetica;#336699;#FFFFFF;#FFFFFF;#000000;#FFFFCF",
      "#FFFFFF;blue;purple;red;#000000;;#068FE6;#FFFFFF;#FFFFFF;#000000;#FFFCD9",
      "#317676;#FFE760;#CCCC39;#FFFF00;#FFFFFF;Arial,Helvetica;#3A9393;#FFFFFF;#004040;#FFE760;"
      "#000000",
      "#FFFFFF;blue;purple;red;#000080;Arial,Helvetica;#CEC6B5;#000000;#DEE7DE;#000000;FFFBF0",
      "#339966;#0066CC;#923FC1;red;#FFFFFF;Geneva,Arial,Helvetica;#CC0033;#FFFFFF;#FFFFFF;#000000;"
      "#FAF100",
      "#FFFFFF;blue;purple;red;#000000;Arial,Helvetica;#808080;#FFFFFF;#FFFFFF;#000000;#EEEEEE",
      "#FFFFFF;blue;purple;red;#000000;Verdana,Arial,Helvetica;#CFC890;#000000;#FFFFFF;#5F605F;"
      "#FFFFCF",
      "#FFFFFF;blue;purple;red;#000000;Arial,Helvetica;#000000;#FFFFFF;#FFFFFF;#000000;#F3F3F3",
  };
  return kTemplates[static_cast<int>(t)];
}

// A link needs both the caller's consent and htAutoLink. The title, time stamp and captions pass
// false and stay plain text.
std::string THTMLExport::PageText(std::string_view text, bool links) const {
  const auto& o = Component().HTML_Options;
  return HtmlPageText(text, links && o.Has(THTML_Option::htAutoLink),
                      o.Has(THTML_Option::htIgnoreLineBreaks));
}

void THTMLExport::WriteHeader(const TExportItemList& columns) {
  TCustomExport::WriteHeader(columns);
  const auto& c = Component();
  const auto& o = c.HTML_Options;
  // A custom template needs at least ten fields, since field 10 is read for the body tag; with
  // fewer, GetToken throws after the head has been written. Field 11 is read only for odd rows
  // under htOddRowColoring, so its absence shows up no earlier than the first such row.
  template_ = IsBlankText(c.HTML_CustomTemplate()) ? BuiltInTemplate(c.HTML_Template)
                                                   : c.HTML_CustomTemplate();
  std::string title = PageText(c.Title(), false);
  WriteLn(
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
      "<title>" +
      title + "</title></head>");
  WriteLn("<body bgcolor=\"" + Field(1) + "\" link=\"" + Field(2) + "\" vlink=\"" + Field(3) +
          "\" text=\"" + Field(10) + "\" alink=\"" + Field(4) + "\">");
  WriteLn("<font color=\"" + Field(5) + "\" face=\"" + Field(6) + "\">");
  if (o.Has(THTML_Option::htDisplayTitle)) WriteLn("<h1>" + title + "</h1>");
  if (Has(TExportOption::TimeStamp)) WriteLn(PageText(TimeStampText(), false) + "<br><br>");
  std::string header = LinesText(c.Header());
  if (!IsBlankText(header)) {
    std::string line = PageText(header, true);
    // htIgnoreLineBreaks also suppresses the rule or break after the header, whatever htHorzRules
    // says; WriteFooter does the same before the footer.
    if (!o.Has(THTML_Option::htIgnoreLineBreaks))
      line += o.Has(THTML_Option::htHorzRules) ? "<hr>" : "<br>";
    WriteLn(line);
  }
  WriteLn(std::string("<table cellspacing=\"0\" cellpadding=\"4\" border=\"") +
          (o.Has(THTML_Option::htShowGridLines) ? "1" : "0") + "\" bgcolor=\"" + Field(9) + "\">");
  if (Has(TExportOption::ShowColHeaders)) {
    bool bold = o.Has(THTML_Option::htColHeadersBold);
    WriteLn("<tr valign=\"top\" bgcolor=\"" + Field(7) + "\">");
    for (const auto& cap : columns)
      WriteLn(std::string("<td>") + (bold ? "<b>" : "") + "<font color=\"" + Field(8) + "\">" +
              HtmlCellText(PageText(cap.Text, false)) + "</font>" + (bold ? "</b>" : "") + "</td>");
    WriteLn("</tr>");
  }
}

void THTMLExport::WriteRow(const TExportItemList& values, int row_number) {
  TCustomExport::WriteRow(values, row_number);
  // Rows count from 1 here in effect: row 1 takes field 11 and row 2 takes field 9, the table's
  // own background.
  if (Component().HTML_Options.Has(THTML_Option::htOddRowColoring))
    WriteLn("<tr valign=\"top\" bgcolor=\"" + Field(row_number % 2 != 0 ? 11 : 9) + "\">");
  else
    WriteLn("<tr valign=\"top\">");
  for (std::size_t i = 0; i < values.size(); ++i)
    WriteLn("<td>" + HtmlCellText(PageText(GetCellText(values, i), true)) + "</td>");
  WriteLn("</tr>");
}

void THTMLExport::WriteFooter() {
  TCustomExport::WriteFooter();
  const auto& c = Component();
  const auto& o = c.HTML_Options;
  Write("</table>");
  if (!IsBlankText(LinesText(c.Footer()))) {
    std::string line = PageText(LinesText(c.FooterLines), true);
    if (!o.Has(THTML_Option::htIgnoreLineBreaks))
      line = (o.Has(THTML_Option::htHorzRules) ? "<hr>" : "<br>") + line;
    WriteLn(line);
  }
  // The closing tags follow the reverse order of opening: the table is closed first, then the font
  // and body from WriteHeader.
  Write("</font></body></html>");
}

}  // namespace vellora::exporter
