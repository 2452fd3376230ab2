// The string grid: the heading row, cells kept apart from the counts, the
// selected and top rows, the user's clicks and keys, and the icon column.
#include "platform/ui/string_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "tests/platform/ui/widgets/widget_test_app.h"

namespace vellora::ui {
namespace {

// The layout of the event list: five columns, 16-pixel rows.
class StringGridTest : public ::testing::Test {
 protected:
  // Row 0 takes the headings through SetCells like any other cell. No data rows are set here, so a
  // test calls Fill for them.
  void SetUp() override {
    grid.SetColCount(5);
    const int widths[] = {100, 60, 18, 100, 300};
    const char* headings[] = {"       DATE", "   TIME", "", "  CATEGORY", "  CAPTION"};
    for (int col = 0; col < 5; ++col) {
      grid.SetColWidths(col, widths[col]);
      grid.SetCells(col, 0, QString::fromLatin1(headings[col]));
    }
    grid.SetDefaultRowHeight(16);
  }

  // data_rows leaves the heading out: Fill(3) writes rows 1 to 3 and sets the count to 4. The
  // cells are written before the count grows, so the grid has to take text for rows it does not
  // show yet.
  void Fill(int data_rows) {
    for (int row = 1; row <= data_rows; ++row) {
      grid.SetCells(4, row, QStringLiteral("event %1").arg(row));
    }
    grid.SetRowCount(data_rows + 1);
  }

  // The centre of a cell, in viewport coordinates.
  QPoint CellCentre(int col, int row) const {
    // The model has no row for the heading, so grid row 3 is model row 2.
    return grid.visualRect(grid.model()->index(row - 1, col)).center();
  }

  // Members are made in the order they are declared, so this one must stay above grid: Qt ends the
  // program when a widget is made without a QApplication.
  QApplication& app_ = WidgetTestApp();  // before any widget
  TStringGrid grid;
};

TEST_F(StringGridTest, TheFirstRowIsTheHeading) {
  Fill(3);
  EXPECT_EQ(grid.RowCount(), 4);
  EXPECT_EQ(grid.model()->rowCount(), 3) << "the heading is no data row";
  EXPECT_EQ(grid.model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("  CATEGORY"));
  // Model row 0 is grid row 1, the first one Fill wrote.
  EXPECT_EQ(grid.model()->data(grid.model()->index(0, 4)).toString(), QStringLiteral("event 1"));
  EXPECT_EQ(grid.Cells(0, 0), QStringLiteral("       DATE"));
  EXPECT_TRUE(grid.verticalHeader()->isHidden());
  EXPECT_FALSE(grid.horizontalHeader()->sectionsClickable());

  grid.SetCells(3, 0, QStringLiteral("KIND"));
  EXPECT_EQ(grid.model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("KIND"));
  const int widths[] = {100, 60, 18, 100, 300};
  for (int col = 0; col < 5; ++col) EXPECT_EQ(grid.ColWidths(col), widths[col]);
  EXPECT_EQ(grid.rowHeight(0), 16);
}

TEST_F(StringGridTest, CellsAreKeptApartFromTheCounts) {
  struct Step {
    const char* label;
    int set_rows;      // 0: leave
    int col, row;      // cell written, when text
    const char* text;  // nullptr: none
    int read_col, read_row;
    const char* expect;
    // Data rows the model must report after the step, one less than the grid's count: a count of 3
    // gives 2. A step that leaves the count repeats the number of the step before.
    int model_rows;
  };
  // The steps run on one grid and each starts from what the last one left, so their order matters:
  // the text written in the first is still read in the fourth.
  const Step steps[] = {
      // The event list writes a row and then grows the count to show it.
      {"written before the count grows", 2, 0, 2, "row two", 0, 2, "row two", 1},
      {"shown once it does", 3, -1, -1, nullptr, 0, 2, "row two", 2},
      {"hidden, not forgotten", 2, -1, -1, nullptr, 0, 2, "row two", 1},
      {"shown again", 3, -1, -1, nullptr, 0, 2, "row two", 2},
      {"an empty text clears", 0, 0, 2, "", 0, 2, "", 2},
      {"negative indexes are ignored", 0, -1, 1, "x", -1, 1, "", 2},
      {"the heading row stays", 1, -1, -1, nullptr, 0, 0, "       DATE", 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.label);
    if (s.set_rows > 0) grid.SetRowCount(s.set_rows);
    // An empty text is written and clears the cell; a null one writes nothing, for the steps that
    // only change the count.
    if (s.text != nullptr) grid.SetCells(s.col, s.row, QString::fromLatin1(s.text));
    EXPECT_EQ(grid.Cells(s.read_col, s.read_row), QString::fromLatin1(s.expect));
    EXPECT_EQ(grid.model()->rowCount(), s.model_rows);
    // Without data rows there is no index to ask. Otherwise the last shown row must read the same
    // both ways, model row 1 being grid row 2.
    if (s.model_rows > 0) {
      EXPECT_EQ(grid.model()->data(grid.model()->index(s.model_rows - 1, 0)).toString(),
                grid.Cells(0, s.model_rows));
    }
  }
}

TEST_F(StringGridTest, OneWholeRowIsAlwaysSelected) {
  Fill(5);
  // The spies are made after Fill, so a selection that came with the rows is not counted and the
  // one change below belongs to SetRow(4).
  QSignalSpy changes(&grid, &TStringGrid::RowChanged);
  QSignalSpy clicks(&grid, &TStringGrid::Clicked);
  EXPECT_EQ(grid.Row(), 1) << "a grid with data rows has one selected";

  grid.SetRow(4);
  EXPECT_EQ(grid.Row(), 4);
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes.at(0).at(0).toInt(), 4);
  const QModelIndexList rows = grid.selectionModel()->selectedRows();
  ASSERT_EQ(rows.size(), 1);
  // The selection model counts without the heading, so grid row 4 is its row 3.
  EXPECT_EQ(rows[0].row(), 3);
  EXPECT_EQ(grid.selectionModel()->selectedIndexes().size(), 5) << "the whole row";

  // Five data rows make 1 to 5 the valid range: 0 is the heading and 6 is one past the end. A row
  // outside it leaves the selection where it was.
  for (int bad : {0, -1, 6, 100}) {
    grid.SetRow(bad);
    EXPECT_EQ(grid.Row(), 4) << bad;
  }
  EXPECT_EQ(clicks.count(), 0) << "the program's own choice is no click";

  // Fewer rows than the selected one: a row stays selected.
  grid.SetRowCount(3);
  // Two data rows are left, and either of them may take over the selection.
  EXPECT_GE(grid.Row(), 1);
  EXPECT_LE(grid.Row(), 2);
  grid.SetRowCount(1);
  EXPECT_EQ(grid.Row(), -1) << "no data row, no selection";
  grid.SetRowCount(4);
  // Rows that come back after there were none start with the first one selected.
  EXPECT_EQ(grid.Row(), 1);
}

TEST_F(StringGridTest, TheUserClicksDoubleClicksAndMovesWithKeys) {
  Fill(5);
  grid.resize(600, 200);
  // The clicks need a laid out grid and the keys an active window, so a refusal ends the test here
  // instead of failing the counts below.
  ASSERT_TRUE(ShowActive(grid));
  QSignalSpy clicks(&grid, &TStringGrid::Clicked);
  QSignalSpy doubles(&grid, &TStringGrid::DoubleClicked);

  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(3, 3));
  EXPECT_EQ(grid.Row(), 3);
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(0, 3));
  ASSERT_EQ(clicks.count(), 2) << "a click on the selected row counts too";
  EXPECT_EQ(clicks.at(1).at(0).toInt(), 3);

  QTest::keyClick(&grid, Qt::Key_Down);
  EXPECT_EQ(grid.Row(), 4);
  // Moving with a key sends Clicked too: two from the mouse and one from the key.
  ASSERT_EQ(clicks.count(), 3);
  EXPECT_EQ(clicks.at(2).at(0).toInt(), 4);

  // A double click as the window system delivers it: press, release, double
  // click, release.
  const QPoint second = CellCentre(4, 2);
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, second);
  QTest::mouseDClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier, second);
  QTest::mouseRelease(grid.viewport(), Qt::LeftButton, Qt::NoModifier, second);
  ASSERT_EQ(doubles.count(), 1);
  EXPECT_EQ(doubles.at(0).at(0).toInt(), 2);
}

TEST_F(StringGridTest, TopRowScrollsAsFarAsTheRowsAllow) {
  Fill(40);
  // Sized for the header, ten rows of 16 pixels and the frame on both edges, so that the last full
  // page of 40 rows is 31 to 40.
  grid.resize(600, grid.horizontalHeader()->height() + 10 * 16 + 2 * grid.frameWidth());
  ASSERT_TRUE(ShowActive(grid));
  EXPECT_EQ(grid.TopRow(), 1);
  grid.SetTopRow(11);
  EXPECT_EQ(grid.TopRow(), 11);
  EXPECT_EQ(grid.Row(), 1) << "scrolling does not select";

  grid.SetTopRow(40);  // the last page stays full
  EXPECT_LT(grid.TopRow(), 40);
  // rowAt counts from 0 without the heading, so 39 is grid row 40; an empty strip below the last
  // row would give -1.
  EXPECT_EQ(grid.rowAt(grid.viewport()->height() - 1), 39) << "the last row shows at the bottom";

  // Restoring a remembered top row, then the selected row, keeps the view.
  grid.SetTopRow(20);
  // With row 20 on top the ten rows reach to 29, so row 25 is already in view and selecting it has
  // no need to scroll.
  grid.SetRow(25);
  EXPECT_EQ(grid.TopRow(), 20);
  EXPECT_EQ(grid.Row(), 25);
  grid.SetRow(2);
  EXPECT_EQ(grid.TopRow(), 2) << "selecting a row above the view scrolls to it";
}

TEST_F(StringGridTest, TheIconColumnDrawsEachRowsPicture) {
  Fill(3);
  grid.resize(600, 120);
  grid.SetIconColumn(2);
  // Larger than the 18 by 16 cell and of one colour, so the cell's centre is red whether the
  // picture is scaled or cut.
  QPixmap red(32, 32);
  red.fill(Qt::red);
  grid.SetRowIcon(1, red);
  grid.SetRowIcon(3, red);
  grid.SetRow(3);  // drawn over the selection as well
  ASSERT_TRUE(ShowActive(grid));
  EXPECT_EQ(grid.IconColumn(), 2);
  EXPECT_FALSE(grid.RowIcon(1).isNull());
  EXPECT_TRUE(grid.RowIcon(2).isNull());

  const QImage shot = grid.viewport()->grab().toImage();
  // The grab can hold more pixels than the viewport has units on a scaled screen, so the position
  // is carried over by ratio: at a scale of 2, x 50 is read at 100.
  const auto pixel = [&](int col, int row) {
    const QPoint at = CellCentre(col, row);
    return shot.pixelColor(at.x() * shot.width() / grid.viewport()->width(),
                           at.y() * shot.height() / grid.viewport()->height());
  };
  EXPECT_EQ(pixel(2, 1), QColor(Qt::red));
  EXPECT_NE(pixel(2, 2), QColor(Qt::red)) << "a row without a picture";
  EXPECT_EQ(pixel(2, 3), QColor(Qt::red));
  EXPECT_NE(pixel(1, 1), QColor(Qt::red)) << "only the icon column";

  grid.SetRowIcon(1, QPixmap());
  EXPECT_TRUE(grid.RowIcon(1).isNull());
}

}  // namespace
}  // namespace vellora::ui
