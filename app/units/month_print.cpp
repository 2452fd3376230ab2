/*
 * Prints one month as a page: two small neighbour months, a title, the day grid with its lines and
 * icons, and a footer. PrintMonthPage asks for the printer, turns it and reads its measures;
 * DrawMonthPage derives the geometry from them and records the page in device pixels, which is
 * then played onto the print job. The recording's font, brush and alignment carry over from one
 * step to the next, so the drawing steps depend on their order. Subtracting OffX or OffY turns a
 * position on the sheet into one on the printable page.
 */
#include "app/units/month_print.h"

#include <QPainter>
#include <QString>
#include <QTransform>
#include <cmath>

#include "app/units/holidays.h"
#include "app/units/month_layout.h"
#include "platform/print/print_service.h"
#include "platform/rtl/format_date_time.h"
#include "platform/ui/icon_list.h"
#include "platform/ui/ui_guards.h"

namespace vellora::app {
namespace {

using print::THAlign;
using print::TPageFont;

int Round(double v) {
  return static_cast<int>(std::lround(v));
}

// Width of the grid's lines, in device pixels.
constexpr int kGridPen = 6;

TPageFont FontOfLine(const TLineFont& f) {
  const TFontStyle s = FontStyleOf(f.Style);
  return TPageFont{f.Name,
                   f.Size,
                   s.Bold,
                   s.Italic,
                   s.Underline,
                   s.StrikeOut,
                   static_cast<print::TColorRef>(f.Color)};
}

}  // namespace

TPrinterCaps CapsOf(const print::TPrinterDevice& printer) {
  return {printer.LogPixelsX(),      printer.LogPixelsY(),    printer.PhysicalOffsetX(),
          printer.PhysicalOffsetY(), printer.PhysicalWidth(), printer.PageWidth(),
          printer.PageHeight()};
}

TMonthPrintGeometry MonthPrintGeometry(const TPrinterCaps& caps, int month_rows, bool portrait) {
  TMonthPrintGeometry g;
  // The factors keep the grid about 5.5 inches high whatever the row count: 4 * 1.375 = 5.5, 5 *
  // 1.1 = 5.5, 6 * 0.92 = 5.52. The landscape footer base, 5.5 inches below GridTop, relies on
  // this.
  const double row_factor = month_rows <= 4 ? 1.375 : month_rows == 5 ? 1.1 : 0.92;
  const int landscape_row = Round(row_factor * caps.DpiY);
  if (!portrait) {
    g.Left = caps.DpiX;
    g.ColW = Round(1.286 * caps.DpiX);
    g.GridTop = 2 * caps.DpiY - caps.OffY;
    g.RowH = landscape_row;
    g.LineH = caps.PageHeight / 40;
    g.MiniTop = (3 * caps.DpiY) / 5 - caps.OffY;
    g.FooterBase = g.GridTop + Round(5.5 * caps.DpiY);
    g.FooterX = 7 * g.ColW;
    g.IconH = Round(0.33 * g.RowH);
    return g;
  }
  g.Left = Round(0.25 * caps.DpiX);
  g.ColW = Round(1.132 * caps.DpiX);
  // Each step takes one pixel from every column and moves the left edge one to the right, so the
  // right edge comes in by 6. A grid 20 pixels too wide needs 4 steps. The test on ColW ends the
  // loop on a page too narrow for any fit.
  while (g.ColW > 1 && g.Left - caps.OffX + 7 * g.ColW > caps.PageWidth) {
    --g.ColW;
    ++g.Left;
    ++g.FitSteps;
  }
  g.GridTop = 3 * caps.DpiY - caps.OffY;
  // At 600 dpi and five rows, 660 becomes 759. The grid is then about 6.3 inches high and stays
  // above the footer base at 6.5.
  g.RowH = Round(landscape_row * 1.15);
  g.LineH = caps.PageHeight / 60;
  g.MiniTop = (8 * caps.DpiY) / 5 - caps.OffY;
  g.FooterBase = g.GridTop + Round(6.5 * caps.DpiY);
  g.FooterX = 6 * g.ColW;
  g.IconH = Round(0.3 * g.RowH);
  return g;
}

// Draws the months before and after input's month, with prev_left, next_left and top as the origin
// of their letter rows. Columns are cell + 3 pixels apart, rows cell pixels. Text is centred on
// its x here, so one- and two-digit days line up.
void PrintSmallMonths(print::TPageRecording& canvas, const TMonthPrintInput& input, int prev_left,
                      int next_left, int top, int cell) {
  const int prev_year = input.Month == 1 ? input.Year - 1 : input.Year;
  const int prev_month = input.Month == 1 ? 12 : input.Month - 1;
  const int next_year = input.Month == 12 ? input.Year + 1 : input.Year;
  const int next_month = input.Month == 12 ? 1 : input.Month + 1;
  canvas.Align = THAlign::Center;
  canvas.Font.Size = 7;
  canvas.Font.Bold = canvas.Font.Italic = canvas.Font.Underline = canvas.Font.StrikeOut = false;
  canvas.Font.Color = ui::clBlue;
  for (int k = 0; k < 7; ++k) {
    const std::string letter = ColumnInitial(input.Format, k, input.MondayStart);
    canvas.TextOut(prev_left + (cell + 3) * k, top, letter);
    canvas.TextOut(next_left + (cell + 3) * k, top, letter);
  }
  const auto one = [&](int year, int month, int left) {
    // The neighbours of January of year 1 and December 9999 have no valid layout, and TMonthLayout
    // would throw. Their column letters are already drawn and stay without days.
    if (year < 1 || year > 9999) return;
    const TMonthLayout layout(year, month, input.MondayStart);
    for (int r = 0; r < 6; ++r) {
      for (int k = 0; k < 7; ++k) {
        const int day = 7 * r + k + 1 - layout.DayOneColumn();
        if (day < 1 || day > layout.MonthDays()) continue;
        canvas.Font.Color = IsHolidayDay(layout, day, input.Switches) ? ui::clRed : ui::clBlack;
        canvas.TextOut(left + (cell + 3) * k, top + (r + 1) * cell,
                       (day < 10 ? " " : "") + std::to_string(day));
      }
    }
  };
  one(prev_year, prev_month, prev_left);
  one(next_year, next_month, next_left);
  // The rest of the page centres text itself by subtracting half its width, which needs left
  // alignment.
  canvas.Align = THAlign::Left;
}

// input.Fill must have been made for the same year, month and week start: the row count comes from
// the layout built here, but the day numbers and lines come from the fill's cells.
print::TPageRecording DrawMonthPage(const TPrinterCaps& caps, const TMonthPrintInput& input) {
  const TMonthLayout layout(input.Year, input.Month, input.MondayStart);
  const int rows = layout.MonthRows();
  const TMonthPrintGeometry g = MonthPrintGeometry(caps, rows, input.Portrait);
  print::TPageRecording canvas(std::max(1, caps.PageWidth), std::max(1, caps.PageHeight),
                               caps.DpiY);
  canvas.Brush = ui::clWhite;
  canvas.Font = TPageFont{"Arial", 8, false, false, false, false, ui::clBlack};
  const int x0 = g.Left - caps.OffX;

  // Small months.
  const int cell = (3 * g.LineH) / 4;
  // Measured in the Arial 8 set above, before PrintSmallMonths changes the font size.
  const int prev_left = canvas.TextWidth("S") + x0;
  const int next_left = 7 * g.ColW + g.Left - 7 * cell - caps.OffX;
  PrintSmallMonths(canvas, input, prev_left, next_left, g.MiniTop, cell);

  // Title and calendar name.
  canvas.Font = TPageFont{"Arial", 30, true, false, false, false, ui::clBlue};
  // The title sits one inch above the grid. With a calendar name it moves up another half inch,
  // and the name takes the place one inch above.
  int title_y = g.GridTop - caps.DpiY;
  if (!input.CalendarName.empty()) title_y -= caps.DpiY / 2;
  canvas.TextOut(caps.PhysW / 2 - canvas.TextWidth(input.Title) / 2 - caps.OffX, title_y,
                 input.Title);
  if (!input.CalendarName.empty()) {
    // Only name, colour and size change, so the calendar name stays bold like the title.
    canvas.Font.Name = input.CalendarFont.Name;
    canvas.Font.Color = input.CalendarFont.Color;
    canvas.Font.Size = input.CalendarFont.Size + 4;
    canvas.TextOut(caps.PhysW / 2 - canvas.TextWidth(input.CalendarName) / 2 - caps.OffX,
                   title_y + caps.DpiY / 2, input.CalendarName);
  }

  // Grid.
  const auto cell_at = [&](int c, int r) -> const TDayCell& {
    return input.Fill.Cells[static_cast<std::size_t>(r * 7 + c)];
  };
  canvas.PenWidth = kGridPen;
  canvas.PenColor = ui::clBlue;
  canvas.Font.Name = "Arial";
  for (int c = 0; c < 7; ++c) {
    for (int r = 0; r < rows; ++r) {
      canvas.Brush = cell_at(c, r).Gray ? ui::clSilver : ui::clWhite;
      canvas.Rectangle(x0 + c * g.ColW, g.GridTop + r * g.RowH, x0 + (c + 1) * g.ColW,
                       g.GridTop + (r + 1) * g.RowH);
    }
  }
  canvas.Brush = ui::clWhite;

  // Weekday headings: shrink until every caption fits 0.9 of a column.
  canvas.Font.Bold = true;
  canvas.Font.Size = 16;
  const double limit = 0.9 * g.ColW;
  for (bool wider = true; wider && canvas.Font.Size > 1;) {
    for (const std::string& name : input.DayNames) {
      wider = canvas.TextWidth(name) > limit;
      if (wider && canvas.Font.Size > 1) --canvas.Font.Size;
    }
  }
  // Points become pixels at 72 to the inch: size 16 at 600 dpi is 133.3 pixels, so the headings
  // start 200 above the grid.
  const int heading_y = g.GridTop - Round(1.5 * (canvas.Font.Size * caps.DpiY / 72.0));
  for (int c = 0; c < 7; ++c) {
    const bool red = input.MondayStart ? c == 6 : c == 0;
    canvas.Font.Color = red ? ui::clRed : ui::clBlack;
    const std::string& name = input.DayNames[static_cast<std::size_t>(c)];
    canvas.TextOut(x0 + g.ColW / 2 + c * g.ColW - canvas.TextWidth(name) / 2, heading_y, name);
  }

  // Day numbers.
  canvas.Font.Size = rows == 6 ? 14 : 16;
  canvas.Font.Color = ui::clBlack;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < 7; ++c) {
      const TDayCell& day = cell_at(c, r);
      canvas.Brush = day.Gray ? ui::clSilver : ui::clWhite;
      // The number is inset by 8 percent of the left margin, not of the column: with Left at 600
      // it starts 48 pixels inside the cell.
      canvas.TextOut(Round(1.08 * g.Left) + c * g.ColW - caps.OffX,
                     g.GridTop + r * g.RowH + Round(0.05 * caps.DpiY),
                     day.Day > 0 ? std::to_string(day.Day) : std::string());
    }
  }

  // Event lines, line 4 at the top.
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < 7; ++c) {
      const TDayCell& day = cell_at(c, r);
      canvas.Brush = day.Gray ? ui::clSilver : ui::clWhite;
      for (int k = kCellLines; k >= 1; --k) {
        const TDayLine& line = day.Lines[static_cast<std::size_t>(k - 1)];
        canvas.Font = FontOfLine(line.Font);
        ++canvas.Font.Size;
        // Inside the cell's lines: the text's box is painted on the brush.
        const std::string text =
            FitCaption(line.Text, g.ColW - 2 * kGridPen,
                       [&canvas](std::string_view t) { return canvas.TextWidth(t); });
        if (text.empty()) continue;
        canvas.TextOut(x0 + c * g.ColW + g.ColW / 2 - canvas.TextWidth(text) / 2,
                       g.GridTop + r * g.RowH + g.RowH - k * g.LineH, text);
      }
    }
  }

  // Cell icons and moon symbols.
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < 7; ++c) {
      const TDayCell& day = cell_at(c, r);
      // A cell with two or more items shows no icon on paper, leaving the room to its lines. The
      // check against Count skips a picture number the list doesn't hold.
      if (day.ItemCount < 2 && day.Icon >= 0 && input.Icons != nullptr &&
          day.Icon < input.Icons->Count()) {
        canvas.StretchDraw(
            QRect(x0 + c * g.ColW + Round(0.33 * g.ColW),
                  g.GridTop + r * g.RowH + Round(0.33 * g.RowH), Round(0.33 * g.ColW), g.IconH),
            input.Icons->ImageOnBackground(day.Icon));
      }
      // The moon doesn't depend on the item count. It spans 0.78 to 0.96 of the column, at the
      // height of the day number.
      if (day.Day > 0 && day.MoonImage >= 0 && input.MoonIcons != nullptr &&
          day.MoonImage < input.MoonIcons->Count()) {
        const int side = Round(0.18 * g.ColW);
        canvas.StretchDraw(QRect(x0 + c * g.ColW + Round(0.78 * g.ColW),
                                 g.GridTop + r * g.RowH + Round(0.05 * caps.DpiY), side, side),
                           input.MoonIcons->ImageOnBackground(day.MoonImage));
      }
    }
  }

  // Footer in the font the last event line left.
  canvas.Font.Color = ui::clBlack;
  canvas.Brush = ui::clWhite;
  canvas.TextOut(g.FooterX, g.FooterBase - caps.OffY + caps.DpiY / 2,
                 "Printed " + rtl::DateToStr(input.Today, input.Format));
  return canvas;
}

// Answers false when the dialog is not accepted, before the orientation is touched.
bool PrintMonthPage(const TMonthPrintInput& input) {
  print::TPrintRange range;
  if (!print::Printing().PrintDialog(range)) return false;
  ui::TWaitCursor wait;
  print::TPrinterDevice& printer = print::Printing().Printer();
  // Holds the orientation found before the change and puts it back on every way out, exceptions
  // included. Being declared before the job, it is destroyed after it, so the printer is not
  // turned back while the job still exists.
  struct RestoreOrientation {
    print::TPrinterDevice& printer;
    print::TPrinterOrientation orientation;
    ~RestoreOrientation() { printer.SetOrientation(orientation); }
  } restore{printer, printer.Orientation()};
  printer.SetOrientation(input.Portrait ? print::poPortrait : print::poLandscape);
  // The measures must be read after SetOrientation, since the page's width and height change with
  // it.
  const print::TPageRecording page = DrawMonthPage(CapsOf(printer), input);
  print::TPrintJob job(printer);
  // Positions are device pixels already.
  page.Play(job.Canvas(), QTransform());
  job.End();
  return true;
}

}  // namespace vellora::app
