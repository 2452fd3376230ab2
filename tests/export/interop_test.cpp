// The export files read back by real programs: LibreOffice (spreadsheet,
// interchange, delimited and word-processor files), xlrd (the spreadsheet
// with its formatting), html5lib (the page's table), tidy (no unescaped
// "&") and headless Chromium (a caption holding script does not run).
// Every cell must come back at its row and column with its text intact.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/rtl/text_encoding.h"
#include "tests/export/export_test_support.h"
#include "tests/export/interop_json.h"
#include "tests/support/test_paths.h"

namespace vellora::exporter::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

struct RunResult {
  int status;
  std::string output;
};

// Runs a shell command line (built only from our own scratch paths) and
// collects its output and error output.
RunResult RunCommand(const std::string& command) {
  RunResult r{-1, {}};
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
  r.status = ::pclose(p);
  return r;
}

bool HaveProgram(const std::string& name) {
  return RunCommand("command -v " + name + " >/dev/null").status == 0;
}

// The fixture as exported with the calendar's options: the Item column
// in front, captions first.
Rows ExpectedTable(bool windows1252) {
  Rows rows = FixtureRows();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    rows[r].insert(rows[r].begin(), r == 0 ? "Item" : std::to_string(r));
    if (windows1252)
      for (auto& cell : rows[r]) cell = rtl::DecodeUtf8OrWindows1252(rtl::EncodeWindows1252(cell));
  }
  return rows;
}

const std::string kStamp = "Created: 12/9/2025 12:00:00 PM";

// The calendar's event grid as the event editor fills it: five columns,
// padded captions, an icon column without text, the calendar's ColWidths.
const Rows kCalendarGrid = {
    {"       DATE", "   TIME", "", "  CATEGORY", "  CAPTION"},
    {"  Mar 12, 1990", "9:15 AM", "", "  Anniversary", "  Dinner at Caf\xC3\xA9 \"Zum\" <b>&</b>"},
    {" Fridays", "", "", "  Weekly", "  Mail bob@example.com \xE2\x9C\x93"},
};

Rows ExpectedCalendar(bool windows1252, bool trimmed) {
  Rows rows = kCalendarGrid;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    rows[r].insert(rows[r].begin(), r == 0 ? "Item" : std::to_string(r));
    for (auto& cell : rows[r]) {
      if (windows1252) cell = rtl::DecodeUtf8OrWindows1252(rtl::EncodeWindows1252(cell));
      if (trimmed) {
        std::size_t b = cell.find_first_not_of(' '), e = cell.find_last_not_of(' ');
        cell = b == std::string::npos ? "\xC2\xA0" : cell.substr(b, e - b + 1);
      }
    }
  }
  return rows;
}

class ExportInterop : public ::testing::Test {
 protected:
  std::string ExportAs(TExportType type, const std::string& name) {
    rig_.Export(type, name);
    return rig_.dir.File(name);
  }

  // The calendar's grid, with the calendar's settings, into the same folder.
  std::string ExportCalendar(TExportType type, const std::string& name) {
    TExportRig cal(kCalendarGrid);
    std::vector<std::string> widths{"20", "10", "1", "20", "30"};
    cal.component.SetColWidths(widths);
    cal.component.ExportType = type;
    cal.component.ViewOnly = false;
    cal.component.ExportFile = rig_.dir.File(name);
    EXPECT_TRUE(cal.component.DoExport()) << name;
    return rig_.dir.File(name);
  }

  std::string WriteJson(const std::string& name, const std::string& body) {
    std::string path = rig_.dir.File(name);
    std::ofstream(path) << body;
    return path;
  }

  void Check(const std::string& mode, const Rows& rows, const std::string& file,
             const std::string& extra = "") {
    std::string json = WriteJson(file.substr(file.rfind('/') + 1) + ".json",
                                 "{\"rows\": " + JsonRows(rows) + extra + "}");
    RunResult r = RunCommand(std::string(VELLORA_PYTHON) + " " + VELLORA_SOURCE_DIR +
                             "/tests/export/interop_check.py " + mode + " " + json + " " + file);
    EXPECT_EQ(r.status, 0) << mode << " check of " << file << ":\n" << r.output;
  }

  // One LibreOffice run over several files, with a profile of its own.
  void Convert(const std::string& filter, const std::vector<std::string>& files,
               const std::string& infilter = "") {
    ASSERT_TRUE(HaveProgram("soffice")) << "LibreOffice (libreoffice-calc-nogui) is missing";
    // LibreOffice reads a SYLK file in the locale's character set, and a
    // fresh machine has no locale set: ours are UTF-8.
    std::string cmd =
        "LC_ALL=C.UTF-8 timeout 300 soffice --headless --norestore --nolockcheck "
        "-env:UserInstallation=file://" +
        rig_.dir.File("lo-profile-" + std::to_string(++profiles_)) + " ";
    if (!infilter.empty()) cmd += "'--infilter=" + infilter + "' ";
    cmd += "--convert-to '" + filter + "' --outdir " + rig_.dir.File("lo");
    for (const auto& f : files) cmd += " " + f;
    RunResult r = RunCommand(cmd);
    ASSERT_EQ(r.status, 0) << r.output;
  }

  std::string Converted(const std::string& name) { return rig_.dir.File("lo/" + name); }

  TExportRig rig_;
  int profiles_ = 0;
};

const char kCsvOut[] = "csv:Text - txt - csv (StarCalc):44,34,76,1";

TEST_F(ExportInterop, LibreOfficeReadsSpreadsheetAndInterchangeFiles) {
  std::string xls = ExportAs(TExportType::xMicrosoft_Excel, "sheet_xls.xls");
  std::string dif = ExportAs(TExportType::xDIF, "sheet_dif.dif");
  std::string slk = ExportAs(TExportType::xSYLK, "sheet_slk.slk");
  std::string cal_xls = ExportCalendar(TExportType::xMicrosoft_Excel, "cal_xls.xls");
  std::string cal_dif = ExportCalendar(TExportType::xDIF, "cal_dif.dif");
  std::string cal_slk = ExportCalendar(TExportType::xSYLK, "cal_slk.slk");
  Convert(kCsvOut, {xls, dif, slk, cal_xls, cal_dif, cal_slk});

  // The spreadsheet carries the time stamp and an empty row above the table.
  Rows sheet = ExpectedTable(true);
  sheet.insert(sheet.begin(), {{kStamp, "", "", ""}, {"", "", "", ""}});
  Check("csv", sheet, Converted("sheet_xls.csv"));
  Check("csv", ExpectedTable(true), Converted("sheet_dif.csv"));
  Check("csv", ExpectedTable(false), Converted("sheet_slk.csv"));

  Rows cal_sheet = ExpectedCalendar(true, false);
  cal_sheet.insert(cal_sheet.begin(), {{kStamp, "", "", "", "", ""}, {"", "", "", "", "", ""}});
  Check("csv", cal_sheet, Converted("cal_xls.csv"));
  Check("csv", ExpectedCalendar(true, false), Converted("cal_dif.csv"));
  Check("csv", ExpectedCalendar(false, false), Converted("cal_slk.csv"));
}

TEST_F(ExportInterop, LibreOfficeReadsCommaAndTabSeparatedText) {
  std::string csv = ExportAs(TExportType::xText_Comma_Delimited, "delim_csv.csv");
  std::string tab = ExportAs(TExportType::xText_Tab_Delimited, "delim_tab.txt");
  // Captions holding TAB and line ends must not split the caption line.
  TExportRig hostile({{"A\tB", "C\r\nD", "E\nF"}, {"x", "y", "z"}});
  std::string hostile_tab = rig_.dir.File("delim_hostile.txt");
  hostile.component.ExportType = TExportType::xText_Tab_Delimited;
  hostile.component.ViewOnly = false;
  hostile.component.ExportFile = hostile_tab;
  EXPECT_TRUE(hostile.component.DoExport());
  Convert(kCsvOut, {csv}, "Text - txt - csv (StarCalc):44,34,76,1");
  Convert(kCsvOut, {tab, hostile_tab}, "Text - txt - csv (StarCalc):9,34,76,1");
  Check("csv", ExpectedTable(false), Converted("delim_csv.csv"));
  // The TAB that ends the caption line opens no column of its own.
  Check("csv", ExpectedTable(false), Converted("delim_tab.csv"));
  Check("csv", {{"Item", "AB", "CD", "EF"}, {"1", "x", "y", "z"}}, Converted("delim_hostile.csv"));
}

TEST_F(ExportInterop, LibreOfficeReadsATabFieldThatStartsWithAQuoteAsOneField) {
  // Unquoted, "open would run on into the next row up to end", and "q on
  // across the TAB up to z".
  const Rows rows = {{"\"Cap", "B"}, {"x", "\"open"},       {"plain", "end\""},
                     {"\"q", "z\""}, {"\"a\" b\"", "\"\""}, {"last", "row"}};
  TExportRig rig(rows);
  rig.Export(TExportType::xText_Tab_Delimited, "quotes.txt");
  std::string copy = rig_.dir.File("quotes.txt");
  std::filesystem::copy_file(rig.dir.File("quotes.txt"), copy);
  Convert(kCsvOut, {copy}, "Text - txt - csv (StarCalc):9,34,76,1");
  Rows want = rows;
  for (std::size_t r = 0; r < want.size(); ++r)
    want[r].insert(want[r].begin(), r == 0 ? "Item" : std::to_string(r));
  Check("csv", want, Converted("quotes.csv"));
}

TEST_F(ExportInterop, TextsAFormatCannotHoldReadBackAsTheNoticeSays) {
  auto export_loss = [&](TExportType type, const std::string& name) {
    TExportRig loss(LossRows());
    loss.component.SetOptions({TExportOption::ShowColHeaders});
    loss.component.ExportType = type;
    loss.component.ViewOnly = false;
    loss.component.ExportFile = rig_.dir.File(name);
    EXPECT_TRUE(loss.component.DoExport()) << name;
    std::vector<std::string> told;
    for (const auto& m : loss.host.Messages) told.push_back(m.Text);
    return std::make_pair(rig_.dir.File(name), told);
  };
  const std::string stored = " file cannot store; they were written as \"?\".";
  auto [xls, xls_told] = export_loss(TExportType::xMicrosoft_Excel, "loss_xls.xls");
  EXPECT_EQ(
      xls_told,
      (std::vector<std::string>{"2 cells hold characters a Microsoft Excel" + stored +
                                "\r\n1 cell was cut to 255 characters, the most a Microsoft Excel "
                                "cell holds."}));
  auto [dif, dif_told] = export_loss(TExportType::xDIF, "loss_dif.dif");
  EXPECT_EQ(dif_told, (std::vector<std::string>{"2 cells hold characters a Data Interchange "
                                                "Format (DIF)" +
                                                stored}));
  auto [slk, slk_told] = export_loss(TExportType::xSYLK, "loss_slk.slk");
  EXPECT_EQ(slk_told, (std::vector<std::string>{"1 cell was cut to 255 characters, the most a "
                                                "SYLK Format cell holds."}));
  auto [rtf, rtf_told] = export_loss(TExportType::xRichText, "loss_rtf.rtf");
  EXPECT_TRUE(rtf_told.empty());

  // The accent composed; what the code page lacks as "?"; the spreadsheet
  // and SYLK cut to 255 characters; undefined bytes as "?" everywhere.
  const std::string composed = "\xC3\xA9t\xC3\xA9";
  const Rows sheet = {
      {"Name", "Note"}, {"????", composed}, {std::string(255, 'x'), "a?b ?"}, {"a?b?c", "x?y?z?"}};
  std::string cells = "[";
  for (std::size_t r = 0; r < sheet.size(); ++r)
    for (std::size_t c = 0; c < 2; ++c)
      cells += std::string(cells.size() > 1 ? "," : "") + "[" + std::to_string(r) + "," +
               std::to_string(c) + ",\"text\"," + JsonString(sheet[r][c]) + "," +
               (r == 0 ? "8" : "1") + "]";
  Check("xlrd", {}, xls, ", \"cells\": " + cells + "]");
  Convert(kCsvOut, {xls, dif, slk});
  Check("csv", sheet, Converted("loss_xls.csv"));
  Check("csv", {{"Name", "Note"}, {"????", composed}, {kLong, "a?b ?"}, {"a?b?c", "x?y?z?"}},
        Converted("loss_dif.csv"));
  Check("csv",
        {{"Name", "Note"},
         {kHebrew, kDecomposed},
         {std::string(255, 'x'), kMarkAndEmoji},
         {"a?b?c", "x?y?z?"}},
        Converted("loss_slk.csv"));
  Convert("html:HTML (StarWriter)", {rtf});
  Check("html",
        {{"Name", "Note"}, {kHebrew, kDecomposed}, {kLong, kMarkAndEmoji}, {"a?b?c", "x?y?z?"}},
        Converted("loss_rtf.html"));
}

TEST_F(ExportInterop, LibreOfficeReadsRichTextAndWordFiles) {
  std::string rtf = ExportAs(TExportType::xRichText, "doc_rtf.rtf");
  std::string doc = ExportAs(TExportType::xMicrosoft_Word, "doc_word.doc");
  ASSERT_TRUE(HaveProgram("soffice")) << "LibreOffice (libreoffice-writer-nogui) is missing";
  std::string cal = ExportCalendar(TExportType::xMicrosoft_Word, "doc_cal.doc");
  Convert("html:HTML (StarWriter)", {rtf, doc, cal});
  Check("html", ExpectedTable(false), Converted("doc_rtf.html"));
  Check("html", ExpectedTable(false), Converted("doc_word.html"));
  Check("html", ExpectedCalendar(false, false), Converted("doc_cal.html"));
}

TEST_F(ExportInterop, XlrdReadsCellsFormatsAndWidths) {
  std::string xls = ExportAs(TExportType::xMicrosoft_Excel, "formats.xls");
  Rows table = ExpectedTable(true);
  // [row, col, kind, value, xf]: the stamp in row 0, captions in row 2 (XF 8,
  // bold with borders), data from row 3 (XF 1), numbers as numbers.
  std::string cells = "[[0,0,\"text\"," + JsonString(kStamp) + ",1]";
  for (std::size_t r = 0; r < table.size(); ++r)
    for (std::size_t c = 0; c < table[r].size(); ++c) {
      bool number = r > 0 && (c == 0 || c == 1);
      cells += ",[" + std::to_string(r + 2) + "," + std::to_string(c) + "," +
               (number ? "\"number\"," + table[r][c] : "\"text\"," + JsonString(table[r][c])) +
               "," + (r == 0 ? "8" : "1") + "]";
    }
  cells += "]";
  // Width: the longest text of the column in characters, + 2, x 256.
  std::string widths = "{\"0\": 1536, \"1\": 1536, \"2\": " + std::to_string((36 + 2) * 256) +
                       ", \"3\": " + std::to_string((21 + 2) * 256) + "}";
  Check("xlrd", table, xls, ", \"cells\": " + cells + ", \"bold_xf\": 8, \"widths\": " + widths);
  RunResult walk = RunCommand(std::string(VELLORA_PYTHON) + " " + VELLORA_SOURCE_DIR +
                              "/tests/export/interop_check.py biff " + xls);
  EXPECT_EQ(walk.status, 0) << walk.output;
}

TEST_F(ExportInterop, XlrdReadsASheetCutToTheFormatsRowLimit) {
  // Stamp, empty row and captions go first, so data row 16381 fills the
  // last sheet row and the rows after it are left out.
  Rows rows(16391, {"v"});
  rows[0] = {"Caption"};
  TExportRig big(rows);
  std::string xls = rig_.dir.File("big.xls");
  big.component.ExportType = TExportType::xMicrosoft_Excel;
  big.component.ViewOnly = false;
  big.component.ExportFile = xls;
  EXPECT_TRUE(big.component.DoExport());
  Check("xlrd", {}, xls, ", \"cells\": [[16383,0,\"number\",16381,1],[16383,1,\"text\",\"v\",1]]");
}

TEST_F(ExportInterop, XlrdReadsASheetWithC1ControlsInItsTexts) {
  // U+0081, 8D, 8F, 90 and 9D have no character in the code page; one raw
  // byte of them and xlrd refuses the whole workbook. They are stored as
  // "?" like U+0080 and U+009F, which the code page gave other characters.
  Rows rows = {{"Caption"},
               {"a\xC2\x81"
                "b\xC2\x8D"
                "c\xC2\x8F"
                "d\xC2\x90"
                "e\xC2\x9D"
                "f"},
               {"x\xC2\x80"
                "y\xC2\x9F"
                "z \xE2\x82\xAC"}};
  TExportRig sheet(rows);
  std::string xls = rig_.dir.File("c1.xls");
  sheet.component.ExportType = TExportType::xMicrosoft_Excel;
  sheet.component.ViewOnly = false;
  sheet.component.ExportFile = xls;
  EXPECT_TRUE(sheet.component.DoExport());
  Check("xlrd", {}, xls,
        ", \"cells\": [[3,1,\"text\",\"a?b?c?d?e?f\",1],"
        "[4,1,\"text\",\"x?y?z \\u20ac\",1]]");
}

TEST_F(ExportInterop, Html5libParsesThePageIntoTheSourceTable) {
  std::string htm = ExportAs(TExportType::xHTML, "page.htm");
  Check("html", ExpectedTable(false), htm, ", \"exact\": true");
  // Cell texts are trimmed on the page, and an empty cell holds a non-breaking space.
  std::string cal = ExportCalendar(TExportType::xHTML, "cal.htm");
  Check("html", ExpectedCalendar(false, true), cal, ", \"exact\": true");
}

TEST_F(ExportInterop, FixedWidthTextKeepsItsColumns) {
  std::string txt = ExportAs(TExportType::xText, "fixed.txt");
  Check("fixed", ExpectedTable(false), txt,
        ", \"caption_line\": " + JsonString("Item Date  Caption  Note ") +
            ", \"widths\": [4, 5, 8, 5]");
}

TEST_F(ExportInterop, FixedWidthTextAlignsByDisplayColumns) {
  // Marks, direction controls, wide characters and emoji: the outside
  // reader counts columns with its own Unicode database.
  const Rows rows = {
      {"Name", "Note"},
      {"Cafe\xCC\x81 cre\xCC\x80me", "\xE2\x80\x8F\xD7\xA9\xD6\xB8\xD7\x9C\xD7\x95\xD7\x9D"},
      {"\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97 \xEF\xBC\xA1", "\xF0\x9F\x98\x80 ok \xE2\x9C\x93"},
      {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB x",
       "a\xE2\x80\xAE"
       "b\xE2\x80\xAC"
       "c"},
      {"\xE4\xB8\xAD"
       "abcdefghijklmnop",
       "plain"}};
  TExportRig fixed(rows);
  fixed.component.SetOptions({TExportOption::ShowColHeaders});
  std::vector<std::string> widths{"12", "9"};
  fixed.component.SetColWidths(widths);
  fixed.component.ExportType = TExportType::xText;
  fixed.component.ViewOnly = false;
  fixed.component.ExportFile = rig_.dir.File("display.txt");
  ASSERT_TRUE(fixed.component.DoExport());
  Check("fixed", rows, rig_.dir.File("display.txt"),
        ", \"display\": true, \"caption_line\": " + JsonString("Name         Note     ") +
            ", \"widths\": [12, 9]");
}

TEST_F(ExportInterop, TidyFindsNoUnescapedAmpersand) {
  ASSERT_TRUE(HaveProgram("tidy")) << "tidy (Debian package tidy) is missing";
  for (const std::string& htm :
       {ExportAs(TExportType::xHTML, "tidy.htm"), ExportCalendar(TExportType::xHTML, "cal.htm")}) {
    RunResult ours = RunCommand("tidy -e -q " + htm);
    EXPECT_EQ(ours.output.find("unescaped &"), std::string::npos) << ours.output;
  }
  // The check can fail: a raw "&" in a page is reported.
  std::string raw = rig_.dir.File("raw.htm");
  std::ofstream(raw) << "<html><head><title>t</title></head><body><p>a?b=1&c=2</p></body></html>";
  RunResult control = RunCommand("tidy -e -q " + raw);
  EXPECT_NE(control.output.find("unescaped &"), std::string::npos) << control.output;
}

TEST_F(ExportInterop, ChromiumRunsNoScriptFromCellTexts) {
  std::string browser;
  for (const char* name : {"chromium", "chromium-browser"})
    if (HaveProgram(name)) {
      browser = name;
      break;
    }
  ASSERT_FALSE(browser.empty()) << "headless Chromium (Debian package chromium) is missing";

  // The script would write the marker, built at run time so the page
  // source never holds it.
  const std::string act = "document.body.setAttribute('data-x','EXEC'+'UTED')";
  TExportRig rig({{"<img src=x onerror=\"" + act + "\">", "Caption"},
                  {"<script>" + act + "</script>", "<b onmouseover=alert(1)>x</b>"}});
  rig.component.SetTitle("</title><script>" + act + "</script>");
  std::string page = rig.Export(TExportType::xHTML, "evil.htm");
  std::string control = rig.dir.File("control.htm");
  std::ofstream(control) << "<html><body><script>" << act << "</script></body></html>";

  auto dump = [&](const std::string& file) {
    return RunCommand("timeout 120 " + browser +
                      " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
                      " --disable-background-networking --disable-component-update --disable-sync"
                      " --user-data-dir=" +
                      rig.dir.File("chrome-" + file.substr(file.rfind('/') + 1)) +
                      " --dump-dom file://" + file);
  };
  RunResult ours = dump(rig.dir.File("evil.htm"));
  ASSERT_EQ(ours.status, 0) << ours.output;
  EXPECT_NE(ours.output.find("onerror"), std::string::npos) << "page did not load:\n"
                                                            << ours.output;
  EXPECT_EQ(ours.output.find("EXECUTED"), std::string::npos) << ours.output;
  RunResult ctl = dump(control);
  EXPECT_NE(ctl.output.find("EXECUTED"), std::string::npos) << "control script did not run:\n"
                                                            << ctl.output;
}

}  // namespace
}  // namespace vellora::exporter::testing
