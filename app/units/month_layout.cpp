/*
 * Turns a year, a month and a week start into grid positions. The constructor fixes the column of
 * day 1; the lookups are then plain arithmetic and answer 0 outside the month.
 */
#include "app/units/month_layout.h"

namespace vellora::app {

int WeekdayColumn(int day_of_week, bool monday_start) {
  const int sunday_based = day_of_week - 1;
  // Adding 6 steps back one day without going negative: Sunday 0 becomes 6, Monday 1 becomes 0.
  return monday_start ? (sunday_based + 6) % kGridColumns : sunday_based;
}

std::string ColumnInitial(const rtl::FormatSettings& format, int column, bool monday_start) {
  const int weekday = monday_start ? (column + 1) % kGridColumns : column;  // 0 = Sunday
  const std::string& name = format.short_day_names[static_cast<std::size_t>(weekday)];
  if (name.empty()) return {};
  const auto lead = static_cast<unsigned char>(name[0]);
  const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return name.substr(0, length);
}

TMonthLayout::TMonthLayout(int year, int month, bool monday_start)
    : year_(year),
      month_(month),
      monday_start_(monday_start),
      day_one_date_(rtl::EncodeDate(year, month, 1)),
      month_days_(rtl::DaysInMonth(year, month)) {
  // Set in the body because day_one_column_ is declared before day_one_date_: in the initializer
  // list it would read the date too early.
  day_one_column_ = WeekdayColumn(rtl::DayOfWeek(day_one_date_), monday_start);
}

int TMonthLayout::DayAt(int column, int row) const {
  if (column < 0 || column >= kGridColumns || row < 0 || row >= kGridRows) return 0;
  // With day 1 in column 3, row 1 column 0 gives 7 + 0 + 1 - 3 = 5.
  const int day = row * kGridColumns + column + 1 - day_one_column_;
  return day >= 1 && day <= month_days_ ? day : 0;
}

int TMonthLayout::DayOfDate(TDateTime date) const {
  const double offset = rtl::DateOf(date) - day_one_date_;
  if (!(offset >= 0 && offset < month_days_)) return 0;
  return static_cast<int>(offset) + 1;
}

}  // namespace vellora::app
