// The annual page: the twelve months of a year as small grids in three rows
// of four on one landscape page, drawn in twips into the preview's page
// store. Holidays are red (holidays.h IsHolidayDay); with the events shown,
// a legend, grey gray days and bold event days.
//
// Contract:
//  * MarkEventDays marks the days of the year on which an event of the
//    cache falls: yearly, monthly, special-monthly, one-time and
//    every-four-weeks events (also before their start); weekly and
//    bi-weekly events never. An event whose strings do not decode marks
//    nothing.
//  * MarkGrayDays flags the cells (index row + 6 * column) of a month's
//    grid that hold a gray day.
//  * Red wins over grey.
// Who may call: the page commands and the preview; the GUI thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/units/event_cache.h"
#include "app/units/holidays.h"
#include "platform/print/page_printer.h"
#include "platform/rtl/format_settings.h"

namespace vellora::app {

using TYearMarks = std::array<std::uint8_t, 401>;
using TMonthGrayCells = std::array<std::uint8_t, 42>;

TYearMarks MarkEventDays(const TEventCache& events, int year);
TMonthGrayCells MarkGrayDays(const std::vector<TDateTime>& gray_dates, int year, int month,
                             bool monday_start);

struct TAnnualPageData {
  const TEventCache* Events = nullptr;
  THolidaySwitches Switches{};
  bool ShowEvents = false;
  bool MondayStart = false;
  // Gray days among [first, last].
  std::function<std::vector<TDateTime>(TDateTime first, TDateTime last)> GrayDates;
  rtl::FormatSettings Format = rtl::UsFormatSettings();
};

// Draws the annual page of year onto printer and finishes it.
void PrintYearCalendar(print::TQVPrinter& printer, int year, const TAnnualPageData& data);

}  // namespace vellora::app
