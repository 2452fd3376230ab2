/*
 * Builds the text of each day and draws seven or fourteen days as one page. DrawWeekPages drives
 * it: GetHolidayNames fills a day table counted from 1 January, GetEventLines gives a day's sorted
 * events in the same marked format, and SplitEntries takes the joined string apart again for
 * drawing. Entries fill a day's slots first and note lines get the slots left over. The marks
 * inside the strings are the contract between the builders and SplitEntries, so both sides have to
 * change together.
 */
#include "app/units/week_pages.h"

#include <QCollator>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cmath>
#include <set>

#include "app/units/event_record.h"
#include "app/units/holidays.h"
#include "app/units/month_layout.h"
#include "engine/kovrin_table.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/direction_controls.h"
#include "platform/rtl/format_date_time.h"
#include "platform/ui/icon_list.h"
#include "platform/ui/settings_store.h"

namespace vellora::app {
namespace {

using print::THAlign;
using print::TPageFont;
using print::TPageRecording;

// Switch is both the index into THolidaySwitches and the number HolidayDay is asked for. IconMark
// is stored as a single character before kEntryEnd, so it must never equal 31, or the entry would
// be split at its icon.
struct TPageHoliday {
  int Switch;
  const char* Text;
  int IconMark;
};

// The page's texts and icons, in the order shared days list them.
constexpr TPageHoliday kPageHolidays[] = {
    {1, "New Year's Day", 9},
    {2, "M L King Day", 8},
    {3, "Lincoln's Birthday", 0},
    {4, "Valentine's Day", 10},
    {5, "President's Day", 8},
    {6, "St Patrick's Day", 11},
    {7, "daylight time", 0},
    {8, "Easter", 12},
    {9, "Mother's Day", 13},
    {22, "Victoria Day", 20},
    {10, "Memorial Day", 8},
    {11, "Flag Day", 14},
    {12, "Father's Day", 15},
    {23, "Canada Day", 16},
    {13, "Independence Day", 16},
    {24, "Civic Holiday", 0},
    {14, "Labor Day", 8},
    {25, "Labour Day", 21},
    {29, "Remember September 11, 2001", 22},
    {15, "Standard Time", 0},
    {16, "Columbus Day", 8},
    {26, "Thanksgiving Day", 18},
    {17, "Halloween", 17},
    {18, "Election Day", 0},
    {19, "Veteran's Day", 8},
    {27, "Remembrance Day", 21},
    {20, "ThanksGiving", 18},
    {21, "Christmas", 19},
    {28, "Boxing Day", 0},
};

// Code points of UTF-8 text, so cuts never split a character.
std::u32string Chars(const std::string& text) {
  return QString::fromStdString(text).toStdU32String();
}
std::string Utf8(const std::u32string& chars) {
  return QString::fromStdU32String(chars).toStdString();
}
// The length counts code points, not bytes, so the result may be longer than length in bytes.
std::string CutChars(const std::string& text, std::size_t length) {
  std::u32string chars = Chars(text);
  if (chars.size() <= length) return text;
  chars.resize(length);
  return Utf8(chars);
}

std::string Upper(const std::string& text) {
  return QLocale().toUpper(QString::fromStdString(text)).toStdString();
}

// Control characters would read as the entries' marks; a title's own
// writing direction would reorder the years after it.
std::string Title(const TEventCacheRec& event) {
  return rtl::IsolateDirection(OneLineCaption(event.Title));
}

int DateNumber(TDateTime date) {
  return static_cast<int>(std::floor(date));
}

struct TEntry {
  bool Holiday = false;
  std::string Text;
  int IconMark = 0;
};

// Reverses the joining of entries: the characters 8, "Easter", 12, 31 become a holiday entry with
// the text "Easter" and icon mark 12. Text after the last kEntryEnd still makes an entry, with all
// its characters kept as text and no icon.
std::vector<TEntry> SplitEntries(const std::string& lines) {
  std::vector<TEntry> entries;
  std::size_t begin = 0;
  while (begin < lines.size()) {
    std::size_t end = lines.find(kEntryEnd, begin);
    const bool closed = end != std::string::npos;
    if (!closed) end = lines.size();
    std::string part = lines.substr(begin, end - begin);
    TEntry entry;
    if (closed && !part.empty()) {
      // The icon mark comes off before the holiday mark is looked for, because 8 is also a valid
      // icon mark. The unsigned cast keeps codes above 127 from turning negative.
      entry.IconMark = static_cast<unsigned char>(part.back());
      part.pop_back();
    }
    if (!part.empty() && part.front() == kHolidayMark) {
      entry.Holiday = true;
      part.erase(0, 1);
    }
    entry.Text = part;
    entries.push_back(std::move(entry));
    begin = end + 1;
  }
  return entries;
}

}  // namespace

// With Sunday as 0, a Wednesday is 3 and moves 8 - 3 = 5 days on to Monday. Sunday and Monday are
// answered apart, since the formula would take them 8 and 7 days on, a week too far.
TDateTime FirstMondayOnOrAfter(TDateTime date) {
  const TDateTime day = rtl::DateOf(date);
  const int d = rtl::DayOfWeek(day) - 1;  // 0 = Sunday
  if (d == 0) return day + 1;
  if (d == 1) return day;
  return day + 8 - d;
}

TPageDayTable BuildWeekdayTable(TDateTime jan1) {
  TPageDayTable table(kPageDays);
  for (int d = 0; d < kPageDays; ++d) {
    int y, m, day;
    rtl::DecodeDate(jan1 + d, y, m, day);
    table[static_cast<std::size_t>(d)].Weekday =
        static_cast<std::uint8_t>(rtl::DayOfWeek(jan1 + d));
    // Which occurrence of its weekday in the month the day is: days 1 to 7 give 1, day 15 gives 14
    // / 7 + 1 = 3, day 29 gives 5.
    table[static_cast<std::size_t>(d)].Nth = static_cast<std::uint8_t>((day - 1) / 7 + 1);
  }
  return table;
}

TPageDayTable GetHolidayNames(TDateTime date, const THolidaySwitches& switches) {
  int year, month, day;
  rtl::DecodeDate(date, year, month, day);
  const TDateTime jan1 = rtl::EncodeDate(year, 1, 1);
  TPageDayTable table = BuildWeekdayTable(jan1);
  // The length limit holds for all the entries of a day together, marks included: each holiday
  // takes its text plus three characters, so "Columbus Day" and "Thanksgiving Day" on one day need
  // 15 + 19 = 34.
  const auto append = [&](int index, const TPageHoliday& h) {
    std::string& name = table[static_cast<std::size_t>(index)].Name;
    name += kHolidayMark;
    name += h.Text;
    name += static_cast<char>(h.IconMark);
    name += kEntryEnd;
    name = CutChars(name, kHolidayNameLength);
  };
  // The table runs past the year's end, and so does a page that starts in
  // late December: the next year's holidays enter as far as the table goes
  // (its New Year's Day, and a daylight-time start as early as 6 January).
  const int last_year = std::min(year + 1, 9999);
  for (int y = year; y <= last_year; ++y) {
    // Holidays are the outer loop and months the inner one, so holidays sharing a day are appended
    // in the order of kPageHolidays.
    for (const TPageHoliday& h : kPageHolidays) {
      if (!switches[static_cast<std::size_t>(h.Switch)]) continue;
      for (int m = 1; m <= 12; ++m) {
        const TMonthLayout layout(y, m, false);
        const int d = HolidayDay(h.Switch, layout);
        if (d <= 0) continue;
        // Days since 1 January of the first year. After a year of 365 days the last index, 399, is
        // 4 February of the next year; later dates are left out.
        const int index = DateNumber(layout.DateOf(d) - jan1);
        if (index < kPageDays) append(index, h);
      }
    }
  }
  return table;
}

// Each event is collected as sort key plus entry, the list is sorted, and the keys are cut off
// again. The key and the text behind it are compared as one string, so events with equal keys are
// ordered by their text.
std::string GetEventLines(TDateTime date, const TEventCache& events,
                          const rtl::FormatSettings& format) {
  int year, month, day;
  rtl::DecodeDate(date, year, month, day);
  const TMonthLayout layout(year, month, false);
  std::vector<std::string> found;
  for (const TEventCacheRec& e : events) {
    if (!FallsOnDay(e, layout, day)) continue;
    std::string text =
        e.ShowTime ? rtl::FormatDateTime("h:mm AM/PM", e.EventDate, format) + "  " : std::string();
    int icon = 0;
    switch (e.Category) {
      case kAnniversary:
      case kBirthday:
        text += e.Category == kAnniversary ? "Anniversary " : "Birthday ";
        text += Title(e);
        // Counts the years only from the first return of the date: an event of 1990 shows " #34"
        // in 2024, and nothing in 1990 itself or before.
        if (e.UseYear && year - e.YearInt >= 1) text += " #" + std::to_string(year - e.YearInt);
        icon = e.Category;
        break;
      case kAnnualA:
      case kAnnualB:
      case kAnnualC:
      case kMonthly:
        text += Title(e);
        icon = e.Category;
        break;
      default:
        text += Title(e);
        break;
    }
    // The cut leaves room for the icon mark and kEntryEnd and comes before they are added, so a
    // long title cannot push them out.
    text = CutChars(text, kEntryLength - 2);
    text += static_cast<char>(icon);
    text += kEntryEnd;
    // The key has to stay five bytes long, because substr(5) below takes it off by length.
    const std::string key =
        rtl::FormatDateTime(e.ShowTime ? "hh:11" : "hh:mm", e.EventDate, format);
    found.push_back(key + text);
  }
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // The stable sort keeps events that compare equal in the order of the cache.
  std::stable_sort(found.begin(), found.end(), [&](const std::string& a, const std::string& b) {
    return collator.compare(QString::fromStdString(a), QString::fromStdString(b)) < 0;
  });
  std::string lines;
  for (const std::string& f : found) lines += f.substr(5);
  return lines;
}

std::vector<std::string> NoteLines(const std::string& note) {
  std::vector<std::string> lines;
  if (note.empty()) return lines;
  // Notes are written with CR LF between lines; a note another program
  // wrote may break its lines with LF or CR alone.
  std::size_t begin = 0;
  // An empty line between two breaks is kept, as its slot on the page stays blank. After a break
  // at the very end begin equals the size, the search finds nothing and no further line is added.
  while (begin <= note.size()) {
    const std::size_t end = note.find_first_of("\r\n", begin);
    if (end == std::string::npos) {
      if (begin < note.size()) lines.push_back(note.substr(begin));
      break;
    }
    lines.push_back(note.substr(begin, end - begin));
    // CR LF is skipped as one break; taking only the CR would add an empty line at every line end.
    begin = end + (note[end] == '\r' && end + 1 < note.size() && note[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

namespace {

// text without its last characters until it is narrower than room in the
// canvas's font (empty when nothing fits).
std::string FitWidth(const std::string& text, int room, const TPageRecording& canvas) {
  if (room <= 0) return {};
  // No drawn character is narrower than a unit of the page, so a text of
  // more characters than the room has units never fits whole; measuring
  // only that much also keeps the measure of a huge line from overflowing.
  std::u32string chars = Chars(text);
  if (chars.size() > static_cast<std::size_t>(room)) chars.resize(static_cast<std::size_t>(room));
  const auto fits = [&](std::size_t n) {
    return canvas.TextWidth(Utf8(chars.substr(0, n))) < room;
  };
  if (fits(chars.size())) return Utf8(chars);
  // The longest prefix that fits: widths grow with the characters.
  std::size_t low = 0, high = chars.size();  // fits(low), !fits(high)
  // Halves the gap between a length that fits and one that does not. With 10 characters of which 6
  // fit, low and high go 0/10, 5/10, 5/7, 6/7, and the first 6 are returned.
  while (high - low > 1) {
    const std::size_t mid = low + (high - low) / 2;
    (fits(mid) ? low : high) = mid;
  }
  return Utf8(chars.substr(0, low));
}

}  // namespace

// Style 1 is plain, 2 italic, 3 bold and 4 both; any other code also falls through to plain.
TPageFont PageFontOf(const std::string& name, int size, int color, int style_code) {
  TPageFont font;
  font.Name = name;
  font.Size = size;
  font.Color = static_cast<print::TColorRef>(color);
  font.Bold = style_code == 3 || style_code == 4;
  font.Italic = style_code == 2 || style_code == 4;
  return font;
}

TPageFont ReadWeekPageFont(const ui::TSettingsStore& store) {
  return PageFontOf(store.ReadString("Font Name", "Arial"), store.ReadInteger("Font Size", 10),
                    store.ReadInteger("Font Color", 0), store.ReadInteger("Font Style", 1));
}

// Draws day by day, down the first column and then the second. The canvas keeps its font,
// alignment and pen from one call to the next, so each step sets what it needs and returns the
// alignment to Left after changing it.
void DrawWeekPages(print::TQVPrinter& printer, TDateTime start, bool two_week,
                   const TWeekPageData& data) {
  start = rtl::DateOf(start);
  const int columns = two_week ? 2 : 1;
  const int lines = two_week ? 5 : 10;
  int year, month, day;
  rtl::DecodeDate(start, year, month, day);
  const TPageDayTable table = GetHolidayNames(start, data.Switches);
  std::set<int> gray;
  if (data.GrayDates) {
    // Fourteen days are asked for on the one-week page too; the days it does not draw are simply
    // never looked up.
    for (TDateTime d : data.GrayDates(start, start + 13)) gray.insert(DateNumber(d));
  }
  // Index of the first day in table, raised once per day drawn. The table starts at the year of
  // start and is not changed at New Year: from 31 December of a leap year the indexes run from 365
  // to 378, still below kPageDays.
  int day_index = DateNumber(start - rtl::EncodeDate(year, 1, 1));

  printer.SetMargins({20, 20, 80, 80});
  printer.ShowMargins = true;
  printer.SetOrientation(0);
  printer.Clear();
  TPageRecording& canvas = *printer.PageCanvas(printer.CurrentPage);
  canvas.Align = THAlign::Left;

  // Half the page width in twips, 1440 to the inch, so C is the middle of the page.
  const int C = printer.PageWidthInches * 720;
  // Left edge of the first column. The fixed x values in slot_place and of the ruled lines fit L =
  // 1260, that is C = 6120: the second column then starts at 1260 + 5220 = 6480.
  const int L = C - 4860;
  canvas.Font = TPageFont{"Arial", 20, true, false, false, false, ui::clNavy};
  canvas.TextOut(C - 4320, 720, Upper(rtl::FormatDateTime("mmmm yyyy", start, data.Format)));
  canvas.Font.Color = ui::clBlack;
  canvas.PenWidth = 80;
  canvas.Line(C - 4860, 1200, C + 4860, 1200);
  canvas.PenWidth = 20;
  // The last month name shown, at first the one in the heading; a day prints its month only when
  // it differs from this.
  std::string month_name = rtl::FormatDateTime("mmmm", start, data.Format);

  // A slot's text ends where the ruled lines under it end: past them it
  // would run into the next column or off the paper.
  const auto slot_place = [&](int w, int B, int s, int& text_x, int& icon_x, int& y, int& right) {
    const int X = L + 5220 * w;
    // Slots 0 to 4 lie under the day in its own column. Slots 5 to 9 occur only on the one-week
    // page and continue from the top of its right half.
    if (s < 5) {
      text_x = X + 720;
      icon_x = w == 0 ? 1260 : 6480;
      y = B + 820 + 260 * s;
      right = 5400 + 5220 * w;
    } else {
      text_x = 6480;
      icon_x = 6120;
      y = B + 820 + 260 * (s - 5);
      right = 10620;
    }
  };
  // Foreign text drawn as one line: cut to its room, and its writing
  // direction kept to itself again (the cut may have taken a closing
  // control).
  const auto draw_line = [&](int x, int y, const std::string& text, int room) {
    const std::string fitted = FitWidth(text, room, canvas);
    if (!fitted.empty()) canvas.TextOut(x, y, rtl::IsolateDirection(fitted));
  };

  for (int w = 0; w < columns; ++w) {
    for (int r = 0; r < 7; ++r) {
      const TDateTime D = start + 7 * w + r;
      const int X = L + 5220 * w;
      // Days are 1820 twips apart. The fifth ruled line of a day, at B + 2080, lies below the next
      // day's B but above that day's number at B + 2180.
      const int B = 1080 + 1820 * r;
      const int right = two_week ? 5400 + 5220 * w : 10620;
      // The entries and notes of the day before left their own fonts on the canvas, so name, size
      // and style are all set again.
      canvas.Font.Name = "Arial";
      canvas.Font.Size = 24;
      canvas.Font.Bold = true;
      canvas.Font.Italic = canvas.Font.Underline = canvas.Font.StrikeOut = false;
      canvas.Font.Color = gray.count(DateNumber(D)) != 0 ? ui::clGray : ui::clBlack;
      canvas.TextOut(X, B + 360, rtl::FormatDateTime("d", D, data.Format));
      canvas.Font.Size = 12;
      canvas.Font.Color = rtl::DayOfWeek(D) == 1 ? ui::clRed : ui::clBlack;
      const std::string weekday = Upper(rtl::FormatDateTime("dddd", D, data.Format));
      if (two_week) {
        canvas.TextOut(X + 720, B + 440, weekday);
      } else {
        canvas.Align = THAlign::Center;
        canvas.TextOut(C, B + 440, weekday);
        canvas.Align = THAlign::Left;
      }
      const std::string this_month = rtl::FormatDateTime("mmmm", D, data.Format);
      if (this_month != month_name) {
        month_name = this_month;
        canvas.Font.Color = ui::clNavy;
        canvas.Align = THAlign::Right;
        canvas.TextOut(right, B + 440, Upper(month_name));
        canvas.Font.Color = ui::clBlack;
        canvas.Align = THAlign::Left;
      }
      canvas.PenWidth = 40;
      canvas.Font.Bold = false;
      canvas.Line(two_week ? X + 720 : L + 720, B + 780, right, B + 780);
      canvas.PenWidth = 6;
      for (int k = 1; k <= 5; ++k) {
        canvas.Line(X, B + 780 + 260 * k, 5400 + 5220 * w, B + 780 + 260 * k);
        if (!two_week) canvas.Line(L + 5220, B + 780 + 260 * k, 10620, B + 780 + 260 * k);
      }

      const std::string text =
          (day_index >= 0 && day_index < kPageDays ? table[static_cast<std::size_t>(day_index)].Name
                                                   : std::string()) +
          (data.Events != nullptr ? GetEventLines(D, *data.Events, data.Format) : std::string());
      int used = 0;
      for (const TEntry& entry : SplitEntries(text)) {
        // Entries beyond the day's slots are dropped, and used then equals lines, which leaves no
        // slot for the note either.
        if (used >= lines) break;
        int tx, ix, y, right;
        slot_place(w, B, used, tx, ix, y, right);
        canvas.Font = entry.Holiday ? data.HolidayFont : data.EventFont;
        draw_line(tx, y, entry.Text, right - tx);
        // The mark is the icon's index plus one, so a mark equal to Count() is the last icon; a
        // mark beyond the list draws the text without an icon.
        if (entry.IconMark != 0 && data.Icons != nullptr && entry.IconMark <= data.Icons->Count()) {
          canvas.StretchDraw(QRect(ix, y, 220, 220),
                             data.Icons->ImageOnBackground(entry.IconMark - 1));
        }
        ++used;
      }
      const std::string note = data.NoteText ? data.NoteText(D) : std::string();
      canvas.Font = data.EventFont;
      const std::vector<std::string> note_lines = NoteLines(note);
      for (int j = 0; used + j < lines && static_cast<std::size_t>(j) < note_lines.size(); ++j) {
        const std::string& line = note_lines[static_cast<std::size_t>(j)];
        // An empty line draws neither text nor note mark but still uses up its slot, since the
        // slot follows from j.
        if (line.empty()) continue;
        int tx, ix, y, right;
        slot_place(w, B, used + j, tx, ix, y, right);
        // With L = 1260 the left slots have 5400 - 1980 = 3420 twips and the column's edge
        // decides; the right half of the one-week page has 10620 - 6480 = 4140, so kNoteLineWidth
        // cuts it to 4000.
        draw_line(tx, y, line, std::min(kNoteLineWidth, right - tx));
        if (data.MoonIcons != nullptr && data.MoonIcons->Count() > ui::kNoteMark) {
          canvas.StretchDraw(QRect(tx - 360, y, 220, 220),
                             data.MoonIcons->ImageOnBackground(ui::kNoteMark));
        }
      }
      canvas.Font.Size = 12;
      canvas.Font.Color = ui::clBlack;
      ++day_index;
    }
  }
  printer.Finish();
}

// The key is the date without its time of day. When a note is found, the table is left standing on
// its record.
std::string ReadNoteText(engine::TKovrinTable& notes_table, TDateTime date) {
  if (!notes_table.FindKey({db::TVarValue(rtl::DateOf(date))})) return {};
  return notes_table.FieldByName("Note").AsString();
}

}  // namespace vellora::app
