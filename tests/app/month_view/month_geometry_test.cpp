// The places of the month grid for the two screen layouts and the three
// row counts, checked against the layout tables cell by cell at the
// corners of the grid (first and last column and row), where a wrong step
// shows most.
#include <gtest/gtest.h>

#include "app/windows/month_grid.h"

namespace vellora::app {
namespace {

// Takes right and bottom as the first pixel outside the box, as the tables give them, while
// QRect's two-point constructor counts both corners as inside, hence the - 1. Box(82, 268, 201,
// 284) is thus 119 wide and 16 high.
QRect Box(int left, int top, int right, int bottom) {
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// One screen width and row count with the places expected for it. The numbers in a field's name
// are its column and row, both from 0, and "last" is the bottom row. The digit after "line" is the
// caption line, counted from 1 at the bottom of the cell.
struct GeometryCase {
  int screen;
  int rows;
  // Compared with the grid's edges as inclusive corners, so a right of 948 here expects GridRight
  // to be 947.
  QRect grid;  // left, top to right, bottom
  int column_step, row_step;
  QRect day_label_6_last;
  QRect line1_0_0, line4_6_last;
  QRect icon_3_1;  // with icon height 30
  QRect back_6_0;
  QPoint small_prev, small_next;
  int small_step;
};

TEST(MonthGeometry, MatchesTheLayoutTables) {
  const GeometryCase cases[] = {
      // Large layout, 1024 pixels.
      {1024,
       4,
       Box(79, 177, 948, 629),
       124,
       113,
       Box(87 + 744, 179 + 339, 109 + 744, 202 + 339),
       Box(82, 284 - 16, 201, 284),
       Box(82 + 744, 284 + 339 - 64, 201 + 744, 284 + 339 - 48),
       Box(123 + 372, 216 + 113, 164 + 372, 216 + 113 + 30),
       Box(179 + 744, 182, 197 + 744, 200),
       {90, 56},
       {837, 56},
       13},
      {1024,
       5,
       Box(79, 177, 948, 627),
       124,
       90,
       Box(87 + 744, 179 + 360, 109 + 744, 202 + 360),
       Box(82, 266 - 15, 201, 266),
       Box(82 + 744, 266 + 360 - 60, 201 + 744, 266 + 360 - 45),
       Box(123 + 372, 200 + 90, 164 + 372, 200 + 90 + 30),
       Box(179 + 744, 182, 197 + 744, 200),
       {90, 56},
       {837, 56},
       13},
      {1024,
       6,
       Box(79, 177, 948, 624),
       124,
       74,
       Box(87 + 744, 179 + 370, 109 + 744, 202 + 370),
       Box(82, 250 - 13, 201, 250),
       Box(82 + 744, 250 + 370 - 52, 201 + 744, 250 + 370 - 39),
       Box(123 + 372, 195 + 74, 164 + 372, 195 + 74 + 30),
       Box(179 + 744, 182, 197 + 744, 200),
       {90, 56},
       {837, 56},
       13},
      // Small layout, 800 pixels: background pictures step 96 a column.
      {800,
       4,
       Box(62, 138, 741, 489),
       97,
       88,
       Box(68 + 582, 140 + 264, 85 + 582, 158 + 264),
       Box(64, 222 - 14, 157, 222),
       Box(64 + 582, 222 + 264 - 56, 157 + 582, 222 + 264 - 42),
       Box(96 + 291, 169 + 88, 128 + 291, 169 + 88 + 30),
       Box(140 + 576, 142, 158 + 576, 160),
       {70, 44},
       {654, 44},
       10},
      {800,
       5,
       Box(62, 138, 741, 489),
       97,
       70,
       Box(68 + 582, 140 + 280, 85 + 582, 158 + 280),
       Box(64, 208 - 13, 157, 208),
       Box(64 + 582, 208 + 280 - 52, 157 + 582, 208 + 280 - 39),
       Box(96 + 291, 156 + 70, 128 + 291, 156 + 70 + 30),
       Box(140 + 576, 142, 158 + 576, 160),
       {70, 44},
       {654, 44},
       10},
      {800,
       6,
       Box(62, 138, 741, 488),
       97,
       58,
       Box(68 + 582, 140 + 290, 85 + 582, 158 + 290),
       Box(64, 196 - 12, 157, 196),
       Box(64 + 582, 196 + 290 - 48, 157 + 582, 196 + 290 - 36),
       Box(96 + 291, 152 + 58, 128 + 291, 152 + 58 + 30),
       Box(140 + 576, 142, 158 + 576, 160),
       {70, 44},
       {654, 44},
       10},
      // Below 800 the small grid, but the small months of the wide screen.
      {640,
       6,
       Box(62, 138, 741, 488),
       97,
       58,
       Box(68 + 582, 140 + 290, 85 + 582, 158 + 290),
       Box(64, 196 - 12, 157, 196),
       Box(64 + 582, 196 + 290 - 48, 157 + 582, 196 + 290 - 36),
       Box(96 + 291, 152 + 58, 128 + 291, 152 + 58 + 30),
       Box(140 + 576, 142, 158 + 576, 160),
       {90, 56},
       {837, 56},
       13},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.screen) + " pixels, " + std::to_string(c.rows) + " rows");
    const TMonthGeometry g = TMonthGeometry::For(c.screen, c.rows);
    // Rows count from 0, so with 4 rows the last is 3 and its offset is 3 * 113 = 339.
    const int last = c.rows - 1;
    EXPECT_EQ(QRect(QPoint(g.GridLeft, g.GridTop), QPoint(g.GridRight, g.GridBottom)), c.grid);
    EXPECT_EQ(g.ColumnStep, c.column_step);
    EXPECT_EQ(g.RowStep, c.row_step);
    EXPECT_EQ(g.DayLabel(6, last), c.day_label_6_last);
    EXPECT_EQ(g.Line(0, 0, 1), c.line1_0_0);
    EXPECT_EQ(g.Line(6, last, 4), c.line4_6_last);
    EXPECT_EQ(g.Icon(3, 1, 30), c.icon_3_1);
    EXPECT_EQ(g.BackImage(6, 0), c.back_6_0);
    // This QRect takes a place and a size, not two corners. The top comes from the geometry
    // itself, so only the left edge, the width and the height of 15 are really checked.
    EXPECT_EQ(g.Heading(6), QRect(g.GridLeft + 6 * c.column_step, g.HeadingTop, c.column_step, 15));
    EXPECT_EQ(g.SmallMonthOrigin(false), c.small_prev);
    EXPECT_EQ(g.SmallMonthOrigin(true), c.small_next);
    EXPECT_EQ(g.SmallMonthStep(), c.small_step);
    // Nothing of the grid reaches past the screen's right edge.
    EXPECT_LT(g.GridRight, c.screen == 640 ? 800 : c.screen);
    // Estimates the right edge of the next small month from its seventh column: 837 + 6 * 16 + 10
    // = 943 on the large layout, 654 + 6 * 13 + 10 = 742 on the small one. The 640 case is held to
    // 1024 because it uses the large layout's small months.
    EXPECT_LT(g.SmallMonthOrigin(true).x() + 6 * (g.SmallMonthStep() + 3) + 10,
              c.screen == 640 ? 1024 : c.screen);
  }
}

TEST(MonthGeometry, LinesStackUpwardsWithoutGaps) {
  for (int rows : {4, 5, 6}) {
    for (int screen : {800, 1024}) {
      const TMonthGeometry g = TMonthGeometry::For(screen, rows);
      // Starts at 2 because each line is compared with the one below it. QRect's bottom() is the
      // last row inside, so touching lines differ by exactly 1.
      for (int line = 2; line <= kCellLines; ++line) {
        EXPECT_EQ(g.Line(2, 1, line).bottom() + 1, g.Line(2, 1, line - 1).top())
            << screen << " " << rows << " line " << line;
      }
      // The lowest line and the day number stay inside their cell.
      const int cell_bottom = g.GridTop + g.RowStep * 2;
      EXPECT_LE(g.Line(2, 1, 1).bottom(), cell_bottom) << screen << " " << rows;
      // The same cell begins one step down, at 290, and its day number at 292.
      EXPECT_GE(g.DayLabel(2, 1).top(), g.GridTop + g.RowStep);
    }
  }
}

}  // namespace
}  // namespace vellora::app
