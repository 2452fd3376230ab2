/*
 * Turns rows into DIF or SYLK lines. DIF collects its lines in a temporary file, and WriteFooter
 * copies them to the output with the tuple count put in, while SYLK writes each record straight to
 * the output. Both strip control characters from a cell, let CellKind choose how the value is
 * written, and count text losses that Finish reports.
 */
#include "export/dif_sylk_writers.h"

#include <algorithm>
#include <cstdio>

#include "export/cell_text.h"
#include "platform/rtl/format_number.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::exporter {
namespace {
const std::string kCRLF = "\r\n";
}

// --- DIF -------------------------------------------------------------------

bool TDIFExport::WorkLine(std::string_view utf8) {
  std::size_t replaced = 0;
  work_.Write(rtl::EncodeWindows1252(utf8, '?', &replaced));
  work_.Write(kCRLF);
  return replaced > 0;
}

void TDIFExport::WriteHeader(const TExportItemList& columns) {
  TCustomExport::WriteHeader(columns);
  work_ = Component().Host().MakeTempFile("z93");
  WorkLine("TABLE");
  WorkLine("0,1");
  CountTextLoss(WorkLine("\"" + DoubleChar(Component().Title(), '"') + "\""), false);
  WorkLine("VECTORS");
  WorkLine("0," + std::to_string(columns.size()));
  WorkLine("\"\"");
  // This must stay the seventh work line, because WriteFooter inserts the count after exactly
  // seven. The title cannot add a line, since SetTitle strips characters below 32.
  WorkLine("TUPLES");
  WorkLine("\"\"");
  WorkLine("DATA");
  WorkLine("0,0");
  WorkLine("\"\"");
  if (Has(TExportOption::ShowColHeaders)) Tuple(columns);
}

// Each tuple opens with "-1,0" and "BOT", then every value takes two lines: 12.5 becomes "0,12.5"
// and "V", while a text becomes "1,0" and the quoted text. Dates and times take the text branch.
void TDIFExport::Tuple(const TExportItemList& items) {
  WorkLine("-1,0");
  WorkLine("BOT");
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string text = StripControlChars(items[i].Text);
    std::uint8_t kind = CellKind(static_cast<int>(i), text);
    if (kind == ckNumber || kind == ckCurrency) {
      // Readers expect "." whatever the locale.
      WorkLine("0," + ToDotDecimal(NormalizeNumberText(text, items[i].Info)));
      WorkLine("V");
    } else {
      WorkLine("1,0");
      CountTextLoss(WorkLine("\"" + DoubleChar(text, '"') + "\""), false);
    }
  }
}

void TDIFExport::WriteRow(const TExportItemList& values, int row_number) {
  TCustomExport::WriteRow(values, row_number);
  Tuple(values);
}

void TDIFExport::WriteFooter() {
  TCustomExport::WriteFooter();
  WorkLine("-1,0");
  WorkLine("EOD");
  // The heading row is a tuple too: 5 exported rows with column headings give 6. It must be
  // counted under the same option that made WriteHeader write it.
  int tuples = Component().ExportedCount() + (Has(TExportOption::ShowColHeaders) ? 1 : 0);
  // The whole work file is held in memory from here on, so the file can be removed before the
  // output is written.
  std::string work = work_.ReadAll();
  work_.Close();
  std::remove(work_.Path().c_str());
  // Line 8 of the output is the tuple count; the work file lacks it.
  std::size_t pos = 0;
  // Afterwards pos stands just past the seventh CR LF, so the count line falls between "TUPLES"
  // and the "\"\"" that follows it.
  for (int line = 0; line < 7; ++line) {
    std::size_t end = work.find(kCRLF, pos);
    if (end == std::string::npos) throw EExportIOError("DIF work file is damaged");
    pos = end + kCRLF.size();
  }
  Write(std::string_view(work).substr(0, pos));
  WriteLn("0," + std::to_string(tuples));
  Write(std::string_view(work).substr(pos));
}

void TDIFExport::Finish() {
  WarnOnce({LossNotice(0)});
  TCustomTextExport::Finish();
}

// --- SYLK ------------------------------------------------------------------

namespace {
// Readers take at most this many characters of a text value.
constexpr std::size_t kMaxSylkText = 255;
}  // namespace

void TSYLKExport::WriteHeader(const TExportItemList& columns) {
  TCustomExport::WriteHeader(columns);
  // Readers recognise a SYLK file by its "ID;P" start.
  WriteLn("ID;PIDURUVAR");
  // The order of these four P records matters: Cells refers to them by position from 0, as 0 for
  // date, 1 for time, 2 for date and time and 3 for currency.
  WriteLn("P;P" + DateFormatPattern());
  WriteLn("P;P" + TimeFormatPattern());
  WriteLn("P;P" + DateTimeFormatPattern());
  WriteLn("P;P" + DoubleChar(CurrencyFormatPattern(), ';'));
  if (Has(TExportOption::ShowColHeaders)) Cells(columns, 1);
}

void TSYLKExport::WriteRow(const TExportItemList& values, int row_number) {
  TCustomExport::WriteRow(values, row_number);
  // The headings occupy sheet row 1, so with them data row 1 goes to Y2.
  Cells(values, Has(TExportOption::ShowColHeaders) ? row_number + 1 : row_number);
}

// Writes one "C" record per value, addressed by column and row from 1: 12.5 in the third column of
// row 2 gives "C;X3;Y2;K12.5". Blank numbers, currencies, dates and times get no record at all,
// not even a format.
void TSYLKExport::Cells(const TExportItemList& items, int row) {
  const std::string y = ";Y" + std::to_string(row);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string x = "X" + std::to_string(i + 1);
    std::string text = StripControlChars(items[i].Text);
    std::uint8_t kind = CellKind(static_cast<int>(i), text) & 0x7F;
    auto format = [&](int picture) { WriteLn("F;P" + std::to_string(picture) + ";FG0G;" + x + y); };
    auto cell = [&](const std::string& value) { WriteLn("C;" + x + y + ";K" + value); };
    // FloatToStr follows the locale's decimal separator, so the result still has to be turned to
    // ".".
    auto number = [&](double v) { cell(ToDotDecimal(rtl::FloatToStr(v, Settings()))); };
    switch (kind) {
      case ckNumber:
        if (IsBlankText(text)) break;
        cell(ToDotDecimal(NormalizeNumberText(text, items[i].Info)));
        break;
      case ckCurrency:
        if (IsBlankText(text)) break;
        format(3);
        cell(ToDotDecimal(NormalizeNumberText(text, items[i].Info)));
        break;
      case ckDate:
        if (IsBlankText(text)) break;
        format(0);
        number(ParseDateText(text));
        break;
      case ckTime:
        if (IsBlankText(text)) break;
        format(1);
        number(ParseTimeText(text));
        break;
      case ckDateTime:
        if (IsBlankText(text)) break;
        format(2);
        number(ParseDateTimeText(text));
        break;
      default: {
        // A ";" inside a value would end the field: it is doubled.
        std::string_view kept = CutChars(text, kMaxSylkText);
        // The cut comes before the doubling, so the limit counts characters of the value itself
        // and no doubled ";" is split. A text of 300 characters keeps 255 and is counted as cut.
        CountTextLoss(false, kept.size() < text.size());
        cell("\"" + DoubleChar(kept, ';') + "\"");
        break;
      }
    }
  }
}

void TSYLKExport::WriteFooter() {
  TCustomExport::WriteFooter();
  for (std::size_t i = 0; i < captions_.size(); ++i) {
    // One width record per column, capped at 255: column 2 with width 12 gives "F;W2 2 12".
    // column_widths_ must hold an entry for each caption.
    int w = std::min(column_widths_[i], 255);
    WriteLn("F;W" + std::to_string(i + 1) + " " + std::to_string(i + 1) + " " + std::to_string(w));
  }
  WriteLn("E");
}

void TSYLKExport::Finish() {
  WarnOnce({LossNotice(kMaxSylkText)});
  TCustomTextExport::Finish();
}

}  // namespace vellora::exporter
