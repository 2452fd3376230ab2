// The writer of each export type.
#include "export/biff_writer.h"
#include "export/dif_sylk_writers.h"
#include "export/html_writer.h"
#include "export/rtf_writer.h"
#include "export/text_writers.h"

namespace vellora::exporter {

// Returns a new writer owned by the caller, bound to the component it was given by reference.
std::unique_ptr<TCustomExport> CreateExportWriter(TExportXComponent& c, TExportType type,
                                                  const std::string& file) {
  // Only the plain text and clipboard cases look at this flag; for the other types it does not
  // affect which class is chosen.
  bool detailed = c.Has(TExportOption::DetailedMode);
  switch (type) {
    case TExportType::xHTML:
      return std::make_unique<THTMLExport>(c, type, file);
    // Both types get the RTF writer, so a Word export holds RTF text, not a binary Word document.
    case TExportType::xMicrosoft_Word:
    case TExportType::xRichText:
      return std::make_unique<TRichTextExport>(c, type, file);
    case TExportType::xMicrosoft_Excel:
      return std::make_unique<TBIFFExport>(c, type, file);
    case TExportType::xText:
      if (detailed) return std::make_unique<TDetailedTextExport>(c, type, file);
      return std::make_unique<TTextExport>(c, type, file);
    case TExportType::xText_Comma_Delimited:
      return std::make_unique<TCSVExport>(c, type, file);
    case TExportType::xText_Tab_Delimited:
      return std::make_unique<TTabExport>(c, type, file);
    case TExportType::xDIF:
      return std::make_unique<TDIFExport>(c, type, file);
    case TExportType::xSYLK:
      return std::make_unique<TSYLKExport>(c, type, file);
    case TExportType::xClipboard:
      if (detailed) return std::make_unique<TDetailedClipboardExport>(c, type, file);
      return std::make_unique<TClipboardExport>(c, type, file);
  }
  // Each enumerator returns above, so this is reached only by a value outside the enumeration,
  // such as one cast from an integer.
  throw EExportError("Unknown export type");
}

}  // namespace vellora::exporter
