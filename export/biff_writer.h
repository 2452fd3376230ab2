// The spreadsheet writer: one worksheet of BIFF2 records (little-endian),
// texts in Windows-1252 declared by a CODEPAGE record. Created by
// CreateExportWriter for xMicrosoft_Excel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "export/writer_base.h"

namespace vellora::exporter {

class TBIFFExport : public TCustomShellViewExport {
 public:
  TBIFFExport(TExportXComponent& c, TExportType t, std::string file);
  void WriteHeader(const TExportItemList& columns) override;
  void WriteRow(const TExportItemList& values, int row_number) override;
  void WriteFooter() override;
  // Tells the user how many rows and columns did not fit, then views.
  void Finish() override;

  // BIFF2 sheet limits (readers refuse a sheet beyond them): cells past
  // them are not written, and counted.
  static constexpr int kMaxRow = 16383;
  static constexpr int kMaxCol = 255;
  int RowsLeftOut() const { return rows_left_out_; }
  int ColumnsLeftOut() const { return columns_left_out_; }

 private:
  void Record(std::uint16_t id, std::string_view body);
  void WriteCell(std::string_view text, int row, int col, std::uint8_t kind,
                 const std::optional<TExportItemInfo>& info);
  std::string DimensionsBody() const;

  std::uint64_t dimensions_pos_ = 0;
  int title_row_ = -1;
  int time_stamp_row_ = -1;
  int header_row_ = -1;
  int footer_row_ = -1;
  int current_row_ = -1;
  bool writing_captions_ = false;
  // The range of cells actually written.
  int min_row_ = -1, max_row_ = -1, min_col_ = -1, max_col_ = -1;
  // Cells arrive in ascending row order, so a new row past the limit shows
  // as a change of the last one left out.
  int last_row_left_out_ = -1;
  int rows_left_out_ = 0;
  int columns_left_out_ = 0;
};

}  // namespace vellora::exporter
