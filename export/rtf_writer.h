// The RTF writer: a document holding a bordered table, pure ASCII, with
// Windows-1252 characters as \'hh and all others as \uN?. Created by
// CreateExportWriter for xRichText and xMicrosoft_Word.
#pragma once

#include <string>

#include "export/writer_base.h"

namespace vellora::exporter {

// A text as RTF: "\", "{", "}" escaped, non-ASCII characters as escapes,
// TAB as "\tab ", LF as "\par" + CR LF, other control characters below 32
// dropped, the C1 controls (U+0080 to U+009F without a Windows-1252 byte)
// written as "?".
std::string RtfText(std::string_view utf8);

class TRichTextExport : public TCustomTextExport {
 public:
  TRichTextExport(TExportXComponent& c, TExportType t, std::string file);
  void WriteHeader(const TExportItemList& columns) override;
  void WriteRow(const TExportItemList& values, int row_number) override;
  void WriteFooter() override;

 private:
  void RowDefinition(const char* prefix, const char* first, const char* last, const char* middle);
};

}  // namespace vellora::exporter
