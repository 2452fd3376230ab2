// The export component: the options of an export, the data-source protocol
// that a concrete source (TExportStringGrid) answers, and the driver that
// asks the host for a format and a target, creates the writer and runs the
// rows through it.
//
// Contract: one export at a time runs start to end inside ExecuteExport or
// DoExport, on the user-interface thread. The component reaches the
// outside world only through its TExportHost, and formats numbers and
// dates only with its FormatSettings, so a writer's bytes depend on the
// source, the options, the settings and the host's clock alone.
// Callers: the calendar (ExecuteExport), tests, the choice window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "export/export_host.h"
#include "export/export_types.h"
#include "platform/rtl/format_settings.h"

namespace vellora::exporter {

class TCustomExport;

using TNotifyEvent = std::function<void()>;
using TWriteFooterEvent = std::function<void(int num_items_exported)>;

class TExportXComponent {
 public:
  TExportXComponent(TExportHost& host, rtl::FormatSettings settings);
  virtual ~TExportXComponent();
  TExportXComponent(const TExportXComponent&) = delete;
  TExportXComponent& operator=(const TExportXComponent&) = delete;

  // --- Entry points ---------------------------------------------------
  // Checks the source, asks for the format and exports. True on success.
  [[nodiscard]] bool ExecuteExport();
  // Exports with the current ExportType, ViewOnly and ExportFile. A file
  // that cannot be created throws EExportIOError to the caller (after the
  // failure event); every other failure is reported to the user and gives
  // False.
  [[nodiscard]] bool DoExport();

  // --- Properties -----------------------------------------------------
  TExportOptions Options() const { return options_; }
  // Stores the set minus the disabled options.
  void SetOptions(TExportOptions options);
  bool Has(TExportOption o) const { return options_.Has(o); }

  THTML_Options HTML_Options = {THTML_Option::htColHeadersBold, THTML_Option::htAutoLink,
                                THTML_Option::htOddRowColoring};
  std::string ExportFile;
  bool ViewOnly = true;
  TExportType ExportType = TExportType::xMicrosoft_Excel;
  TExportTypeSet AllowedTypes = AllExportTypeSet();
  THTML_Template HTML_Template = THTML_Template::htSimple;
  TXL_Options XL_Options;
  TRTF_Options Word_RTF_Options;

  const std::string& Title() const { return title_; }
  // Title, header, footer and captions are read as UTF-8, else as
  // Windows-1252, when set. The title loses every character below 32.
  void SetTitle(const std::string& title);
  // The three line lists drop their trailing blank lines when set.
  const std::vector<std::string>& Header() const { return header_; }
  void SetHeader(std::vector<std::string> lines);
  const std::vector<std::string>& Footer() const { return footer_; }
  // The footer is a format text with the exported row count as its one
  // argument: a text that does not format with it (a second "%.0f", "%d",
  // a lone "%") throws EExportError naming the Footer, and the old value
  // stays.
  void SetFooter(std::vector<std::string> lines);
  const std::vector<std::string>& Captions() const { return captions_; }
  void SetCaptions(std::vector<std::string> lines);
  const std::string& HTML_CustomTemplate() const { return html_custom_template_; }
  // Blank clears; otherwise the text needs exactly ten ";" or EExportError
  // is thrown and the old value stays.
  void SetHTML_CustomTemplate(const std::string& text);
  const std::string& TruncateSymbol() const { return truncate_symbol_; }
  void SetTruncateSymbol(const std::string& symbol);  // trims blanks
  const std::vector<std::string>& ColWidths() const { return col_widths_; }

  TNotifyEvent OnBeginExport;
  TNotifyEvent OnExportFinished;
  TNotifyEvent OnExportFailed;
  TWriteFooterEvent OnWriteFooter;

  // --- State the writers read -------------------------------------------
  TExportHost& Host() { return host_; }
  const rtl::FormatSettings& Settings() const { return settings_; }
  int ColumnPadding = 1;
  TExportItemList ColumnList;
  std::vector<std::string> FooterLines;
  int ExportedCount() const { return exported_count_; }
  int RowTotal() const { return row_total_; }
  TExportType LastExportType() const { return last_export_type_; }
  void Loaded() { last_export_type_ = ExportType; }

  // --- Data-source protocol ----------------------------------------------
  // Display width of caption col of ColumnList (col counts source columns) plus
  // ColumnPadding.
  virtual int GetColumnTextWidth(int col);
  virtual void BeforeExport() {}
  virtual void FreeColumnObjects();
  virtual std::string GetColumnCaption(int col) = 0;
  virtual int GetRowCount() = 0;
  virtual bool IsRowSelected() { return true; }
  virtual void GetColumns(TExportItemList& list) { list.clear(); }
  virtual void First();
  virtual void Next() { ++current_row_; }
  // Fills list with the next row to export; False when the source has no
  // further row (the selection ran out before the row total was reached).
  virtual bool GetRow(TExportItemList& list);
  virtual void GetRowValues(TExportItemList& list) = 0;
  virtual bool HasMoreRows() { return !exhausted_ && exported_count_ < row_total_; }
  virtual bool CanExport() = 0;
  // The number of data rows the source holds; GetRow's search for a
  // selected row never goes past it.
  virtual int GetSourceRowLimit() { return row_total_; }

  // Runs one writer over every row (used by DoExport; public for tests).
  [[nodiscard]] bool RunExportLoop(TCustomExport& writer);

 protected:
  int CurrentRow() const { return current_row_; }
  int SelectionCount() const { return selection_count_; }
  void SetSelectionCount(int n) { selection_count_ = n; }
  void SetDisabledOptions(TExportOptions o) { disabled_options_ = o; }
  // Sets ColWidths after its checks (the grid source publishes it).
  void StoreColWidths(std::vector<std::string> widths) { col_widths_ = std::move(widths); }

 private:
  void RaiseFailed() {
    if (OnExportFailed) OnExportFailed();
  }

  TExportHost& host_;
  rtl::FormatSettings settings_;
  TExportOptions options_ = {TExportOption::NumberRows, TExportOption::ShowColHeaders,
                             TExportOption::ShowClipboardMsg, TExportOption::ShowProgress,
                             TExportOption::TimeStamp};
  TExportOptions disabled_options_;
  std::string title_;
  std::vector<std::string> header_;
  std::vector<std::string> footer_;
  std::vector<std::string> captions_;
  std::string html_custom_template_;
  std::string truncate_symbol_ = "-";
  std::vector<std::string> col_widths_;
  int current_row_ = 0;
  int exported_count_ = 0;
  int row_total_ = 0;
  int selection_count_ = 0;
  bool exhausted_ = false;
  TExportType last_export_type_ = TExportType::xMicrosoft_Excel;
};

// The display name used in messages for a type: that of the first type
// with the same extension ("Text" for both text types).
std::string ViewerDisplayName(TExportType t);

}  // namespace vellora::exporter
