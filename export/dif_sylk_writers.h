// The two line-oriented interchange writers: DIF (Windows-1252, numbers
// with "." as decimal separator) and SYLK (UTF-8). Created by
// CreateExportWriter for xDIF and xSYLK.
#pragma once

#include <string>

#include "export/writer_base.h"

namespace vellora::exporter {

class TDIFExport : public TCustomTextExport {
 public:
  using TCustomTextExport::TCustomTextExport;
  void WriteHeader(const TExportItemList& columns) override;
  void WriteRow(const TExportItemList& values, int row_number) override;
  void WriteFooter() override;
  // Tells how many cells held characters the code page lacks, then views.
  void Finish() override;

 private:
  // Writes one line; True when characters of it were written as "?".
  bool WorkLine(std::string_view utf8);
  void Tuple(const TExportItemList& items);
  // DIF needs the tuple count before the data: everything goes into a
  // private work file first and is copied out at the end.
  TOutputFile work_;
};

class TSYLKExport : public TCustomTextExport {
 public:
  using TCustomTextExport::TCustomTextExport;
  void WriteHeader(const TExportItemList& columns) override;
  void WriteRow(const TExportItemList& values, int row_number) override;
  void WriteFooter() override;
  // Tells how many text values were cut, then views.
  void Finish() override;

 private:
  void Cells(const TExportItemList& items, int row);
};

}  // namespace vellora::exporter
