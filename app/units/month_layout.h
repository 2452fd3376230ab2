// Where the days of one month sit in the calendar's grid of 7 columns and
// 6 rows, under either week start. Holidays, event placement, the moon
// symbols and the small months all count columns the same way, so the rule
// lives here once.
//
// Contract: a column is counted from the start of the week (with the week
// starting on Sunday, Sunday is 0 .. Saturday 6; starting on Monday, Monday
// is 0 .. Sunday 6). Day d of the month sits in column
// (d - 1 + DayOneColumn) mod 7 and row (d - 1 + DayOneColumn) div 7; cell
// (c, r) is cell number r * 7 + c + 1, and holds day r * 7 + c + 1 -
// DayOneColumn when that is a day of the month.
//
// Who may call: anyone; pure values, no display needed.
#pragma once

#include <string>

#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"

namespace vellora::app {

using rtl::TDateTime;

inline constexpr int kGridColumns = 7;
inline constexpr int kGridRows = 6;
inline constexpr int kGridCells = kGridColumns * kGridRows;

// Column of a weekday (1 = Sunday .. 7 = Saturday) under the week start.
int WeekdayColumn(int day_of_week, bool monday_start);

// The first character (a whole UTF-8 sequence) of the short name of the
// weekday heading column 0..6 under the week start: the small months'
// column letters. Empty for an empty name.
std::string ColumnInitial(const rtl::FormatSettings& format, int column, bool monday_start);

class TMonthLayout {
 public:
  // Requires: year 1..9999, month 1..12 (else EConvertError from rtl).
  TMonthLayout(int year, int month, bool monday_start);

  int Year() const { return year_; }
  int Month() const { return month_; }
  bool MondayStart() const { return monday_start_; }
  // Column 0..6 of day 1.
  int DayOneColumn() const { return day_one_column_; }
  TDateTime DayOneDate() const { return day_one_date_; }
  int MonthDays() const { return month_days_; }
  // 4, 5 or 6.
  int MonthRows() const { return (month_days_ - 1 + day_one_column_) / kGridColumns + 1; }

  // Day of the month in cell (column, row), or 0 for a cell outside the
  // month (also for a column or row outside the grid).
  int DayAt(int column, int row) const;
  // Requires a day of the month.
  int ColumnOf(int day) const { return (day - 1 + day_one_column_) % kGridColumns; }
  int RowOf(int day) const { return (day - 1 + day_one_column_) / kGridColumns; }
  TDateTime DateOf(int day) const { return day_one_date_ + day - 1; }
  // The day of the month of a date, or 0 when the date lies outside it.
  int DayOfDate(TDateTime date) const;

 private:
  int year_;
  int month_;
  bool monday_start_;
  int day_one_column_;
  TDateTime day_one_date_;
  int month_days_;
};

}  // namespace vellora::app
