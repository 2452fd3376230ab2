// A grid of strings with one fixed heading row, read and written by cell.
//
// Rows are counted as the heading row being row 0: RowCount() includes it,
// Cells(col, 0) is a column's heading (shown in the header, left-aligned)
// and the data rows are 1 .. RowCount() - 1. That is the shape the export
// reads (export/string_grid_source.h), so an adapter only forwards
// RowCount, ColCount, Cells, ColWidths and Row.
//
// Contract:
//  - Cells are kept apart from the counts: a cell may be written before the
//    row count grows to show it, and shrinking a count hides cells without
//    forgetting them. Negative indexes are ignored (reads give "").
//  - Whole rows are selected, one at a time; while there is a data row one of
//    them is always the selected row (Row()), else Row() is -1.
//  - Rows have one height and never wrap; columns keep the widths given and
//    are not resized by the user; cells are not edited in place.
//  - The icon column (none by default) draws each row's picture stretched into
//    the cell, over the cell's background and selection.
//  - RowChanged(row) follows every change of the selected row, the program's
//    own included; Clicked(row) reports the user choosing a row, with the mouse
//    (also the row already selected) or the keyboard; DoubleClicked(row) a
//    double click on a data row.
// Who may call: windows, on the GUI thread.
#pragma once

#include <QPixmap>
#include <QString>
#include <QTableView>

namespace vellora::ui {

class TStringGridModel;

class TStringGrid : public QTableView {
  Q_OBJECT

 public:
  // Five columns of 64 pixels and five rows of 24, as an empty grid starts.
  explicit TStringGrid(QWidget* parent = nullptr);
  ~TStringGrid() override;

  int ColCount() const;
  void SetColCount(int count);  // at least 1
  int RowCount() const;
  void SetRowCount(int count);  // at least 1, the heading row

  QString Cells(int col, int row) const;
  void SetCells(int col, int row, const QString& text);

  int ColWidths(int col) const;
  void SetColWidths(int col, int width);
  void SetDefaultRowHeight(int height);

  // The selected row; SetRow ignores a row that is not a data row, and
  // scrolls the row into view.
  int Row() const;
  void SetRow(int row);

  // The first data row shown at the top; SetTopRow scrolls as far towards it
  // as the rows below allow (the last page stays full).
  int TopRow() const;
  void SetTopRow(int row);

  // The column that draws row pictures; -1 for none.
  int IconColumn() const;
  void SetIconColumn(int col);
  // A row's picture; a null pixmap removes it.
  QPixmap RowIcon(int row) const;
  void SetRowIcon(int row, const QPixmap& icon);

 signals:
  void RowChanged(int row);
  void Clicked(int row);
  void DoubleClicked(int row);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void KeepARowSelected();

  TStringGridModel* model_;  // a child of this grid
};

}  // namespace vellora::ui
