/*
 * Holds what the format writers share: the course of an export from header to footer, and helpers
 * that classify, pad and convert cell texts by the component's settings. WriteHeader must come
 * before the rows, because it sizes the width list that WriteRow widens; WriteRow also stores the
 * row number that CellKind reads. The shell-view layer adds the output file, which Finish closes,
 * abandons or hands to a viewer depending on success and on whether the user named it. The text
 * layer replaces the general failure message with advice on drives and file names.
 */
#include "export/writer_base.h"

#include <algorithm>
#include <cmath>

#include "export/cell_text.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_date_time.h"
#include "platform/rtl/parse_date_time.h"
#include "platform/rtl/parse_number.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::exporter {
namespace {

const std::string kTimeStampLabel = "Created:";

// A file that could not be written is named, with the system's reason
// (and a full temporary folder as such), instead of guessed at.
std::string FailureText(const std::exception& e, const std::string& general) {
  // Other exceptions get the caller's general text, so their own wording does not reach the user.
  if (dynamic_cast<const EExportIOError*>(&e) == nullptr) return general;
  return "Export failed.\r\n\r\n" + std::string(e.what());
}

// The year comes from the given time, which callers take from the host's clock; the system's year
// is the fallback when that value cannot be decoded.
int YearOf(double now) {
  rtl::DateTimeParts parts;
  if (rtl::TryDecodeDateTime(now, parts)) return parts.year;
  return rtl::CurrentYear();
}

}  // namespace

// --- TCustomExport ---------------------------------------------------------

TCustomExport::TCustomExport(TExportXComponent& component, TExportType type, std::string file_name)
    : component_(component), type_(type), file_name_(std::move(file_name)) {
  // Thrown before a progress window or an output file exists, so a refused export leaves nothing
  // to clean up.
  if (!component_.CanExport()) throw EExportAbort();
  component_.ColumnPadding = 1;
  extension_ = FileExtension(type_);
  // A name of blanks counts as not given, which later leads to a temporary file and the viewer.
  file_name_given_ = !IsBlankText(file_name_);
  if (component_.Has(TExportOption::ShowProgress))
    progress_ = component_.Host().CreateProgressWindow(
        "Exporting...", "", "%d Items Exported in %.2f Seconds.", component_.RowTotal());
}

TCustomExport::~TCustomExport() = default;

void TCustomExport::WriteHeader(const TExportItemList& columns) {
  if (progress_) progress_->Show();
  captions_ = columns;
  // Starts the widths afresh at the length of the captions, so a column is at least as wide as its
  // heading.
  column_widths_.assign(captions_.size(), 0);
  for (std::size_t i = 0; i < captions_.size(); ++i)
    column_widths_[i] = static_cast<int>(CharCount(captions_[i].Text));
}

void TCustomExport::WriteRow(const TExportItemList& values, int row_number) {
  row_number_ = row_number;
  // Widths only grow: a caption of 4 characters followed by values of 2 and 6 ends at 6. Cells
  // beyond the header's columns are ignored, since they have no width entry.
  for (std::size_t i = 0; i < values.size() && i < column_widths_.size(); ++i)
    column_widths_[i] = std::max(column_widths_[i], static_cast<int>(CharCount(values[i].Text)));
}

void TCustomExport::WriteFooter() {
  int count = component_.ExportedCount();
  if (component_.OnWriteFooter) component_.OnWriteFooter(count);
  // The footer is a format text with the row count as its one floating-point
  // argument; SetFooter admits only texts that format with it.
  std::string text =
      rtl::Format(LinesText(component_.Footer()), {static_cast<double>(count)}, Settings());
  // The finished lines are left on the component, not written here; this step sets the text and no
  // output.
  component_.FooterLines = SplitLines(text);
}

void TCustomExport::ExportFailed(const std::exception& e) {
  component_.Host().ShowMessage(TMessageKind::Error, FailureText(e, "Export Failed."));
}

// A typed item answers with its raw text, other items with their display text. The result refers
// into the list, so it must not outlive it.
const std::string& TCustomExport::GetCellText(const TExportItemList& list, std::size_t i) {
  const TExportItem& item = list[i];
  if (item.Info && item.Info->Kind != ckText) return item.Info->RawText;
  return item.Text;
}

// The order of the tests matters: the caption row wins over the column's declared kind, and that
// wins over the look of the text. A column without a declared kind is judged cell by cell and can
// mix numbers and text.
std::uint8_t TCustomExport::CellKind(int col, std::string_view text) const {
  if (row_number_ == 0 && Has(TExportOption::ShowColHeaders)) return ckCaption;
  const auto& cols = component_.ColumnList;
  if (col >= 0 && static_cast<std::size_t>(col) < cols.size() && cols[col].Info &&
      cols[col].Info->Kind != ckText)
    return cols[col].Info->Kind;
  if ((col == 0 && Has(TExportOption::NumberRows)) || IsNumberText(text)) return ckNumber;
  return ckText;
}

int TCustomExport::TextColumnWidth(int col) {
  bool numbered = Has(TExportOption::NumberRows);
  if (numbered && col == 0) {
    int width = 4;  // "Item"
    int rows = component_.GetRowCount();
    // Up to 9999 rows fit the four characters of the heading; 12345 rows need five.
    if (rows > 0) width = std::max(width, static_cast<int>(std::to_string(rows).size()));
    return width;
  }
  // The row-number column shifts the data columns by one: with numbering on, column 1 is source
  // column 0.
  int src = numbered ? col - 1 : col;
  const auto& widths = component_.ColWidths();
  if (src >= 0 && static_cast<std::size_t>(src) < widths.size() && !IsBlankText(widths[src])) {
    // A width set by the user wins over the measured one, even where it is narrower than the
    // content.
    std::int32_t w = 0;
    // The ColWidths setter admits positive whole numbers only.
    if (rtl::TryStrToInt(widths[src], w) && w > 0) return w;
  }
  return component_.GetColumnTextWidth(src);
}

std::string TCustomExport::PadCell(std::string_view text, int width,
                                   bool right_align_numbers) const {
  // Must come before the cast below, which would turn a negative width into a huge one.
  if (width <= 0) return {};
  // Control characters go first, so that the width is measured on the text that is really written.
  std::string s = StripControlChars(text);
  std::size_t w = static_cast<std::size_t>(width);
  std::size_t len = DisplayWidth(s);
  if (len > w) {
    // A wide character that does not fit whole leaves its column blank.
    const std::string& sym = component_.TruncateSymbol();
    // The symbol takes its place out of the width: "Appointment" in 8 columns with the symbol
    // "..." keeps 5 columns of text and becomes "Appoi...". A symbol as wide as the column or
    // wider is left out, and the text is simply cut.
    std::size_t sym_len = DisplayWidth(sym);
    std::string cut = sym_len < w ? std::string(CutToDisplayWidth(s, w - sym_len)) + sym
                                  : std::string(CutToDisplayWidth(s, w));
    // The blanks make up for a wide character left out at the cut, so the result still fills the
    // width exactly.
    return cut + std::string(w - DisplayWidth(cut), ' ');
  }
  std::string pad(w - len, ' ');
  // Right alignment applies to numbers that fit; a number that had to be cut has already returned
  // above, aligned left.
  if (right_align_numbers && IsNumberText(s)) return pad + s;
  return s + pad;
}

// Builds one sentence per kind of loss, with singular or plural by count, such as "1 cell holds"
// or "3 cells hold". With both counts at zero the text is empty, and WarnOnce skips it.
std::string TCustomExport::LossNotice(std::size_t max_chars) const {
  std::string out;
  auto cells = [](int n) { return std::to_string(n) + (n == 1 ? " cell" : " cells"); };
  if (replaced_cells_ > 0)
    out = cells(replaced_cells_) + (replaced_cells_ == 1 ? " holds" : " hold") + " characters a " +
          FormatName(type_) + " file cannot store; they were written as \"?\".";
  if (cut_cells_ > 0)
    out += (out.empty() ? "" : "\r\n") + cells(cut_cells_) + (cut_cells_ == 1 ? " was" : " were") +
           " cut to " + std::to_string(max_chars) + " characters, the most a " + FormatName(type_) +
           " cell holds.";
  return out;
}

void TCustomExport::WarnOnce(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& p : parts)
    if (!p.empty()) text += (text.empty() ? "" : "\r\n\r\n") + p;
  // A failed export shows no warnings, since remarks on lost characters mean little for a file
  // that was not completed.
  if (!succeeded_ || text.empty()) return;
  // The progress window stays on top of others and could cover the message.
  if (progress_) progress_->Hide();
  component_.Host().ShowMessage(TMessageKind::Warning, text);
}

std::string TCustomExport::TimeStampText() const {
  std::string when = rtl::FormatDateTime("ddddd tt", component_.Host().Now(), Settings());
  if (IsBlankText(kTimeStampLabel)) return when;
  return kTimeStampLabel + " " + when;
}

// Replaces the first decimal separator: with a comma in the settings "12,5" becomes "12.5".
// Thousand separators are left as they are.
std::string TCustomExport::ToDotDecimal(std::string_view s) const {
  std::string out(s);
  char dec = Settings().decimal_separator;
  if (dec != '.') {
    auto p = out.find(dec);
    if (p != std::string::npos) out[p] = '.';
  }
  return out;
}

// With a comma as decimal separator a text holding a point is refused, because "1.234" would
// otherwise be read as a number just above one.
bool TCustomExport::IsNumberText(std::string_view s) const {
  // Strict: blanks around are allowed, but never nan, inf or hexadecimal.
  if (Settings().decimal_separator != '.' && s.find('.') != std::string_view::npos) return false;
  double v;
  return rtl::TryStrToFloat(ToDotDecimal(s), v, rtl::UsFormatSettings());
}

std::string TCustomExport::NormalizeNumberText(std::string_view text,
                                               const std::optional<TExportItemInfo>& info) const {
  // The trimmed display text is the answer whenever the raw text turns out not to be a plain
  // number.
  std::string plain(TrimText(text));
  if (!info) return plain;
  std::string raw;
  char thousand = Settings().thousand_separator;
  for (char c : TrimText(info->RawText))
    if (c != thousand) raw += c;
  char dec = Settings().decimal_separator;
  auto digit_or_dec = [dec](char c) { return (c >= '0' && c <= '9') || c == dec; };
  if (raw.empty() || !(raw[0] == '-' || digit_or_dec(raw[0]))) return plain;
  // Starts after the first character, so a minus sign is accepted at the front and nowhere else.
  for (std::size_t i = 1; i < raw.size(); ++i)
    if (!digit_or_dec(raw[i])) return plain;
  return raw;
}

// Keeps the letters m, d and y and the separator: "M/d/yyyy" becomes "m/d/yyyy", and quoted words
// lose their other characters.
std::string TCustomExport::DateFormatPattern() const {
  std::string lower = rtl::AsciiLowerCase(Settings().short_date_format);
  return KeepChars(lower, std::string("mdy") + Settings().date_separator);
}

std::string TCustomExport::TimeFormatPattern() const {
  std::string p = "h:mm";
  if (Has(TExportOption::TimeDisplaySeconds)) p += ":ss";
  // The AM/PM part needs both markers in the settings; if one is blank, the pattern falls back to
  // the 24-hour form. The backslash makes the following blank a literal character.
  if (!Has(TExportOption::Time24HourFormat) && !IsBlankText(Settings().time_am_string) &&
      !IsBlankText(Settings().time_pm_string))
    p += "\\ AM/PM";
  return p;
}

std::string TCustomExport::DateTimeFormatPattern() const {
  return DateFormatPattern() + " " + TimeFormatPattern();
}

std::string TCustomExport::CurrencyFormatPattern() const {
  const auto& fs = Settings();
  std::string sym = fs.currency_string;
  // A negative number of decimals is taken as zero, since the cast would make it a huge length.
  std::string dec(static_cast<std::size_t>(std::max(0, fs.currency_decimals)), '0');
  // Each pattern: text before, first value, text between, second value,
  // text after; sym_first tells which value comes first.
  struct Pattern {
    const char* a;
    const char* b;
    const char* c;
    bool sym_first;
  };
  // The row is picked by currency_format, so the order of the entries must not change; the same
  // holds for the negative table and negative_currency_format.
  static const Pattern kPositive[] = {
      {"\"", "\"#,##0.", "", true},
      {"#,##0.", "\"", "\"", false},
      {"\"", " \"#,##0.", "", true},
      {"#,##0.", "\" ", "\"", false},
  };
  static const Pattern kNegative[] = {
      {"\\(\"", "\"#,##0.", "\\)", true},  {"\"-", "\"#,##0.", "", true},
      {"\"", "-\"#,##0.", "", true},       {"\"", "\"#,##0.", "\\-", true},
      {"\\(#,##0.", "\"", "\"\\)", false}, {"\\-#,##0.", "\"", "\"", false},
      {"#,##0.", "\"-", "\"", false},      {"#,##0.", "\"", "-\"", false},
      {"\\-#,##0.", "\" ", "\"", false},   {"\"-", " \"#,##0.", "", true},
      {"#,##0.", "\" ", "-\"", false},     {"\"", " \"#,##0.", "\\-", true},
      {"\"", " -\"#,##0.", "", true},      {"#,##0.", "\"- ", "\"", false},
      {"\\(\"", " \"#,##0.", "\\)", true}, {"\\(#,##0.", "\" ", "\"\\)", false},
  };
  // Joins the parts around the two values. With "$" and two decimals, the first positive entry
  // gives "$"#,##0.00 and the first negative one gives \("$"#,##0.00\), quotation marks included.
  auto fill = [&](const Pattern& p) {
    return std::string(p.a) + (p.sym_first ? sym : dec) + p.b + (p.sym_first ? dec : sym) + p.c;
  };
  std::string pos, neg;
  // An index outside its table leaves that section empty instead of reading past the end.
  if (fs.currency_format >= 0 && fs.currency_format <= 3) pos = fill(kPositive[fs.currency_format]);
  if (fs.negative_currency_format >= 0 && fs.negative_currency_format <= 15)
    neg = fill(kNegative[fs.negative_currency_format]);
  // In spreadsheet number formats "_)" leaves a gap as wide as a closing parenthesis, so positive
  // amounts line up with negative ones in parentheses. The second section is shown in red.
  return pos + "_);[Red]" + neg;
}

double TCustomExport::ParseDateText(std::string_view text) const {
  // Drops what is neither digit, blank nor date separator, such as the name of a weekday before
  // the date.
  std::string kept = KeepChars(text, std::string("0123456789 ") + Settings().date_separator);
  return rtl::StrToDate(kept, Settings(), YearOf(component_.Host().Now()));
}

double TCustomExport::ParseTimeText(std::string_view text) const {
  return rtl::StrToTime(text, Settings());
}

double TCustomExport::ParseDateTimeText(std::string_view text) const {
  // The time separator and the characters of both markers must survive the filter, or "3:30 PM"
  // would lose its half of the day.
  std::string allowed = std::string("0123456789 ") + Settings().date_separator +
                        Settings().time_separator + Settings().time_am_string +
                        Settings().time_pm_string;
  return rtl::StrToDateTime(KeepChars(text, allowed), Settings(), YearOf(component_.Host().Now()));
}

// --- TCustomShellViewExport -------------------------------------------------

TCustomShellViewExport::TCustomShellViewExport(TExportXComponent& component, TExportType type,
                                               std::string file_name)
    : TCustomExport(component, type, std::move(file_name)) {
  std::string name = ViewerDisplayName(type);
  viewer_failure_message_ = "Error occured while trying to view data exported to the " + name +
                            " format.\r\n\r\nIf this problem persists, you may want to consider "
                            "re-installing the " +
                            name + " Viewer Application.";
  // Without a name the host makes a temporary file with the extension of the format, by which the
  // desktop can pick the viewer.
  if (FileNameGiven())
    file_ = TOutputFile::Create(FileName());
  else
    file_ = component.Host().MakeTempFile(Extension());
  written_file_ = file_.Path();
}

// An error while closing reaches the caller from here, whereas Finish catches the I/O error of its
// own close.
void TCustomShellViewExport::CloseOutput() {
  file_.Close();
}

void TCustomShellViewExport::Finish() {
  // After a failure or Esc nothing of the export reaches the file the user
  // named: it stays as it was (its replacement is dropped unseen). The
  // failure has been reported already.
  if (!Succeeded() && FileNameGiven()) {
    file_.Abandon();
    return;
  }
  try {
    // The file is closed before the viewer is started, so that the viewer finds the complete
    // content.
    file_.Close();
  } catch (const EExportIOError&) {
  }
  // A file the user named is just saved; the viewer opens temporary files of a successful export.
  if (FileNameGiven() || !Succeeded()) return;
  if (!Component().Host().OpenWithViewer(written_file_))
    Component().Host().ShowMessage(TMessageKind::Error, viewer_failure_message_);
}

// --- TCustomTextExport -------------------------------------------------------

void TCustomTextExport::ExportFailed(const std::exception& e) {
  // An I/O error shows the system's reason; the advice on drives and networks is for the other
  // failures.
  Component().Host().ShowMessage(
      TMessageKind::Error,
      FailureText(e,
                  "Export failed. Try again with a different file name. Please ensure that there "
                  "is enough room on the destination drive and that the target drive is not "
                  "write-protected.\r\n\r\nNetwork users: Please ensure that the network "
                  "drive/folder you are trying to write to is connected and accessible."));
}

}  // namespace vellora::exporter
