/*
 * Turns captions and rows into separated, fixed-width or detailed text. Each writer's header, row
 * and footer step first runs the TCustomExport version, then builds its own text. The file writers
 * send that text out at once, while the clipboard writers gather it in text_ until Finish passes
 * it on whole. The header step must come first, because it measures the caption widths that later
 * rows or the footer rely on. File and clipboard variants share the same builders, so a layout
 * change there affects both.
 */
#include "export/text_writers.h"

#include <algorithm>

#include "export/cell_text.h"

namespace vellora::exporter {
namespace {

const std::string kCRLF = "\r\n";

// Callers pass display columns, not bytes, so a title with multi-byte letters is not underlined
// too far.
std::string Rule(std::size_t n) {
  return std::string(n, '-');
}

// Header text with TAB kept and LF made CR LF.
std::string BlockText(const std::vector<std::string>& lines) {
  return ConvertControlChars(LinesText(lines), "\t", kCRLF);
}

// Detailed layout: header, one line per cell, footer (shared by the file
// and clipboard writers; each line ends with CR LF).
std::string DetailedHeader(TCustomExport& w, TExportXComponent& c, const TExportItemList& caps,
                           int& longest) {
  // The widest caption, in display columns, becomes the label width for every row: "Id" and "Name"
  // give 4, so the colons line up.
  longest = 0;
  for (const auto& cap : caps)
    longest = std::max(longest, static_cast<int>(DisplayWidth(cap.Text)));
  std::string out;
  if (!IsBlankText(c.Title()))
    out += c.Title() + kCRLF + Rule(DisplayWidth(c.Title())) + kCRLF + kCRLF;
  if (c.Has(TExportOption::TimeStamp)) out += w.TimeStampText() + kCRLF + kCRLF;
  std::string header = LinesText(c.Header());
  if (!IsBlankText(header)) out += header + kCRLF + kCRLF;
  return out;
}

std::string DetailedRow(TCustomExport& w, TExportXComponent& c, const TExportItemList& caps,
                        const TExportItemList& values, int longest) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::string label;
    // A cell with a blank caption, or beyond the end of the caption list, is written as the bare
    // value without a colon.
    if (c.Has(TExportOption::ShowColHeaders) && i < caps.size() && !IsBlankText(caps[i].Text))
      label = w.PadCell(caps[i].Text, longest, false) + ": ";
    out += label + StripControlChars(TCustomExport::GetCellText(values, i)) + kCRLF;
  }
  // The empty line marks the end of a record, as each cell already has a line of its own.
  out += kCRLF;
  return out;
}

}  // namespace

// --- CSV ---------------------------------------------------------------------

TCSVExport::TCSVExport(TExportXComponent& c, TExportType t, std::string file)
    : TCustomTextExport(c, t, std::move(file)) {
  // A list separator equal to the decimal separator would split every
  // number in two; then the fallback applies.
  char list = c.Settings().list_separator;
  char dec = c.Settings().decimal_separator;
  // List ";" with decimal "," keeps ";". If both are "," the result is ";", and if both are "." it
  // is ",". A missing list separator takes the same fallback.
  if (list != '\0' && list != dec)
    separator_ = std::string(1, list);
  else
    separator_ = dec == ',' ? ";" : ",";
}

std::string TCSVExport::Line(const TExportItemList& items) const {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator_;
    const std::string& text = items[i].Text;
    // Numbers and currency go out unquoted. Anything else is quoted with inner quotes doubled, so
    // a "b" becomes "a ""b""" and a separator inside the text does not split the field.
    std::uint8_t kind = CellKind(static_cast<int>(i), text);
    if (kind == ckNumber || kind == ckCurrency)
      out += NormalizeNumberText(text, items[i].Info);
    else
      out += "\"" + DoubleChar(StripControlChars(text), '"') + "\"";
  }
  return out;
}

void TCSVExport::WriteHeader(const TExportItemList& columns) {
  TCustomExport::WriteHeader(columns);
  // Captions take the same path as row values, so they are classified by CellKind too.
  if (Has(TExportOption::ShowColHeaders)) WriteLn(Line(columns));
}

void TCSVExport::WriteRow(const TExportItemList& values, int row_number) {
  TCustomExport::WriteRow(values, row_number);
  WriteLn(Line(values));
}

// --- Tab ---------------------------------------------------------------------

namespace {

// Readers take a field that starts with a double quote as quoted, up to the
// next lone one, across TABs and lines: such a field is quoted in full.
std::string TabField(std::string_view text) {
  // Stripping comes first, so the test sees the character that will really start the field. The
  // text "a" b becomes """a"" b", while 5" is left alone because its quote is not at the start.
  std::string field = StripControlChars(text);
  if (!field.starts_with('"')) return field;
  return "\"" + DoubleChar(field, '"') + "\"";
}

}  // namespace

void TTabExport::WriteHeader(const TExportItemList& columns) {
  TCustomExport::WriteHeader(columns);
  if (!Has(TExportOption::ShowColHeaders)) return;
  // A TAB or line end inside a caption would shift every column or row after it.
  std::string line;
  // The TAB follows each caption, the last one included, whereas WriteRow puts TABs only between
  // values.
  for (const auto& c : columns) line += TabField(c.Text) + "\t";
  WriteLn(line);
}

void TTabExport::WriteRow(const TExportItemList& values, int row_number) {
  TCustomExport::WriteRow(values, row_number);
  std::string line;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += '\t';
    std::uint8_t kind = CellKind(static_cast<int>(i), values[i].Text);
    if (kind == ckNumber || kind == ckCurrency)
      line += NormalizeNumberText(values[i].Text, values[i].Info);
    else
      line += TabField(values[i].Text);
  }
  WriteLn(line);
}

// --- Fixed width -------------------------------------------------------------

std::string TFixedWidthText::Header(TCustomExport& w, TExportXComponent& c,
                                    int& caption_line_width) {
  std::string out;
  if (!IsBlankText(c.Title()))
    out += c.Title() + kCRLF + Rule(DisplayWidth(c.Title())) + kCRLF + kCRLF;
  if (c.Has(TExportOption::TimeStamp)) out += w.TimeStampText() + kCRLF + kCRLF;
  if (!IsBlankText(LinesText(c.Header()))) out += BlockText(c.Header()) + kCRLF;
  if (c.Has(TExportOption::ShowColHeaders)) {
    std::string line;
    for (std::size_t i = 0; i < c.ColumnList.size(); ++i) {
      if (i > 0) line += ' ';
      // Row uses the same TextColumnWidth for each index and the same single space between
      // columns. Change both together, or captions no longer stand above their values.
      line += w.PadCell(c.ColumnList[i].Text, w.TextColumnWidth(static_cast<int>(i)), true);
    }
    // Measured on the finished line, separating spaces included, and handed back through the
    // reference so that Footer can draw a rule of equal length.
    caption_line_width = static_cast<int>(DisplayWidth(line));
    out += line + kCRLF + Rule(DisplayWidth(line)) + kCRLF;
  }
  return out;
}

std::string TFixedWidthText::Row(TCustomExport& w, const TExportItemList& values) {
  std::string line;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += ' ';
    line += w.PadCell(TCustomExport::GetCellText(values, i), w.TextColumnWidth(static_cast<int>(i)),
                      true);
  }
  return line + kCRLF;
}

std::string TFixedWidthText::Footer(TExportXComponent& c, int caption_line_width) {
  std::string lines = LinesText(c.FooterLines);
  // An empty result tells the caller that there is no footer, and then the closing rule is left
  // out as well.
  if (IsBlankText(lines)) return {};
  std::string out;
  // Header sets the width only under this same option, so without a caption line there is no
  // length to draw.
  if (c.Has(TExportOption::ShowColHeaders))
    out += Rule(static_cast<std::size_t>(caption_line_width)) + kCRLF + kCRLF;
  out += ConvertControlChars(lines, "\t", kCRLF) + kCRLF;
  return out;
}

void TTextExport::WriteHeader(const TExportItemList& columns) {
  TCustomExport::WriteHeader(columns);
  Write(TFixedWidthText::Header(*this, Component(), caption_line_width_));
}

void TTextExport::WriteRow(const TExportItemList& values, int row_number) {
  TCustomExport::WriteRow(values, row_number);
  // Row already ends with CR LF, hence Write and not WriteLn.
  Write(TFixedWidthText::Row(*this, values));
}

void TTextExport::WriteFooter() {
  TCustomExport::WriteFooter();
  std::string footer = TFixedWidthText::Footer(Component(), caption_line_width_);
  if (!footer.empty()) Write(footer);
}

// --- Detailed text -----------------------------------------------------------

void TDetailedTextExport::WriteHeader(const TExportItemList& columns) {
  TCustomExport::WriteHeader(columns);
  // Must run even when it yields no text, since it fills longest_caption_, which each WriteRow
  // passes on for padding.
  Write(DetailedHeader(*this, Component(), captions_, longest_caption_));
}

void TDetailedTextExport::WriteRow(const TExportItemList& values, int row_number) {
  TCustomExport::WriteRow(values, row_number);
  Write(DetailedRow(*this, Component(), captions_, values, longest_caption_));
}

void TDetailedTextExport::WriteFooter() {
  TCustomExport::WriteFooter();
  std::string lines = LinesText(Component().FooterLines);
  if (!IsBlankText(lines)) WriteLn(lines);
}

// --- Clipboard ---------------------------------------------------------------

void TClipboardExport::WriteHeader(const TExportItemList& columns) {
  TCustomExport::WriteHeader(columns);
  // Nothing reaches the clipboard yet; the text only grows in memory.
  text_ += TFixedWidthText::Header(*this, Component(), caption_line_width_);
}

void TClipboardExport::WriteRow(const TExportItemList& values, int row_number) {
  TCustomExport::WriteRow(values, row_number);
  text_ += TFixedWidthText::Row(*this, values);
}

void TClipboardExport::WriteFooter() {
  TCustomExport::WriteFooter();
  text_ += TFixedWidthText::Footer(Component(), caption_line_width_);
}

void TClipboardExport::Finish() {
  // An export that did not succeed leaves the clipboard untouched, and the text gathered so far is
  // not handed over.
  if (!Succeeded()) return;
  Component().Host().SetClipboardText(text_);
  if (Has(TExportOption::ShowClipboardMsg)) {
    // There may be no progress window, hence the test. It is hidden first so that it is not still
    // showing behind the message.
    if (Progress()) Progress()->Hide();
    Component().Host().ShowMessage(TMessageKind::Information, "Successfully Exported to Clipboard");
  }
}

void TDetailedClipboardExport::WriteHeader(const TExportItemList& columns) {
  TCustomExport::WriteHeader(columns);
  text_ += DetailedHeader(*this, Component(), captions_, longest_caption_);
}

void TDetailedClipboardExport::WriteRow(const TExportItemList& values, int row_number) {
  TCustomExport::WriteRow(values, row_number);
  text_ += DetailedRow(*this, Component(), captions_, values, longest_caption_);
}

void TDetailedClipboardExport::WriteFooter() {
  TCustomExport::WriteFooter();
  std::string lines = LinesText(Component().FooterLines);
  if (IsBlankText(lines)) return;
  // The row-number column is not counted as data: two captions with NumberRows on give 2 - 1 = 1.
  // A single data column gets one more empty line before the footer, on top of the one that ends
  // each record.
  int data_columns = static_cast<int>(captions_.size()) - (Has(TExportOption::NumberRows) ? 1 : 0);
  if (data_columns == 1) text_ += kCRLF;
  // Added without a closing CR LF, unlike the detailed file, which ends its footer through
  // WriteLn.
  text_ += lines;
}

}  // namespace vellora::exporter
