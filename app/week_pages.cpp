/*
 * Lays out a planner page of one or two weeks: seven rows of days, each with its number, weekday,
 * ruled lines, holidays, events and notes. DrawWeekPages drives the rest. It builds the holiday
 * table once, from the start date's year, then for each day appends GetEventLines' text to that
 * day's holiday text and has SplitEntries turn the joined string into entries. Both producers
 * share one format with that parser: an optional holiday mark, the text, one icon byte and an end
 * mark. Entries fill a day's slots first, and note lines take those left over.
 */
#include "app/week_pages.h"

#include <QCollator>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cmath>
#include <set>

#include "app/event_record.h"
#include "app/holidays.h"
#include "app/month_layout.h"
#include "engine/kovrin_table.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_date_time.h"
#include "platform/ui/icon_list.h"
#include "platform/ui/settings_store.h"

namespace vellora::app {
namespace {

using print::TPageFont;
using print::TPageRecording;
using print::THAlign;

// Switch is both the index into THolidaySwitches and the number HolidayDay is asked about, so it
// need not follow the list's order. IconMark counts images from 1; 0 means no icon.
struct TPageHoliday {
  int Switch;
  const char* Text;
  int IconMark;
};

// The page's texts and icons, in the order shared days list them.
constexpr TPageHoliday kPageHolidays[] = {
    {1, "New Year's Day", 9},     {2, "M L King Day", 8},       {3, "Lincoln's Birthday", 0},
    {4, "Valentine's Day", 10},   {5, "President's Day", 8},    {6, "St Patrick's Day", 11},
    {7, "daylight time", 0},      {8, "Easter", 12},            {9, "Mother's Day", 13},
    {22, "Victoria Day", 20},     {10, "Memorial Day", 8},      {11, "Flag Day", 14},
    {12, "Father's Day", 15},     {23, "Canada Day", 16},       {13, "Independence Day", 16},
    {24, "Civic Holiday", 0},     {14, "Labor Day", 8},         {25, "Labour Day", 21},
    {29, "Remember September 11, 2001", 22},                    {15, "Standard Time", 0},
    {16, "Columbus Day", 8},      {26, "Thanksgiving Day", 18}, {17, "Halloween", 17},
    {18, "Election Day", 0},      {19, "Veteran's Day", 8},     {27, "Remembrance Day", 21},
    {20, "ThanksGiving", 18},     {21, "Christmas", 19},        {28, "Boxing Day", 0},
};

// Code points of UTF-8 text, so cuts never split a character.
std::u32string Chars(const std::string& text) {
  return QString::fromStdString(text).toStdU32String();
}
std::string Utf8(const std::u32string& chars) {
  return QString::fromStdU32String(chars).toStdString();
}
// Length counts code points, not bytes: "été" cut to 2 gives "ét", which is three bytes long.
std::string CutChars(const std::string& text, std::size_t length) {
  std::u32string chars = Chars(text);
  if (chars.size() <= length) return text;
  chars.resize(length);
  return Utf8(chars);
}

// Goes through QString so that letters outside ASCII are raised too, by the default locale's
// rules.
std::string Upper(const std::string& text) {
  return QLocale().toUpper(QString::fromStdString(text)).toStdString();
}

// Control characters would read as the entries' marks.
std::string PlainTitle(const std::string& title) {
  return OneLineCaption(title);
}

// Floor drops the time of day towards the earlier day, also below zero (-0.5 gives -1), so equal
// days give equal integers for the gray set and the table index.
int DateNumber(TDateTime date) { return static_cast<int>(std::floor(date)); }

// One parsed line of a day. Holiday selects the font, and IconMark keeps the 1-based numbering,
// with 0 for none.
struct TEntry {
  bool Holiday = false;
  std::string Text;
  int IconMark = 0;
};

// Undoes the shared format: holiday mark, "Easter", byte 12, end mark becomes Holiday true, Text
// "Easter", IconMark 12. The icon byte is taken off the back before the front is tested. A tail
// with no end mark is still returned, with its last byte kept as text and icon 0.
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

// The time of day is dropped first. Sunday moves on 1 day and Monday stays; Tuesday (d = 2) moves
// 8 - 2 = 6 days and Saturday (d = 6) moves 2.
TDateTime FirstMondayOnOrAfter(TDateTime date) {
  const TDateTime day = rtl::DateOf(date);
  const int d = rtl::DayOfWeek(day) - 1;  // 0 = Sunday
  if (d == 0) return day + 1;
  if (d == 1) return day;
  return day + 8 - d;
}

// Entry 0 is jan1 itself. Weekday runs from 1 for Sunday, and Nth tells which occurrence of that
// weekday in its month the day is: the 14th gives 13 / 7 + 1 = 2, the 15th gives 14 / 7 + 1 = 3.
TPageDayTable BuildWeekdayTable(TDateTime jan1) {
  TPageDayTable table(kPageDays);
  for (int d = 0; d < kPageDays; ++d) {
    int y, m, day;
    rtl::DecodeDate(jan1 + d, y, m, day);
    table[static_cast<std::size_t>(d)].Weekday = static_cast<std::uint8_t>(rtl::DayOfWeek(jan1 + d));
    table[static_cast<std::size_t>(d)].Nth = static_cast<std::uint8_t>((day - 1) / 7 + 1);
  }
  return table;
}

// Returns the table for the year that holds date, counted from its 1 January, whatever the day of
// date. Callers must index it by days since that 1 January.
TPageDayTable GetHolidayNames(TDateTime date, const THolidaySwitches& switches) {
  int year, month, day;
  rtl::DecodeDate(date, year, month, day);
  const TDateTime jan1 = rtl::EncodeDate(year, 1, 1);
  TPageDayTable table = BuildWeekdayTable(jan1);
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
    for (const TPageHoliday& h : kPageHolidays) {
      if (!switches[static_cast<std::size_t>(h.Switch)]) continue;
      // All twelve months are tried because HolidayDay decides which month a holiday belongs to; a
      // result of 0 or less means it is not in this one.
      for (int m = 1; m <= 12; ++m) {
        const TMonthLayout layout(y, m, false);
        const int d = HolidayDay(h.Switch, layout);
        if (d <= 0) continue;
        // The next year's days continue the same count: its 1 January gets index 366 after a leap
        // year and 365 after any other.
        const int index = DateNumber(layout.DateOf(d) - jan1);
        if (index < kPageDays) append(index, h);
      }
    }
  }
  return table;
}

// Collects the day's events as sort key plus entry, sorts them, then strips the keys and joins the
// entries. No entry carries the holiday mark in front, so SplitEntries can tell them from
// holidays.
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
        text += PlainTitle(e.Title);
        // Counts the years since the first one: an event of 1990 shown in 2024 ends in " #34". The
        // first year itself gets no number.
        if (e.UseYear && year - e.YearInt >= 1) text += " #" + std::to_string(year - e.YearInt);
        // The category's value doubles as the 1-based icon mark, so these values must stay in step
        // with the icon list. Events of other categories keep 0.
        icon = e.Category;
        break;
      case kAnnualA:
      case kAnnualB:
      case kAnnualC:
      case kMonthly:
        text += PlainTitle(e.Title);
        icon = e.Category;
        break;
      default:
        text += PlainTitle(e.Title);
        break;
    }
    // Two places are held back for the icon byte and the end mark, so a long title cannot push
    // them out and run into the next entry.
    text = CutChars(text, kEntryLength - 2);
    text += static_cast<char>(icon);
    text += kEntryEnd;
    // The substr(5) below relies on both patterns giving exactly five bytes; a longer or shorter
    // key would damage the text.
    const std::string key = rtl::FormatDateTime(e.ShowTime ? "hh:11" : "hh:mm", e.EventDate, format);
    found.push_back(key + text);
  }
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // Compares key and text together, so equal keys are ordered by text, ignoring case. Entries that
  // still tie keep the order of the event cache.
  std::stable_sort(found.begin(), found.end(), [&](const std::string& a, const std::string& b) {
    return collator.compare(QString::fromStdString(a), QString::fromStdString(b)) < 0;
  });
  std::string lines;
  for (const std::string& f : found) lines += f.substr(5);
  return lines;
}

// Lines are counted from 0. A missing final line break is added so that the last line ends like
// the others: for "a\r\nb", index 0 gives "a", 1 gives "b" and 2 or more gives an empty string.
std::string NoteLine(const std::string& note, int index) {
  if (note.empty()) return {};
  std::string text = note;
  if (text.back() != '\n') text += "\r\n";
  std::size_t begin = 0;
  for (int i = 0;; ++i) {
    const std::size_t end = text.find("\r\n", begin);
    if (end == std::string::npos) return text.substr(begin);
    if (i == index) return text.substr(begin, end - begin);
    begin = end + 2;
  }
}

// Style codes: 2 is italic, 3 bold, 4 both; 1 and any other value give plain text.
TPageFont PageFontOf(const std::string& name, int size, int color, int style_code) {
  TPageFont font;
  font.Name = name;
  font.Size = size;
  font.Color = static_cast<print::TColorRef>(color);
  font.Bold = style_code == 3 || style_code == 4;
  font.Italic = style_code == 2 || style_code == 4;
  return font;
}

// With nothing stored, the result is plain Arial 10 in color 0.
TPageFont ReadWeekPageFont(const ui::TSettingsStore& store) {
  return PageFontOf(store.ReadString("Font Name", "Arial"), store.ReadInteger("Font Size", 10),
                    store.ReadInteger("Font Color", 0), store.ReadInteger("Font Style", 1));
}

// A one-week page has a single column of days with ten slots each, set in two halves of five; a
// two-week page has two columns of days with five slots each. Events, Icons, MoonIcons, GrayDates
// and NoteText may each be unset, and that part is then left off the page.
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
    // Fourteen days are asked for on either layout; on a one-week page the second seven are simply
    // not looked up.
    for (TDateTime d : data.GrayDates(start, start + 13)) gray.insert(DateNumber(d));
  }
  // Follows the table's count and is raised once per day drawn, in step with D. A page starting on
  // 30 December 2024 begins at 364 and reaches 1 January 2025 at 366, where GetHolidayNames put
  // it.
  int day_index = DateNumber(start - rtl::EncodeDate(year, 1, 1));

  printer.SetMargins({20, 20, 80, 80});
  printer.ShowMargins = true;
  printer.SetOrientation(0);
  printer.Clear();
  TPageRecording& canvas = *printer.PageCanvas(printer.CurrentPage);
  canvas.Align = THAlign::Left;

  // C is the middle of the page width at 1440 units per inch, and L the left edge of the days. A
  // width of 8.5 inches gives C = 6120 and L = 1260.
  const int C = printer.PageWidthInches * 720;
  const int L = C - 4860;
  canvas.Font = TPageFont{"Arial", 20, true, false, false, false, ui::clNavy};
  canvas.TextOut(C - 4320, 720, Upper(rtl::FormatDateTime("mmmm yyyy", start, data.Format)));
  canvas.Font.Color = ui::clBlack;
  canvas.PenWidth = 80;
  canvas.Line(C - 4860, 1200, C + 4860, 1200);
  canvas.PenWidth = 20;
  std::string month_name = rtl::FormatDateTime("mmmm", start, data.Format);

  // Turns slot s of a day into text, icon and line positions. Slots 5 to 9 start again at the top
  // of the right half, so slot 7 of the first row (B = 1080) lies at y = 1080 + 820 + 260 * 2 =
  // 2420. Two-week pages stop at slot 4 and do not reach that branch.
  const auto slot_place = [&](int w, int B, int s, int& text_x, int& icon_x, int& y) {
    const int X = L + 5220 * w;
    if (s < 5) {
      text_x = X + 720;
      icon_x = w == 0 ? 1260 : 6480;
      y = B + 820 + 260 * s;
    } else {
      text_x = 6480;
      icon_x = 6120;
      y = B + 820 + 260 * (s - 5);
    }
  };

  for (int w = 0; w < columns; ++w) {
    for (int r = 0; r < 7; ++r) {
      const TDateTime D = start + 7 * w + r;
      const int X = L + 5220 * w;
      const int B = 1080 + 1820 * r;
      const int right = two_week ? 5400 + 5220 * w : 10620;
      // The previous day's entries and notes left their own font on the canvas, so name, size and
      // styles are all set again here.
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
      // The heading already names the start's month, so a month name is written beside a day just
      // where the month changes, at most once per change.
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

      // Holidays come first in the joined text, so they get their slots before events when a day
      // has more than fits.
      const std::string text =
          (day_index >= 0 && day_index < kPageDays ? table[static_cast<std::size_t>(day_index)].Name
                                                   : std::string()) +
          (data.Events != nullptr ? GetEventLines(D, *data.Events, data.Format) : std::string());
      int used = 0;
      for (const TEntry& entry : SplitEntries(text)) {
        if (used >= lines) break;
        int tx, ix, y;
        slot_place(w, B, used, tx, ix, y);
        canvas.Font = entry.Holiday ? data.HolidayFont : data.EventFont;
        canvas.TextOut(tx, y, entry.Text);
        // Mark 9 draws image 8. A mark beyond the end of the list leaves the text without an icon.
        if (entry.IconMark != 0 && data.Icons != nullptr && entry.IconMark <= data.Icons->Count()) {
          canvas.StretchDraw(QRect(ix, y, 220, 220),
                             data.Icons->ImageOnBackground(entry.IconMark - 1));
        }
        ++used;
      }
      const std::string note = data.NoteText ? data.NoteText(D) : std::string();
      canvas.Font = data.EventFont;
      for (int j = 0; used + j < lines; ++j) {
        std::string line = NoteLine(note, j);
        if (line.empty()) continue;
        std::u32string chars = Chars(line);
        while (!chars.empty() && canvas.TextWidth(Utf8(chars)) >= kNoteLineWidth) chars.pop_back();
        line = Utf8(chars);
        int tx, ix, y;
        slot_place(w, B, used + j, tx, ix, y);
        canvas.TextOut(tx, y, line);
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

// The key is a whole day, so the time is dropped before the search. A hit leaves the table
// positioned on that record, from which the field is read; a miss gives an empty string.
std::string ReadNoteText(engine::TKovrinTable& notes_table, TDateTime date) {
  if (!notes_table.FindKey({db::TVarValue(rtl::DateOf(date))})) return {};
  return notes_table.FieldByName("Note").AsString();
}

}  // namespace vellora::app
