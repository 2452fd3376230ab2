// The event editor's list and its record writing, as plain functions over
// the event cache and the event table: the texts of each event's row, the
// export's view of those rows, what a category asks of the editor's
// choices, the record a writer builds from those choices, and the table
// operations that change one event.
//
// Contract:
//  * Rows: exactly one per cache record, in cache order; row r (1-based,
//    row 0 being the headings) is cache record r - 1. A DateStr that does
//    not decode for its category gives an empty date text, never a wrong
//    one.
//  * Table operations find the record by its primary key (recnum), never
//    by position, and never change a record other than the one asked for.
//    A record that is gone, or whose stored values differ from what the
//    caller last saw, is reported and left alone. Lock conflicts (record
//    in use 0x2812, file locked 0x2801, general lock failure 0x2809) are
//    answered as results; every other failure passes through. The table is
//    left in browse state on the "By Date" index, whatever happens.
//  * Locks: only LockEventForEdit takes one (the table lock); it releases
//    it again itself when it answers anything but Done.
// Who may call: the event editor, the export of the event list, tests. GUI
// thread only, as the engine is.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/units/event_cache.h"
#include "app/units/event_record.h"
#include "export/string_grid_source.h"
#include "platform/rtl/format_settings.h"

namespace vellora::engine {
class TKovrinTable;
}

namespace vellora::app {

// ---- The list

inline constexpr int kEventGridColCount = 5;
enum TEventGridColumn : int { kColDate = 0, kColTime, kColIcon, kColCategory, kColCaption };

// "       DATE", "   TIME", "", "  CATEGORY", "  CAPTION".
std::string_view EventGridHeading(int col);
// 100, 60, 18, 100, 300 pixels; 0 outside the columns.
int EventGridColWidth(int col);

// The category's text in the list: as CategoryName, except "Spec. Monthly"
// for 7 and "Monthly" for 12; "" outside 1..12.
std::string_view GridCategoryName(int category);
// "Sundays" .. "Saturdays" for 0..6; "" otherwise.
std::string_view WeekdayPlural(int weekday);

struct TEventRow {
  std::array<std::string, kEventGridColCount> Cells;
  int Icon = -1;  // index into the event icons, -1 for none (CategoryIcon)
};

// The texts of one event's row (dates and times in fs).
TEventRow EventRow(const TEventCacheRec& event, const rtl::FormatSettings& fs);
std::vector<TEventRow> EventRows(const TEventCache& cache, const rtl::FormatSettings& fs);

// The first row (1-based) whose date text, from its third character on,
// begins with day formatted "mmm dd": the yearly or one-time event of that
// month and day. Nothing when no row does.
std::optional<int> RowOfDay(const std::vector<TEventRow>& rows, rtl::TDateTime day,
                            const rtl::FormatSettings& fs);

// The first row (1-based) whose event has this sort number.
std::optional<int> RowOfSortNum(const TEventCache& cache, std::int32_t sortnum);

// The rows as the export reads a grid: the headings in row 0, one row per
// event, the column widths above, and one selected row.
class TEventRowsGrid : public exporter::TExportGrid {
 public:
  explicit TEventRowsGrid(std::vector<TEventRow> rows, int selected_row = 1);

  int RowCount() const override { return static_cast<int>(rows_.size()) + 1; }
  int ColCount() const override { return kEventGridColCount; }
  std::string Cell(int col, int row) const override;
  int ColWidth(int col) const override { return EventGridColWidth(col); }
  int SelectionTop() const override { return selected_; }
  int SelectionBottom() const override { return selected_; }

 private:
  std::vector<TEventRow> rows_;
  int selected_;
};

// ---- What a category asks of the editor

// Anniversaries and birthdays may count the years since their first year.
bool CountsYears(int category);

// The editor's choice of a week and weekday of the month.
enum class TWeekChoice {
  None,
  WeekAndDay,  // Sp. Monthly: the week (0..3) and the weekday
  DayOfWeek,   // Weekly: the weekday only
};

// What choosing a category sets among the editor's choices.
struct TCategoryControls {
  // The use-year box: open and checked, or cleared and closed.
  bool UseYear = false;
  // The count of consecutive days: open (only a one-time event spans
  // several days), or back to 1 and closed.
  bool SeveralDays = false;
  TWeekChoice WeekChoice = TWeekChoice::None;
  int Week = 0;     // WeekAndDay: 0..3
  int Weekday = 0;  // WeekAndDay and DayOfWeek: 0 = Sunday .. 6
};

// The choices of category. Week and weekday come from loaded when it is an
// event of the same category whose date string decodes, else from day (its
// week of the month, the fifth counted as the fourth, and its weekday).
// loaded may be null.
TCategoryControls CategoryControls(int category, rtl::TDateTime day, const TEventCacheRec* loaded);

// ---- Building a record

// What the editor's controls hold when a record is written.
struct TEventInput {
  int Category = kOneTime;
  rtl::TDateTime Day = 0;  // its time of day is dropped
  int Hour = 0;            // the chosen time, 0..23
  int Minute = 0;          // 0, 15, 30 or 45
  bool UseTime = false;
  bool UseYear = false;
  bool Remind = false;
  int Week = 0;     // 0..3 (Sp. Monthly)
  int Weekday = 0;  // 0..6 (Sp. Monthly and the weekly form)
  std::string Title;
  std::string FontName = "Arial";
  int FontSize = 8;
  std::int32_t FontColor = 0;
  TFontStyle FontStyle;
};

// The record the writer stores (recnum left 0): Add takes Hour:Minute
// always, Save only with UseTime; the date string by EncodeDateStr, the
// sort number by SortNumFor; the title and font name cut to their field
// sizes without splitting a character. Nothing when the category, the day
// or a digit of the date string is out of range.
std::optional<TEventCacheRec> BuildEventRecord(TEventWriter writer, const TEventInput& input);

// Whether two records hold the same stored values (recnum included).
bool SameEvent(const TEventCacheRec& a, const TEventCacheRec& b);

// ---- Changing the table

enum class [[nodiscard]] TEventWriteResult {
  Done,
  InUse,         // a lock of another user stood in the way; nothing written
  RecordLocked,  // the record is locked by another user; nothing written
  Gone,          // the record no longer exists
  Changed,       // the record's values differ from what the caller saw
};

// True for the engine's lock conflicts: 0x2812, 0x2801 and 0x2809.
bool IsLockConflict(const std::exception& error);

// Appends the event to the calendar. Done or InUse.
TEventWriteResult AppendEvent(engine::TKovrinTable& table, std::string_view calendar_name,
                              const TEventCacheRec& event);

// Whether the record seen.recnum still holds seen: Done, Gone or Changed.
TEventWriteResult CheckEvent(engine::TKovrinTable& table, const TEventCacheRec& seen);

// Takes the table lock, then checks the record as CheckEvent. InUse when
// the lock is refused. On any answer but Done the lock is released again
// (only when this call took it).
TEventWriteResult LockEventForEdit(engine::TKovrinTable& table, const TEventCacheRec& seen);

// Rewrites the record seen.recnum with event's values when it still holds
// seen. Done, InUse, Gone or Changed. The table lock stays as it was.
TEventWriteResult SaveEvent(engine::TKovrinTable& table, std::string_view calendar_name,
                            const TEventCacheRec& seen, const TEventCacheRec& event);

// Deletes the record seen.recnum when it still holds seen and nobody else
// locks it. Done, RecordLocked, Gone or Changed.
TEventWriteResult DeleteEvent(engine::TKovrinTable& table, const TEventCacheRec& seen);

// What an Add of one event on several days ended in. It is one unit for
// the user: every day saved (Done), or, when a day could not be saved, the
// days saved before it removed again. Only a removal that failed too
// leaves days saved: Kept holds them, the first days of the Add in order.
struct [[nodiscard]] TAddDaysResult {
  TEventWriteResult Result = TEventWriteResult::Done;  // Done or InUse
  // The failure of a day that could not be saved (not a lock conflict).
  std::exception_ptr Failure;
  // Records saved and still in the table, as stored (recnum included).
  std::vector<TEventCacheRec> Kept;
  // The days the Add was for.
  int Days = 0;
  bool Done() const { return Result == TEventWriteResult::Done && !Failure; }
};

// Appends the records (one event on consecutive days, in order) as one
// unit, as TAddDaysResult says. Never raises for a failed day: the failure
// is in the result.
TAddDaysResult AddEventOnDays(engine::TKovrinTable& table, std::string_view calendar_name,
                              const std::vector<TEventCacheRec>& records);

// The cache with the events added that it lacks (by recnum), in the
// load's order (by sort number, the cache's own order kept among equals).
TEventCache WithEvents(TEventCache cache, const std::vector<TEventCacheRec>& added);

// What stands after an Add that was not Done, as the user's message says
// it: nothing saved, or the days kept and how to save the others; dates
// in fs.
std::string AddDaysMessage(const TAddDaysResult& result, const rtl::FormatSettings& fs);

}  // namespace vellora::app
