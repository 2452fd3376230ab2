// The export component bound to a grid of strings: row 0 holds the
// captions, rows 1 to RowCount - 1 the data. The grid is reached through
// TExportGrid, so the core needs no widgets; the calendar adapts its
// QTableWidget to it.
//
// Contract: the bound grid must outlive the binding; its owner calls
// SetStringGrid(nullptr) before destroying it. Callers: the calendar's
// event editor and tests.
#pragma once

#include <string>
#include <vector>

#include "export/export_component.h"

namespace vellora::exporter {

// What the export reads of a grid.
class TExportGrid {
 public:
  virtual ~TExportGrid() = default;
  virtual int RowCount() const = 0;
  virtual int ColCount() const = 0;
  // Cell text (UTF-8) of column col, row row; row 0 is the caption row.
  virtual std::string Cell(int col, int row) const = 0;
  // Display width of a column; 0 hides it.
  virtual int ColWidth(int col) const = 0;
  // The selected grid rows, top and bottom inclusive.
  virtual int SelectionTop() const = 0;
  virtual int SelectionBottom() const = 0;
};

class TExportStringGrid : public TExportXComponent {
 public:
  TExportStringGrid(TExportHost& host, rtl::FormatSettings settings, TExportGrid* grid = nullptr);

  TExportGrid* StringGrid() const { return grid_; }
  void SetStringGrid(TExportGrid* grid) { grid_ = grid; }
  // Blank lines at the end are dropped and every line is trimmed (also in
  // the list given); a line that is not a whole number of at least 1 throws
  // EExportError naming it, and the old value stays.
  void SetColWidths(std::vector<std::string>& widths);

  std::string GetColumnCaption(int col) override;
  int GetRowCount() override;
  bool IsRowSelected() override;
  void GetColumns(TExportItemList& list) override;
  void GetRowValues(TExportItemList& list) override;
  bool CanExport() override;
  int GetSourceRowLimit() override;

 private:
  bool ColumnExported(int col) const;
  TExportGrid* grid_;
};

}  // namespace vellora::exporter
