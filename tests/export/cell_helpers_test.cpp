// The cell helpers every writer shares: padding and cutting by
// display columns, number recognition, the spreadsheet patterns, column widths
// and the line helpers.
#include <gtest/gtest.h>

#include "export/cell_text.h"
#include "export/writer_base.h"
#include "tests/export/export_test_support.h"

namespace vellora::exporter::testing {
namespace {

// Checks the text helpers that measure, cut, classify and format cell text, mostly by tables of
// inputs with their exact results. Free functions such as DisplayWidth are called directly. The
// writer's own helpers are reached through HelperRig, which builds a component from given settings
// and rows and puts a writer on it. The settings made here swap the roles of comma and point, so
// one input can be read under two conventions. Changes made on the rig's component show in the
// next helper call.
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
  // Must stay declared before writer: members are built in this order, so the component exists
  // when CreateExportWriter takes it, and the writer is destroyed first.
  TExportRig rig;
  std::unique_ptr<TCustomExport> writer;
};

TEST(CellText, CountsAndCutsByCharacters) {
  // 15 bytes but 9 characters, with characters of one, two, three and four bytes, so a count or
  // cut by bytes gives a different answer.
  const std::string s = "No\xC3\xABl \xE2\x9C\x93 \xF0\x9F\x98\x80!";  // Noël ✓ 😀!
  EXPECT_EQ(CharCount(s), 9u);
  EXPECT_EQ(CutChars(s, 3), "No\xC3\xAB");
  EXPECT_EQ(CutChars(s, 5), "No\xC3\xABl ");
  EXPECT_EQ(CutChars(s, 6), "No\xC3\xABl \xE2\x9C\x93");
  EXPECT_EQ(CutChars(s, 100), s);
}

TEST(CellText, DisplayWidthCountsColumnsNotCharacters) {
  struct Case {
    const char* text;
    std::size_t width;
  };
  // Some literals are split in two because a hex escape takes in every hex digit after it: written
  // as one piece, \x8F followed by b would be a single escape. The widths are sums over code
  // points. For the joined emoji that is 2 + 0 + 2 = 4, since the joiner takes no column and does
  // not merge its neighbours.
  const Case cases[] = {
      {"abc", 3},
      {"e\xCC\x81t\xC3\xA9", 3},        // e + combining acute, then é
      {"\xD7\xA9\xD6\xB8\xD7\x9C", 2},  // Hebrew letters and a vowel point
      {"a\xE2\x80\x8F"
       "b\xE2\x80\xAE"
       "c",
       3},                                                  // right-to-left mark and override
      {"\xE2\x80\x8B\xEF\xBB\xBF", 0},                      // zero-width space, byte order mark
      {"\xC2\xAD", 1},                                      // soft hyphen shows where it breaks
      {"\xE4\xB8\xAD\xE6\x96\x87", 4},                      // two CJK ideographs
      {"\xEF\xBC\xA1\xEF\xBD\xB1", 3},                      // full-width A, half-width katakana
      {"\xF0\x9F\x98\x80", 2},                              // emoji
      {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", 4},  // two emoji joined
      {"\xE2\x9D\xA4\xEF\xB8\x8F", 1},                      // text symbol + presentation selector
      {"\xE2\x9C\x93", 1},                                  // check mark
      {"\xEA\xB0\x80\xE1\x84\x80\xE1\x85\xA1", 4},          // Hangul syllable, then jamo L + V
      {"a\xFF"
       "b",
       3},                  // an invalid byte takes a column
      {"\x01\xC2\x85", 0},  // control characters
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;

  // The limit is an upper bound, so a result may be narrower. With 3 columns the first ideograph
  // takes 2 and the second would need 4, so one column stays unused. A combining mark adds 0 and
  // still fits when the limit is already reached.
  const std::pair<std::pair<const char*, std::size_t>, const char*> cuts[] = {
      {{"\xE4\xB8\xAD\xE6\x96\x87", 3}, "\xE4\xB8\xAD"},  // a wide character never half
      {{"e\xCC\x81xy", 1}, "e\xCC\x81"},                  // the mark stays with its letter
      {{"ab\xF0\x9F\x98\x80", 3}, "ab"},
      {{"abc", 0}, ""},
      {{"abc", 9}, "abc"},
  };
  for (const auto& [in, want] : cuts) EXPECT_EQ(CutToDisplayWidth(in.first, in.second), want);
}

TEST(CellText, SourceTextsLoseBytesThatAreNoCharacter) {
  // A lone E9 is not valid UTF-8, so it is read as Windows-1252. A byte with no character there
  // becomes a question mark, and so does the C1 control with the same number when it arrives as
  // proper UTF-8.
  const std::pair<const char*, const char*> cases[] = {
      {"Caf\xE9", "Caf\xC3\xA9"},  // Windows-1252
      {"a\x81"
       "b\x9D",
       "a?b?"},  // undefined there: no character
      {"a\xC2\x8D"
       "b\xC2\x90"
       "c\xC2\x8F",
       "a?b?c?"},                                // the same as UTF-8 C1 controls
      {"\xC2\x85\xC3\xA9", "\xC2\x85\xC3\xA9"},  // other characters stay
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(DecodeCellText(in), want) << in;
}

TEST(CellText, ControlCharactersAndLines) {
  EXPECT_EQ(StripControlChars("a\tb\r\nc\x01"), "abc");
  // The pair \r\n counts as one line end and gives a single <L>. Control characters other than tab
  // and line ends get no replacement text and are dropped.
  EXPECT_EQ(ConvertControlChars("a\tb\r\nc\x1F", "<T>", "<L>"), "a<T>b<L>c");
  // A line end closes its line, so the last \r\n adds no empty fifth entry, while an empty line in
  // the middle is kept as in the next check.
  EXPECT_EQ(SplitLines("a\r\nb\rc\nd\r\n"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLines("a\r\n\r\nb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(LinesText({"a", "b"}), "a\r\nb\r\n");
  // Only the run of blank lines at the end goes. The empty line before " b" stays, and so does the
  // leading blank of " b".
  EXPECT_EQ(DropTrailingBlankLines({"a", "", " b", " ", ""}),
            (std::vector<std::string>{"a", "", " b"}));
  EXPECT_EQ(KeepChars("12.May 2024", "0123456789 ."), "12. 2024");
  // Whole characters are compared, not bytes. The dropped character shares the bytes E5 and 8D
  // with the kept one, so a filter by bytes would leave broken UTF-8 behind.
  EXPECT_EQ(KeepChars("10 \xE5\x8D\x88\xE5\x89\x8D", "0123456789\xE5\x8D\x88"), "10\xE5\x8D\x88");
}

struct PadCase {
  const char* text;
  int width;
  const char* symbol;
  const char* want;
};

TEST(CellHelpers, PadCellCutsAndPadsToExactWidth) {
  // The symbol counts towards the width: 9 letters and "-" make 10, as do 7 letters and "...". A
  // symbol that would fill the column or overrun it is left out and the text is simply cut, as
  // with "<truncated>" at 10 or "-" at 1. For three wide characters at 4 columns, the symbol
  // leaves room for 3, one character takes 2, and a blank fills the last column.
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
      // Columns, not characters: marks and direction controls take none,
      // wide characters two; a wide one that does not fit leaves a blank.
      {"e\xCC\x81t\xC3\xA9", 5, "-", "e\xCC\x81t\xC3\xA9  "},
      {"a\xE2\x80\x8F"
       "b",
       3, "-",
       "a\xE2\x80\x8F"
       "b "},
      {"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 5, "-", "\xE4\xB8\xAD\xE6\x96\x87-"},
      {"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 4, "-", "\xE4\xB8\xAD- "},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1, "-", " "},
      {"\xF0\x9F\x98\x80", 3, "-", "\xF0\x9F\x98\x80 "},
  };
  HelperRig h;
  for (const PadCase& c : cases) {
    // The symbol belongs to the component, not to the PadCell call, so it has to be set again for
    // each case.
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
  // Group separators are refused, so "1,234" is no number under US settings but is 1.234 where the
  // comma is the decimal sign. Words and hex forms that the C library would parse are refused too,
  // and so is 1e400, which does not fit a double.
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
  // When the item carries a raw text that is a number, that text wins over the displayed "x" and
  // loses its blanks and group separators.
  TExportItemInfo info{ckNumber, " 1,234.50 ", 0};
  EXPECT_EQ(h.writer->NormalizeNumberText("x", info), "1234.50");
  // This raw text is not a number, so the result falls back to the displayed text.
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
  // Each pattern is a positive part, a gap as wide as a closing parenthesis, and a red negative
  // part. The two codes pick the places of symbol, sign and blank, and a blank next to the symbol
  // goes inside its quotes, as in "Fr. ". Codes 4 and 16 are past the last known layouts and leave
  // their parts empty.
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
  // Include adds to the options in force. The 24-hour option removes the AM/PM marker and the
  // other one adds the seconds.
  us.rig.component.SetOptions(us.rig.component.Options()
                                  .Include(TExportOption::TimeDisplaySeconds)
                                  .Include(TExportOption::Time24HourFormat));
  EXPECT_EQ(us.writer->TimeFormatPattern(), "h:mm:ss");
  HelperRig comma(CommaSettings());
  EXPECT_EQ(comma.writer->DateFormatPattern(), "dd.mm.yyyy");
  rtl::FormatSettings no_ampm = TestSettings();
  no_ampm.time_am_string = "";
  // An empty AM text alone is enough to drop the marker. The temporary rig lives until the end of
  // this statement, so its writer is still valid during the call.
  EXPECT_EQ(HelperRig(no_ampm).writer->TimeFormatPattern(), "h:mm");
}

TEST(CellHelpers, ItemColumnIsAsWideAsTheRowCount) {
  for (int rows : {3, 1234, 12345}) {
    // One row more than the count, because row 0 holds the captions.
    std::vector<std::vector<std::string>> grid(static_cast<std::size_t>(rows) + 1, {"x"});
    grid[0] = {"Caption"};
    HelperRig h(TestSettings(), grid);
    // No export runs here, so the columns are put in place by hand. Column 0 must hold 4 digits at
    // least: 3 and 1234 rows give 4, and 12345 rows give 5.
    h.rig.component.ColumnList = {{"Item", {}}, {"Caption", {}}};
    EXPECT_EQ(h.writer->TextColumnWidth(0), rows < 10000 ? 4 : 5) << rows;
    // Without a ColWidths line: caption length plus the padding of 1.
    EXPECT_EQ(h.writer->TextColumnWidth(1), 8);
  }
}

TEST(CellHelpers, ParsesDatesAfterFilteringTheirText) {
  HelperRig h;
  // The weekday in parentheses is filtered out before parsing. Dates are day numbers counted from
  // 30 December 1899, and the time is the fraction of a day, so 6 PM adds 18 / 24 = 0.75.
  EXPECT_DOUBLE_EQ(h.writer->ParseDateText("3/12/2024 (Tue)"), 45363.0);
  EXPECT_DOUBLE_EQ(h.writer->ParseDateTimeText("3/12/2024 6:00 PM"), 45363.75);
  EXPECT_THROW(h.writer->ParseDateText("soon"), std::exception);
}

TEST(CellHelpers, TimeStampUsesTheHostClock) {
  HelperRig h;
  // A fixed clock makes the text repeatable.
  h.rig.host.Clock = 45363.75;
  EXPECT_EQ(h.writer->TimeStampText(), "Created: 3/12/2024 6:00:00 PM");
}

}  // namespace
}  // namespace vellora::exporter::testing
