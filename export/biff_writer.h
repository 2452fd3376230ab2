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

  // Sheet limits of the format: cells beyond them are not written.
  static constexpr int kMaxRow = 65535;
  static constexpr int kMaxCol = 255;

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
};

}  // namespace vellora::exporter
