// The cell helpers every writer shares: padding and cutting by
// characters, number recognition, the spreadsheet patterns, column widths
// and the line helpers.
#include <gtest/gtest.h>

#include "export/cell_text.h"
#include "export/writer_base.h"
#include "tests/export/export_test_support.h"

namespace vellora::exporter::testing {
namespace {

rtl::FormatSettings CommaSettings() {
  rtl::FormatSettings fs = rtl::UsFormatSettings();
  fs.decimal_separator = ',';
  fs.thousand_separator = '.';
  fs.date_separator = '.';
  fs.list_separator = ';';
  fs.short_date_format = "dd.MM.yyyy";
  return fs;
}

// A writer to call the helpers on (the clipboard writer makes no file).
struct HelperRig {
  explicit HelperRig(rtl::FormatSettings fs = TestSettings(),
                     std::vector<std::vector<std::string>> rows = FixtureRows())
      : rig(std::move(rows), std::move(fs)),
        writer(CreateExportWriter(rig.component, TExportType::xClipboard, "")) {}
  TExportRig rig;
  std::unique_ptr<TCustomExport> writer;
};

TEST(CellText, CountsAndCutsByCharacters) {
  const std::string s = "No\xC3\xABl \xE2\x9C\x93 \xF0\x9F\x98\x80!";  // Noël ✓ 😀!
  EXPECT_EQ(CharCount(s), 9u);
  EXPECT_EQ(CutChars(s, 3), "No\xC3\xAB");
  EXPECT_EQ(CutChars(s, 5), "No\xC3\xABl ");
  EXPECT_EQ(CutChars(s, 6), "No\xC3\xABl \xE2\x9C\x93");
  EXPECT_EQ(CutChars(s, 100), s);
}

TEST(CellText, ControlCharactersAndLines) {
  EXPECT_EQ(StripControlChars("a\tb\r\nc\x01"), "abc");
  EXPECT_EQ(ConvertControlChars("a\tb\r\nc\x1F", "<T>", "<L>"), "a<T>b<L>c");
  EXPECT_EQ(SplitLines("a\r\nb\rc\nd\r\n"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLines("a\r\n\r\nb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(LinesText({"a", "b"}), "a\r\nb\r\n");
  EXPECT_EQ(DropTrailingBlankLines({"a", "", " b", " ", ""}),
            (std::vector<std::string>{"a", "", " b"}));
  EXPECT_EQ(KeepChars("12.May 2024", "0123456789 ."), "12. 2024");
  EXPECT_EQ(KeepChars("10 \xE5\x8D\x88\xE5\x89\x8D", "0123456789\xE5\x8D\x88"), "10\xE5\x8D\x88");
}

struct PadCase {
  const char* text;
  int width;
  const char* symbol;
  const char* want;
};

TEST(CellHelpers, PadCellCutsAndPadsToExactWidth) {
  const PadCase cases[] = {
      {"Anniversary dinner", 10, "-", "Anniversa-"},
      {"Anniversary dinner", 10, "...", "Anniver..."},
      {"Anniversary dinner", 10, "<truncated>", "Anniversar"},
      {"Anniversary dinner", 1, "-", "A"},
      {"42", 6, "-", "    42"},
      {" 42 ", 8, "-", "     42 "},  // a number with blanks around is still right-aligned
      {"4x", 6, "-", "4x    "},
      {"nan", 5, "-", "nan  "},
      {"abc", 0, "-", ""},
      {"a\tb", 4, "-", "ab  "},
      {"No\xC3\xABl \xE2\x9C\x93x", 5, "-", "No\xC3\xABl-"},
      {"\xC3\xA9", 3, "-", "\xC3\xA9  "},
  };
  HelperRig h;
  for (const PadCase& c : cases) {
    h.rig.component.SetTruncateSymbol(c.symbol);
    EXPECT_EQ(h.writer->PadCell(c.text, c.width, true), c.want)
        << c.text << " to " << c.width << " with " << c.symbol;
  }
}

struct NumberCase {
  const char* text;
  bool us;
  bool comma;
};

TEST(CellHelpers, IsNumberTextIsStrict) {
  const NumberCase cases[] = {
      {"12", true, true},          {" 12 ", true, true},    {"-3.5", true, false},
      {"3,5", false, true},        {"1e3", true, true},     {"-1.5e-3", true, false},
      {"", false, false},          {"  ", false, false},    {"-", false, false},
      {"nan", false, false},       {"NaN", false, false},   {"inf", false, false},
      {"-Infinity", false, false}, {"0x10", false, false},  {"1,234", false, true},
      {"12 May", false, false},    {"1e400", false, false}, {"3.5.1", false, false},
  };
  HelperRig us;
  HelperRig comma(CommaSettings());
  for (const NumberCase& c : cases) {
    EXPECT_EQ(us.writer->IsNumberText(c.text), c.us) << "US: \"" << c.text << "\"";
    EXPECT_EQ(comma.writer->IsNumberText(c.text), c.comma) << "comma: \"" << c.text << "\"";
  }
}

TEST(CellHelpers, NormalizeNumberTextTrimsAndUsesTheRawText) {
  HelperRig h;
  EXPECT_EQ(h.writer->NormalizeNumberText(" 12 ", std::nullopt), "12");
  TExportItemInfo info{ckNumber, " 1,234.50 ", 0};
  EXPECT_EQ(h.writer->NormalizeNumberText("x", info), "1234.50");
  info.RawText = "12 EUR";
  EXPECT_EQ(h.writer->NormalizeNumberText("12", info), "12");
  EXPECT_EQ(h.writer->ToDotDecimal("3,5"), "3,5");
  HelperRig comma(CommaSettings());
  EXPECT_EQ(comma.writer->ToDotDecimal("3,5"), "3.5");
}

struct CurrencyCase {
  int positive;
  int negative;
  const char* symbol;
  int decimals;
  const char* want;
};

TEST(CellHelpers, CurrencyFormatPatternFollowsTheLocale) {
  const CurrencyCase cases[] = {
      {0, 0, "$", 2, R"("$"#,##0.00_);[Red]\("$"#,##0.00\))"},
      {3, 8, "\xE2\x82\xAC", 2, "#,##0.00\" \xE2\x82\xAC\"_);[Red]\\-#,##0.00\" \xE2\x82\xAC\""},
      {1, 5, "kr", 0, R"(#,##0."kr"_);[Red]\-#,##0."kr")"},
      {2, 9, "Fr.", 2, R"("Fr. "#,##0.00_);[Red]"-Fr. "#,##0.00)"},
      {0, 14, "$", 1, R"("$"#,##0.0_);[Red]\("$ "#,##0.0\))"},
      {1, 15, "$", 2, R"(#,##0.00"$"_);[Red]\(#,##0.00" $"\))"},
      {0, 12, "$", 2, R"("$"#,##0.00_);[Red]"$ -"#,##0.00)"},
      {4, 16, "$", 2, "_);[Red]"},
  };
  for (const CurrencyCase& c : cases) {
    rtl::FormatSettings fs = TestSettings();
    fs.currency_format = c.positive;
    fs.negative_currency_format = c.negative;
    fs.currency_string = c.symbol;
    fs.currency_decimals = c.decimals;
    HelperRig h(fs);
    EXPECT_EQ(h.writer->CurrencyFormatPattern(), c.want) << c.positive << "/" << c.negative;
  }
}

TEST(CellHelpers, DateAndTimePatterns) {
  HelperRig us;
  EXPECT_EQ(us.writer->DateFormatPattern(), "m/d/yyyy");
  EXPECT_EQ(us.writer->TimeFormatPattern(), "h:mm\\ AM/PM");
  EXPECT_EQ(us.writer->DateTimeFormatPattern(), "m/d/yyyy h:mm\\ AM/PM");
  us.rig.component.SetOptions(us.rig.component.Options()
                                  .Include(TExportOption::TimeDisplaySeconds)
                                  .Include(TExportOption::Time24HourFormat));
  EXPECT_EQ(us.writer->TimeFormatPattern(), "h:mm:ss");
  HelperRig comma(CommaSettings());
  EXPECT_EQ(comma.writer->DateFormatPattern(), "dd.mm.yyyy");
  rtl::FormatSettings no_ampm = TestSettings();
  no_ampm.time_am_string = "";
  EXPECT_EQ(HelperRig(no_ampm).writer->TimeFormatPattern(), "h:mm");
}

TEST(CellHelpers, ItemColumnIsAsWideAsTheRowCount) {
  for (int rows : {3, 1234, 12345}) {
    std::vector<std::vector<std::string>> grid(static_cast<std::size_t>(rows) + 1, {"x"});
    grid[0] = {"Caption"};
    HelperRig h(TestSettings(), grid);
    h.rig.component.ColumnList = {{"Item", {}}, {"Caption", {}}};
    EXPECT_EQ(h.writer->TextColumnWidth(0), rows < 10000 ? 4 : 5) << rows;
    // Without a ColWidths line: caption length plus the padding of 1.
    EXPECT_EQ(h.writer->TextColumnWidth(1), 8);
  }
}

TEST(CellHelpers, ParsesDatesAfterFilteringTheirText) {
  HelperRig h;
  EXPECT_DOUBLE_EQ(h.writer->ParseDateText("3/12/2024 (Tue)"), 45363.0);
  EXPECT_DOUBLE_EQ(h.writer->ParseDateTimeText("3/12/2024 6:00 PM"), 45363.75);
  EXPECT_THROW(h.writer->ParseDateText("soon"), std::exception);
}

TEST(CellHelpers, TimeStampUsesTheHostClock) {
  HelperRig h;
  h.rig.host.Clock = 45363.75;
  EXPECT_EQ(h.writer->TimeStampText(), "Created: 3/12/2024 6:00:00 PM");
}

}  // namespace
}  // namespace vellora::exporter::testing
