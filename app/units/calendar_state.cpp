/*
 * Derives the displayed month's fields, the shared part of the month fill's input and a month's
 * title from values the caller hands in.
 */
#include "app/units/calendar_state.h"

#include "app/units/month_layout.h"
#include "platform/rtl/format_date_time.h"

namespace vellora::app {

void SetDisplayedMonth(TCalendarState& state, int year, int month) {
  // The layout is computed before any field is assigned, so an exception from it leaves the
  // previously displayed month whole.
  const TMonthLayout layout(year, month, state.MondayStart());
  state.CurYear = static_cast<std::uint16_t>(year);
  state.CurMonth = static_cast<std::uint16_t>(month);
  state.DayOneDate = layout.DayOneDate();
  state.DayOneColumn = layout.DayOneColumn();
}

TMonthFillInput MonthFillInputOf(const TAppSettings& settings, const THolidaySwitches& switches,
                                 const TMoonTables& moons, const rtl::FormatSettings& format,
                                 rtl::TDateTime today, const std::array<bool, 32>& gray_days) {
  TMonthFillInput input;
  input.Switches = switches;
  const TAppSettings& s = settings;
  input.DefaultFont =
      TLineFont{s.EventFontName, s.EventFontSize, s.EventFontColor, s.EventFontStyle};
  input.Today = today;
  // The input holds a pointer to the caller's moon tables, not a copy, so they must outlive it. A
  // null pointer stands for moons that are not shown.
  input.Moons = s.ShowMoons ? &moons : nullptr;
  input.GrayDays = gray_days;
  input.Format = format;
  return input;
}

std::string MonthTitle(int year, int month, const rtl::FormatSettings& format) {
  return rtl::FormatDateTime("mmmm yyyy", rtl::EncodeDate(year, month, 1), format);
}

}  // namespace vellora::app
