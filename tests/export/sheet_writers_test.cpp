// The spreadsheet writer's records and layout, and the DIF, SYLK, CSV, tab
// and text writers' rules, on small grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "export/cell_text.h"
#include "platform/rtl/text_encoding.h"
#include "tests/export/export_test_support.h"

namespace vellora::exporter::testing {
namespace {

// One record of a spreadsheet file: its id, its payload without the four header bytes, and the
// position of the header in the file. Records() fills these in file order; Cells() and Find() then
// read the payloads, so the tests never parse the raw file themselves.
struct Record {
  unsigned id;
  std::string body;
  std::size_t offset;
};

// Walks the file header by header: two bytes of id, two of payload length, both low byte first,
// then the payload. The opening bytes 09 00 04 00 00 00 10 00 give id 9, length 4 and the next
// record at 4 + 4 = 8.
std::vector<Record> Records(const std::string& file) {
  std::vector<Record> out;
  std::size_t pos = 0;
  // A whole header must be left. One to three stray bytes end the loop here and fail the size
  // check after it.
  while (pos + 4 <= file.size()) {
    unsigned id = static_cast<unsigned char>(file[pos]) | static_cast<unsigned char>(file[pos + 1])
                                                              << 8;
    std::size_t len =
        static_cast<unsigned char>(file[pos + 2]) | static_cast<unsigned char>(file[pos + 3]) << 8;
    // The expectation does not stop the walk: substr() takes what bytes there are, pos then passes
    // the end of the file and the loop stops.
    EXPECT_LE(pos + 4 + len, file.size()) << "record 0x" << std::hex << id << " runs past the end";
    out.push_back({id, file.substr(pos + 4, len), pos});
    pos += 4 + len;
  }
  EXPECT_EQ(pos, file.size());
  return out;
}

// Reads a 16-bit value, low byte first; both bytes must lie inside the string. The casts keep
// bytes from 0x80 up from turning negative: E4 04 gives 0x04E4, which is 1252.
unsigned U16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

// A label or number cell with its zero-based position. The defaults of the last two fields let a
// label be built without them, so is_number tells a text cell from the number 0.
struct Cell {
  unsigned row, col, xf;
  std::string label;  // LABEL text
  double number = 0;
  bool is_number = false;
};

// Keeps the two cell records the tests look at, 0x0004 for text and 0x0003 for numbers, in file
// order, and skips the others. In both, the low six bits of byte 4 are the XF index.
std::vector<Cell> Cells(const std::vector<Record>& recs) {
  std::vector<Cell> out;
  for (const auto& r : recs) {
    if (r.id == 0x0004) {
      // Byte 7 holds the text length and the text starts at byte 8. Without the cast a length of
      // 255 could be read as -1 and substr() would take all the rest.
      out.push_back({U16(r.body, 0), U16(r.body, 2), static_cast<unsigned>(r.body[4] & 0x3F),
                     r.body.substr(8, static_cast<unsigned char>(r.body[7]))});
    } else if (r.id == 0x0003) {
      Cell c{U16(r.body, 0), U16(r.body, 2), static_cast<unsigned>(r.body[4] & 0x3F), {}};
      // The eight bytes of the double start at the odd offset 7, so they are copied out and not
      // read through a double pointer.
      std::memcpy(&c.number, r.body.data() + 7, 8);
      c.is_number = true;
      out.push_back(c);
    }
  }
  return out;
}

// Returns the first record with this id, or null if there is none. The pointer leads into recs and
// holds only while that vector is alive and unchanged.
const Record* Find(const std::vector<Record>& recs, unsigned id) {
  for (const auto& r : recs)
    if (r.id == id) return &r;
  return nullptr;
}

TEST(BiffWriter, RecordOrderAndFixedBodies) {
  TExportRig rig;
  // Longer than a length byte can count, so the writer has to cut it to 255 characters.
  rig.component.XL_Options.PageHeader = std::string(300, 'h');
  rig.component.XL_Options.PrintGridlines = true;
  std::string file = rig.Export(TExportType::xMicrosoft_Excel);
  // The length is passed explicitly because the zero bytes would otherwise end the string early.
  EXPECT_EQ(file.substr(0, 8), std::string("\x09\x00\x04\x00\x00\x00\x10\x00", 8));
  auto recs = Records(file);
  // Stops the test before the fixed indexes below could run past the vector.
  ASSERT_GE(recs.size(), 3u);
  EXPECT_EQ(recs[1].id, 0x0000u);
  EXPECT_EQ(recs[1].offset, 8u);
  EXPECT_EQ(recs[1].body.size(), 8u);
  EXPECT_EQ(recs[2].id, 0x0042u);  // the code page right after the dimensions
  EXPECT_EQ(recs[2].body, std::string("\xE4\x04", 2));
  // One length byte plus the 255 characters that were kept.
  EXPECT_EQ(Find(recs, 0x0014)->body.size(), 256u);
  EXPECT_EQ(Find(recs, 0x0014)->body.substr(1), std::string(255, 'h'));
  // The first byte is the length: 0x0D is 13, the characters in "Page &P of &N".
  EXPECT_EQ(Find(recs, 0x0015)->body, "\x0DPage &P of &N");
  EXPECT_EQ(Find(recs, 0x002A)->body, std::string("\x00\x00", 2));
  // PrintGridlines shows up as 1 here, while the flag in 0x002A, which this test does not switch
  // on, stays 0.
  EXPECT_EQ(Find(recs, 0x002B)->body, std::string("\x01\x00", 2));
  EXPECT_EQ(recs.back().id, 0x000Au);
  int fonts = 0, formats = 0, xfs = 0;
  for (const auto& r : recs) {
    // Each comparison adds 0 or 1.
    fonts += r.id == 0x0031;
    formats += r.id == 0x001E;
    xfs += r.id == 0x0043;
  }
  EXPECT_EQ(fonts, 8);
  EXPECT_EQ(formats, 5);
  // Nine XF records give the indexes 0 to 8; the cell test below expects captions to use the last
  // of them.
  EXPECT_EQ(xfs, 9);
}

// Which lines stand above the data, and where the rows must then land. Row and column limits are
// one past the last cell. With a stamp and captions, the stamp and an empty row put the captions
// on row 2, two data rows reach row 4, and the row limit is 5.
struct LayoutCase {
  const char* name;
  bool title, stamp, captions;
  std::vector<std::string> header;
  unsigned first_caption_row;  // or the first data row without captions
  std::vector<unsigned> dims;  // first row, row limit, first col, col limit
};

TEST(BiffWriter, RowLayoutAndDimensionsCoverTheCellsWritten) {
  const LayoutCase cases[] = {
      {"calendar", false, true, true, {}, 2, {0, 5, 0, 4}},
      {"two header lines", false, false, true, {"one", "two"}, 3, {0, 6, 0, 4}},
      {"bare", false, false, false, {}, 0, {0, 2, 0, 4}},
      {"title and stamp", true, true, true, {}, 3, {0, 6, 0, 4}},
  };
  for (const LayoutCase& lc : cases) {
    TExportRig rig;
    // Row numbers are on in every case, so column 0 holds a cell that marks the first row of the
    // table.
    TExportOptions o{TExportOption::NumberRows};
    if (lc.stamp) o.Include(TExportOption::TimeStamp);
    if (lc.captions) o.Include(TExportOption::ShowColHeaders);
    rig.component.SetOptions(o);
    if (lc.title) rig.component.SetTitle("Title");
    rig.component.SetHeader(lc.header);
    auto recs = Records(rig.Export(TExportType::xMicrosoft_Excel));
    auto cells = Cells(recs);
    unsigned first_item_row = 0;
    // With captions the first match is "Item"; without them it is the number 1 of the first data
    // row. Stopping at the first match matters, as a captioned sheet holds both.
    for (const auto& c : cells)
      if (c.col == 0 && (c.label == "Item" || (c.is_number && c.number == 1.0))) {
        first_item_row = c.row;
        break;
      }
    EXPECT_EQ(first_item_row, lc.first_caption_row) << lc.name;
    const std::string& d = recs[1].body;
    // The inner parentheses keep the macro from taking the commas in the braces as argument
    // separators.
    EXPECT_EQ((std::vector<unsigned>{U16(d, 0), U16(d, 2), U16(d, 4), U16(d, 6)}), lc.dims)
        << lc.name;
    for (std::size_t i = 0; i < lc.header.size(); ++i) {
      bool found = false;
      for (const auto& c : cells)
        found |=
            c.label == lc.header[i] && c.row == lc.first_caption_row - 1 - lc.header.size() + i;
      EXPECT_TRUE(found) << lc.name << " header line " << i;
    }
  }
}

TEST(BiffWriter, CellKindsFormatsAndWidths) {
  // Row numbers take column 0, so "A" is sheet column 1 and "B" column 2. The data starts on row
  // 3, below the stamp, an empty row and the captions.
  TExportRig rig({{"A", "B"}, {"12", "12 May"}, {std::string(300, 'x'), "\xE2\x9C\x93\xC3\xA9"}});
  rig.component.SetFooter({"Total %.0f", "second"});
  auto recs = Records(rig.Export(TExportType::xMicrosoft_Excel));
  auto cells = Cells(recs);
  // Finds a cell by position. A missing one yields a placeholder whose label and row match nothing
  // expected, so the check fails with a readable value. It is static because the lambda returns a
  // reference.
  auto at = [&](unsigned row, unsigned col) -> const Cell& {
    for (const auto& c : cells)
      if (c.row == row && c.col == col) return c;
    static Cell none{~0u, ~0u, 0, "<missing>"};
    return none;
  };
  // A text that reads as a number becomes a number cell; "12 May" only starts like one and stays
  // text.
  EXPECT_TRUE(at(3, 1).is_number);
  EXPECT_EQ(at(3, 1).number, 12.0);
  EXPECT_EQ(at(3, 2).label, "12 May");
  EXPECT_EQ(at(4, 2).label, "?\xE9");  // Windows-1252, unmappable as "?"
  EXPECT_EQ(at(4, 1).label, std::string(255, 'x'));
  EXPECT_EQ(at(2, 1).xf, 8u);
  EXPECT_EQ(at(0, 0).xf, 1u);
  // Footer after one empty row: the first line italic (XF 7), then XF 1.
  EXPECT_EQ(at(6, 0).label, "Total 2");
  EXPECT_EQ(at(6, 0).xf, 7u);
  EXPECT_EQ(at(7, 0).label, "second");
  EXPECT_EQ(at(7, 0).xf, 1u);
  std::vector<unsigned> widths;
  for (const auto& r : recs)
    if (r.id == 0x0024) widths.push_back(U16(r.body, 2));
  // Widths are stored in 1/256 of a character. The column with 300 characters is held to 255, and
  // 255 * 256 = 65280 still fits the 16-bit field, where 256 * 256 would not.
  EXPECT_EQ(widths, (std::vector<unsigned>{6 * 256, 255 * 256, 8 * 256}));
}

// The size of an export and what must be left of it. data_rows does not count the captions;
// max_row and max_col are zero-based, so 16383 and 255 are the last places on a sheet.
struct SheetLimitCase {
  const char* name;
  int header_lines, data_rows, cols;
  std::vector<std::string> footer;
  unsigned max_row, max_col;  // the last cell written
  std::string warning;        // empty: the export reports nothing
};

TEST(BiffWriter, CellsBeyondTheSheetAreLeftOutAndReported) {
  const std::string limits = "An Excel sheet holds at most 16,384 rows and 256 columns.\r\n\r\n";
  // Without header lines the captions take sheet row 0 and data row n
  // lands on sheet row n; header lines and an empty row go before them.
  const SheetLimitCase cases[] = {
      {"all rows used", 0, 16383, 1, {}, 16383, 0, ""},
      {"all columns used", 0, 1, 256, {}, 1, 255, ""},
      {"columns past the limit", 0, 1, 300, {}, 1, 255, limits + "44 columns were not exported."},
      {"rows past the limit", 0, 16390, 2, {}, 16383, 1, limits + "7 rows were not exported."},
      {"footer past the limit",
       0,
       16383,
       1,
       {"%.0f rows"},
       16383,
       0,
       limits + "1 row was not exported."},
      {"both", 16381, 2, 257, {}, 16383, 255, limits + "1 row and 1 column were not exported."},
  };
  // For 16390 data rows, captions on row 0 leave rows 1 to 16383, so 16390 - 16383 = 7 are lost.
  // In the last case 16381 header lines and an empty row put the captions on row 16382; one data
  // row fits and one does not. A footer that does not fit counts as its one line, without the
  // empty row before it.
  for (const SheetLimitCase& sc : cases) {
    // One more than the data rows, for the captions in rows[0].
    std::vector<std::vector<std::string>> rows(static_cast<std::size_t>(sc.data_rows) + 1);
    for (int c = 0; c < sc.cols; ++c) rows[0].push_back("c" + std::to_string(c));
    for (std::size_t r = 1; r < rows.size(); ++r)
      rows[r].assign(static_cast<std::size_t>(sc.cols), "v");
    TExportRig rig(rows);
    // Without row numbers the first grid column is sheet column 0, and without a stamp the
    // captions can reach row 0. ShowProgress makes the host log the window's hiding, which is
    // checked below.
    rig.component.SetOptions({TExportOption::ShowColHeaders, TExportOption::ShowProgress});
    rig.component.SetFooter(sc.footer);
    rig.component.SetHeader(
        std::vector<std::string>(static_cast<std::size_t>(sc.header_lines), "h"));
    auto recs = Records(rig.Export(TExportType::xMicrosoft_Excel));
    unsigned max_row = 0, max_col = 0, widths = 0;
    for (const auto& c : Cells(recs)) {
      max_row = std::max(max_row, c.row);
      max_col = std::max(max_col, c.col);
    }
    for (const auto& r : recs) widths += r.id == 0x0024;
    EXPECT_EQ(max_row, sc.max_row) << sc.name;
    EXPECT_EQ(max_col, sc.max_col) << sc.name;
    // One width record for each column that was written, none for those left out.
    EXPECT_EQ(widths, sc.max_col + 1) << sc.name;
    // The dimensions must describe the cells written, not the grid's full size: one past the last
    // row and column.
    EXPECT_EQ(U16(recs[1].body, 2), sc.max_row + 1) << sc.name;
    EXPECT_EQ(U16(recs[1].body, 6), sc.max_col + 1) << sc.name;
    std::vector<std::string> warnings;
    for (const auto& m : rig.host.Messages)
      if (m.Kind == TMessageKind::Warning) warnings.push_back(m.Text);
    EXPECT_EQ(warnings, sc.warning.empty() ? std::vector<std::string>{}
                                           : std::vector<std::string>{sc.warning})
        << sc.name;
    // The warning comes with the progress window out of the way.
    auto warned = std::find(rig.host.Log.begin(), rig.host.Log.end(), "message " + sc.warning);
    if (!sc.warning.empty()) {
      // Must come first: were the message missing, warned would be the log's end and the search
      // below would cover the whole log.
      ASSERT_NE(warned, rig.host.Log.end()) << sc.name;
      // The search covers only the entries before the message, so getting warned back means the
      // window was not hidden by then.
      EXPECT_NE(std::find(rig.host.Log.begin(), warned, "progress hide"), warned) << sc.name;
    }
  }
}

// Each format gets the same rows. The notice must count the cells, name the format and come as a
// single message; formats that can hold the texts must stay silent.
TEST(TextLoss, FormatsThatCannotHoldATextSaySoOnce) {
  const std::string replaced2 = "2 cells hold characters a ";
  const std::string stored = " file cannot store; they were written as \"?\".";
  struct Case {
    TExportType type;
    std::string notice;  // empty: nothing is lost
  };
  const Case cases[] = {
      {TExportType::xMicrosoft_Excel,
       replaced2 + "Microsoft Excel" + stored +
           "\r\n1 cell was cut to 255 characters, the most a Microsoft Excel cell holds."},
      {TExportType::xDIF, replaced2 + "Data Interchange Format (DIF)" + stored},
      {TExportType::xSYLK, "1 cell was cut to 255 characters, the most a SYLK Format cell holds."},
      {TExportType::xText, ""},
      {TExportType::xText_Comma_Delimited, ""},
      {TExportType::xText_Tab_Delimited, ""},
      {TExportType::xHTML, ""},
      {TExportType::xRichText, ""},
  };
  for (const Case& c : cases) {
    TExportRig rig(LossRows());
    rig.component.SetOptions({TExportOption::ShowColHeaders, TExportOption::ShowProgress});
    rig.Export(c.type);
    std::vector<std::string> messages;
    for (const auto& m : rig.host.Messages) {
      messages.push_back(m.Text);
      EXPECT_EQ(m.Kind, TMessageKind::Warning) << FormatName(c.type);
    }
    // Comparing whole lists also catches a second message or an unexpected one.
    EXPECT_EQ(messages,
              c.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.notice})
        << FormatName(c.type);
    if (!c.notice.empty()) {
      // Told with the progress window out of the way, after the file is whole.
      auto told = std::find(rig.host.Log.begin(), rig.host.Log.end(), "message " + c.notice);
      EXPECT_NE(std::find(rig.host.Log.begin(), told, "progress hide"), told);
    }
  }

  // What the spreadsheet holds: the composed accent kept, the rest as "?",
  // the long text's first 255 characters.
  TExportRig rig(LossRows());
  rig.component.SetOptions({TExportOption::ShowColHeaders});
  std::vector<std::string> labels;
  for (const auto& cell : Cells(Records(rig.Export(TExportType::xMicrosoft_Excel))))
    labels.push_back(cell.label);
  // Four labels contain "?", yet the notice counts two cells: the last two labels come from
  // undefined bytes, which the next test shows are not reported as lost.
  EXPECT_EQ(labels, (std::vector<std::string>{"Name", "Note", "????", "\xE9t\xE9",
                                              std::string(255, 'x'), "a?b ?", "a?b?c", "x?y?z?"}));
  // A spreadsheet with too many rows says both in one message.
  std::vector<std::vector<std::string>> big(16390, {"v"});
  big[0] = {"Caption"};
  // In the first data row, so the text is inside the sheet and its loss is counted.
  big[1] = {kHebrew};
  TExportRig sheet(big);
  sheet.component.SetOptions({TExportOption::ShowColHeaders});
  sheet.Export(TExportType::xMicrosoft_Excel);
  ASSERT_EQ(sheet.host.Messages.size(), 1u);
  EXPECT_EQ(sheet.host.Messages[0].Text,
            "An Excel sheet holds at most 16,384 rows and 256 columns.\r\n\r\n6 rows were not "
            "exported.\r\n\r\n1 cell holds characters a Microsoft Excel" +
                stored);
}

// Runs through every export type, as each writer has its own way to let such a byte through: raw,
// as part of a UTF-8 pair or as an RTF escape.
TEST(TextLoss, BytesTheCodePageLeavesUndefinedBecomeQuestionMarks) {
  // From an old file (not UTF-8, so read as Windows-1252) and as UTF-8.
  const std::vector<std::vector<std::string>> rows = {{"A", "B"}, LossRows()[3]};
  for (TExportType type : AllExportTypes()) {
    TExportRig rig(rows);
    rig.component.SetOptions({TExportOption::ShowColHeaders});
    // Wide enough for both values. By default a column follows its caption, and under "A" the
    // fixed-column text would be cut before the marks could be found.
    std::vector<std::string> widths{"9", "9"};
    rig.component.SetColWidths(widths);
    std::string out;
    // The clipboard export makes no file; its text is taken from the host. If nothing was put
    // there, the empty string fails the searches below.
    if (type == TExportType::xClipboard) {
      rig.component.ExportType = type;
      ASSERT_TRUE(rig.component.DoExport());
      out = rig.host.Clipboard.value_or("");
    } else {
      out = rig.Export(type);
    }
    EXPECT_NE(out.find("a?b?c"), std::string::npos) << FormatName(type) << "\n" << out;
    EXPECT_NE(out.find("x?y?z"), std::string::npos) << FormatName(type) << "\n" << out;
    // Also finds the UTF-8 form, since C2 81 ends in the same byte 81.
    for (char b : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'})
      EXPECT_EQ(out.find(b), std::string::npos) << FormatName(type);
    // RTF writes a byte as \' and two hex digits, so these two prefixes cover all five bytes.
    EXPECT_EQ(out.find("\\'8"), std::string::npos) << FormatName(type);
    EXPECT_EQ(out.find("\\'9"), std::string::npos) << FormatName(type);
    // They were no characters of the text, so nothing is reported lost.
    EXPECT_TRUE(rig.host.Messages.empty() || type == TExportType::xClipboard) << FormatName(type);
  }
}

// Splits at CR LF and drops the line ends; a lone CR or LF stays in its line. Text after the last
// CR LF is not returned but fails the check at the end. An empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (auto p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", start)) {
    out.push_back(text.substr(start, p - start));
    start = p + 2;
  }
  EXPECT_EQ(start, text.size()) << "text does not end with CR LF";
  return out;
}

TEST(DifWriter, TupleCountTitleAndNumbers) {
  rtl::FormatSettings fs = TestSettings();
  // The grid's "3,5" must be read as a number with a decimal comma, but written with a point, as
  // DIF puts a comma between type and value: "0,3.5".
  fs.decimal_separator = ',';
  fs.thousand_separator = '.';
  TExportRig rig({{"A", "B"}, {"3,5", "x\"y"}, {"1", "2"}, {"3", "4"}}, fs);
  rig.component.SetOptions({TExportOption::ShowColHeaders});
  rig.component.SetTitle("My \"list\"");
  auto lines = Lines(rig.Export(TExportType::xDIF));
  ASSERT_GE(lines.size(), 12u);
  EXPECT_EQ(lines[2], "\"My \"\"list\"\"\"");
  // Two columns. The tuple count below is 4 because the caption row counts along with the three
  // data rows.
  EXPECT_EQ(lines[4], "0,2");
  EXPECT_EQ((std::vector<std::string>(lines.begin() + 6, lines.begin() + 9)),
            (std::vector<std::string>{"TUPLES", "0,4", "\"\""}));
  // Numbers with "." whatever the locale; quotes in texts doubled.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "0,3.5"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "\"x\"\"y\""), lines.end());
  EXPECT_EQ(lines.back(), "EOD");
  // The work file was a private temporary file, deleted when done.
  ASSERT_EQ(rig.host.TempFiles().Files().size(), 1u);
  // The list still has the name after the export, so the next check is about a file that was made
  // and then deleted.
  EXPECT_TRUE(rig.host.TempFiles().Files()[0].ends_with(".z93"));
  EXPECT_FALSE(std::filesystem::exists(rig.host.TempFiles().Files()[0]));
}

TEST(DifWriter, NoRowsAndNoCaptions) {
  TExportRig rig({{"A"}, {"x"}});
  rig.component.SetOptions({TExportOption::SelectedRowsOnly});
  rig.grid.Select(0, 0);  // the caption row only: no data row is selected
  auto lines = Lines(rig.Export(TExportType::xDIF));
  // The same line that held "0,4" above: with no rows the count is 0, and the closing marker pair
  // is still written.
  EXPECT_EQ(lines[7], "0,0");
  EXPECT_EQ((std::vector<std::string>(lines.end() - 2, lines.end())),
            (std::vector<std::string>{"-1,0", "EOD"}));
}

TEST(SylkWriter, CellsRowsAndWidths) {
  rtl::FormatSettings fs = TestSettings();
  fs.decimal_separator = ',';
  fs.thousand_separator = '.';
  TExportRig rig({{"One", "Two", "Three"}, {"3,5", "", "a;b"}}, fs);
  rig.component.SetOptions({TExportOption::ShowColHeaders});
  auto lines = Lines(rig.Export(TExportType::xSYLK));
  EXPECT_EQ(lines[0], "ID;PIDURUVAR");
  const std::vector<std::string> want = {"C;X1;Y1;K\"One\"",   "C;X2;Y1;K\"Two\"",
                                         "C;X3;Y1;K\"Three\"", "C;X1;Y2;K3.5",
                                         "C;X2;Y2;K\"\"",      "C;X3;Y2;K\"a;;b\"",
                                         "F;W1 1 3",           "F;W2 2 3",
                                         "F;W3 3 5",           "E"};
  // Skips the first five lines, of which only the ID is checked. Positions count from 1, with the
  // captions on Y1. A number stands bare with a decimal point, an empty cell is an empty text, and
  // a semicolon is doubled because it separates fields. The width line for column 3 takes 5 from
  // "Three".
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end()), want);
}

TEST(DelimitedWriters, CsvQuotingAndTabLines) {
  TExportRig rig({{"12", "Name"}, {" 12 ", "say \"hi\", then go"}});
  rig.component.SetOptions({TExportOption::ShowColHeaders});
  // The caption stays quoted even though it looks like a number; the data value is trimmed and
  // written bare. Quotes inside a text are doubled.
  EXPECT_EQ(rig.Export(TExportType::xText_Comma_Delimited, "a.csv"),
            "\"12\",\"Name\"\r\n12,\"say \"\"hi\"\", then go\"\r\n");
  // The caption line ends with a TAB and the data lines do not. The quotes stay single here
  // because the field does not start with one.
  EXPECT_EQ(rig.Export(TExportType::xText_Tab_Delimited, "a.txt"),
            "12\tName\t\r\n12\tsay \"hi\", then go\r\n");
  rtl::FormatSettings fs = TestSettings();
  fs.decimal_separator = ',';
  fs.list_separator = ',';  // would clash with the decimal comma
  TExportRig comma({{"A", "B"}, {"3,5", "x"}}, fs);
  comma.component.SetOptions({});
  // The separator becomes a semicolon; with a comma, "3,5" would read as two fields.
  EXPECT_EQ(comma.Export(TExportType::xText_Comma_Delimited), "3,5;\"x\"\r\n");
}

TEST(DelimitedWriters, TabFieldsThatStartWithAQuoteAreQuoted) {
  // A reader takes such a field as quoted up to the next lone quote, across
  // TABs and lines; a quote anywhere else is an ordinary character.
  TExportRig rig({{"\"Cap", "B"}, {"\"open", "x\"y"}, {"\"a\" b\"", "\"\""}});
  rig.component.SetOptions({TExportOption::ShowColHeaders});
  // A quoted field has its inner quotes doubled: the two quotes of the last value become four, and
  // the outer pair makes six. x"y does not start with a quote and is left alone.
  EXPECT_EQ(rig.Export(TExportType::xText_Tab_Delimited),
            "\"\"\"Cap\"\tB\t\r\n"
            "\"\"\"open\"\tx\"y\r\n"
            "\"\"\"a\"\" b\"\"\"\t\"\"\"\"\"\"\r\n");
}

TEST(DelimitedWriters, TabCaptionsLoseControlCharacters) {
  TExportRig rig({{"a\tb", "c\r\nd", "e\nf\x01"}, {"x\ty", "1", "z"}});
  rig.component.SetOptions({TExportOption::ShowColHeaders});
  // A TAB or line break left in a field would shift the columns or split the row, so it is removed
  // without a space in its place; data values lose it too.
  EXPECT_EQ(rig.Export(TExportType::xText_Tab_Delimited), "ab\tcd\tef\t\r\nxy\t1\tz\r\n");
  // Only two captions for three columns: the third falls back to the one from the grid.
  rig.component.SetCaptions({"g\th", "i\rj"});
  EXPECT_EQ(rig.Export(TExportType::xText_Tab_Delimited), "gh\tij\tef\t\r\nxy\t1\tz\r\n");
}

// Title, header, footer and captions from an old Windows-1252 settings
// file: every UTF-8 output stays valid and shows the characters meant.
TEST(TextWriters, Windows1252TitleHeaderFooterAndCaptionsAreDecoded) {
  struct Case {
    TExportType type;
    std::vector<std::string> want;
  };
  // FF FE is also how UTF-16 text may begin, but here both bytes have to come out as letters.
  const std::string title = "\xC3\xBF\xC3\xBE Title";  // from FF FE
  const std::string caption = "\xE2\x82\xACuro";       // from 80
  const std::string header = "\xC3\xA9t\xC3\xA9";      // from E9 t E9
  // The 1 is the row count put in place of %.0f.
  const std::string footer = "caf\xC3\xA9 1";          // from "caf" E9
  const Case cases[] = {
      {TExportType::xText, {title, caption, header, footer}},
      {TExportType::xHTML, {title, caption, header, footer}},
      {TExportType::xText_Tab_Delimited, {caption}},
      {TExportType::xText_Comma_Delimited, {caption}},
  };
  for (const Case& c : cases) {
    TExportRig rig({{"A"}, {"x"}});
    rig.component.SetOptions({TExportOption::ShowColHeaders});
    rig.component.SetTitle("\xFF\xFE Title");
    rig.component.SetHeader({"\xE9t\xE9"});
    rig.component.SetFooter({"caf\xE9 %.0f"});
    rig.component.SetCaptions({"\x80uro"});
    std::string out = rig.Export(c.type);
    EXPECT_TRUE(rtl::IsValidUtf8(out)) << FormatName(c.type);
    for (const auto& w : c.want)
      EXPECT_NE(out.find(w), std::string::npos) << FormatName(c.type) << " lacks " << w;
  }
  // Valid UTF-8 is kept as it is.
  TExportRig rig;
  // Decoding this a second time would turn each two-byte character into two characters.
  rig.component.SetTitle(title);
  EXPECT_EQ(rig.component.Title(), title);
}

TEST(TextWriters, DetailedLabelsAndBlankTitle) {
  TExportRig rig({{"DATE", "CAPTION"}, {"Mar 12", "Dinner"}});
  rig.component.SetOptions({TExportOption::ShowColHeaders, TExportOption::DetailedMode});
  rig.component.SetTitle("   ");
  // The blank title adds no line. Labels are padded to the longest caption, CAPTION with 7, and an
  // empty line ends the record.
  EXPECT_EQ(rig.Export(TExportType::xText), "DATE   : Mar 12\r\nCAPTION: Dinner\r\n\r\n");
  rig.component.SetOptions({TExportOption::ShowColHeaders});
  // A default width is the caption's length plus 1, with one space between columns: DATE gets 5 +
  // 1 and CAPTION 8, which makes 14 dashes. "Mar 12" needs 6 columns, so it is cut to 4 and a "-"
  // marks the cut.
  EXPECT_EQ(rig.Export(TExportType::xText, "fixed.txt"),
            "DATE  CAPTION \r\n--------------\r\nMar - Dinner  \r\n");
}

TEST(TextWriters, ColumnsAlignByDisplayColumns) {
  // Marks, direction controls, wide characters and emoji: every line takes
  // the columns of the caption line, each field where its caption is.
  const std::string acute = "Cafe\xCC\x81";                           // 4 columns
  const std::string hebrew = "\xE2\x80\x8F\xD7\xA9\xD6\xB8\xD7\x9C";  // 2
  const std::string cjk = "\xE4\xB8\xAD\xE6\x96\x87";                 // 4
  const std::string emoji = "\xF0\x9F\x98\x80!";                      // 3
  TExportRig rig({{"Name", "Note"},
                  {acute, hebrew},
                  {cjk, emoji},
                  {"\xE4\xB8\xAD"
                   "abcdef",
                   "x"}});
  rig.component.SetOptions({TExportOption::ShowColHeaders});
  // Five columns, a space and four columns make the ten dashes below.
  std::vector<std::string> widths{"5", "4"};
  rig.component.SetColWidths(widths);
  // Padding counts columns, not bytes: the accented name takes 4 of 5 and gets one space plus the
  // separator. In the last row the wide character takes 2 columns, so "ab" and the cut mark fill
  // the 5.
  EXPECT_EQ(rig.Export(TExportType::xText),
            "Name  Note\r\n"
            "----------\r\n" +
                acute + "  " + hebrew + "  \r\n" + cjk + "  " + emoji +
                " \r\n"
                "\xE4\xB8\xAD"
                "ab- x   \r\n");
  rig.component.SetOptions({TExportOption::ShowColHeaders, TExportOption::DetailedMode});
  rig.component.SetCaptions({"\xE4\xB8\xAD", "Note"});
  const std::string detailed = rig.Export(TExportType::xText, "detailed.txt");
  // The new caption is 2 columns wide, so it gets two spaces to match the 4 of "Note".
  EXPECT_NE(detailed.find("\xE4\xB8\xAD  : " + acute + "\r\nNote: " + hebrew), std::string::npos)
      << detailed;
}

TEST(TextWriters, FooterReceivesTheRowCount) {
  TExportRig rig({{"A"}, {"x"}, {"y"}, {"z"}});
  rig.component.SetOptions({});
  rig.component.SetFooter({"%.0f rows"});
  // Starts at a value no count can have, so a handler that was never called differs from one told
  // of 0 rows.
  int seen = -1;
  rig.component.OnWriteFooter = [&](int n) { seen = n; };
  // The footer text and the handler must get the same count, 3, and an empty line follows the
  // footer.
  EXPECT_EQ(rig.Export(TExportType::xText), "x \r\ny \r\nz \r\n3 rows\r\n\r\n");
  EXPECT_EQ(seen, 3);
}

}  // namespace
}  // namespace vellora::exporter::testing
