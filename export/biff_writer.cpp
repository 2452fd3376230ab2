/*
 * Writes an export as one binary worksheet: settings, fonts, formats and cell styles, then the
 * texts above the data, the rows, the footer, the column widths and the end record. WriteHeader
 * must run first because it sets current_row_, from which WriteRow and WriteFooter count. Cells go
 * through WriteCell, which picks record type and style, drops what lies outside the sheet and
 * widens the used range. WriteFooter writes that range back near the start, and Finish reports
 * what was left out.
 */
#include "export/biff_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "export/cell_text.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/parse_number.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::exporter {
namespace {

// These are BIFF2 record ids. Later BIFF versions lay out cell records differently, so an id
// cannot be changed without the body written for it.
enum : std::uint16_t {
  kDimensions = 0x0000,
  kNumber = 0x0003,
  kLabel = 0x0004,
  kBoolErr = 0x0005,
  kBof = 0x0009,
  kEof = 0x000A,
  kHeader = 0x0014,
  kFooter = 0x0015,
  kFormat = 0x001E,
  kColWidth = 0x0024,
  kPrintHeaders = 0x002A,
  kPrintGridlines = 0x002B,
  kFont = 0x0031,
  kCodePage = 0x0042,
  kXf = 0x0043,
};

void PutU8(std::string& b, unsigned v) {
  b += static_cast<char>(v & 0xFF);
}
void PutU16(std::string& b, unsigned v) {
  PutU8(b, v);
  PutU8(b, v >> 8);
}
// Low byte first whatever the host's order: 1.0 ends in the bytes F0 3F.
void PutDouble(std::string& b, double v) {
  auto bits = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) PutU8(b, static_cast<unsigned>(bits >> (8 * i)));
}
struct TTextLoss {
  bool replaced = false;
  bool cut = false;
};

// One length byte and at most kMaxText Windows-1252 characters. The cut
// comes after encoding, where a letter and its combining accent have
// become one character.
constexpr std::size_t kMaxText = 255;
TTextLoss PutByteString(std::string& b, std::string_view utf8) {
  TTextLoss loss;
  std::size_t replaced = 0;
  std::string bytes = rtl::EncodeWindows1252(utf8, '?', &replaced);
  loss.replaced = replaced > 0;
  if (bytes.size() > kMaxText) {
    bytes.resize(kMaxText);
    loss.cut = true;
  }
  PutU8(b, static_cast<unsigned>(bytes.size()));
  b += bytes;
  return loss;
}

}  // namespace

TBIFFExport::TBIFFExport(TExportXComponent& c, TExportType t, std::string file)
    : TCustomShellViewExport(c, t, std::move(file)) {}

void TBIFFExport::Record(std::uint16_t id, std::string_view body) {
  std::string head;
  PutU16(head, id);
  PutU16(head, static_cast<unsigned>(body.size()));
  File().Write(head);
  File().Write(body);
}

// A negative max_row_ means no cell yet. The upper limits are one past the last: rows 0 to 9 and
// columns 0 to 2 give 0, 10, 0, 3. Both branches write eight bytes, so the body can be overwritten
// in place.
std::string TBIFFExport::DimensionsBody() const {
  std::string b;
  if (max_row_ < 0) {
    PutU16(b, 0);
    PutU16(b, 0);
    PutU16(b, 0);
    PutU16(b, 0);
  } else {
    PutU16(b, static_cast<unsigned>(min_row_));
    PutU16(b, static_cast<unsigned>(std::min(max_row_ + 1, 0xFFFF)));
    PutU16(b, static_cast<unsigned>(min_col_));
    PutU16(b, static_cast<unsigned>(max_col_ + 1));
  }
  return b;
}

void TBIFFExport::WriteHeader(const TExportItemList& columns) {
  TCustomExport::WriteHeader(columns);
  const auto& c = Component();
  const auto& xl = c.XL_Options;
  std::string b;
  PutU16(b, 0);
  PutU16(b, 0x0010);  // worksheet
  Record(kBof, b);
  // Points past the four bytes of id and length to the body, so it must be taken just before the
  // record is written.
  dimensions_pos_ = File().Size() + 4;
  Record(kDimensions, DimensionsBody());
  b.clear();
  PutU16(b, 1252);
  Record(kCodePage, b);
  b.clear();
  PutByteString(b, xl.PageHeader);
  Record(kHeader, b);
  b.clear();
  PutByteString(b, xl.PageFooter);
  Record(kFooter, b);
  b.clear();
  PutU16(b, xl.PrintHeadings ? 1 : 0);
  Record(kPrintHeaders, b);
  b.clear();
  PutU16(b, xl.PrintGridlines ? 1 : 0);
  Record(kPrintGridlines, b);

  struct Font {
    unsigned height;
    unsigned flags;
  };
  // Heights are in twentieths of a point. BIFF skips font index 4, so the fifth entry is font 5
  // and the last is font 8.
  static const Font kFonts[] = {{200, 0}, {200, 0}, {200, 0},     {200, 0},
                                {200, 0}, {200, 2}, {240, 1 | 4}, {200, 1}};
  for (const Font& f : kFonts) {
    b.clear();
    PutU16(b, f.height);
    PutU16(b, f.flags);
    PutByteString(b, "Arial");
    Record(kFont, b);
  }
  // The order gives the format indexes that kXfs uses, from 0 for General to 4 for currency.
  const std::string formats[] = {"General", DateFormatPattern(), TimeFormatPattern(),
                                 DateTimeFormatPattern(), CurrencyFormatPattern()};
  for (const auto& f : formats) {
    b.clear();
    PutByteString(b, f);
    Record(kFormat, b);
  }
  struct Xf {
    unsigned font, format, border;
  };
  // WriteCell names these by position, so an inserted entry would shift its style numbers. Entry 2
  // joins font 5 and the date format; entries 6, 7 and 8 are for title, footer and captions.
  static const Xf kXfs[] = {{5, 0, 0}, {5, 0, 0}, {5, 1, 0}, {5, 2, 0},   {5, 3, 0},
                            {5, 4, 0}, {7, 0, 0}, {6, 0, 0}, {8, 0, 0x60}};
  for (const Xf& x : kXfs) {
    b.clear();
    PutU8(b, x.font);
    PutU8(b, 0);
    PutU8(b, x.format + 0x40);
    PutU8(b, x.border);
    Record(kXf, b);
  }

  // With a title, a time stamp and a two-line header, the title takes row 0, the stamp 1 and the
  // header 3 and 4, and current_row_ ends at 6 for the captions.
  current_row_ = 0;
  bool title = !IsBlankText(c.Title());
  bool stamp = Has(TExportOption::TimeStamp);
  bool header = !IsBlankText(LinesText(c.Header()));
  if (title) {
    title_row_ = 0;
    ++current_row_;
  }
  if (stamp) time_stamp_row_ = current_row_++;
  if (header) {
    if (title || stamp) ++current_row_;
    header_row_ = current_row_;
  }
  if (title) WriteCell(c.Title(), title_row_, 0, ckCaption, std::nullopt);
  if (stamp) WriteCell(TimeStampText(), time_stamp_row_, 0, ckCaption, std::nullopt);
  if (header)
    for (const auto& line : c.Header()) WriteCell(line, current_row_++, 0, ckCaption, std::nullopt);
  if (title || stamp || header) ++current_row_;

  if (Has(TExportOption::ShowColHeaders)) {
    writing_captions_ = true;
    for (std::size_t i = 0; i < columns.size(); ++i)
      WriteCell(columns[i].Text, current_row_, static_cast<int>(i), ckCaption, columns[i].Info);
    writing_captions_ = false;
  } else {
    // WriteRow adds its row number to current_row_, so row 1 now lands where the captions would
    // have been. With nothing above the data, -1 + 1 gives sheet row 0.
    --current_row_;
  }
}

void TBIFFExport::WriteRow(const TExportItemList& values, int row_number) {
  TCustomExport::WriteRow(values, row_number);
  for (std::size_t i = 0; i < values.size(); ++i)
    WriteCell(GetCellText(values, i), current_row_ + row_number, static_cast<int>(i), ckText,
              values[i].Info);
}

void TBIFFExport::WriteFooter() {
  TCustomExport::WriteFooter();
  const auto& c = Component();
  if (!IsBlankText(LinesText(c.FooterLines))) {
    // With captions in row 2 and three rows in 3 to 5, the footer starts at 3 + 2 + 2 = 7, after a
    // blank row.
    footer_row_ = c.ExportedCount() + current_row_ + 2;
    for (std::size_t i = 0; i < c.FooterLines.size(); ++i)
      WriteCell(c.FooterLines[i], footer_row_ + static_cast<int>(i), 0, ckCaption, std::nullopt);
  }
  // COLWIDTH addresses columns with one byte.
  for (std::size_t i = 0; i < column_widths_.size() && i <= kMaxCol; ++i) {
    std::string b;
    PutU8(b, static_cast<unsigned>(i));
    PutU8(b, static_cast<unsigned>(i));
    // The unit is 1/256 of a character: width 10 gives 12 * 256 = 3072. The cap of 255 keeps the
    // product within 16 bits.
    PutU16(b, static_cast<unsigned>(std::min(column_widths_[i] + 2, 255) * 256));
    Record(kColWidth, b);
  }
  Record(kEof, {});
  // The range is final only now, after the footer cells.
  File().WriteAt(dimensions_pos_, DimensionsBody());
}

void TBIFFExport::Finish() {
  std::string sheet_limits;
  if (rows_left_out_ > 0 || columns_left_out_ > 0) {
    auto count = [](int n, const char* one, const char* many) {
      return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string left_out;
    if (rows_left_out_ > 0) left_out = count(rows_left_out_, "row", "rows");
    if (columns_left_out_ > 0)
      left_out += (left_out.empty() ? "" : " and ") + count(columns_left_out_, "column", "columns");
    // Three rows and one column read "3 rows and 1 column were not exported."; only a total of one
    // takes "was".
    sheet_limits = "An Excel sheet holds at most 16,384 rows and 256 columns.\r\n\r\n" + left_out +
                   (rows_left_out_ + columns_left_out_ == 1 ? " was" : " were") + " not exported.";
  }
  WarnOnce({sheet_limits, LossNotice(kMaxText)});
  TCustomShellViewExport::Finish();
}

void TBIFFExport::WriteCell(std::string_view text, int row, int col, std::uint8_t kind,
                            const std::optional<TExportItemInfo>& info) {
  if (row < 0 || col < 0) return;
  if (row > kMaxRow || col > kMaxCol) {
    // A row's cells arrive one after another, so remembering the last row counts it once. Columns
    // keep the farthest overrun instead: two past kMaxCol gives 2, and a column within the limit
    // changes nothing.
    if (row > kMaxRow && row != last_row_left_out_) {
      last_row_left_out_ = row;
      ++rows_left_out_;
    }
    columns_left_out_ = std::max(columns_left_out_, col - kMaxCol);
    return;
  }
  // Captions skip this and stay labels even when their text looks like a number.
  if (kind == ckText) kind = CellKind(col, text);

  unsigned xf;
  switch (kind) {
    case ckCurrency:
      xf = 5;
      break;
    case ckDate:
    case ckDatePart:
      xf = 2;
      break;
    case ckTime:
    case ckTimePart:
      xf = 3;
      break;
    case ckDateTime:
      xf = 4;
      break;
    default:
      if (row == title_row_)
        xf = 6;
      else if (row == footer_row_)
        xf = 7;
      else if (writing_captions_ && row == current_row_)
        xf = 8;
      else
        xf = 1;
  }

  // Called only when a record is about to be written, so skipped blank cells do not widen the
  // range.
  auto used = [&] {
    if (max_row_ < 0) {
      min_row_ = max_row_ = row;
      min_col_ = max_col_ = col;
    } else {
      min_row_ = std::min(min_row_, row);
      max_row_ = std::max(max_row_, row);
      min_col_ = std::min(min_col_, col);
      max_col_ = std::max(max_col_, col);
    }
  };
  std::string b;
  // The seven bytes that start each cell record: row, column and three attribute bytes, the first
  // with the style number in its low six bits.
  PutU16(b, static_cast<unsigned>(row));
  PutU16(b, static_cast<unsigned>(col));
  PutU8(b, 0x40 + xf);
  PutU8(b, 0);
  PutU8(b, 0);

  auto number = [&](double v) {
    PutDouble(b, v);
    used();
    Record(kNumber, b);
  };
  switch (kind) {
    case ckNumber:
    case ckCurrency:
      if (IsBlankText(text)) return;
      number(rtl::StrToFloat(NormalizeNumberText(text, info), Settings()));
      return;
    case ckBoolean:
      // State 0 leaves the cell out, 2 is true and other values are false. The second byte marks a
      // Boolean, not an error code.
      if (!info || info->BoolState == 0) return;
      PutU8(b, info->BoolState == 2 ? 1 : 0);
      PutU8(b, 0);
      used();
      Record(kBoolErr, b);
      return;
    case ckDate:
      if (IsBlankText(text)) return;
      number(ParseDateText(text));
      return;
    case ckTime:
      if (IsBlankText(text)) return;
      number(ParseTimeText(text));
      return;
    case ckDateTime:
      if (IsBlankText(text)) return;
      number(ParseDateTimeText(text));
      return;
    // The part kinds parse the whole date-time but store one half, so the cell's number agrees
    // with what its style shows.
    case ckDatePart:
      if (IsBlankText(text)) return;
      number(rtl::DateOf(ParseDateTimeText(text)));
      return;
    case ckTimePart:
      if (IsBlankText(text)) return;
      number(rtl::TimeOf(ParseDateTimeText(text)));
      return;
    default: {
      // Control characters go before the text is cut, so they use up none of the 255 places.
      const TTextLoss loss = PutByteString(b, StripControlChars(text));
      CountTextLoss(loss.replaced, loss.cut);
      used();
      Record(kLabel, b);
      return;
    }
  }
}

}  // namespace vellora::exporter
