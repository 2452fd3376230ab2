/*
 * Keeps the display name and file extension of each export type in one static table, built on
 * first use and only read afterwards. The name and extension lookups index it by the enumerator's
 * value, the list and the set are collected from it once, and the reverse lookup scans it by name.
 * Returned references stay valid after the call because they point into function statics.
 */
#include "export/export_types.h"

#include <array>

namespace vellora::exporter {
namespace {

struct TypeInfo {
  TExportType type;
  std::string name;
  std::string ext;
};

// Row order must match the declaration order of TExportType, because FormatName and FileExtension
// use the enumerator as the row index: xText has value 3 and so must be the fourth row.
const std::array<TypeInfo, kExportTypeCount>& Table() {
  static const std::array<TypeInfo, kExportTypeCount> table = {{
      {TExportType::xHTML, "HTML", "htm"},
      {TExportType::xMicrosoft_Word, "Microsoft Word", "doc"},
      {TExportType::xMicrosoft_Excel, "Microsoft Excel", "xls"},
      {TExportType::xText, "Text", "txt"},
      {TExportType::xRichText, "Rich Text", "rtf"},
      {TExportType::xText_Comma_Delimited, "Comma-Delimited Text (CSV)", "csv"},
      {TExportType::xText_Tab_Delimited, "Tab-Delimited Text", "txt"},
      {TExportType::xDIF, "Data Interchange Format (DIF)", "dif"},
      {TExportType::xSYLK, "SYLK Format", "slk"},
      {TExportType::xClipboard, "Clipboard", ""},
  }};
  return table;
}

}  // namespace

const std::vector<TExportType>& AllExportTypes() {
  static const std::vector<TExportType> all = [] {
    std::vector<TExportType> v;
    for (const auto& t : Table()) v.push_back(t.type);
    return v;
  }();
  return all;
}

const TExportTypeSet& AllExportTypeSet() {
  static const TExportTypeSet all = [] {
    TExportTypeSet s;
    for (const auto& t : Table()) s.Include(t.type);
    return s;
  }();
  return all;
}

const std::string& FormatName(TExportType t) {
  return Table()[static_cast<int>(t)].name;
}

const std::string& FileExtension(TExportType t) {
  return Table()[static_cast<int>(t)].ext;
}

TExportType ExportTypeFromName(const std::string& name) {
  for (const auto& t : Table())
    if (t.name == name) return t.type;
  return TExportType::xText;
}

}  // namespace vellora::exporter
