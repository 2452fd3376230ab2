// The month fill: lines, icons, today's lists and their files, the line
// order, the time texts and the gray icon.
#include "app/units/month_fill.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/whole_file.h"
#include "tests/platform/os/file_size_limit.h"
#include "tests/platform/os/temp_dir.h"

namespace vellora::app {
namespace {

// Builds an event whose font differs from the input's default, so a test can tell which source a
// line's font came from. The day is text, as in "10". Monthly events leave month at 0 and the
// yearly ones pass it.
TEventCacheRec Ev(int category, std::string title, int month = 0, std::string day = "") {
  TEventCacheRec e;
  e.Category = category;
  e.Title = std::move(title);
  e.MonthInt = month;
  e.DayStr = std::move(day);
  e.DateStr = "00000000";
  e.Evtfontname = "Courier New";
  e.Evtfontsize = 10;
  e.Evtfontstyle = 3;
  e.Evtfontcolor = 0xFF;
  return e;
}

// Cells are stored row by row, so the index is row * kGridColumns + column. The reference points
// into fill: with a temporary fill it is valid only to the end of the full expression, so such
// calls read the field at once.
const TDayCell& CellOf(const TMonthFill& fill, const TMonthLayout& month, int day) {
  return fill.Cells[month.RowOf(day) * kGridColumns + month.ColumnOf(day)];
}

// Empty lines are kept, so a comparison also proves which lines of the cell were left unused.
std::vector<std::string> Texts(const TDayCell& cell) {
  std::vector<std::string> texts;
  for (const TDayLine& line : cell.Lines) texts.push_back(line.Text);
  return texts;
}

// Clears the switches that a plain TMonthFillInput starts with, so a test that needs a holiday
// turns on just that one and no unexpected line or icon gets into the cells.
TMonthFillInput NoHolidays() {
  TMonthFillInput input;
  input.Switches = THolidaySwitches{};
  return input;
}

TEST(MonthFill, EventLinesAreOnePointSmallerOnADenseScreen) {
  // 120 pixels per inch: the event's own size less one point, never below 1.
  struct TCase {
    int Size;
    bool Dense;
    int Shown;
  };
  // The last row is the lower bound: one point less than 1 would be 0, and the size must stay 1.
  for (const TCase& c : {TCase{10, false, 10}, TCase{10, true, 9}, TCase{1, true, 1}}) {
    TEventCacheRec e = Ev(kMonthlyNoIcon, "Rent", 0, "10");
    e.Evtfontsize = c.Size;
    TMonthFillInput input = NoHolidays();
    input.DenseScreen = c.Dense;
    const TMonthLayout june(2024, 6, false);
    const TMonthFill fill = FillMonth(june, {e}, input);
    const TDayLine& line = CellOf(fill, june, 10).Lines[0];
    EXPECT_EQ(line.Text, "Rent");
    EXPECT_EQ(line.Font.Size, c.Shown) << c.Size << (c.Dense ? " dense" : "");
    EXPECT_EQ(line.Font.Name, "Courier New");
  }
}

// The number is the shown year less YearInt: 2024 - 2000 gives #24. A difference of 0 gives the
// bare title, and a negative one leaves the event out.
TEST(MonthFill, AnniversaryCountsByYear) {
  TEventCacheRec e = Ev(kAnniversary, "Wedding", 6, "10");
  e.YearInt = 2000;
  e.UseYear = true;
  struct TCase {
    int Year;
    std::vector<std::string> Lines;
  };
  for (const TCase& c : {TCase{2001, {"Wedding #1", "Later event", "", ""}},
                         TCase{2024, {"Wedding #24", "Later event", "", ""}},
                         TCase{2000, {"Wedding", "Later event", "", ""}},
                         // Not shown before its first year, and it takes no line.
                         TCase{1999, {"Later event", "", "", ""}}}) {
    const TMonthLayout june(c.Year, 6, false);
    // The second event shows whether the anniversary used up a line: in 1999 it must move up to
    // the first one.
    const TMonthFill fill =
        FillMonth(june, {e, Ev(kMonthlyNoIcon, "Later event", 0, "10")}, NoHolidays());
    EXPECT_EQ(Texts(CellOf(fill, june, 10)), c.Lines) << c.Year;
  }
  // Without UseYear the start year no longer matters, so 1999 shows the title, with no number.
  e.UseYear = false;
  const TMonthLayout june(1999, 6, false);
  EXPECT_EQ(CellOf(FillMonth(june, {e}, NoHolidays()), june, 10).Lines[0].Text, "Wedding");
}

// A lone item shows its icon in front. From two items on, Icon is -1 and the picture goes to
// BackIcon. A holiday that has only an icon does not add to ItemCount.
TEST(MonthFill, IconsMoveToTheBackgroundWhenItemsShareTheCell) {
  const TMonthLayout feb(2024, 2, false);
  TMonthFillInput input = NoHolidays();
  input.Switches[4] = true;  // St. Valentine's Day: icon 9, no line
  struct TCase {
    const char* Name;
    int Day;
    std::vector<TEventCacheRec> Events;
    int ItemCount, Icon, BackIcon;
  };
  // With two event icons the later one wins: birthday 1, then annual 2, leaves 2 behind. An event
  // without an icon never clears one, so both orders of the monthly pair give 5. On the 14th one
  // text event leaves the holiday's 9 in front, a second one pushes it back, and an event with its
  // own icon 4 takes the front while 9 goes behind.
  const TCase cases[] = {
      {"one birthday", 3, {Ev(kBirthday, "B", 2, "3")}, 1, 1, -1},
      {"birthday then annual A",
       3,
       {Ev(kBirthday, "B", 2, "3"), Ev(kAnnualA, "A", 2, "3")},
       2,
       -1,
       2},
      {"text only then monthly",
       3,
       {Ev(kMonthlyNoIcon, "T", 0, "3"), Ev(kMonthly, "M", 0, "3")},
       2,
       -1,
       5},
      {"monthly then text only",
       3,
       {Ev(kMonthly, "M", 0, "3"), Ev(kMonthlyNoIcon, "T", 0, "3")},
       2,
       -1,
       5},
      {"holiday icon, one text event", 14, {Ev(kMonthlyNoIcon, "T", 0, "14")}, 1, 9, -1},
      {"holiday icon, two text events",
       14,
       {Ev(kMonthlyNoIcon, "T", 0, "14"), Ev(kMonthlyNoIcon, "U", 0, "14")},
       2,
       -1,
       9},
      {"holiday icon, annual event", 14, {Ev(kAnnualC, "C", 2, "14")}, 1, 4, 9},
  };
  for (const TCase& c : cases) {
    const TMonthFill fill = FillMonth(feb, c.Events, input);
    const TDayCell& cell = CellOf(fill, feb, c.Day);
    EXPECT_EQ(cell.ItemCount, c.ItemCount) << c.Name;
    EXPECT_EQ(cell.Icon, c.Icon) << c.Name;
    EXPECT_EQ(cell.BackIcon, c.BackIcon) << c.Name;
  }
}

TEST(MonthFill, HolidayLinesComeFirstAndEventsFollowThem) {
  const TMonthLayout oct(2024, 10, false);
  TMonthFillInput input = NoHolidays();
  // Both holidays fall on the second Monday of October, the 14th in 2024, so two holiday lines and
  // an event meet in one cell.
  input.Switches[16] = input.Switches[26] = true;
  // Every field differs from the font Ev sets, so the comparisons below cannot pass with the wrong
  // source.
  input.DefaultFont = TLineFont{"Arial", 9, 0x800000, 2};
  const TMonthFill fill = FillMonth(oct, {Ev(kMonthlyNoIcon, "Dentist", 0, "14")}, input);
  const TDayCell& cell = CellOf(fill, oct, 14);
  EXPECT_EQ(Texts(cell),
            (std::vector<std::string>{"Columbus Day", "Thanksgiving Day", "Dentist", ""}));
  EXPECT_EQ(cell.Lines[0].Font, input.DefaultFont);
  EXPECT_EQ(cell.Lines[1].Font, input.DefaultFont);
  EXPECT_EQ(cell.Lines[2].Font, (TLineFont{"Courier New", 10, 0xFF, 3}));
  // Holidays that write a line count as items, unlike the icon-only one: two of them and the event
  // make 3, and a shared cell has no front icon.
  EXPECT_EQ(cell.Icon, -1);
  EXPECT_EQ(cell.ItemCount, 3);

  // The September 11 caption gives way to the day's first event.
  const TMonthLayout sep(2024, 9, false);
  input.Switches[29] = true;
  const TMonthFill sep_fill = FillMonth(sep, {Ev(kMonthlyNoIcon, "Meeting", 0, "11")}, input);
  EXPECT_EQ(CellOf(sep_fill, sep, 11).Lines[0].Text, "Meeting");
  // The day before stays empty: neither the caption nor the event spills into a neighbouring cell.
  EXPECT_EQ(CellOf(sep_fill, sep, 10).Lines[0].Text, "");
}

TEST(MonthFill, FifthItemWritesNoLineButReachesTodaysList) {
  const TMonthLayout may(2024, 5, false);
  TMonthFillInput input = NoHolidays();
  // The fraction is the time of day, 0.4 being 9:36. Today must still match day 7, so only the
  // date part may count.
  input.Today = rtl::EncodeDate(2024, 5, 7) + 0.4;
  TEventCache events;
  for (int i = 1; i <= 5; ++i) {
    TEventCacheRec e = Ev(kMonthlyNoIcon, "item " + std::to_string(i), 0, "7");
    // Only events with Remind set enter today's list; without it the size check below would fail.
    e.Remind = true;
    events.push_back(e);
  }
  const TMonthFill fill = FillMonth(may, events, input);
  const TDayCell& cell = CellOf(fill, may, 7);
  // ItemCount goes on past the four lines a cell can hold, so it must not be used as an index into
  // Lines.
  EXPECT_EQ(cell.ItemCount, 5);
  EXPECT_EQ(Texts(cell), (std::vector<std::string>{"item 1", "item 2", "item 3", "item 4"}));
  EXPECT_EQ(fill.TodayEvents.size(), 5u);
}

TEST(MonthFill, CellsOfTheGrid) {
  const TMonthLayout sep(2024, 9, true);  // day 1 a Sunday: column 6
  TMonthFillInput input = NoHolidays();
  // GrayDays is indexed by the day of the month itself, so slot 1 is the 1st.
  input.GrayDays[1] = input.GrayDays[30] = true;
  TMoonTables moons;
  // The moon tables are filled from index 1, and Count is the number of dates in use.
  moons.FullMoonDates.Dates[1] = rtl::EncodeDate(2024, 9, 18);
  moons.FullMoonDates.Count = 1;
  moons.NewMoonDates.Dates[1] = rtl::EncodeDate(2024, 9, 30);
  moons.NewMoonDates.Count = 1;
  input.Moons = &moons;
  const TMonthFill fill = FillMonth(sep, {}, input);
  EXPECT_EQ(fill.Cells[6].Day, 1);
  // The cells before the 1st belong to no day and have Day 0, yet their lines still carry the
  // default font.
  EXPECT_EQ(fill.Cells[0].Day, 0);
  EXPECT_EQ(fill.Cells[0].Lines[0].Font, input.DefaultFont);
  EXPECT_TRUE(fill.Cells[6].Gray);
  EXPECT_EQ(fill.Cells[6].Date, rtl::EncodeDate(2024, 9, 1));
  // Image 1 marks the full moon, 7 the new moon and -1 a day without either.
  EXPECT_EQ(CellOf(fill, sep, 18).MoonImage, 1);
  EXPECT_EQ(CellOf(fill, sep, 30).MoonImage, 7);
  EXPECT_EQ(CellOf(fill, sep, 17).MoonImage, -1);
  // Six blank cells come before the 1st, so the 30th is at index 6 + 29 = 35, the start of a sixth
  // row. A grid of five rows would lose it.
  EXPECT_EQ(sep.RowOf(30), 5);
  input.Moons = nullptr;
  EXPECT_EQ(CellOf(FillMonth(sep, {}, input), sep, 18).MoonImage, -1);
}

// The small months' column letters: the first whole character of the
// short day name, counted from the week start.
TEST(MonthLayout, ColumnInitials) {
  rtl::FormatSettings format = rtl::UsFormatSettings();
  // The names run from Sunday and begin with characters of one to four UTF-8 bytes, so taking a
  // single byte would give broken text. The empty name must give an empty initial.
  format.short_day_names = {"\u0432\u0441", "\u043f\u043d", "Tue", "",
                            "\u6728",       "\U0001D4D5ri", "Sat"};
  struct Case {
    int column;
    bool monday_start;
    std::string initial;
  };
  // A Monday start shifts the lookup by one and wraps: column 0 reads name 1, and column 6 reads
  // name 0, Sunday.
  const Case cases[] = {
      {0, false, "\u0432"}, {1, false, "\u043f"}, {2, false, "T"},
      {3, false, ""},       {4, false, "\u6728"}, {5, false, "\U0001D4D5"},
      {6, false, "S"},      {0, true, "\u043f"},  {6, true, "\u0432"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColumnInitial(format, c.column, c.monday_start), c.initial)
        << c.column << " " << c.monday_start;
  }
}

TEST(EventTimeText, HourFormByTimeOfDay) {
  struct TCase {
    int Hour, Minute;
    const char* Text;
  };
  // The padding is part of the result and depends on the time of day, not just on the digits of
  // the hour: 21:49 opens with a space, 21:55 with a zero, and 0:30 has a space even before 12.
  // Each text ends in a space that parts it from the title.
  for (const TCase& c :
       {TCase{9, 5, " 9:05am "}, TCase{10, 30, "10:30am "}, TCase{0, 30, " 12:30am "},
        TCase{12, 0, "12:00pm "}, TCase{13, 15, " 1:15pm "}, TCase{21, 49, " 9:49pm "},
        TCase{21, 55, "09:55pm "}, TCase{23, 59, "11:59pm "}}) {
    TEventCacheRec e = Ev(kOneTime, "x");
    e.EventDate = rtl::EncodeDate(2024, 5, 7) + rtl::EncodeTime(c.Hour, c.Minute, 0, 0);
    e.ShowTime = true;
    EXPECT_EQ(TimeText(e, rtl::UsFormatSettings()), c.Text);
    // With ShowTime off the text is empty, with no padding left over.
    e.ShowTime = false;
    EXPECT_EQ(TimeText(e, rtl::UsFormatSettings()), "");
  }
}

TEST(TodayListFiles, LinesAndFiles) {
  const TMonthLayout may(2024, 5, false);
  // The default switches are kept here, as both the holiday and today's holiday list have to be
  // on.
  TMonthFillInput input;
  input.Today = rtl::EncodeDate(2024, 5, 12) + 0.5;  // Mother's Day, a Sunday
  TEventCacheRec birthday = Ev(kBirthday, "Ann", 5, "12");
  // 2024 - 1990 gives the #34 in the list.
  birthday.YearInt = 1990;
  birthday.UseYear = true;
  birthday.Remind = true;
  TEventCacheRec lunch = Ev(kWeekly, "Lunch \xE2\x98\x95");
  lunch.ShowTime = true;
  lunch.Remind = true;
  // January 7, 2024 is a Sunday, so the weekly event falls on May 12 too; its time comes from the
  // fraction of EventDate.
  lunch.EventDate = rtl::EncodeDate(2024, 1, 7) + rtl::EncodeTime(12, 30, 0, 0);
  TEventCacheRec quiet = Ev(kMonthlyNoIcon, "not reminded", 0, "12");
  const TEventCache events{birthday, lunch, quiet};

  const TMonthFill fill = FillMonth(may, events, input);
  EXPECT_EQ(fill.TodayEvents,
            (std::vector<std::string>{"Birthday, Ann #34", "12:30pm Lunch \xE2\x98\x95"}));
  EXPECT_EQ(fill.TodayHolidays, (std::vector<std::string>{"Mother's Day"}));

  // The process id keeps test runs side by side out of each other's folder.
  const auto folder =
      std::filesystem::path(::testing::TempDir()) / ("today_lists_" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // Binary mode returns the bytes as written, so the line ends can be checked.
  const auto read = [&](const char* name) {
    std::ifstream in(folder / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_TRUE(SaveTodayLists(folder.string(), may, input.Today, fill));
  // Every line ends in CR LF, the last one included, and the UTF-8 title passes through unchanged.
  EXPECT_EQ(read("Event.txt"), "Birthday, Ann #34\r\n12:30pm Lunch \xE2\x98\x95\r\n");
  EXPECT_EQ(read("Hol.txt"), "Mother's Day\r\n");

  // Switch 30 off: today's holidays stay out of the list, Hol.txt is empty.
  input.Switches[kTodayHolidaysSwitch] = false;
  const TMonthFill quiet_fill = FillMonth(may, events, input);
  EXPECT_TRUE(quiet_fill.TodayHolidays.empty());
  // An empty list is still saved, which replaces the holiday from the first save instead of
  // leaving it to be read as today's.
  ASSERT_TRUE(SaveTodayLists(folder.string(), may, input.Today, quiet_fill));
  EXPECT_EQ(read("Hol.txt"), "");

  // Another month shown: lists empty, files kept from the last time.
  const TMonthLayout june(2024, 6, false);
  const TMonthFill june_fill = FillMonth(june, events, input);
  EXPECT_TRUE(june_fill.TodayEvents.empty());
  // False means that nothing was written, because today is not in the shown month.
  EXPECT_FALSE(SaveTodayLists(folder.string(), june, input.Today, june_fill));
  EXPECT_EQ(read("Event.txt"), "Birthday, Ann #34\r\n12:30pm Lunch \xE2\x98\x95\r\n");
  // Just the two lists may be in the folder; a third entry would be a leftover temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            2);

  std::filesystem::remove_all(folder);
  // With the folder gone the save has to throw, so a caller learns that the list was not written.
  EXPECT_THROW(SaveListToFile((folder / "Hol.txt").string(), {"x"}), os::EWholeFileError);
}

// The program folder's Hol.txt and Event.txt are read by the monitor
// program: a link left at either name is replaced instead of written
// through, and a write that fails (here the disk fills up) leaves the last
// list whole and no temporary file behind.
TEST(SaveListToFile, ReplacesALinkAtTheNameAndKeepsTheLastListWhenTheWriteFails) {
  for (const char* name : {kTodayHolidaysFile, kTodayEventsFile}) {
    SCOPED_TRACE(name);
    const os::testing::TempDir folder;
    const std::string path = folder.File(name);
    const std::string elsewhere = folder.File("elsewhere");
    std::ofstream(elsewhere, std::ios::binary) << "the user's own file";
    ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);
    const auto read = [](const std::string& file) {
      std::ifstream in(file, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };

    // Writing through the link would put this text into the other file, which is why both files
    // are read back.
    SaveListToFile(path, {"New Year's Day"});
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(read(path), "New Year's Day\r\n");
    EXPECT_EQ(read(elsewhere), "the user's own file");

    {
      // The new list takes 37 bytes with its line ends, far over the limit of 8, so the write
      // fails partway. The limit object lives only in this block.
      const vellora::testing::TFileSizeLimit full(8);
      EXPECT_THROW(SaveListToFile(path, {"Lincoln's Birthday", "Valentine's Day"}),
                   os::EWholeFileError);
    }
    EXPECT_EQ(read(path), "New Year's Day\r\n");
    // The list and the link's former target make two entries.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              2);
  }
}

// Lines are sorted by falling LineSortKey: plain text has 0.99, 8:00 is 8/24, 7:00 is 7/24 and an
// empty line is 0. So text leads, later times stand above earlier ones, and blanks sink to the
// end.
TEST(SortDayLines, EveryOrderOfFourLines) {
  const std::vector<std::string> sorted{"Happy New Year", " 8:00am Meeting", " 7:00am Run", ""};
  // next_permutation visits all 24 orders only when it starts from the ascending one; the do loop
  // tests that one before stepping.
  std::vector<int> order{0, 1, 2, 3};
  do {
    TDayCell cell;
    for (int i = 0; i < kCellLines; ++i) {
      // The font name carries the line's sorted place, which proves that a font moves together
      // with its text.
      cell.Lines[i] = TDayLine{sorted[order[i]], TLineFont{"F" + std::to_string(order[i])}};
    }
    SortDayLines(cell, rtl::UsFormatSettings());
    EXPECT_EQ(Texts(cell), sorted);
    for (int i = 0; i < kCellLines; ++i)
      EXPECT_EQ(cell.Lines[i].Font.Name, "F" + std::to_string(i));
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(SortDayLines, EqualKeysKeepTheirOrderAndLongTextsAreCut) {
  TDayCell cell;
  // These are 40 one-byte and 7 two-byte characters, 54 bytes in all. The expected 52 bytes keep
  // 46 whole characters, so the cut must not land inside a pair.
  const std::string long_text = std::string(40, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" +
                                "\xC3\xA9\xC3\xA9";  // 47 characters
  cell.Lines = {TDayLine{"Zeta", {}}, TDayLine{"10:30am Call", {}}, TDayLine{long_text, {}},
                TDayLine{"Alpha", {}}};
  // Zeta, the long text and Alpha share the key 0.99 and keep their given order instead of an
  // alphabetical one, so the sort has to be stable. The 10:30 call has 0.4375 and goes last.
  SortDayLines(cell, rtl::UsFormatSettings());
  EXPECT_EQ(Texts(cell),
            (std::vector<std::string>{"Zeta", long_text.substr(0, 52), "Alpha", "10:30am Call"}));
  EXPECT_EQ(LineSortKey("   ", rtl::UsFormatSettings()), 0);
  EXPECT_DOUBLE_EQ(LineSortKey("09:55pm Late", rtl::UsFormatSettings()),
                   rtl::EncodeTime(21, 55, 0, 0));
  EXPECT_DOUBLE_EQ(LineSortKey("Holiday", rtl::UsFormatSettings()), 0.99);
}

// A stand-alone measure of 10 per character. Bytes of the form 10xxxxxx continue a UTF-8 character
// and are not counted, so a two-byte accented letter is 10 wide, not 20.
int TenPerCharacter(std::string_view text) {
  int n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n * 10;
}

TEST(CaptionFit, CutAtTheEndToTheWidthWithoutSplittingACharacter) {
  std::string accents;
  for (int i = 0; i < 20; ++i) accents += "\xC3\xA9";
  struct Case {
    std::string text;
    int width;
    std::string fitted;
  } cases[] = {
      {std::string(15, 'x'), 150, std::string(15, 'x')},  // exactly the width fits
      {std::string(16, 'x'), 150, std::string(15, 'x')},
      {" 2:30pm Dentist Dr Lee", 93, " 2:30pm D"},  // the start (the time) stays
      {accents, 145, accents.substr(0, 28)},
      {"abc", 5, ""},
      {"", 100, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitCaption(c.text, c.width, TenPerCharacter), c.fitted) << c.text << " " << c.width;
  }
  EXPECT_EQ(FitCaption(accents, 10, {}), accents);  // no measure: whole
}

// The fill cuts each caption to the cell's width in the event's own font,
// and drops control characters: a caption is one line.
TEST(MonthFill, CaptionsFitTheCellInTheirFontAndAreOneLine) {
  const TMonthLayout june(2024, 6, false);
  TMonthFillInput input = NoHolidays();
  std::vector<TLineFont> fonts_measured;
  input.Measure = [&](std::string_view text, const TLineFont& font) {
    fonts_measured.push_back(font);
    // The width grows with the font size: twelve characters take 120 at size 10 and 60 at size 5,
    // so at a width of 100 only the first is cut, to ten characters.
    return TenPerCharacter(text) * font.Size / 10;
  };
  input.CaptionWidth = 100;
  TEventCacheRec big = Ev(kMonthlyNoIcon, "Twelve chars", 0, "3");  // size 10: 120 px
  TEventCacheRec small = Ev(kMonthlyNoIcon, "Twelve chars", 0, "4");
  small.Evtfontsize = 5;  // 60 px
  // The literal is split because a hex escape takes in every hex digit that follows: joined up,
  // \x07 would swallow the c. The control characters are removed, with no space put in their
  // place.
  TEventCacheRec pasted = Ev(kMonthlyNoIcon,
                             "a\tb\x07"
                             "c\x1B\r\nd\xC3\xA9",
                             0, "5");
  const TMonthFill fill = FillMonth(june, {big, small, pasted}, input);
  EXPECT_EQ(CellOf(fill, june, 3).Lines[0].Text, "Twelve cha");
  EXPECT_EQ(CellOf(fill, june, 4).Lines[0].Text, "Twelve chars");
  EXPECT_EQ(CellOf(fill, june, 5).Lines[0].Text, "abcd\xC3\xA9");
  // front() on an empty vector is undefined, so the test has to stop here if nothing was measured.
  ASSERT_FALSE(fonts_measured.empty());
  EXPECT_EQ(fonts_measured.front(), (TLineFont{"Courier New", 10, 0xFF, 3}));
  // Without a width nothing is cut.
  input.CaptionWidth = 0;
  EXPECT_EQ(CellOf(FillMonth(june, {big}, input), june, 3).Lines[0].Text, "Twelve chars");
}

// White becomes silver and keeps its top byte, the alpha; other colours stay. The corner covers
// indexes 0 to 32 both ways, so (32, 32) changes while column 33 and row 33 do not.
TEST(GrayCheckRule, WhiteOfTheTopLeftCornerTurnsSilver) {
  constexpr int kSize = 40;
  std::vector<std::uint32_t> pixels(kSize * kSize, 0xFFFFFFFF);
  pixels[1] = 0xFF000000;
  pixels[2] = 0x80FFFFFF;
  GrayCheck(pixels.data(), kSize, kSize, kSize);
  EXPECT_EQ(pixels[0], 0xFFC0C0C0);
  EXPECT_EQ(pixels[1], 0xFF000000);
  EXPECT_EQ(pixels[2], 0x80C0C0C0);
  EXPECT_EQ(pixels[32 * kSize + 32], 0xFFC0C0C0);
  EXPECT_EQ(pixels[33], 0xFFFFFFFF);
  EXPECT_EQ(pixels[33 * kSize], 0xFFFFFFFF);
  // At 20 by 10 the image is smaller than the corner, so the loop has to stop at the image's own
  // edges or it would write past the buffer.
  std::vector<std::uint32_t> small(20 * 10, 0xFFFFFFFF);
  GrayCheck(small.data(), 20, 10, 20);
  EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](auto p) { return p == 0xFFC0C0C0; }));
}

}  // namespace
}  // namespace vellora::app
