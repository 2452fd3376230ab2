// The marks the notes and gray-day tables put on the days of a month: which
// days carry a note (and the first note's text, for the day number's hint),
// which days are gray, and the right click's gray toggle. The month view and
// the printed pages read them through here, so every reader sees the same
// days.
//
// Contract:
//  * The tables are open on "By Date" and filtered on the calendar (as
//    OpenCalendarTable leaves them); only the records that filter lets
//    through count.
//  * The day flags and texts are indexed by the day of the month, 1..31;
//    index 0 stays unset. A record dated outside the month marks nothing.
//  * The month's range runs from the first day's midnight to the last
//    instant of its last day. ReadMonthNotes lifts its range again, however
//    it ends (other windows read the notes table whole); ReadMonthGrayDays
//    and ReadGrayDates leave theirs set, as the other readers set their own.
//  * ToggleGrayDay decides from what the table holds after a refresh, not
//    from what a window showed: another user may have grayed or cleared the
//    day meanwhile. A day with gray records is cleared of every one of them;
//    a day without is grayed with one record of the calendar. A lock another
//    user holds, and files others kept busy past every retry, are answered
//    as a result; every other failure passes through.
//    A write that failed leaves the table in browse mode.
// Who may call: the main window, the page commands and tests; the GUI thread
// (the engine's rule).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app/units/month_layout.h"
#include "platform/rtl/date_time.h"

namespace vellora::engine {
class TKovrinTable;
}

namespace vellora::app {

// One flag for each day of a month, indexed 1..31.
using TMonthDayFlags = std::array<bool, 32>;

struct TMonthNotes {
  TMonthDayFlags NoteDays{};
  // The first note of each day with one, as the table holds it.
  std::array<std::string, 32> NoteTexts;
};

// The notes of month; none when the table is not open.
TMonthNotes ReadMonthNotes(engine::TKovrinTable& notes, const TMonthLayout& month);

// The gray-day table's dates in [first, last], in the table's order.
std::vector<rtl::TDateTime> ReadGrayDates(engine::TKovrinTable& gray, rtl::TDateTime first,
                                          rtl::TDateTime last);

// The gray days of month; none when the table is not open.
TMonthDayFlags ReadMonthGrayDays(engine::TKovrinTable& gray, const TMonthLayout& month);

enum class TGrayToggle {
  Unchanged,    // the table is not open: nothing was tried
  ReadOnly,     // the table is open read-only: nothing was tried
  Grayed,       // the day had no gray record and has one now
  Cleared,      // the day's gray records are deleted
  DayInUse,     // another user locks a record of the day; nothing more done
  TableLocked,  // another user locks the whole table; nothing done
  Busy,         // others kept the table's files busy past every retry
};

struct [[nodiscard]] TGrayToggleResult {
  TGrayToggle Outcome = TGrayToggle::Unchanged;
  // Grayed and Cleared: the table's own last-update time after the write.
  rtl::TDateTime Stamp = 0;
};

// Toggles the day of date for calendar, as the file comment says.
TGrayToggleResult ToggleGrayDay(engine::TKovrinTable& gray, rtl::TDateTime date,
                                std::string_view calendar);

}  // namespace vellora::app
