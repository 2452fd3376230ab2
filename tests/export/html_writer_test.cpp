// The HTML writer's text handling: automatic links, escaping (a cell text
// can never become markup), line breaks, templates.
#include <gtest/gtest.h>

#include "export/html_writer.h"
#include "tests/export/export_test_support.h"

namespace vellora::exporter::testing {
namespace {

struct PageCase {
  const char* text;
  const char* want;
};

TEST(HtmlText, LinksEscapingAndLineBreaks) {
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
  EXPECT_EQ(HtmlPageText("a\tb\nhttp://x.y", false, true), "ab\r\nhttp://x.y");
}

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

TEST(HtmlText, CellTextIsTrimmedAndNeverEmpty) {
  EXPECT_EQ(HtmlCellText("   "), "&nbsp;");
  EXPECT_EQ(HtmlCellText(""), "&nbsp;");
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
  EXPECT_EQ(c.HTML_CustomTemplate(), "1;2;3;4;5;6;7;8;9;10;11");
  c.SetHTML_CustomTemplate("  ");
  EXPECT_EQ(c.HTML_CustomTemplate(), "");
}

TEST(HtmlTemplate, TokensAndBuiltIns) {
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
  EXPECT_NE(page.find("<tr valign=\"top\">\r\n<td>1</td>"), std::string::npos);
  // No links without htAutoLink.
  EXPECT_EQ(page.find("<a href"), std::string::npos);
  EXPECT_TRUE(page.ends_with("</table>2 rows\r\n\r\n</font></body></html>")) << page;
}

}  // namespace
}  // namespace vellora::exporter::testing
