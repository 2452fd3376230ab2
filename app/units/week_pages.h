// The one-week page (seven days, ten lines a day) and the two-week page
// (two columns of seven days, five lines a day), drawn in twips into the
// page store of the preview. Each day shows its number and weekday, the
// switched-on holidays (their days from holidays.h, their page texts and
// icons from this unit's table), the events of the cache that fall on it
// and the lines of its note.
//
// Contract:
//  * Pages begin on the Monday given; FirstMondayOnOrAfter finds it.
//  * A day's entries are a string of entries, each "text, icon mark, entry
//    end" (kEntryEnd); a holiday entry starts with kHolidayMark. The icon
//    mark's code is the event icon's index + 1, 0 for none. Holidays come
//    first, in the table's order, then the events sorted by time.
//  * An event whose DateStr or DayStr does not decode matches no day.
//  * Every line drawn, entry or note line, ends inside its column (where
//    the ruled lines under it end; a note line also within kNoteLineWidth)
//    and keeps its writing direction to itself (rtl::IsolateDirection, the
//    caption inside an entry too), so that another user's caption or note
//    cannot reorder what follows it.
//  * DrawWeekPages reads only what TWeekPageData gives it; a failure of a
//    data callback passes through, and the page store is then unfinished.
// Who may call: the page commands and the preview; the GUI thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/units/event_cache.h"
#include "app/units/holidays.h"
#include "platform/print/page_printer.h"
#include "platform/print/page_recording.h"
#include "platform/rtl/format_settings.h"

namespace vellora::engine {
class TKovrinTable;
}
namespace vellora::ui {
class TIconList;
class TSettingsStore;
}  // namespace vellora::ui

namespace vellora::app {

inline constexpr char kHolidayMark = 8;
inline constexpr char kEntryEnd = 31;
inline constexpr int kPageDays = 400;
inline constexpr std::size_t kHolidayNameLength = 40;
inline constexpr std::size_t kEntryLength = 50;
inline constexpr int kNoteLineWidth = 4000;

struct TPageDayRec {
  std::string Name;          // holiday entries of the day
  std::uint8_t Weekday = 0;  // 1 Sunday .. 7 Saturday
  std::uint8_t Nth = 0;      // 1..5
};
using TPageDayTable = std::vector<TPageDayRec>;  // kPageDays from 1 January

TDateTime FirstMondayOnOrAfter(TDateTime date);

TPageDayTable BuildWeekdayTable(TDateTime jan1);
// The table of the year of date with the switched-on holidays entered.
TPageDayTable GetHolidayNames(TDateTime date, const THolidaySwitches& switches);
// The sorted event entries of date (see the file comment).
std::string GetEventLines(TDateTime date, const TEventCache& events,
                          const rtl::FormatSettings& format);
// The lines of a note's text, cut at CR LF, LF or CR; a break at the very
// end starts no further line. None for an empty note.
std::vector<std::string> NoteLines(const std::string& note);

// The event font of the pages from the "2week" settings.
print::TPageFont ReadWeekPageFont(const ui::TSettingsStore& store);
// A page font from the settings' values; style codes 1..4 (others plain).
print::TPageFont PageFontOf(const std::string& name, int size, int color, int style_code);

struct TWeekPageData {
  const TEventCache* Events = nullptr;
  THolidaySwitches Switches{};
  print::TPageFont EventFont;
  print::TPageFont HolidayFont;
  // Gray days among [first, last] (dates).
  std::function<std::vector<TDateTime>(TDateTime first, TDateTime last)> GrayDates;
  // The note text of a day; empty when none.
  std::function<std::string(TDateTime date)> NoteText;
  const ui::TIconList* Icons = nullptr;      // event icons
  const ui::TIconList* MoonIcons = nullptr;  // moon symbols and the note mark
  rtl::FormatSettings Format = rtl::UsFormatSettings();
};

// Draws the page of the 7 or 14 days from start onto printer and finishes it.
void DrawWeekPages(print::TQVPrinter& printer, TDateTime start, bool two_week,
                   const TWeekPageData& data);

// ---- reading the notes table ("By Date", filtered to the calendar; the
// gray days come from month_marks.h)

// The note of date, or empty.
std::string ReadNoteText(engine::TKovrinTable& notes_table, TDateTime date);

}  // namespace vellora::app
