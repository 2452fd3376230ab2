/*
 * Computes where each part of the wall calendar sits, paints one month there and turns mouse
 * positions back into days. TMonthGeometry::For picks a pixel table by screen width and row count,
 * and its rectangle methods serve both painting and hit testing, which keeps the two in agreement.
 * SetMonth has to supply the data first; until then painting gives a plain white area. HitAt maps
 * a point to a control, and the mouse handlers, sharing pressed_ between press and release, pass
 * that control's day to whichever callbacks are set.
 */
#include "app/windows/month_grid.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <iterator>

#include "app/units/event_record.h"
#include "app/units/holidays.h"
#include "app/units/month_layout.h"
#include "platform/ui/colors.h"
#include "platform/ui/fonts.h"
#include "platform/ui/icon_list.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/qt_text.h"

namespace vellora::app {
namespace {

// Places are given for the cell at column 0, row 0; other cells add the steps. Right and bottom
// values of the day, line, icon and back fields are exclusive, so a size is a plain difference:
// the small day label is 85 - 68 = 17 pixels wide.
struct TLayoutTable {
  int grid_left, grid_top, grid_right;
  std::array<int, 3> grid_bottom;  // 4, 5, 6 rows
  int column_step;
  std::array<int, 3> row_step;
  int heading_top;
  int day_left, day_top, day_right, day_bottom;
  int line_left, line_right;
  std::array<int, 3> line1_bottom;
  std::array<int, 3> line_height;
  int icon_left, icon_right;
  std::array<int, 3> icon_top;
  int back_left, back_step, back_top, back_right, back_bottom;
};

// The values are matched to the fields by position, so a field added or moved in TLayoutTable
// needs the same change in both tables. The frame's edges are stored, not derived: 4 rows of 88
// from 138 would end at 490, but the frame ends at 488.
constexpr TLayoutTable kSmall{62,           138,
                              740,          {488, 488, 487},
                              97,           {88, 70, 58},
                              114,          68,
                              140,          85,
                              158,          64,
                              157,          {222, 208, 196},
                              {14, 13, 12}, 96,
                              128,          {169, 156, 152},
                              140,          96,
                              142,          158,
                              160};
// Here the columns fill the frame exactly, 79 + 7 * 124 = 947, while six rows end at 177 + 6 * 74
// = 621 against a bottom of 623, leaving the last row slightly taller.
constexpr TLayoutTable kLarge{79,           177,
                              947,          {628, 626, 623},
                              124,          {113, 90, 74},
                              153,          87,
                              179,          109,
                              202,          82,
                              201,          {284, 266, 250},
                              {16, 15, 13}, 123,
                              164,          {216, 200, 195},
                              179,          124,
                              182,          197,
                              200};

const TLayoutTable& TableOf(bool small) {
  return small ? kSmall : kLarge;
}

// Index into the three-element arrays; a count other than 4 or 5 uses the six-row entry, so the
// index stays in range.
int RowIndex(int rows) {
  return rows == 4 ? 0 : rows == 5 ? 1 : 2;
}

// Fonts are given in points at the layout's 96 pixels per inch; the month
// view does not scale with the screen's density.
int PointsToPixels(int points) {
  // Adding 36, half of 72, rounds to the nearest pixel in integer division: 10 points give 996 /
  // 72 = 13, 8 points give 804 / 72 = 11.
  return (points * 96 + 36) / 72;
}

QFont LineFont(const TLineFont& line) {
  QFont f(QString::fromStdString(line.Name));
  // Qt rejects a pixel size of zero or less, so a zero or negative stored size becomes 1.
  f.setPixelSize(std::max(1, PointsToPixels(line.Size)));
  const TFontStyle style = FontStyleOf(line.Style);
  f.setBold(style.Bold);
  f.setItalic(style.Italic);
  f.setStrikeOut(style.StrikeOut);
  f.setUnderline(style.Underline);
  return f;
}

QColor Color(std::int32_t ref) {
  return ui::ColorFromRef(static_cast<ui::TColorRef>(ref));
}

}  // namespace

// ---- geometry

TMonthGeometry TMonthGeometry::For(int screen_width, int rows) {
  // Only part of the table is copied into the result. The rectangle methods look up the rest again
  // through Small and Rows, so those two must stay in step with the copied values; changing Rows
  // alone would leave RowStep and LineHeight wrong.
  TMonthGeometry g;
  g.Small = screen_width <= 800;
  g.Screen800 = screen_width == 800;
  g.Rows = rows == 4 || rows == 5 ? rows : 6;
  const TLayoutTable& t = TableOf(g.Small);
  const int i = RowIndex(g.Rows);
  g.GridLeft = t.grid_left;
  g.GridTop = t.grid_top;
  g.GridRight = t.grid_right;
  g.GridBottom = t.grid_bottom[i];
  g.ColumnStep = t.column_step;
  g.RowStep = t.row_step[i];
  g.HeadingTop = t.heading_top;
  g.LineHeight = t.line_height[i];
  return g;
}

QRect TMonthGeometry::Heading(int column) const {
  return {GridLeft + column * ColumnStep, HeadingTop, ColumnStep, 15};
}

QRect TMonthGeometry::DayLabel(int column, int row) const {
  const TLayoutTable& t = TableOf(Small);
  const int dx = column * ColumnStep;
  const int dy = row * RowStep;
  return {QPoint(t.day_left + dx, t.day_top + dy),
          QSize(t.day_right - t.day_left, t.day_bottom - t.day_top)};
}

QRect TMonthGeometry::Line(int column, int row, int line) const {
  const TLayoutTable& t = TableOf(Small);
  const int bottom = t.line1_bottom[RowIndex(Rows)] + row * RowStep - (line - 1) * LineHeight;
  return {QPoint(t.line_left + column * ColumnStep, bottom - LineHeight),
          QSize(t.line_right - t.line_left, LineHeight)};
}

int TMonthGeometry::CaptionWidth() const {
  const TLayoutTable& t = TableOf(Small);
  return t.line_right - t.line_left;
}

int LineTextWidth(std::string_view text, const TLineFont& font) {
  // Uses the same LineFont as PaintCell; if the two differed, captions cut to fit by this width
  // could be clipped when painted.
  return QFontMetrics(LineFont(font)).horizontalAdvance(ui::ToQ(text));
}

int TLineMeasure::operator()(std::string_view text, const TLineFont& font) {
  auto known = std::find_if(fonts_.begin(), fonts_.end(),
                            [&font](const auto& entry) { return entry.first == font; });
  if (known == fonts_.end()) {
    fonts_.emplace_back(font, QFontMetrics(LineFont(font)));
    // Adding an entry may move the vector's storage and invalidates the end iterator held in
    // known, so it is pointed at the new entry before use.
    known = std::prev(fonts_.end());
  }
  return known->second.horizontalAdvance(ui::ToQ(text));
}

QRect TMonthGeometry::Icon(int column, int row, int height) const {
  const TLayoutTable& t = TableOf(Small);
  return {QPoint(t.icon_left + column * ColumnStep, t.icon_top[RowIndex(Rows)] + row * RowStep),
          QSize(t.icon_right - t.icon_left, height)};
}

// The column offset uses back_step rather than ColumnStep. In the small layout column 6 starts at
// 140 + 6 * 96 = 716, where a step of 97 would give 722.
QRect TMonthGeometry::BackImage(int column, int row) const {
  const TLayoutTable& t = TableOf(Small);
  // The small layout steps these 96 pixels a column, one less than the rest.
  return {QPoint(t.back_left + column * t.back_step, t.back_top + row * RowStep),
          QSize(t.back_right - t.back_left, t.back_bottom - t.back_top)};
}

QRect TMonthGeometry::Shade(int column, int row) const {
  // Built from two inclusive corners, unlike the other rectangles. In the small layout column 0
  // covers x 63 to 158, between the lines at 62 and 159.
  return {QPoint(GridLeft + 1 + ColumnStep * column, GridTop + 1 + RowStep * row),
          QPoint(GridLeft + ColumnStep * (column + 1) - 1, GridTop + RowStep * (row + 1) - 1)};
}

QPoint TMonthGeometry::SmallMonthOrigin(bool next) const {
  if (Screen800) return {next ? 654 : 70, 44};
  return {next ? 837 : 90, 56};
}

int TMonthGeometry::SmallMonthStep() const {
  return Screen800 ? 10 : 13;
}

// ---- the widget

TMonthGrid::TMonthGrid(QWidget* parent) : QWidget(parent) {
  setObjectName("MonthGrid");
  // Without tracking, Qt sends move events only while a button is held, and the hover callback and
  // hand cursor would not follow a free mouse.
  setMouseTracking(true);
  // Tells Qt not to clear the background before painting, so paintEvent has to fill the whole
  // widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TMonthGrid::SetIconLists(const ui::TIconList* event_icons, const ui::TIconList* moon_icons) {
  // The pointers are kept without ownership. Either may be null; PaintCell then leaves out the
  // pictures of that list.
  event_icons_ = event_icons;
  moon_icons_ = moon_icons;
  update();
}

void TMonthGrid::SetMonth(const TMonthGridData& data) {
  // Takes a copy, so later changes to the caller's data show only after another SetMonth.
  data_ = data;
  update();
}

int TMonthGrid::IconHeight() const {
  return data_.Geometry.Rows == 6 ? data_.IconHeightSixRows : data_.IconHeightFewRows;
}

TMonthGrid::THit TMonthGrid::HitAt(QPoint point) const {
  const TMonthGeometry& g = data_.Geometry;
  // The controls of a later cell lie above those of an earlier one, and the
  // day numbers above everything else.
  for (int pass = 0; pass < 4; ++pass) {
    for (int column = kGridColumns - 1; column >= 0; --column) {
      for (int row = g.Rows - 1; row >= 0; --row) {
        const TDayCell& cell = data_.Cells[row * kGridColumns + column];
        THit hit{THitKind::None, column, row, cell.Day};
        switch (pass) {
          case 0:
            // Matches even in a cell outside the month, with day 0, so the blank number area hides
            // the line beneath it from the mouse.
            if (g.DayLabel(column, row).contains(point)) hit.Kind = THitKind::DayLabel;
            break;
          case 1:
            if (cell.Day != 0 && g.BackImage(column, row).contains(point))
              hit.Kind = THitKind::BackImage;
            break;
          case 2:
            if (cell.Icon >= 0 && g.Icon(column, row, IconHeight()).contains(point))
              hit.Kind = THitKind::Icon;
            break;
          default:
            for (int line = kCellLines; line >= 1; --line) {
              // An empty line counts as a hit too. The result does not record which line it was.
              if (g.Line(column, row, line).contains(point)) hit.Kind = THitKind::Line;
            }
            break;
        }
        if (hit.Kind != THitKind::None) return hit;
      }
    }
  }
  return {};
}

void TMonthGrid::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (data_.Month == 0) return;
  PaintSmallMonths(painter);
  PaintFrame(painter);
  for (int column = 0; column < kGridColumns; ++column) {
    for (int row = 0; row < data_.Geometry.Rows; ++row) PaintCell(painter, column, row);
  }
  // Weekday headings.
  painter.setFont(ui::ArialPixels(12, true));
  for (int column = 0; column < kGridColumns; ++column) {
    // With a Monday start, column 0 gives weekday 1 and column 6 gives 7 % 7 = 0, so Sunday's name
    // and red colour move to the last column.
    const int weekday = data_.MondayStart ? (column + 1) % 7 : column;  // 0 = Sunday
    painter.setPen(weekday == 0 ? QColor(Qt::red) : QColor(Qt::black));
    painter.drawText(data_.Geometry.Heading(column), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(data_.LongDayNames[weekday]));
  }
}

void TMonthGrid::PaintSmallMonths(QPainter& painter) const {
  const int prev_month = data_.Month == 1 ? 12 : data_.Month - 1;
  const int prev_year = data_.Month == 1 ? data_.Year - 1 : data_.Year;
  const int next_month = data_.Month == 12 ? 1 : data_.Month + 1;
  const int next_year = data_.Month == 12 ? data_.Year + 1 : data_.Year;
  const int step = data_.Geometry.SmallMonthStep();
  // The neighbours are drawn only within years 1 to 9999: January of year 1 has no small month
  // before it, December 9999 none after it.
  if (prev_year >= 1) {
    PaintSmallMonth(painter, prev_year, prev_month, data_.Geometry.SmallMonthOrigin(false), step);
  }
  if (next_year <= 9999) {
    PaintSmallMonth(painter, next_year, next_month, data_.Geometry.SmallMonthOrigin(true), step);
  }
}

void TMonthGrid::PaintSmallMonth(QPainter& painter, int year, int month, QPoint origin,
                                 int step) const {
  int points = data_.LogicalDpi == 120 ? 7 : 8;
  if (data_.Geometry.Screen800) --points;
  painter.setFont(ui::ArialPixels(PointsToPixels(points), false));
  const int column_step = step + 3;
  // Text is centred on its point, top at the point.
  const auto text_at = [&](int x, int y, const QString& text) {
    painter.drawText(QRect(x - column_step, y, 2 * column_step, step + 4),
                     Qt::AlignHCenter | Qt::AlignTop, text);
  };
  painter.setPen(QColor(Qt::blue));
  for (int column = 0; column < kGridColumns; ++column) {
    const int weekday = data_.MondayStart ? (column + 1) % 7 : column;
    const QString name = QString::fromStdString(data_.ShortDayNames[weekday]);
    text_at(origin.x() + column * column_step, origin.y(), name.left(1));
  }
  const TMonthLayout layout(year, month, data_.MondayStart);
  for (int k = 1; k <= kGridCells; ++k) {
    // Turns the cell number into a day. If DayOneColumn() is 3, k = 4 gives day 1 at column 3, row
    // 0; cells before the first or after the last day are skipped.
    const int day = k - layout.DayOneColumn();
    if (day < 1 || day > layout.MonthDays()) continue;
    const int column = (k - 1) % kGridColumns;
    const int row = (k - 1) / kGridColumns;
    const bool holiday = IsHolidayDay(layout, day, data_.Switches);
    painter.setPen(holiday ? QColor(Qt::red) : QColor(Qt::black));
    // Row 0 of the days goes one step down because the weekday initials take the top line.
    text_at(origin.x() + column * column_step, origin.y() + step * (row + 1),
            QString("%1").arg(day, 2));
  }
}

void TMonthGrid::PaintFrame(QPainter& painter) const {
  const TMonthGeometry& g = data_.Geometry;
  const QColor silver = ui::ColorFromRef(ui::clSilver);
  // Shading comes before the blue lines because it can touch them: the small layout's last column
  // is shaded up to 62 + 7 * 97 - 1 = 740, the frame's right edge.
  for (int column = 0; column < kGridColumns; ++column) {
    for (int row = 0; row < g.Rows; ++row) {
      if (data_.Cells[row * kGridColumns + column].Gray) {
        painter.fillRect(g.Shade(column, row), silver);
      }
    }
  }
  const QColor blue = ui::ColorFromRef(ui::clBlue);
  // drawRect fills with the current brush, so a solid one here would cover the shading.
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(blue, 2));
  painter.drawRect(QRect(QPoint(g.GridLeft, g.GridTop), QPoint(g.GridRight, g.GridBottom)));
  painter.setPen(QPen(blue, 1));
  for (int i = 1; i < kGridColumns; ++i) {
    const int x = g.GridLeft + g.ColumnStep * i;
    painter.drawLine(x, g.GridTop, x, g.GridBottom);
  }
  for (int r = 1; r < g.Rows; ++r) {
    const int y = g.GridTop + g.RowStep * r;
    painter.drawLine(g.GridLeft, y, g.GridRight, y);
  }
}

// Paints from the bottom layer up: lines, icon, moon, background icon, day number. HitAt tests in
// the reverse order, so a change to one needs the same change in the other. Cells outside the
// month can still show lines and an icon, but no background picture or number.
void TMonthGrid::PaintCell(QPainter& painter, int column, int row) const {
  const TMonthGeometry& g = data_.Geometry;
  const TDayCell& cell = data_.Cells[row * kGridColumns + column];
  // Lines: centred, clipped to their label.
  for (int line = 1; line <= kCellLines; ++line) {
    const TDayLine& text = cell.Lines[line - 1];
    if (text.Text.empty()) continue;
    const QRect box = g.Line(column, row, line);
    painter.save();
    painter.setClipRect(box);
    painter.setFont(LineFont(text.Font));
    painter.setPen(Color(text.Font.Color));
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                     QString::fromStdString(text.Text));
    // Drops the clip as well as the font and pen; otherwise the next parts would be cut to this
    // line's box.
    painter.restore();
  }
  // The icon, its white turned silver on a gray day.
  const auto event_icon = [&](int index) {
    // GrayCheck works on 32-bit pixels, hence the conversion. The non-const bits() detaches the
    // image from shared data, so the list's own icon keeps its white. The last argument is the row
    // length in pixels, bytes divided by 4.
    QImage image = event_icons_->Image(index).convertToFormat(QImage::Format_ARGB32);
    if (cell.Gray) {
      GrayCheck(reinterpret_cast<std::uint32_t*>(image.bits()), image.width(), image.height(),
                static_cast<int>(image.bytesPerLine() / 4));
    }
    return image;
  };
  const bool have_icons = event_icons_ != nullptr;
  if (have_icons && cell.Icon >= 0 && cell.Icon < event_icons_->Count()) {
    painter.drawImage(g.Icon(column, row, IconHeight()), event_icon(cell.Icon));
  }
  if (cell.Day != 0) {
    const QRect back = g.BackImage(column, row);
    if (moon_icons_ != nullptr && cell.MoonImage >= 0 && cell.MoonImage < moon_icons_->Count()) {
      painter.drawImage(back, moon_icons_->Image(cell.MoonImage));
    }
    // Drawn after the moon into the same rectangle, so the icon covers it wherever it is opaque.
    if (have_icons && cell.BackIcon >= 0 && cell.BackIcon < event_icons_->Count()) {
      painter.drawImage(back, event_icon(cell.BackIcon));
    }
  }
  if (cell.Day == 0) return;
  // The day number: red for today, green underlined with a note.
  const bool note = cell.Day < 32 && data_.NoteDays[cell.Day];
  const bool today = cell.Day == data_.TodayDay;
  QFont f = ui::ArialPixels(PointsToPixels(10), true);
  f.setUnderline(note);
  painter.setFont(f);
  // Today's red wins over the note's green, but the underline stays, so a note on today remains
  // visible.
  painter.setPen(today  ? ui::ColorFromRef(ui::clRed)
                 : note ? ui::ColorFromRef(ui::clGreen)
                        : QColor(Qt::black));
  painter.drawText(g.DayLabel(column, row), Qt::AlignLeft | Qt::AlignTop,
                   QString::number(cell.Day));
}

void TMonthGrid::mousePressEvent(QMouseEvent* event) {
  const THit hit = HitAt(event->position().toPoint());
  // Cleared before anything else, so a press on another part or with another button cancels a
  // click in progress. Day numbers act on the press itself and leave nothing for the release.
  pressed_ = {};
  if (hit.Kind == THitKind::DayLabel) {
    if (hit.Day != 0 && OnDayMouseDown) OnDayMouseDown(hit.Day, event->button());
    return;
  }
  if (event->button() == Qt::LeftButton &&
      (hit.Kind == THitKind::Icon || hit.Kind == THitKind::Line)) {
    pressed_ = hit;
  }
}

void TMonthGrid::mouseReleaseEvent(QMouseEvent* event) {
  const THit hit = HitAt(event->position().toPoint());
  const THit pressed = pressed_;
  // Cleared before the callback runs, so mouse events arriving during it find no pending click.
  pressed_ = {};
  if (event->button() != Qt::LeftButton || pressed.Kind == THitKind::None) return;
  if (hit.Kind == pressed.Kind && hit.Column == pressed.Column && hit.Row == pressed.Row &&
      OnCellClick) {
    OnCellClick(hit.Day);
  }
}

void TMonthGrid::mouseMoveEvent(QMouseEvent* event) {
  const THit hit = HitAt(event->position().toPoint());
  const bool day_label = hit.Kind == THitKind::DayLabel && hit.Day != 0;
  const bool day_line = hit.Kind == THitKind::Line && hit.Day != 0;
  setCursor(day_label || day_line ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // Runs on every move within the number, not just on entering it, so the callback should be cheap
  // to repeat.
  if (day_label && OnDayHover) OnDayHover(hit.Day);
}

bool TMonthGrid::event(QEvent* event) {
  // Everything but tooltips goes to the base class, which dispatches to the paint and mouse
  // handlers above.
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  auto* help = static_cast<QHelpEvent*>(event);
  const THit hit = HitAt(help->pos());
  std::string hint;
  if (hit.Kind == THitKind::DayLabel && hit.Day != 0 && HintOf) hint = HintOf(hit.Day);
  if (hint.empty()) {
    QToolTip::hideText();
    event->ignore();
  } else {
    // The rectangle makes Qt hide the tip once the mouse leaves the day number. A non-empty hint
    // implies a day label was hit, so Column and Row are valid here.
    QToolTip::showText(help->globalPos(), ui::PlainToolTip(hint), this,
                       data_.Geometry.DayLabel(hit.Column, hit.Row));
  }
  return true;
}

}  // namespace vellora::app
