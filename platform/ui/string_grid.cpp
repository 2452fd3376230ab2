/*
 * Keeps texts and row pictures in an item model and shows them through a table view whose rows are
 * picked whole. Callers count the heading as row 0, while the model and view start at the first
 * data row, so row numbers shift by one wherever the two meet. Writes go through the grid to the
 * model, whose change signals make the view repaint. Selection travels the other way: the view's
 * current row comes out as RowChanged, and user input as Clicked.
 */
#include "platform/ui/string_grid.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>
#include <map>

namespace vellora::ui {
namespace {

constexpr int kIconRole = Qt::UserRole + 1;
constexpr int kStartColumns = 5;
constexpr int kStartRows = 5;
constexpr int kStartColWidth = 64;
constexpr int kStartRowHeight = 24;

// The row fills the high 32 bits and the column the low ones: column 2, row 3 gives
// 0x0000000300000002. Going through quint32 stops a negative column from spreading its sign bits
// over the row half.
quint64 Key(int col, int row) {
  return (static_cast<quint64>(static_cast<quint32>(row)) << 32) | static_cast<quint32>(col);
}

// Draws a row's picture stretched over the cell, after the cell itself.
class IconDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    const QVariant icon = index.data(kIconRole);
    // The model gives a valid value only in the icon column and only for rows with a picture, so
    // other cells keep just their normal painting.
    if (icon.isValid()) painter->drawPixmap(option.rect, icon.value<QPixmap>());
  }
};

}  // namespace

// The cells and pictures behind the view. Model row r is grid row r + 1;
// grid row 0 is the header.
class TStringGridModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override {
    // A table's cells have no children, hence 0 under a valid parent. The setters keep rows_ at 1
    // or more, so this is never negative.
    return parent.isValid() ? 0 : rows_ - 1;
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : cols_;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const int row = index.row() + 1;
    if (role == Qt::DisplayRole) return Cell(index.column(), row);
    if (role == kIconRole && index.column() == icon_column_) {
      const auto it = icons_.find(row);
      if (it != icons_.end()) return it->second;
    }
    return {};
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) return Cell(section, 0);
    if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
  }

  int Rows() const { return rows_; }
  int Cols() const { return cols_; }

  void SetRows(int rows) {
    rows = std::max(1, rows);
    if (rows > rows_) {
      // Qt must hear the affected range before the count changes, in model rows. Growing from 5 to
      // 8 grid rows adds model rows 4 to 6; shrinking back removes the same 4 to 6.
      beginInsertRows({}, rows_ - 1, rows - 2);
      rows_ = rows;
      endInsertRows();
    } else if (rows < rows_) {
      beginRemoveRows({}, rows - 1, rows_ - 2);
      rows_ = rows;
      endRemoveRows();
    }
  }

  void SetCols(int cols) {
    cols = std::max(1, cols);
    if (cols > cols_) {
      beginInsertColumns({}, cols_, cols - 1);
      cols_ = cols;
      endInsertColumns();
    } else if (cols < cols_) {
      beginRemoveColumns({}, cols, cols_ - 1);
      cols_ = cols;
      endRemoveColumns();
    }
  }

  QString Cell(int col, int row) const {
    if (col < 0 || row < 0) return {};
    return cells_.value(Key(col, row));
  }

  void SetCell(int col, int row, const QString& text) {
    if (col < 0 || row < 0) return;
    // Empty text is not stored, because a missing key already reads back as an empty string.
    if (text.isEmpty()) {
      cells_.remove(Key(col, row));
    } else {
      cells_.insert(Key(col, row), text);
    }
    // A cell outside the current counts is stored silently, as the view has no index for it yet.
    // Headings need their own signal because they are not model rows.
    if (row == 0) {
      if (col < cols_) emit headerDataChanged(Qt::Horizontal, col, col);
    } else if (col < cols_ && row < rows_) {
      const QModelIndex at = index(row - 1, col);
      emit dataChanged(at, at, {Qt::DisplayRole});
    }
  }

  int IconColumn() const { return icon_column_; }
  void SetIconColumn(int col) {
    icon_column_ = col < 0 ? -1 : col;
    // The whole data area is announced, since the old icon column must lose its pictures as the
    // new one gains them. With the heading alone there is no cell to name.
    if (rows_ > 1) emit dataChanged(index(0, 0), index(rows_ - 2, cols_ - 1), {kIconRole});
  }

  QPixmap Icon(int row) const {
    const auto it = icons_.find(row);
    return it == icons_.end() ? QPixmap() : it->second;
  }
  void SetIcon(int row, const QPixmap& icon) {
    if (row < 1) return;
    if (icon.isNull()) {
      icons_.erase(row);
    } else {
      icons_[row] = icon;
    }
    // The picture is kept in any case; a repaint is requested only when its cell is within the
    // counts.
    if (row < rows_ && icon_column_ >= 0 && icon_column_ < cols_) {
      const QModelIndex at = index(row - 1, icon_column_);
      emit dataChanged(at, at, {kIconRole});
    }
  }

 private:
  int rows_ = kStartRows;
  int cols_ = kStartColumns;
  int icon_column_ = -1;
  QHash<quint64, QString> cells_;
  std::map<int, QPixmap> icons_;
};

TStringGrid::TStringGrid(QWidget* parent) : QTableView(parent), model_(new TStringGridModel(this)) {
  setModel(model_);
  setItemDelegate(new IconDelegate(this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Rows are picked whole: Tab leaves the grid for the window's next control
  // instead of walking its cells.
  setTabKeyNavigation(false);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  verticalHeader()->hide();
  // Matches the smallest height SetDefaultRowHeight lets through, instead of a minimum derived
  // from style or font.
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(kStartRowHeight);
  QHeaderView* header = horizontalHeader();
  header->setSectionsClickable(false);
  header->setHighlightSections(false);
  header->setMinimumSectionSize(0);
  header->setStretchLastSection(false);
  header->setDefaultSectionSize(kStartColWidth);
  header->setSectionResizeMode(QHeaderView::Fixed);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  // Must come after setModel, which gives the view a new selection model; a connection to an
  // earlier one would hear nothing.
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid()) emit RowChanged(current.row() + 1);
          });
  connect(this, &QAbstractItemView::clicked, this,
          [this](const QModelIndex& index) { emit Clicked(index.row() + 1); });
  connect(this, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { emit DoubleClicked(index.row() + 1); });
  // The starting grid has four data rows, so this selects row 1. No outside listener can be
  // connected yet to hear that RowChanged.
  KeepARowSelected();
}

TStringGrid::~TStringGrid() = default;

int TStringGrid::ColCount() const {
  return model_->Cols();
}

void TStringGrid::SetColCount(int count) {
  model_->SetCols(count);
}

int TStringGrid::RowCount() const {
  return model_->Rows();
}

void TStringGrid::SetRowCount(int count) {
  model_->SetRows(count);
  // Growing from the heading alone leaves no current row, so the first data row is picked here.
  KeepARowSelected();
}

QString TStringGrid::Cells(int col, int row) const {
  return model_->Cell(col, row);
}

void TStringGrid::SetCells(int col, int row, const QString& text) {
  model_->SetCell(col, row, text);
}

int TStringGrid::ColWidths(int col) const {
  return columnWidth(col);
}

void TStringGrid::SetColWidths(int col, int width) {
  setColumnWidth(col, std::max(0, width));
}

void TStringGrid::SetDefaultRowHeight(int height) {
  verticalHeader()->setDefaultSectionSize(std::max(1, height));
}

int TStringGrid::Row() const {
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.row() + 1 : -1;
}

void TStringGrid::SetRow(int row) {
  if (row < 1 || row >= RowCount()) return;
  // Keeps the current column; without a current index the column is -1 and becomes 0.
  const int col = std::max(0, currentIndex().column());
  selectionModel()->setCurrentIndex(
      model_->index(row - 1, col), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int TStringGrid::TopRow() const {
  // Asks for the row at the viewport's top edge; -1 means no row is there, reported as 1.
  const int first = rowAt(0);
  return first < 0 ? 1 : first + 1;
}

void TStringGrid::SetTopRow(int row) {
  // The scroll range is brought up to date first: rows may have been added
  // since the last layout.
  updateGeometries();
  // With per-item scrolling the bar's value counts rows, so grid row 8 becomes 7. The bar itself
  // limits values past its range.
  verticalScrollBar()->setValue(std::max(0, row - 1));
}

int TStringGrid::IconColumn() const {
  return model_->IconColumn();
}

void TStringGrid::SetIconColumn(int col) {
  model_->SetIconColumn(col);
}

QPixmap TStringGrid::RowIcon(int row) const {
  return model_->Icon(row);
}

void TStringGrid::SetRowIcon(int row, const QPixmap& icon) {
  model_->SetIcon(row, icon);
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
  // Comparing the row before and after the base class handles the key shows whether it moved the
  // selection. RowChanged has then already gone out, ahead of Clicked; a key that leaves the row
  // alone emits neither.
  const int before = Row();
  QTableView::keyPressEvent(event);
  if (Row() != before && Row() > 0) emit Clicked(Row());
}

void TStringGrid::KeepARowSelected() {
  if (RowCount() > 1 && !currentIndex().isValid()) SetRow(1);
}

}  // namespace vellora::ui
