// The RTF writer: text conversion to pure ASCII, the row definitions and
// the column boundaries, and a document whose braces balance.
#include <gtest/gtest.h>

#include "export/rtf_writer.h"
#include "tests/export/export_test_support.h"

namespace vellora::exporter::testing {
namespace {

// Unescaped braces: depth never below 0 and 0 at the end.
bool BracesBalance(const std::string& rtf) {
  int depth = 0;
  for (std::size_t i = 0; i < rtf.size(); ++i) {
    if (rtf[i] == '\\') {
      ++i;
      continue;
    }
    if (rtf[i] == '{') ++depth;
    if (rtf[i] == '}' && --depth < 0) return false;
  }
  return depth == 0;
}

std::vector<int> Boundaries(const std::string& rtf) {
  std::vector<int> out;
  const std::string key = "\\cellx";
  for (auto p = rtf.find(key); p != std::string::npos; p = rtf.find(key, p + 1))
    out.push_back(std::stoi(rtf.substr(p + key.size())));
  return out;
}

TEST(RtfText, EscapesToPureAscii) {
  const std::pair<const char*, const char*> cases[] = {
      {"{x}\\y", "\\{x\\}\\\\y"},
      {"\xC3\xA9", "\\'e9"},
      {"\xE2\x82\xAC 5", "\\'80 5"},
      {"a\tb", "a\\tab b"},
      {"a\r\nb\x02", "a\\par\r\nb"},
      {"\xE2\x9C\x93"
       "1",
       "\\u10003?1"},
      {"\xEF\xBF\xBD", "\\u-3?"},
      {"\xF0\x9F\x98\x80", "\\u-10179?\\u-8704?"},
      // C1 controls are no text; readers show the five bytes the code page
      // leaves undefined as private-use characters.
      {"a\xC2\x81"
       "b\xC2\x9D"
       "c\xC2\x85"
       "d\xC2\x80",
       "a?b?c?d?"},
      {"\xC5\xA0\xC2\xA0", "\\'8a\\'a0"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(RtfText(in), want) << in;
}

TEST(RtfWriter, CalendarColumnBoundaries) {
  TExportRig rig({{"       DATE", "   TIME", "", "  CATEGORY", "  CAPTION"},
                  {"  Mar 12, 1990", "9:15 AM", "", "  Anniversary", "  Dinner"}});
  std::vector<std::string> widths{"20", "10", "1", "20", "30"};
  rig.component.SetColWidths(widths);
  std::string doc = rig.Export(TExportType::xMicrosoft_Word);
  std::vector<int> want{540, 2610, 3780, 4140, 6210, 9180};
  std::vector<int> all = Boundaries(doc);
  ASSERT_EQ(all.size(), 12u);  // the caption row and the one data row
  EXPECT_EQ(std::vector<int>(all.begin(), all.begin() + 6), want);
  EXPECT_EQ(std::vector<int>(all.begin() + 6, all.end()), want);
  EXPECT_TRUE(BracesBalance(doc));
}

TEST(RtfWriter, DefaultWidthMarginsAndRowKinds) {
  TExportRig rig({{"Eight ch"}, {"a"}, {"b"}, {"c"}});
  rig.component.SetOptions({TExportOption::ShowColHeaders});
  std::string doc = rig.Export(TExportType::xRichText);
  // (8 + 5 + 3) x 90 twips: the caption length, the RTF padding and 3.
  EXPECT_EQ(Boundaries(doc), std::vector<int>(3, 1440));
  EXPECT_NE(doc.find("\r\n\\margl1250\\margr1250\\margt1000\\margb1000\r\n"), std::string::npos);
  // Caption row, first data row, one middle row start, the last data row.
  EXPECT_EQ(std::count(doc.begin(), doc.end(), '\0'), 0);
  auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (auto p = doc.find(what); p != std::string::npos; p = doc.find(what, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("\\trowd"), 3u);
  EXPECT_EQ(count("{\\i\\f1\\fs16\\row}"), 1u);
  EXPECT_EQ(count("\\clvertalt\\clbrdrb\\brdrs"), 1u);
  EXPECT_TRUE(BracesBalance(doc));
  for (char ch : doc) EXPECT_LT(static_cast<unsigned char>(ch), 128);
}

TEST(RtfWriter, SingleRowAndShortRow) {
  TExportRig rig({{"A", "B", "C"}, {"1", "2", "3"}});
  rig.component.SetOptions({TExportOption::ShowColHeaders});
  TExportRig& r = rig;
  r.component.ExportType = TExportType::xRichText;
  std::string path = r.dir.File("short.rtf");
  {
    auto writer = CreateExportWriter(r.component, TExportType::xRichText, path);
    r.component.ColumnList = {{"A", {}}, {"B", {}}, {"C", {}}};
    writer->WriteHeader(r.component.ColumnList);
    writer->WriteRow({{"x", {}}, {"y", {}}}, 1);
    writer->WriteFooter();
    writer->CloseOutput();
  }
  std::string doc = ReadFileBytes(path);
  // The missing third value still gets its cell end.
  EXPECT_NE(doc.find("x\\cell \r\ny\\cell \r\n\\cell \r\n}\\pard"), std::string::npos) << doc;
  EXPECT_EQ(doc.find("\\clvertalt\\clbrdrb\\brdrs"), std::string::npos);
  EXPECT_TRUE(BracesBalance(doc));
}

TEST(RtfWriter, TitleStampHeaderAndFooterAreConverted) {
  rtl::FormatSettings fs = TestSettings();
  fs.short_date_format = "'{'yyyy'}'";
  TExportRig rig(FixtureRows(), fs);
  rig.component.SetTitle("{T}");
  rig.component.SetHeader({"H\\"});
  rig.component.SetFooter({"%.0f }"});
  std::string doc = rig.Export(TExportType::xRichText);
  EXPECT_NE(doc.find("\\cgrid {\\{T\\}}\\fs16\\par\\par\r\n"), std::string::npos);
  EXPECT_NE(doc.find("Created: \\{2025\\} 12:00:00 PM\\par\\par\r\n"), std::string::npos) << doc;
  EXPECT_NE(doc.find("H\\\\\\par\r\n\\par\r\n"), std::string::npos);
  EXPECT_TRUE(doc.ends_with("{\\f1\\fs16\\par 2 \\}\\par\r\n}}\r\n")) << doc;
  EXPECT_TRUE(BracesBalance(doc));
}

}  // namespace
}  // namespace vellora::exporter::testing
