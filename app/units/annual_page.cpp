/*
 * Draws a whole year on one page as twelve small month grids. PrintYearCalendar collects the event
 * marks for the year first, then walks the months, fetches each one's gray dates and writes its
 * cells, choosing colour and weight from the marks. The mark tables are plain arrays found by
 * position, so they must be built for the same year and week start as the grid that reads them.
 */
#include "app/units/annual_page.h"

#include <cmath>

#include "app/units/holidays.h"
#include "app/units/month_layout.h"
#include "platform/rtl/date_time.h"

namespace vellora::app {
namespace {

using print::THAlign;
using print::TPageFont;

}  // namespace

// Weekly and two-weekly events are left out. The week start passed to the layout does not matter
// here, since the marks go by date.
TYearMarks MarkEventDays(const TEventCache& events, int year) {
  TYearMarks marks{};
  const TDateTime jan1 = rtl::EncodeDate(year, 1, 1);
  for (const TEventCacheRec& e : events) {
    if (e.Category == kWeekly || e.Category == kBiWeekly) continue;
    for (int m = 1; m <= 12; ++m) {
      const TMonthLayout layout(year, m, false);
      const TEventDays days = EventDays(e, layout);
      for (int i = 0; i < days.Count; ++i) {
        // The index is the number of days since January 1: February 1 is 31, and December 31 of a
        // leap year is 365.
        marks[static_cast<std::size_t>(std::floor(layout.DateOf(days.Days[i]) - jan1))] = 1;
      }
    }
  }
  return marks;
}

TMonthGrayCells MarkGrayDays(const std::vector<TDateTime>& gray_dates, int year, int month,
                             bool monday_start) {
  TMonthGrayCells cells{};
  const TMonthLayout layout(year, month, monday_start);
  for (TDateTime date : gray_dates) {
    const int day = layout.DayOfDate(date);
    // Day 0 stands for a date outside this month, which has no cell.
    if (day == 0) continue;
    // Cells are stored column by column, six rows each: row 2, column 3 is 2 + 18 = 20.
    cells[static_cast<std::size_t>(layout.RowOf(day) + 6 * layout.ColumnOf(day))] = 1;
  }
  return cells;
}

void PrintYearCalendar(print::TQVPrinter& printer, int year, const TAnnualPageData& data) {
  printer.SetOrientation(1);
  const TYearMarks marks =
      data.Events != nullptr ? MarkEventDays(*data.Events, year) : TYearMarks{};
  printer.SetMargins({20, 20, 80, 80});
  printer.ShowMargins = true;
  printer.Clear();
  print::TPageRecording& canvas = *printer.PageCanvas(printer.CurrentPage);
  canvas.Font.Name = "Arial";
  if (data.ShowEvents) {
    canvas.Align = THAlign::Left;
    canvas.Font.Size = 8;
    canvas.Font.Bold = false;
    canvas.Font.Color = ui::clRed;
    canvas.TextOut(12960, 1080, "Holidays");
    canvas.Font.Color = ui::clGray;
    canvas.TextOut(12960, 1260, "Gray Days");
    canvas.Font.Color = ui::clBlack;
    canvas.Font.Bold = true;
    canvas.TextOut(12960, 1440, "Events(bold)");
  }
  canvas.Align = THAlign::Center;
  // The horizontal centre: an 11-inch page gives 7920, and the rule below runs from 1440 to 14400.
  const int C = printer.PageWidthInches * 720;
  canvas.Font.Bold = true;
  canvas.Font.Size = 20;
  canvas.Font.Color = ui::clNavy;
  canvas.TextOut(C, 1080, std::to_string(year));
  canvas.PenWidth = 60;
  canvas.Line(C - 6480, 1800, C + 6480, 1800);
  canvas.PenWidth = 30;

  const TDateTime jan1 = rtl::EncodeDate(year, 1, 1);
  for (int m = 1; m <= 12; ++m) {
    // Four months to a row: July (m = 7) gets x0 = 6960 and y0 = 2800.
    const int x0 = 3480 * ((m - 1) % 4);
    const int y0 = 2800 * ((m - 1) / 4);
    canvas.Font.Size = 12;
    canvas.Font.Bold = true;
    canvas.Font.Color = ui::clNavy;
    canvas.TextOut(2630 + x0, 2230 + y0,
                   data.Format.long_month_names[static_cast<std::size_t>(m - 1)]);
    canvas.Font.Bold = false;
    canvas.Line(1300 + x0, 2930 + y0, 3950 + x0, 2930 + y0);
    for (int k = 0; k < 7; ++k) {
      canvas.TextOut(1440 + x0 + 400 * k, 2630 + y0,
                     ColumnInitial(data.Format, k, data.MondayStart));
    }
    const TMonthLayout layout(year, m, data.MondayStart);
    const int F = layout.DayOneColumn();
    const TMonthGrayCells gray =
        data.GrayDates
            ? MarkGrayDays(data.GrayDates(layout.DateOf(1), layout.DateOf(layout.MonthDays())),
                           year, m, data.MondayStart)
            : TMonthGrayCells{};
    // Six rows are needed: 31 days starting in the last column reach cell 37.
    for (int r = 0; r < 6; ++r) {
      for (int k = 0; k < 7; ++k) {
        const int c = 7 * r + k + 1;
        // With F = 3, cell 4 is day 1; cells before it give 0 or less.
        const int day = c - F;
        const bool in_month = day >= 1 && day <= layout.MonthDays();
        canvas.Font.Color = ui::clBlack;
        canvas.Font.Bold = false;
        if (data.ShowEvents && gray[static_cast<std::size_t>(r + 6 * k)] != 0) {
          canvas.Font.Color = ui::clGray;
        }
        // Comes after the gray test, so red wins on a day that is both.
        if (in_month && IsHolidayDay(layout, day, data.Switches)) canvas.Font.Color = ui::clRed;
        // in_month must be tested first, or the index could fall outside the table.
        if (in_month && data.ShowEvents &&
            marks[static_cast<std::size_t>(std::floor(layout.DateOf(day) - jan1))] == 1) {
          canvas.Font.Bold = true;
        }
        const std::string text =
            !in_month ? std::string() : (day < 10 ? " " : "") + std::to_string(day);
        canvas.TextOut(1440 + x0 + 400 * k, 2980 + 350 * r + y0, text);
      }
    }
    canvas.Font.Color = ui::clBlack;
  }
  printer.Finish();
}

}  // namespace vellora::app
