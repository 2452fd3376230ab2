/*
 * Feeds an export from a grid of strings, numbering data rows from 0, so data row r is grid row r
 * + 1. One column test serves both captions and values, which keeps the two lists aligned.
 * CanExport has to pass before captions or rows are read, because those methods use the grid
 * pointer without testing it.
 */
#include "export/string_grid_source.h"

#include "export/cell_text.h"
#include "platform/rtl/parse_number.h"

namespace vellora::exporter {

TExportStringGrid::TExportStringGrid(TExportHost& host, rtl::FormatSettings settings,
                                     TExportGrid* grid)
    : TExportXComponent(host, std::move(settings)), grid_(grid) {
  SetDisabledOptions({TExportOption::ExportAllWhenNoneSelected});
  SetOptions(Options());
}

void TExportStringGrid::SetColWidths(std::vector<std::string>& widths) {
  widths = DropTrailingBlankLines(std::move(widths));
  for (auto& line : widths) {
    line = std::string(TrimText(line));
    // An inner blank line stays as an empty entry, so the lines after it keep their index.
    if (line.empty()) continue;
    std::int32_t w = 0;
    // Rules out signs and inner spaces, such as "+5" or "1 2", before the conversion; "0" gets
    // through here and fails on w < 1.
    bool digits_only = line.find_first_not_of("0123456789") == std::string::npos;
    if (!digits_only || !rtl::TryStrToInt(line, w) || w < 1)
      throw EExportError("ColWidths Property Error\r\n\r\n\"" + line +
                         "\" is an Invalid Column Width. It must be a Positive Integer Number "
                         "greater than Zero.");
  }
  // Reached only when every line passed. After a throw, the caller's list is already trimmed up to
  // the bad line.
  StoreColWidths(widths);
}

bool TExportStringGrid::ColumnExported(int col) const {
  return Has(TExportOption::ExportInvisibleCols) || grid_->ColWidth(col) > 0;
}

std::string TExportStringGrid::GetColumnCaption(int col) {
  // Text that is not valid UTF-8 came from an old file: read it as 1252.
  return DecodeCellText(grid_->Cell(col, 0));
}

int TExportStringGrid::GetRowCount() {
  if (Has(TExportOption::SelectedRowsOnly)) {
    // Both ends count: grid rows 3 to 5 give 5 - 3 + 1 = 3. An inverted range gives less than 1
    // and falls through to all data rows, with the selection count set back to 0.
    int n = grid_->SelectionBottom() - grid_->SelectionTop() + 1;
    SetSelectionCount(n);
    if (n >= 1) return n;
  }
  SetSelectionCount(0);
  return grid_->RowCount() - 1;
}

int TExportStringGrid::GetSourceRowLimit() {
  return grid_ ? grid_->RowCount() - 1 : 0;
}

bool TExportStringGrid::IsRowSelected() {
  int r = CurrentRow();
  // The bounds are grid rows, hence the - 1: a selection of grid rows 3 to 5 matches r from 2 to
  // 4.
  return grid_->SelectionTop() - 1 <= r && r <= grid_->SelectionBottom() - 1;
}

void TExportStringGrid::GetColumns(TExportItemList& list) {
  TExportXComponent::GetColumns(list);
  int cols = grid_->ColCount();
  list.reserve(static_cast<std::size_t>(std::max(cols, 0)));
  const auto& captions = Captions();
  for (int c = 0; c < cols; ++c) {
    if (!ColumnExported(c)) continue;
    // Captions are looked up by grid column, not by output position, so a hidden column still uses
    // up its entry. An entry that is present but empty is taken as it is.
    std::string caption = static_cast<std::size_t>(c) < captions.size()
                              ? captions[static_cast<std::size_t>(c)]
                              : GetColumnCaption(c);
    list.push_back({std::move(caption), std::nullopt});
  }
}

void TExportStringGrid::GetRowValues(TExportItemList& list) {
  int row = CurrentRow() + 1;
  for (int c = 0; c < grid_->ColCount(); ++c) {
    if (!ColumnExported(c)) continue;
    list.push_back({DecodeCellText(grid_->Cell(c, row)), std::nullopt});
  }
}

bool TExportStringGrid::CanExport() {
  if (grid_ == nullptr)
    throw EExportError("You must assign a TStringGrid before attempting to Export/Print.");
  if (grid_->RowCount() <= 1) {
    Host().ShowMessage(TMessageKind::Warning, "There is no Data to Export.");
    return false;
  }
  TExportItemList captions;
  GetColumns(captions);
  // One caption with visible text is enough; the data cells are not looked at.
  for (const auto& c : captions)
    if (!IsBlankText(c.Text)) return true;
  Host().ShowMessage(TMessageKind::Warning,
                     "There is no Data to Export.\r\n\r\nPlease ensure your columns are visible "
                     "and have data.");
  return false;
}

}  // namespace vellora::exporter
