/*
 * Writes the export as an RTF document with one table, used for both the Word and the rich text
 * type. The text constants are fragments that open and close groups across calls: each row start
 * first ends what came before it, and WriteFooter ends the last row and the document. WriteHeader,
 * WriteRow and WriteFooter must therefore run in that order. RowDefinition supplies the column
 * edges, and RtfText converts the UTF-8 texts to 7-bit RTF.
 */
#include "export/rtf_writer.h"

#include "export/cell_text.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::exporter {
namespace {

const std::string kCRLF = "\r\n";

// Joined with CR LF in this order; some groups begin in one piece and end in the next, so pieces
// cannot be moved singly. The null entry marks where WriteHeader inserts the page margins. The
// document's outer brace opens here and closes in WriteFooter.
const char* const kPreamble[] = {
    R"({\rtf1\ansi\ansicpg1252\uc1\deff0\deflang1033\deflangfe1033{\fonttbl{\f0\froman\fcharset0\fprq2{\*\panose 02020603050405020304}Times New Roman;}{\f1\fswiss\fcharset0\fprq2{\*\panose 020b0604020202020204}Arial;}}{\colortbl;\red0\green0\blue0;)",
    R"(\red0\green0\blue255;\red0\green255\blue255;\red0\green255\blue0;\red255\green0\blue255;\red255\green0\blue0;\red255\green255\blue0;\red255\green255\blue255;\red0\green0\blue128;\red0\green128\blue128;\red0\green128\blue0;\red128\green0\blue128;)",
    R"(\red128\green0\blue0;\red128\green128\blue0;\red128\green128\blue128;\red192\green192\blue192;}{\stylesheet{\nowidctlpar\widctlpar\adjustright\fs20\cgrid\snext0 Normal;}{\s1\keepn\nowidctlpar\widctlpar\outlinelevel0\adjustright\b\f1\fs28\cgrid)",
    R"(\sbasedon0\snext0 heading 1;}{\*\cs10\additive Default Paragraph Font;}}{\info{\nofcharsws0}{\vern71}}\widowctrl\ftnbj\aenddoc\hyphcaps0\formshade\viewkind4\viewscale109\viewzk2\pgbrdrhead\pgbrdrfoot\fet0\sectd\linex0\endnhere\sectdefaultcl )",
    nullptr,  // margins
    R"({\*\pnseclvl1\pnucrm\pnstart1\pnindent720\pnhang)",
    R"({\pntxta .}}{\*\pnseclvl2\pnucltr\pnstart1\pnindent720\pnhang{\pntxta .}}{\*\pnseclvl3\pndec\pnstart1\pnindent720\pnhang{\pntxta .}}{\*\pnseclvl4\pnlcltr\pnstart1\pnindent720\pnhang{\pntxta )}}{\*\pnseclvl5\pndec\pnstart1\pnindent720\pnhang{\pntxtb (})",
    R"({\pntxta )}}{\*\pnseclvl6\pnlcltr\pnstart1\pnindent720\pnhang{\pntxtb (}{\pntxta )}}{\*\pnseclvl7\pnlcrm\pnstart1\pnindent720\pnhang{\pntxtb (}{\pntxta )}}{\*\pnseclvl8\pnlcltr\pnstart1\pnindent720\pnhang{\pntxtb (}{\pntxta )}}{\*\pnseclvl9)",
    R"(\pnlcrm\pnstart1\pnindent720\pnhang{\pntxtb (}{\pntxta )}}\pard)",
};

const char kTitle[] =
    R"(\plain\s1\keepn\nowidctlpar\widctlpar\outlinelevel0\adjustright\b\f1\fs28\cgrid {)";
const char kTitleEnd[] = R"(}\fs16\par\par)";
// Leaves its text group open. The caption row, first data row or document end that follows closes
// it with a leading brace.
const char kBodyStart[] = R"(\pard\plain\nowidctlpar\widctlpar\adjustright\fs20\cgrid {\f1\fs16)";
const char kCellEnd[] = R"(\cell )";
// Ends the previous row and opens the next one without a new "\trowd", so the row keeps the column
// edges already in force.
const char kMiddleRowStart[] =
    R"(}\pard\nowidctlpar\widctlpar\intbl\adjustright{\f1\fs16\row}\pard\nowidctlpar\widctlpar\intbl\adjustright{\f1\fs16)";
const char kDocumentEnd[] =
    R"(}\pard\nowidctlpar\widctlpar\intbl\adjustright{\f1\fs16\row}\pard\nowidctlpar\widctlpar\adjustright{\f1\fs16\par )";

const char kCapPrefix[] =
    R"(}\trowd\trgaph108\trleft-108\trbrdrt\brdrs\brdrw30\brdrcf1\trbrdrb\brdrs\brdrw30\brdrcf1\clvertalt\clbrdrt)";
// Begins in the middle of a cell definition: the "\clbrdrt" that these border words belong to
// stands at the end of kCapPrefix or of the cell before.
const char kCapCell[] =
    R"(\brdrs\brdrw30\brdrcf1\clbrdrb\brdrs\brdrw15\brdrcf1\cltxlrtb\cellx%d\clvertalt\clbrdrt)";
const char kCapLast[] = R"(\pard\nowidctlpar\widctlpar\intbl\adjustright{\b\f1\fs16)";

const char kFirstPrefix[] =
    R"(}\pard\nowidctlpar\widctlpar\intbl\adjustright {\i\f1\fs16\row}\trowd\trgaph108\trleft-108\trbrdrt\brdrs\brdrw30\brdrcf1\trbrdrb\brdrs\brdrw30\brdrcf1)";
const char kFirstCell[] = R"(\clvertalt\cltxlrtb\cellx%d)";
const char kFirstLast[] = R"(\pard\nowidctlpar\widctlpar\intbl\adjustright {\f1\fs16)";

const char kLastPrefix[] =
    R"(}\pard\nowidctlpar\widctlpar\intbl\adjustright{\f1\fs16\row}\trowd\trgaph108\trleft-108\trbrdrt\brdrs\brdrw30\brdrcf1\trbrdrb\brdrs\brdrw30\brdrcf1\clvertalt\clbrdrb)";
const char kLastFirst[] = R"(\brdrs\brdrw30\brdrcf1\cltxlrtb\cellx%d)";
const char kLastMiddle[] = R"(\brdrs\brdrw30\brdrcf1\cltxlrtb\cellx%d\clvertalt\clbrdrb)";
const char kLastLast[] = R"(\pard\nowidctlpar\widctlpar\intbl\adjustright{\f1\fs16)";

// The one "%d" of a row-definition piece, filled.
std::string Fill(const char* piece, int x) {
  std::string s(piece);
  auto p = s.find("%d");
  if (p != std::string::npos) s.replace(p, 2, std::to_string(x));
  return s;
}

void AppendUnicodeEscape(std::string& out, unsigned unit) {
  // RTF takes the code unit as a signed 16-bit number.
  int n = unit > 32767 ? static_cast<int>(unit) - 65536 : static_cast<int>(unit);
  out += "\\u" + std::to_string(n) + "?";
}

}  // namespace

std::string RtfText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    std::size_t start = pos;
    char32_t cp;
    // Malformed bytes become "?". The loop relies on NextCodePoint moving pos forward in this case
    // too, or it would not end.
    if (!rtl::NextCodePoint(utf8, pos, cp)) {
      out += '?';
      continue;
    }
    if (cp < 128) {
      char c = static_cast<char>(cp);
      // These three are RTF syntax; unescaped, a brace in a cell text would unbalance the groups
      // of the whole document.
      if (c == '\\' || c == '{' || c == '}') {
        out += '\\';
        out += c;
      } else if (c == '\t') {
        // The trailing space ends the control word and is not shown; without it, following letters
        // would be read as part of the word.
        out += "\\tab ";
      } else if (c == '\n') {
        out += "\\par" + kCRLF;
      } else if (cp >= 32) {
        out += c;
      }
      continue;
    }
    (void)start;
    // Characters in the code page declared by the preamble are written as a hex byte: U+00E9
    // becomes "\'e9" and U+20AC becomes "\'80".
    int b = rtl::CodePointToWindows1252(cp);
    if (b < 0 && cp < 0xA0) {
      // A C1 control is no text, and readers show the five the code page
      // leaves undefined as private-use characters.
      out += '?';
    } else if (b >= 128) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\'";
      out += kHex[(b >> 4) & 0xF];
      out += kHex[b & 0xF];
    } else if (cp <= 0xFFFF) {
      AppendUnicodeEscape(out, static_cast<unsigned>(cp));
    } else {
      unsigned v = static_cast<unsigned>(cp) - 0x10000;
      AppendUnicodeEscape(out, 0xD800 + (v >> 10));
      AppendUnicodeEscape(out, 0xDC00 + (v & 0x3FF));
    }
  }
  return out;
}

TRichTextExport::TRichTextExport(TExportXComponent& c, TExportType t, std::string file)
    : TCustomTextExport(c, t, std::move(file)) {
  // Changes the component's own setting, so merely creating this writer has an effect before
  // anything is written.
  c.ColumnPadding = 5;
}

// Writes one line per column. Prefix goes before the first cell and last after the final one, so a
// single column gets both on one line.
void TRichTextExport::RowDefinition(const char* prefix, const char* first, const char* last,
                                    const char* middle) {
  const std::size_t n = captions_.size();
  // "\cellx" takes the right edge of a cell, not its width, so x accumulates. With NumberRows the
  // number column ends at 540, and a next column of text width 10 adds (10 + 3) * 90 = 1170 and
  // ends at 1710.
  int x = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i == 0 && Has(TExportOption::NumberRows))
      x += 540;
    else
      x += (TextColumnWidth(static_cast<int>(i)) + 3) * 90;
    std::string line;
    if (n == 1)
      line = std::string(prefix) + Fill(first, x) + last;
    else if (i == 0)
      line = std::string(prefix) + Fill(first, x);
    else if (i == n - 1)
      line = Fill(first, x) + last;
    else
      line = Fill(middle, x);
    WriteLn(line);
  }
}

void TRichTextExport::WriteHeader(const TExportItemList& columns) {
  TCustomExport::WriteHeader(columns);
  const auto& c = Component();
  const auto& m = c.Word_RTF_Options;
  std::string preamble;
  for (std::size_t i = 0; i < std::size(kPreamble); ++i) {
    if (i > 0) preamble += kCRLF;
    if (kPreamble[i] == nullptr)
      preamble += "\\margl" + std::to_string(m.LeftMargin) + "\\margr" +
                  std::to_string(m.RightMargin) + "\\margt" + std::to_string(m.TopMargin) +
                  "\\margb" + std::to_string(m.BottomMargin);
    else
      preamble += kPreamble[i];
  }
  WriteLn(preamble);
  if (!IsBlankText(c.Title())) WriteLn(kTitle + RtfText(c.Title()) + kTitleEnd);
  WriteLn(kBodyStart);
  if (Has(TExportOption::TimeStamp)) WriteLn(RtfText(TimeStampText()) + "\\par\\par");
  std::string header = LinesText(c.Header());
  if (!IsBlankText(header)) WriteLn(RtfText(header) + "\\par");
  if (Has(TExportOption::ShowColHeaders)) {
    // Caption cells all look alike, so the same piece serves as first and middle.
    RowDefinition(kCapPrefix, kCapCell, kCapLast, kCapCell);
    for (const auto& cap : columns) WriteLn(RtfText(cap.Text) + kCellEnd);
  }
}

void TRichTextExport::WriteRow(const TExportItemList& values, int row_number) {
  TCustomExport::WriteRow(values, row_number);
  // The first row is tested before HasMoreRows, so a lone row takes the first-row definition. Rows
  // between first and last write no definition of their own.
  if (row_number == 1)
    RowDefinition(kFirstPrefix, kFirstCell, kFirstLast, kFirstCell);
  else if (!Component().HasMoreRows())
    RowDefinition(kLastPrefix, kLastFirst, kLastLast, kLastMiddle);
  else
    WriteLn(kMiddleRowStart);
  for (std::size_t i = 0; i < values.size(); ++i)
    WriteLn(RtfText(GetCellText(values, i)) + kCellEnd);
  // A row shorter than the captions is filled with empty cells, so that its cell count matches the
  // edges defined for the table.
  for (std::size_t i = values.size(); i < captions_.size(); ++i) WriteLn(kCellEnd);
}

void TRichTextExport::WriteFooter() {
  TCustomExport::WriteFooter();
  // Of the two closing braces, the first ends the footer's text group and the second the document.
  WriteLn(kDocumentEnd + RtfText(LinesText(Component().FooterLines)) + "}}");
}

}  // namespace vellora::exporter
