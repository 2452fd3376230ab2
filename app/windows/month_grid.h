// The month grid of the main window: the places of every part of the wall
// calendar for the two screen layouts (TMonthGeometry), and the widget that
// paints one filled month from them (TMonthGrid): the two small months,
// the gray shading, the blue frame, the weekday headings and, per day
// cell, the day number, four lines, the icon and the small background
// picture (moon symbol, or the icon once items share the cell).
//
// Contract:
//  * TMonthGeometry holds pixel places in the main window's client area.
//    Screens up to 800 pixels wide take the small layout, wider ones the
//    large; the small months move only on a screen exactly 800 wide.
//  * TMonthGrid paints what SetMonth gave it and nothing else: what goes
//    into a cell is decided by the month fill (month_fill.h), never here.
//    It answers mouse input through its callbacks with the day of the
//    control hit (0 outside the month), topmost control first: day number,
//    background picture, icon, line.
//  * The icon lists handed to SetIconLists must outlive the widget or the
//    next SetIconLists.
// Who may call: the main window (and tests), on the GUI thread.
#pragma once

#include <QFontMetrics>
#include <QRect>
#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/units/holidays.h"
#include "app/units/month_fill.h"

namespace vellora::ui {
class TIconList;
}

namespace vellora::app {

struct TMonthGeometry {
  // Requires rows 4, 5 or 6 (other values are taken as 6).
  static TMonthGeometry For(int screen_width, int rows);

  bool Small = false;
  bool Screen800 = false;
  int Rows = 6;
  int GridLeft = 0, GridTop = 0, GridRight = 0, GridBottom = 0;
  int ColumnStep = 0, RowStep = 0;
  int HeadingTop = 0;
  int LineHeight = 0;

  QRect Heading(int column) const;
  QRect DayLabel(int column, int row) const;
  // line 1..4; line 1 is the bottom line.
  QRect Line(int column, int row, int line) const;
  // Width of every line: what a caption must fit (month_fill.h).
  int CaptionWidth() const;
  QRect Icon(int column, int row, int height) const;
  QRect BackImage(int column, int row) const;
  // The silver rectangle of a gray cell (inside the frame lines).
  QRect Shade(int column, int row) const;
  // Top-left point and step of the small month before (next false) or
  // after (next true) the displayed one.
  QPoint SmallMonthOrigin(bool next) const;
  int SmallMonthStep() const;
};

// Width in pixels of text drawn in a cell line's font, as the grid paints
// it: the measure the month fill cuts captions with.
int LineTextWidth(std::string_view text, const TLineFont& font);

// LineTextWidth keeping the metrics of each font it met, for the many
// measurements of one fill (a caption is measured once per character cut).
class TLineMeasure {
 public:
  int operator()(std::string_view text, const TLineFont& font);

 private:
  std::vector<std::pair<TLineFont, QFontMetrics>> fonts_;
};

// Everything one painted month shows.
struct TMonthGridData {
  TMonthGeometry Geometry;
  int Year = 0;
  int Month = 0;
  bool MondayStart = false;
  // The fill's cells, by row * 7 + column.
  std::array<TDayCell, kGridCells> Cells{};
  // Days of the month (index 0 unused) that carry a note.
  std::array<bool, 32> NoteDays{};
  // Today's day when the month is today's month, else 0.
  int TodayDay = 0;
  int IconHeightFewRows = 38;
  int IconHeightSixRows = 33;
  int LogicalDpi = 96;
  THolidaySwitches Switches{};
  std::array<std::string, 7> LongDayNames;   // Sunday first
  std::array<std::string, 7> ShortDayNames;  // Sunday first
};

class TMonthGrid : public QWidget {
 public:
  explicit TMonthGrid(QWidget* parent);

  void SetIconLists(const ui::TIconList* event_icons, const ui::TIconList* moon_icons);
  void SetMonth(const TMonthGridData& data);
  const TMonthGridData& Month() const { return data_; }

  enum class THitKind { None, DayLabel, BackImage, Icon, Line };
  struct THit {
    THitKind Kind = THitKind::None;
    int Column = -1;
    int Row = -1;
    int Day = 0;  // the control's day; 0 for a cell outside the month
  };
  // The topmost cell control at a point of the widget.
  THit HitAt(QPoint point) const;

  // Mouse-down on a day number that shows a day.
  std::function<void(int day, Qt::MouseButton button)> OnDayMouseDown;
  // The mouse moved onto a day number that shows a day.
  std::function<void(int day)> OnDayHover;
  // A click on a line or the icon of a cell (day 0 outside the month).
  std::function<void(int day)> OnCellClick;
  // The hint of a day number: the day's note, or empty for none.
  std::function<std::string(int day)> HintOf;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void PaintSmallMonths(class QPainter& painter) const;
  void PaintSmallMonth(QPainter& painter, int year, int month, QPoint origin, int step) const;
  void PaintFrame(QPainter& painter) const;
  void PaintCell(QPainter& painter, int column, int row) const;
  int IconHeight() const;

  TMonthGridData data_;
  const ui::TIconList* event_icons_ = nullptr;
  const ui::TIconList* moon_icons_ = nullptr;
  THit pressed_;
};

}  // namespace vellora::app
