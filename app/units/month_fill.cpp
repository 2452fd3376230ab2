/*
 * Builds the month grid in two passes: FillMonth first gives the cells their day, date, moon and
 * holidays, then walks the event cache and stacks captions above what the holidays took. The
 * cell's ItemCount ties the passes together, since it picks the next caption's line and decides
 * whether an icon stays in front or moves to the background. Reminded events and holidays of today
 * are collected on the way for SaveTodayLists. SortDayLines works afterwards on the finished text,
 * reading the times back from the captions that TimeText began.
 */
#include "app/units/month_fill.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "app/units/event_record.h"
#include "platform/os/whole_file.h"
#include "platform/rtl/format_date_time.h"
#include "platform/rtl/parse_date_time.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::app {
namespace {

// Holds a full two-digit time such as "10:30am".
constexpr std::size_t kKeyLength = 7;
// As a fraction of a day this is 23:45:36, so untimed text sorts after the times before it.
constexpr double kUntimedKey = 0.99;

// The first `count` characters of text (an invalid byte counts as one).
std::string_view FirstCharacters(std::string_view text, std::size_t count) {
  // Stepping by code point keeps the cut from splitting a UTF-8 sequence; the result is a view
  // into the caller's text.
  std::size_t pos = 0;
  char32_t code_point = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
    rtl::NextCodePoint(text, pos, code_point);
  }
  return text.substr(0, pos);
}

// Drops the last character (an invalid byte counts as one).
void DropLastCharacter(std::string& text) {
  // The walk runs from the front to find where the final code point starts; empty text stays
  // empty.
  std::size_t pos = 0;
  std::size_t last = 0;
  char32_t code_point = 0;
  while (pos < text.size()) {
    last = pos;
    rtl::NextCodePoint(text, pos, code_point);
  }
  text.resize(last);
}

std::string_view TrimBlanks(std::string_view text) {
  // Without the cast, bytes of multi-byte characters could be negative as char and be trimmed as
  // blanks.
  const auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

TLineFont EventFont(const TEventCacheRec& event, bool dense_screen) {
  const int size = dense_screen ? std::max(1, event.Evtfontsize - 1) : event.Evtfontsize;
  return TLineFont{event.Evtfontname, size, event.Evtfontcolor, event.Evtfontstyle};
}

// Keeps references to FillMonth's arguments and result, so it must not outlive that call.
class TCellFiller {
 public:
  TCellFiller(const TMonthLayout& month, const TMonthFillInput& input, TMonthFill& fill)
      : month_(month), input_(input), fill_(fill), today_(rtl::DateOf(input.Today)) {}

  // Everything of the cell but its events.
  void Prepare(TDayCell& cell) {
    cell.Lines[0].Font = input_.DefaultFont;
    if (cell.Day == 0) return;
    if (input_.Moons != nullptr)
      cell.MoonImage = MoonImageIndex(*input_.Moons, cell.Date, cell.Gray);
    PlaceHolidays(cell);
  }

  void PlaceEvent(TDayCell& cell, const TEventCacheRec& event) {
    switch (event.Category) {
      case kAnniversary:
      case kBirthday: {
        const int years = month_.Year() - event.YearInt;
        // Not shown before its first year, and then it takes no line either.
        if (event.UseYear && years < 0) return;
        ++cell.ItemCount;
        // An event from 1990 shows " #34" in 2024; in its first year the difference is 0 and no
        // number is added.
        WriteCaption(cell, event, event.UseYear && years >= 1 ? " #" + std::to_string(years) : "");
        TakeIcon(cell, CategoryIcon(event.Category));
        return;
      }
      case kAnnualA:
      case kAnnualB:
      case kAnnualC:
      case kMonthly:
      case kEvery4Weeks:
        ++cell.ItemCount;
        WriteCaption(cell, event, "");
        TakeIcon(cell, CategoryIcon(event.Category));
        return;
      default:
        ++cell.ItemCount;
        WriteCaption(cell, event, "");
        // These events bring no icon, but sharing the cell pushes an existing one back; the test
        // on Icon keeps a BackIcon already set from being overwritten with -1.
        if (cell.ItemCount > 1 && cell.Icon >= 0) MoveIconToBackground(cell);
        return;
    }
  }

 private:
  void PlaceHolidays(TDayCell& cell) {
    const THolidayCell holidays = HolidayCell(month_, cell.Day, input_.Switches);
    if (!holidays.Line1.empty()) cell.Lines[0].Text = holidays.Line1;
    if (!holidays.Line2.empty()) cell.Lines[1] = TDayLine{holidays.Line2, cell.Lines[0].Font};
    cell.ItemCount = holidays.ItemCount;
    cell.Icon = holidays.Icon;
    if (input_.Switches[kTodayHolidaysSwitch] && cell.Date == today_) {
      fill_.TodayHolidays.insert(fill_.TodayHolidays.end(), holidays.LongNames.begin(),
                                 holidays.LongNames.end());
    }
  }

  // The newest icon shows in the icon image while it is the cell's only
  // item; once items share the cell it moves onto the background image.
  static void TakeIcon(TDayCell& cell, int icon) {
    // Counts when a holiday left an icon but took no line: the event then makes the count 1, so
    // the holiday's icon goes behind and the event's shows. From a count of 2 the move below
    // overwrites this, and the newest icon wins.
    if (cell.Icon >= 0) cell.BackIcon = cell.Icon;
    cell.Icon = icon;
    if (cell.ItemCount > 1) MoveIconToBackground(cell);
  }

  static void MoveIconToBackground(TDayCell& cell) {
    cell.BackIcon = cell.Icon;
    cell.Icon = -1;
  }

  void WriteCaption(TDayCell& cell, const TEventCacheRec& event, const std::string& suffix) {
    const int k = cell.ItemCount;
    const bool on_line = k >= 1 && k <= kCellLines;
    const bool reminded = cell.Date == today_ && event.Remind;
    // A busy day's fifth and later events need no text unless reminded.
    if (!on_line && !reminded) return;
    const std::string text = TimeText(event, input_.Format) + OneLineCaption(event.Title) + suffix;
    if (reminded) {
      // The prefix goes into today's list alone; the cell shows the bare caption.
      std::string prefix;
      if (event.Category == kAnniversary) prefix = "Anniversary, ";
      if (event.Category == kBirthday) prefix = "Birthday, ";
      fill_.TodayEvents.push_back(prefix + text);
    }
    if (on_line) {
      const TLineFont font = EventFont(event, input_.DenseScreen);
      // Left empty when there is no measuring function or no width, which makes FitCaption return
      // the text uncut.
      TTextMeasure measure;
      if (input_.Measure && input_.CaptionWidth > 0) {
        measure = [this, &font](std::string_view t) { return input_.Measure(t, font); };
      }
      cell.Lines[k - 1] = TDayLine{FitCaption(text, input_.CaptionWidth, measure), font};
    }
  }

  const TMonthLayout& month_;
  const TMonthFillInput& input_;
  TMonthFill& fill_;
  TDateTime today_;
};

}  // namespace

TMonthFill FillMonth(const TMonthLayout& month, const TEventCache& events,
                     const TMonthFillInput& input) {
  TMonthFill fill;
  TCellFiller filler(month, input, fill);
  for (int column = 0; column < kGridColumns; ++column) {
    for (int row = 0; row < kGridRows; ++row) {
      TDayCell& cell = fill.Cells[row * kGridColumns + column];
      cell.Day = month.DayAt(column, row);
      if (cell.Day != 0) {
        cell.Date = month.DateOf(cell.Day);
        cell.Gray = input.GrayDays[cell.Day];
      }
      // Must precede the events, because it assigns ItemCount and Icon outright and would wipe
      // what they had added.
      filler.Prepare(cell);
    }
  }
  // One walk over the cache; each cell still takes its events in cache
  // order, after its holidays.
  for (const TEventCacheRec& event : events) {
    // One event can fall on several days of the month and is then placed in each of their cells.
    const TEventDays days = EventDays(event, month);
    for (int i = 0; i < days.Count; ++i) {
      const int day = days.Days[i];
      filler.PlaceEvent(fill.Cells[month.RowOf(day) * kGridColumns + month.ColumnOf(day)], event);
    }
  }
  return fill;
}

std::string TimeText(const TEventCacheRec& event, const rtl::FormatSettings& format) {
  // The finite test is needed besides the range, since NaN passes both comparisons.
  if (!event.ShowTime || !std::isfinite(event.EventDate) || event.EventDate < rtl::kMinDateTime ||
      event.EventDate > rtl::kMaxDateTime) {
    return {};
  }
  const double f = rtl::TimeOf(event.EventDate);
  // The leading blank stands in for the missing hour digit: 9:30am is about 0.396 and gives "
  // 9:30am ", while 10:30am is 0.4375 and gives "10:30am ".
  const bool short_hour = f < 0.42 || (f >= 0.54 && f < 0.91);
  return rtl::FormatDateTime(short_hour ? " h:mmam/pm " : "hh:mmam/pm ", event.EventDate, format);
}

// Cuts from the end, so the time at the front survives longest; if not even one character fits,
// the result is empty.
std::string FitCaption(std::string text, int width, const TTextMeasure& measure) {
  if (!measure) return text;
  while (!text.empty() && measure(text) > width) DropLastCharacter(text);
  return text;
}

double LineSortKey(std::string_view text, const rtl::FormatSettings& format) {
  const std::string_view key = FirstCharacters(TrimBlanks(text), kKeyLength);
  // Empty lines get the lowest key and so rise to the top of the cell.
  if (key.empty()) return 0;
  TDateTime time = 0;
  return rtl::TryStrToTime(key, time, format) ? time : kUntimedKey;
}

void SortDayLines(TDayCell& cell, const rtl::FormatSettings& format) {
  struct TKeyedLine {
    TDayLine Line;
    double Key;
  };
  std::array<TKeyedLine, kCellLines> lines;
  for (int i = 0; i < kCellLines; ++i) {
    TDayLine line = cell.Lines[i];
    line.Text = std::string(FirstCharacters(line.Text, kSortedLineLength));
    lines[i] = TKeyedLine{line, LineSortKey(line.Text, format)};
  }
  // Line 1 is the bottom line: the keys fall from line 1 upwards.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const TKeyedLine& a, const TKeyedLine& b) { return a.Key > b.Key; });
  for (int i = 0; i < kCellLines; ++i) cell.Lines[i] = lines[i].Line;
}

void SortDayLines(TMonthFill& fill, const rtl::FormatSettings& format) {
  for (TDayCell& cell : fill.Cells) SortDayLines(cell, format);
}

// Turns pure white into silver in the top left corner and keeps the top byte: 0xFFFFFFFF becomes
// 0xFFC0C0C0, while 0xFFFEFEFE stays. The stride counts pixels, not bytes.
void GrayCheck(std::uint32_t* pixels, int width, int height, int stride) {
  constexpr int kCorner = 33;
  constexpr std::uint32_t kRgb = 0x00FFFFFF;
  constexpr std::uint32_t kSilver = 0x00C0C0C0;
  for (int y = 0; y < std::min(height, kCorner); ++y) {
    std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < std::min(width, kCorner); ++x) {
      if ((row[x] & kRgb) == kRgb) row[x] = (row[x] & ~kRgb) | kSilver;
    }
  }
}

void SaveListToFile(const std::string& path, const std::vector<std::string>& lines) {
  // An empty list still writes an empty file, which clears the entries of an earlier save.
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  // Replaced whole: the reminder viewer and the monitor program never read
  // half a list.
  os::WriteFileAtomically(path, text);
}

bool SaveTodayLists(const std::string& folder, const TMonthLayout& month, TDateTime today,
                    const TMonthFill& fill) {
  // A fill of another month holds no entries for today, so saving it would blank both lists; the
  // files are left untouched instead.
  if (month.DayOfDate(today) == 0) return false;
  std::string base = folder;
  // An empty folder gets no slash, which keeps the names relative instead of pointing at the root.
  if (!base.empty() && base.back() != '/') base += '/';
  SaveListToFile(base + kTodayEventsFile, fill.TodayEvents);
  SaveListToFile(base + kTodayHolidaysFile, fill.TodayHolidays);
  return true;
}

}  // namespace vellora::app
