// The HTML writer: one UTF-8 page holding a table, coloured by a template
// of eleven fields. Every text from the source, the title, the header and
// the footer is escaped, so cell texts (which other users of a shared
// table write) show as text and never become markup or script.
// AutoLinkText and the text conversions are pure and public for tests and
// the fuzz target.
#pragma once

#include <string>
#include <vector>

#include "export/writer_base.h"

namespace vellora::exporter {

// One piece of a text cut by AutoLinkText. Raw is the exact run of the
// input that the piece covers, so the Raw of all pieces in order is the
// input. A link also has its Href and its Visible text (both unescaped).
struct TLinkSegment {
  bool IsLink = false;
  std::string Raw;
  std::string Href;
  std::string Visible;
};
std::vector<TLinkSegment> AutoLinkSegments(std::string_view text);

// "&", "<", ">" and '"' as entities.
std::string HtmlEscape(std::string_view s);
// A text as page content: escaped, with links when auto_link, TAB as three
// non-breaking spaces and LF as "<br>" + CR LF (ignore_line_breaks: TAB
// dropped, LF as CR LF), other control characters dropped.
std::string HtmlPageText(std::string_view text, bool auto_link, bool ignore_line_breaks);
// The page text trimmed; empty becomes "&nbsp;".
std::string HtmlCellText(std::string_view page_text);

// Field n (from 1) of a template; throws EExportError when it is missing.
std::string GetToken(const std::string& s, int n);
// The eleven fields of a built-in template.
const std::string& BuiltInTemplate(THTML_Template t);

class THTMLExport : public TCustomTextExport {
 public:
  using TCustomTextExport::TCustomTextExport;
  void WriteHeader(const TExportItemList& columns) override;
  void WriteRow(const TExportItemList& values, int row_number) override;
  void WriteFooter() override;

 private:
  std::string Field(int n) const { return GetToken(template_, n); }
  std::string PageText(std::string_view text, bool links) const;
  std::string template_;
};

}  // namespace vellora::exporter
