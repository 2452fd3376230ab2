// The month fill as plain values: what every day cell of the displayed
// month shows (its four lines, its icon, its background picture), today's
// holiday and event lists with the two files written from them, and the
// ordering of a cell's lines. The month view draws these cells; the
// reminder pass reads the lists.
//
// Contract:
//  * FillMonth puts into each cell, in this order: line 1's default font,
//    the moon symbol, the day's switched-on holidays (holidays.h), then
//    the events of the cache that fall on the day (event_cache.h) in cache
//    order. Lines count from the bottom: Lines[0] is line 1. A cell takes
//    at most four lines; further items of the day still count, and still
//    reach today's event list.
//  * An anniversary or birthday with the year count on, in a year before
//    its own, is not shown and takes no line.
//  * An event's caption is one line (event_record.h OneLineCaption) and
//    is shortened at its end (never inside a character) until the measure,
//    in the line's own font, says it fits the cell's line width, so its
//    start (the time) always shows; without a measure or a width it stays
//    whole.
//  * SortDayLines orders a cell's lines so that, from the top, the empty
//    lines come first, then the lines that start with a time of day,
//    earliest first, then the others; equal keys keep their order. It
//    cuts each text to 46 characters.
//  * SaveListToFile writes UTF-8 lines ended by CR LF and replaces the
//    file whole through os::WriteFileAtomically (a reader sees the old file
//    or the new one; nothing left at the name is written through); it
//    raises os::EWholeFileError when the file cannot be written.
//
// Who may call: the main window, the reminder pass, the month printing;
// pure functions apart from the two file writers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/units/event_cache.h"
#include "app/units/holidays.h"
#include "app/units/month_layout.h"
#include "app/units/moon_days.h"
#include "platform/rtl/format_settings.h"

namespace vellora::app {

inline constexpr int kCellLines = 4;
inline constexpr std::size_t kSortedLineLength = 46;
inline constexpr const char* kTodayHolidaysFile = "Hol.txt";
inline constexpr const char* kTodayEventsFile = "Event.txt";

struct TLineFont {
  std::string Name = "Arial";
  int Size = 8;            // points
  std::int32_t Color = 0;  // COLORREF
  int Style = 1;           // style code, event_record.h FontStyleOf

  bool operator==(const TLineFont&) const = default;
};

struct TDayLine {
  std::string Text;
  TLineFont Font;

  bool operator==(const TDayLine&) const = default;
};

struct TDayCell {
  int Day = 0;  // day of the month; 0 for a cell outside the month
  TDateTime Date = 0;
  bool Gray = false;
  int ItemCount = 0;                       // holidays and events placed, also beyond four lines
  std::array<TDayLine, kCellLines> Lines;  // Lines[0] is line 1, the bottom line
  // Picture of the event icon list shown in the cell's icon image; -1 none.
  int Icon = -1;
  // Picture of the event icon list drawn over the background image, which
  // takes the icon once a second item shares the cell; -1 none.
  int BackIcon = -1;
  // Picture of the moon symbol list in the background image; -1 none.
  int MoonImage = -1;
};

// Width in pixels of a caption drawn in a line's font, as the month view
// measures it.
using TCaptionMeasure = std::function<int(std::string_view text, const TLineFont& font)>;
// Width of a text in one font.
using TTextMeasure = std::function<int(std::string_view text)>;

struct TMonthFillInput {
  THolidaySwitches Switches = DefaultHolidaySwitches();
  TLineFont DefaultFont;  // line 1 of every cell (the holiday line)
  TDateTime Today = 0;
  // The moon tables of the month's year; null when the moons are not shown.
  const TMoonTables* Moons = nullptr;
  // Gray flags by day of the month (index 0 unused).
  std::array<bool, 32> GrayDays{};
  rtl::FormatSettings Format = rtl::UsFormatSettings();
  TCaptionMeasure Measure;
  // Width in pixels of a cell's line: what a caption must fit.
  int CaptionWidth = 0;
  // A screen of 120 pixels per inch: event lines are one point smaller.
  bool DenseScreen = false;
};

struct TMonthFill {
  // By cell number - 1, that is row * 7 + column.
  std::array<TDayCell, kGridCells> Cells;
  std::vector<std::string> TodayHolidays;
  std::vector<std::string> TodayEvents;
};

TMonthFill FillMonth(const TMonthLayout& month, const TEventCache& events,
                     const TMonthFillInput& input);

// The time in front of an event's caption: empty without ShowTime; else
// " h:mmam/pm " (hour without leading zero, leading blank) for times of
// day before 0.42 or from 0.54 to before 0.91, "hh:mmam/pm " otherwise.
std::string TimeText(const TEventCacheRec& event, const rtl::FormatSettings& format);

// text without its last characters until measure says it is at most width
// wide (an empty text when nothing fits); text itself without a measure.
// The one rule for captions in a cell, on screen and on paper.
std::string FitCaption(std::string text, int width, const TTextMeasure& measure);

// Sort key of a line: 0 for an empty line, the time of day of a line that
// starts with one (its first 7 characters after trimming blanks), 0.99
// for any other.
double LineSortKey(std::string_view text, const rtl::FormatSettings& format);
void SortDayLines(TDayCell& cell, const rtl::FormatSettings& format);
void SortDayLines(TMonthFill& fill, const rtl::FormatSettings& format);

// Marks a gray day's icon: every pure white pixel of the top-left 33 x 33
// becomes silver. Pixels are 32-bit 0xAARRGGBB words, `stride` words per
// row; alpha is kept.
void GrayCheck(std::uint32_t* pixels, int width, int height, int stride);

// Writes lines to path (see the file comment).
void SaveListToFile(const std::string& path, const std::vector<std::string>& lines);

// When the fill shows today's month, writes Event.txt and then Hol.txt
// into folder and answers true; otherwise writes nothing.
bool SaveTodayLists(const std::string& folder, const TMonthLayout& month, TDateTime today,
                    const TMonthFill& fill);

}  // namespace vellora::app
