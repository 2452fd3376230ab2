/*
 * Carries an export from its settings to the finished writer. ExecuteExport asks the host for a
 * format, DoExport settles the target and creates the writer, and RunExportLoop passes the columns
 * and then each row from GetRow to it. First resets the row counters and GetRow advances them.
 * row_total_ must be set before the loop, because HasMoreRows and the default GetSourceRowLimit
 * read it.
 */
#include "export/export_component.h"

#include <algorithm>

#include "export/cell_text.h"
#include "export/writer_base.h"
#include "platform/rtl/convert_error.h"
#include "platform/rtl/format.h"

namespace vellora::exporter {

std::string ViewerDisplayName(TExportType t) {
  for (TExportType u : AllExportTypes())
    if (FileExtension(u) == FileExtension(t)) return FormatName(u);
  return FormatName(t);
}

TExportXComponent::TExportXComponent(TExportHost& host, rtl::FormatSettings settings)
    : host_(host), settings_(std::move(settings)) {}

TExportXComponent::~TExportXComponent() = default;

void TExportXComponent::SetOptions(TExportOptions options) {
  // The disabled set is applied only here, so a later SetDisabledOptions leaves the options
  // already held as they are until the next SetOptions.
  options_ = options.Minus(disabled_options_);
}

namespace {

// These texts may come from an old settings file as Windows-1252, like the
// cells; every writer expects UTF-8.
std::vector<std::string> DecodedLines(std::vector<std::string> lines) {
  for (auto& line : lines) line = DecodeCellText(line);
  return DropTrailingBlankLines(std::move(lines));
}

}  // namespace

void TExportXComponent::SetTitle(const std::string& title) {
  title_ = StripControlChars(DecodeCellText(title));
}

void TExportXComponent::SetHeader(std::vector<std::string> lines) {
  header_ = DecodedLines(std::move(lines));
}

void TExportXComponent::SetFooter(std::vector<std::string> lines) {
  std::vector<std::string> footer = DecodedLines(std::move(lines));
  // The footer is formatted with the row count at the end of every export:
  // a text that cannot take it is refused now, naming the setting, rather
  // than failing each export later.
  std::string text = LinesText(footer);
  try {
    // All lines are formatted as one text, so the single argument serves the whole footer: two
    // lines that each hold "%.0f" are refused. The result is thrown away.
    rtl::Format(text, {0.0}, settings_);
  } catch (const rtl::EConvertError&) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    throw EExportError("The Footer \"" + text +
                       "\" cannot be used.\r\n\r\nA footer may hold one number format such as "
                       "%.0f, which shows the number of rows exported; write %% for a percent "
                       "sign.");
  }
  footer_ = std::move(footer);
}

void TExportXComponent::SetCaptions(std::vector<std::string> lines) {
  captions_ = DecodedLines(std::move(lines));
}

void TExportXComponent::SetHTML_CustomTemplate(const std::string& text) {
  if (IsBlankText(text)) {
    html_custom_template_.clear();
    return;
  }
  auto count = std::count(text.begin(), text.end(), ';');
  if (count != 10)
    throw EExportError(
        "Invalid Template! Please correct it.\r\n\r\nYou should have \"10\" semicolons but "
        "instead you have \"" +
        std::to_string(count) + "\"");
  html_custom_template_ = text;
}

void TExportXComponent::SetTruncateSymbol(const std::string& symbol) {
  truncate_symbol_ = std::string(TrimText(symbol));
}

int TExportXComponent::GetColumnTextWidth(int col) {
  // With NumberRows the "Item" column sits at index 0, so source column 2 is entry 3 of
  // ColumnList. A column out of range counts as width 0 and gives just the padding.
  std::size_t i = static_cast<std::size_t>(col + (Has(TExportOption::NumberRows) ? 1 : 0));
  std::size_t len = (col >= 0 && i < ColumnList.size()) ? DisplayWidth(ColumnList[i].Text) : 0;
  return static_cast<int>(len) + ColumnPadding;
}

void TExportXComponent::FreeColumnObjects() {
  for (auto& item : ColumnList) item.Info.reset();
}

void TExportXComponent::First() {
  current_row_ = 0;
  exported_count_ = 0;
  exhausted_ = false;
}

// Finds the next row to export. With rows 0 to 3 and only 1 and 3 selected, two calls deliver
// those rows with counts 1 and 2, and a third reaches the limit, sets exhausted_ and returns
// False.
bool TExportXComponent::GetRow(TExportItemList& list) {
  bool skip_unselected = Has(TExportOption::SelectedRowsOnly) &&
                         !(Has(TExportOption::ExportAllWhenNoneSelected) && selection_count_ == 0);
  // The search for a selected row stops where the source's rows end, so a
  // selection that covers no data row cannot spin forever or read past it.
  int limit = GetSourceRowLimit();
  for (;;) {
    if (current_row_ >= limit) {
      exhausted_ = true;
      return false;
    }
    if (!skip_unselected || IsRowSelected()) break;
    Next();
  }
  list.clear();
  // current_row_ must not move before this call, since a source can use CurrentRow() to know which
  // row to deliver.
  GetRowValues(list);
  ++exported_count_;
  ++current_row_;
  // The count has already been raised, so numbering starts at 1 and ignores skipped rows. This
  // cell matches the "Item" column that RunExportLoop puts first.
  if (Has(TExportOption::NumberRows))
    list.insert(list.begin(), TExportItem{std::to_string(exported_count_), std::nullopt});
  return true;
}

bool TExportXComponent::ExecuteExport() {
  bool result = false;
  if (CanExport()) {
    TFormatChoiceRequest request;
    request.Preselected = last_export_type_;
    request.ItemCount = GetRowCount();
    for (TExportType t : AllExportTypes())
      if (AllowedTypes.Has(t)) request.Types.push_back(t);
    if (auto choice = host_.ChooseFormat(request)) {
      ViewOnly = choice->ViewOnly;
      // An empty name makes DoExport ask for a target when the result is to be saved.
      ExportFile.clear();
      last_export_type_ = choice->Type;
      ExportType = choice->Type;
      // DoExport raises the failure event itself; raising it here as well
      // would report one failure twice.
      return DoExport();
    }
  }
  // Reached when the source cannot export or the choice window closed without OK; both raise the
  // failure event.
  RaiseFailed();
  return result;
}

bool TExportXComponent::DoExport() {
  bool result = false;
  // The destructor empties ExportFile on every way out of the block, exceptions included, so a
  // name serves one export only.
  struct ClearFile {
    std::string& file;
    ~ClearFile() { file.clear(); }
  };
  if (CanExport()) {
    ClearFile clear{ExportFile};
    try {
      host_.ProcessMessages();
      bool view = false;
      if (ExportType != TExportType::xClipboard) {
        // Without a viewer, view stays False whatever ViewOnly says, and a preset name is dropped,
        // so the save dialog appears.
        if (!host_.HasViewer(ExportType))
          ExportFile.clear();
        else
          view = ViewOnly;
      }
      bool go = true;
      if (ExportType != TExportType::xClipboard && !view && IsBlankText(ExportFile)) {
        const std::string& name = FormatName(ExportType);
        const std::string& ext = FileExtension(ExportType);
        TSaveDialogRequest req;
        req.Title = rtl::Format("Export to %s File", {name});
        req.Filter = rtl::Format("%s files (*.%s)|*.%s|All Files (*.*)|*.*", {name, ext, ext});
        req.DefaultExt = ext;
        if (auto chosen = host_.AskSaveFileName(req))
          ExportFile = *chosen;
        else
          go = false;
      }
      if (go) {
        std::string file = (view || ExportType == TExportType::xClipboard) ? "" : ExportFile;
        row_total_ = GetRowCount();
        auto writer = CreateExportWriter(*this, ExportType, file);
        if (OnBeginExport) OnBeginExport();
        result = RunExportLoop(*writer);
        // Runs after a failed or cancelled loop too; RunExportLoop has told the writer the outcome
        // through SetSucceeded.
        writer->Finish();
        if (result && OnExportFinished) OnExportFinished();
      }
    } catch (const EExportAbort&) {
      // An abort is not passed on to the caller, but the failure event still follows below.
      result = false;
    } catch (...) {
      // The rethrow skips the RaiseFailed at the end, so the event fires once.
      RaiseFailed();
      throw;
    }
  }
  if (!result) RaiseFailed();
  return result;
}

bool TExportXComponent::RunExportLoop(TCustomExport& writer) {
  bool result = false;
  host_.ProcessMessages();
  if (!CanExport()) return false;
  GetColumns(ColumnList);
  if (Has(TExportOption::NumberRows))
    ColumnList.insert(ColumnList.begin(), TExportItem{"Item", std::nullopt});
  host_.SetBusyCursor(true);
  bool disable_owner = Has(TExportOption::ShowProgress);
  if (disable_owner) host_.SetOwnerEnabled(false);
  TExportItemList row;
  try {
    BeforeExport();
    writer.WriteHeader(ColumnList);
    First();
    bool cancelled = false;
    while (HasMoreRows()) {
      // Running out of rows before the total is no failure: the footer is still written and the
      // export succeeds.
      if (!GetRow(row)) break;
      writer.WriteRow(row, exported_count_);
      // The row just written stays in the output, but a cancelled export gets neither footer nor
      // CloseOutput and returns False.
      if (writer.Progress() && !writer.Progress()->Step(exported_count_)) {
        cancelled = true;
        break;
      }
    }
    if (!cancelled) {
      writer.WriteFooter();
      writer.CloseOutput();
      result = true;
    }
  } catch (const std::exception& e) {
    // The exception ends here, so the clean-up below always follows it and the owner window and
    // cursor are restored.
    writer.ExportFailed(e);
    writer.ReleaseProgress();
    result = false;
  }
  row.clear();
  FreeColumnObjects();
  if (disable_owner) host_.SetOwnerEnabled(true);
  host_.SetBusyCursor(false);
  writer.SetSucceeded(result);
  return result;
}

}  // namespace vellora::exporter
