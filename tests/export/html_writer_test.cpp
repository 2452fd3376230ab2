// The HTML writer's text handling: automatic links, escaping (a cell text
// can never become markup), line breaks, templates.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <random>

#include "export/html_writer.h"
#include "platform/rtl/text_encoding.h"
#include "tests/export/export_test_support.h"

namespace vellora::exporter::testing {
namespace {

// These tests pin down how cell text becomes page markup: which words turn into links, what is
// escaped, and how tabs and line ends come out. The link rules are checked twice, first against
// fixed expected strings and then by comparing AutoLinkSegments with a plain second implementation
// on random texts. The later tests cover speed on a huge cell, trimming, the semicolon-separated
// template strings, and finally a whole exported page where template slots and options meet.
struct PageCase {
  const char* text;
  const char* want;
};

TEST(HtmlText, LinksEscapingAndLineBreaks) {
  // Escaping applies to the address in the href as well as to the shown text, so a quote in a cell
  // cannot end the attribute. A tab becomes three non-breaking spaces, a CR LF pair gives a single
  // <br>, and the control byte 0x01 is dropped.
  const PageCase cases[] = {
      {"see http://x.com/a now", R"(see <a href="http://x.com/a">http://x.com/a</a> now)"},
      {"Go https://x.org/?a=1&b=2.",
       R"(Go <a href="https://x.org/?a=1&amp;b=2.">https://x.org/?a=1&amp;b=2.</a>)"},
      // An address ending a sentence takes the full stop along (the run
      // goes up to the next blank).
      {"mail ann@example.org.", R"(mail <a href="mailto:ann@example.org.">ann@example.org.</a>)"},
      {"ann@example.org next", R"(<a href="mailto:ann@example.org">ann@example.org</a> next)"},
      {"a@b and @x.com and x@.com", "a@b and @x.com and x@.com"},
      {"a@b c@d.e", R"(a@b <a href="mailto:c@d.e">c@d.e</a>)"},
      {"MAILTO:bob@x.org!", R"(<a href="MAILTO:bob@x.org!">bob@x.org!</a>)"},
      {"FTP://Host/p", R"(<a href="FTP://Host/p">FTP://Host/p</a>)"},
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"<b>5 > 3 & \"q\"</b>", "&lt;b&gt;5 &gt; 3 &amp; &quot;q&quot;&lt;/b&gt;"},
      {"http://a.com/?q=\"x\"<script>",
       R"(<a href="http://a.com/?q=&quot;x&quot;&lt;script&gt;">http://a.com/?q=&quot;x&quot;&lt;script&gt;</a>)"},
      {"\"x@y.com\"", R"(<a href="mailto:&quot;x@y.com&quot;">&quot;x@y.com&quot;</a>)"},
      {"a\tb\r\nc\x01", "a&nbsp;&nbsp;&nbsp;b<br>\r\nc"},
      {"Caf\xC3\xA9 \xE2\x9C\x93", "Caf\xC3\xA9 \xE2\x9C\x93"},
  };
  for (const PageCase& c : cases) EXPECT_EQ(HtmlPageText(c.text, true, false), c.want) << c.text;
  // With the two flags the other way round the tab vanishes, a line feed comes out as a bare CR LF
  // without <br>, and the address stays plain text.
  EXPECT_EQ(HtmlPageText("a\tb\nhttp://x.y", false, true), "ab\r\nhttp://x.y");
}

// Raw must hold the exact source bytes, links included, so joining the segments gives back the
// input with nothing lost, doubled or reordered.
TEST(HtmlText, SegmentsCoverTheWholeInput) {
  for (std::string text : {"x http://a.b y@z.com. mailto:q@r.s end", "@@a.b", "a@b.c@d",
                           "\xC3\xBFhttp://a\xC3\xBF"
                           "b",
                           ""}) {
    std::string joined;
    for (const auto& seg : AutoLinkSegments(text)) {
      joined += seg.Raw;
      if (seg.IsLink) {
        EXPECT_TRUE(seg.Href == seg.Raw || seg.Href == "mailto:" + seg.Raw) << text;
      }
    }
    EXPECT_EQ(joined, text);
  }
}

// The linking rules stated the plain way, one word at a time (slow on a
// long word of many "@", so only for short texts): the earliest marker
// links up to the end of its word; an "@" links its whole word when text
// stands before it and the part after it holds a "." that does not follow
// it at once, and otherwise the search goes on after it.
std::vector<TLinkSegment> PlainLinkSegments(std::string_view text) {
  // No marker is a prefix of another, so two can never match at the same place and the order of
  // the list does not affect the result.
  static const std::array<std::string_view, 7> kMarkers = {
      "http://", "https://", "ftp://", "news://", "nntp://", "mailto:", "@"};
  // A word ends at a byte below 33, which takes in the blank, tab and line ends, or at the byte
  // pair C3 BF. A lone C3 at the end of the text does not end it.
  auto word_end = [](std::string_view s, std::size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    return c < 33 ||
           (c == 0xC3 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF);
  };
  // Looks at the bytes before i, so i must be at least 1; the caller tests start > 0 first.
  auto word_start = [](std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i - 1]) < 33 ||
           (i >= 2 && static_cast<unsigned char>(s[i - 2]) == 0xC3 &&
            static_cast<unsigned char>(s[i - 1]) == 0xBF);
  };
  std::vector<TLinkSegment> out;
  std::string pending;
  std::string_view rest = text;
  while (!rest.empty()) {
    // Positions found in the lowered copy are used on rest, so lowering must not change the number
    // of bytes.
    std::string lower = rtl::AsciiLowerCase(rest);
    std::size_t p = std::string::npos, marker = 0;
    for (std::size_t m = 0; m < kMarkers.size(); ++m) {
      std::size_t at = lower.find(kMarkers[m]);
      if (at != std::string::npos && (p == std::string::npos || at < p)) p = at, marker = m;
    }
    if (p == std::string::npos) break;
    std::size_t end = p;
    while (end < rest.size() && !word_end(rest, end)) ++end;
    std::size_t start = p;
    std::string href;
    if (kMarkers[marker] == "@") {
      while (start > 0 && !word_start(rest, start)) --start;
      std::string_view word = rest.substr(start, end - start);
      // This is the same "@" that was found at p, since an earlier one in rest would have won the
      // search.
      std::size_t at = word.find('@');
      std::size_t dot = word.substr(at + 1).find('.');
      if (!(at > 0 && dot != std::string_view::npos && dot > 0)) {
        pending.append(rest.substr(0, p + 1));
        rest.remove_prefix(p + 1);
        continue;
      }
      href = "mailto:" + std::string(word);
    } else {
      href = std::string(rest.substr(p, end - p));
    }
    std::string visible = href;
    std::size_t mailto = rtl::AsciiLowerCase(visible).find("mailto:");
    if (mailto != std::string::npos) visible.erase(0, mailto + 7);
    pending.append(rest.substr(0, start));
    // Plain text put aside at refused "@" signs is joined with the text before this link, so two
    // plain segments never stand side by side and no empty one is stored.
    if (!pending.empty()) out.push_back({false, pending, {}, {}});
    pending.clear();
    out.push_back({true, std::string(rest.substr(start, end - start)), href, visible});
    rest.remove_prefix(end);
  }
  pending.append(rest);
  if (!pending.empty()) out.push_back({false, pending, {}, {}});
  return out;
}

TEST(HtmlText, LinksFollowTheWordRulesOnRandomTexts) {
  // The pieces are chosen to collide: "ftp:/" stays one slash short of a marker, "\xC3\xA9" shares
  // its first byte with the separator "\xC3\xBF", and a lone "\xC3" may land at the very end.
  const char* const pieces[] = {"a",        "B",        ".",       "@",       " ",       "\t",
                                "http://",  "HTTPS://", "ftp:/",   "mailto:", "MailTo:", "x@y.z",
                                "\xC3\xBF", "\xC3\xA9", "nntp://", "news://", "@.",      "\xC3"};
  // The fixed seed makes a failing text come up again on the next run.
  std::mt19937 rng(45);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 14);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int i = length(rng); i > 0; --i) text += pieces[pick(rng)];
    const auto got = AutoLinkSegments(text);
    const auto want = PlainLinkSegments(text);
    // This has to stop the test, because the loop below indexes want by the size of got.
    ASSERT_EQ(got.size(), want.size()) << text;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].IsLink, want[i].IsLink) << text;
      EXPECT_EQ(got[i].Raw, want[i].Raw) << text;
      EXPECT_EQ(got[i].Href, want[i].Href) << text;
      EXPECT_EQ(got[i].Visible, want[i].Visible) << text;
    }
  }
}

TEST(HtmlText, ALongCellOfManyAtSignsIsLinkedInOnePass) {
  // 2 million characters, no address among them, then one address: a
  // search that starts over at every "@" would take hours. The deadline
  // only catches such a hang; the cost is measured by the export benchmark.
  std::string text;
  for (int i = 0; i < 1000000; ++i) text += "a@";
  text += " ann@example.org";
  const auto start = std::chrono::steady_clock::now();
  const std::string page = HtmlPageText(text, true, false);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  EXPECT_LT(seconds.count(), 60.0);
  EXPECT_TRUE(page.starts_with("a@a@a@")) << page.substr(0, 40);
  EXPECT_TRUE(page.ends_with(R"(a@ <a href="mailto:ann@example.org">ann@example.org</a>)"))
      << page.substr(page.size() - 80);
}

TEST(HtmlText, CellTextIsTrimmedAndNeverEmpty) {
  EXPECT_EQ(HtmlCellText("   "), "&nbsp;");
  EXPECT_EQ(HtmlCellText(""), "&nbsp;");
  // The function trims but does not escape: the <br> passes through as markup, and only the blanks
  // and line end around it go.
  EXPECT_EQ(HtmlCellText("  x <br>\r\n"), "x <br>");
}

TEST(HtmlTemplate, CustomTemplateNeedsTenSemicolons) {
  TExportRig rig;
  auto& c = rig.component;
  c.SetHTML_CustomTemplate("1;2;3;4;5;6;7;8;9;10;11");
  try {
    c.SetHTML_CustomTemplate("1;2;3;4;5;6;7;8;9;10");
    FAIL() << "a template with nine semicolons was accepted";
  } catch (const EExportError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Invalid Template! Please correct it.\r\n\r\nYou should have \"10\" semicolons but "
              "instead you have \"9\"");
  }
  // The refused template must leave the earlier one in place; a blank one, next, clears it.
  EXPECT_EQ(c.HTML_CustomTemplate(), "1;2;3;4;5;6;7;8;9;10;11");
  c.SetHTML_CustomTemplate("  ");
  EXPECT_EQ(c.HTML_CustomTemplate(), "");
}

TEST(HtmlTemplate, TokensAndBuiltIns) {
  // Tokens count from 1 and empty ones keep their number, so "a;b;;d" has four, the last needing
  // no semicolon after it. 0 and 5 are the nearest numbers outside that range.
  EXPECT_EQ(GetToken("a;b;;d", 2), "b");
  EXPECT_EQ(GetToken("a;b;;d", 3), "");
  EXPECT_EQ(GetToken("a;b;;d", 4), "d");
  for (int bad : {0, 5}) {
    try {
      GetToken("a;b;;d", bad);
      FAIL() << bad;
    } catch (const EExportError& e) {
      EXPECT_EQ(std::string(e.what()),
                "There is no Token \"" + std::to_string(bad) + "\" in the String \"a;b;;d\"");
    }
  }
  EXPECT_EQ(GetToken(BuiltInTemplate(THTML_Template::htClassic), 9), "##006BCE");
  EXPECT_EQ(GetToken(BuiltInTemplate(THTML_Template::htPlain), 6), "");
  EXPECT_EQ(GetToken(BuiltInTemplate(THTML_Template::htBW), 11), "#F3F3F3");
}

TEST(HtmlWriter, CustomTemplateAndOptionsShapeThePage) {
  TExportRig rig;
  auto& c = rig.component;
  // Each of the eleven slots gets its own word, so a value that lands in the wrong attribute shows
  // up; the body's text colour, for one, comes from slot 10.
  c.SetHTML_CustomTemplate("bg;ln;vl;al;fc;Face;cap;capt;tab;txt;odd");
  c.HTML_Options = {THTML_Option::htHorzRules, THTML_Option::htIgnoreLineBreaks};
  c.SetHeader({"head\tline"});
  c.SetFooter({"%.0f rows"});
  std::string page = rig.Export(TExportType::xHTML);
  EXPECT_NE(page.find(R"(<body bgcolor="bg" link="ln" vlink="vl" text="txt" alink="al">)"),
            std::string::npos);
  EXPECT_NE(page.find("<font color=\"fc\" face=\"Face\">\r\n"), std::string::npos);
  // Ignored line breaks: TAB dropped, no rule after the header.
  EXPECT_NE(page.find("\r\nheadline\r\n\r\n<table"), std::string::npos) << page;
  EXPECT_NE(page.find("<td><font color=\"capt\">Item</font></td>"), std::string::npos);
  // The first data row carries no colour of its own, so the "odd" slot must not appear on it.
  EXPECT_NE(page.find("<tr valign=\"top\">\r\n<td>1</td>"), std::string::npos);
  // No links without htAutoLink.
  EXPECT_EQ(page.find("<a href"), std::string::npos);
  EXPECT_TRUE(page.ends_with("</table>2 rows\r\n\r\n</font></body></html>")) << page;
}

}  // namespace
}  // namespace vellora::exporter::testing
