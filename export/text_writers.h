// The plain-text writers: comma-separated, tab-separated, fixed-width and
// detailed text files, and the two clipboard writers. All write UTF-8 with
// CR LF line ends. Created by CreateExportWriter; see writer_base.h for
// the call order.
#pragma once

#include <string>

#include "export/writer_base.h"

namespace vellora::exporter {

class TCSVExport : public TCustomTextExport {
 public:
  TCSVExport(TExportXComponent& c, TExportType t, std::string file);
  void WriteHeader(const TExportItemList& columns) override;
  void WriteRow(const TExportItemList& values, int row_number) override;
  // The separator: the settings' list separator unless it is missing or
  // equals the decimal separator, else "," (";" when the decimal separator
  // is ",").
  const std::string& Separator() const { return separator_; }

 private:
  std::string Line(const TExportItemList& items) const;
  std::string separator_;
};

// Fields are written as they are, except that a field starting with a
// double quote is quoted (inner quotes doubled), as readers would otherwise
// run it on across TABs and lines.
class TTabExport : public TCustomTextExport {
 public:
  using TCustomTextExport::TCustomTextExport;
  void WriteHeader(const TExportItemList& columns) override;
  void WriteRow(const TExportItemList& values, int row_number) override;
};

// Builds the fixed-width text; shared by the text file and clipboard.
// Widths and rules count display columns (CharDisplayWidth).
class TFixedWidthText {
 public:
  static std::string Header(TCustomExport& w, TExportXComponent& c, int& caption_line_width);
  static std::string Row(TCustomExport& w, const TExportItemList& values);
  static std::string Footer(TExportXComponent& c, int caption_line_width);
};

class TTextExport : public TCustomTextExport {
 public:
  using TCustomTextExport::TCustomTextExport;
  void WriteHeader(const TExportItemList& columns) override;
  void WriteRow(const TExportItemList& values, int row_number) override;
  void WriteFooter() override;
};

class TDetailedTextExport : public TCustomTextExport {
 public:
  using TCustomTextExport::TCustomTextExport;
  void WriteHeader(const TExportItemList& columns) override;
  void WriteRow(const TExportItemList& values, int row_number) override;
  void WriteFooter() override;
};

class TClipboardExport : public TCustomExport {
 public:
  using TCustomExport::TCustomExport;
  void WriteHeader(const TExportItemList& columns) override;
  void WriteRow(const TExportItemList& values, int row_number) override;
  void WriteFooter() override;
  void Finish() override;
  const std::string& Text() const { return text_; }

 protected:
  std::string text_;
};

class TDetailedClipboardExport : public TClipboardExport {
 public:
  using TClipboardExport::TClipboardExport;
  void WriteHeader(const TExportItemList& columns) override;
  void WriteRow(const TExportItemList& values, int row_number) override;
  void WriteFooter() override;
};

}  // namespace vellora::exporter
