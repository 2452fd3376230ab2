// The month view in the real main window, started headless with its own
// XDG folders on a fake 1024-pixel screen: months of 4, 5 and 6 rows,
// pixel probes on the grabbed window, navigation and the two check items,
// the day-number clicks and hints, and the refresh tick with the table
// utility writing the tables from a second process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/units/paths.h"
#include "app/units/refresh_guard.h"
#include "app/windows/main_window.h"
#include "app/windows/month_grid.h"
#include "platform/os/fault_injection.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/colors.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/screen_info.h"
#include "platform/ui/settings_store.h"
#include "platform/ui/wall_clock.h"
#include "tests/app/startup/home_folder_test.h"
#include "tests/platform/ui/support/fake_dialog_service.h"
#include "tests/platform/ui/support/fake_services.h"
#include "tests/platform/ui/support/test_application.h"
#include "tests/support/test_paths.h"

namespace vellora::app {
namespace {

using rtl::EncodeDate;

class MonthViewTest : public testing::HomeFolderTest {
 protected:
  void TearDown() override {
    Stop();
    os::ClearIoFaults();
    HomeFolderTest::TearDown();
  }

  TFormVelloraMain& Start() {
    window_ = std::make_unique<TFormVelloraMain>(std::vector<std::string>{});
    EXPECT_FALSE(window_->StartupAborted());
    window_->show();
    return *window_;
  }
  void Stop() {
    if (window_) window_->close();
    window_.reset();
  }

  // Runs the table utility on one of the data folder's tables; its exit
  // status.
  int Vtable(const std::string& args) {
    const std::string command =
        std::string(VELLORA_VTABLE) + " " + args + " > " + Folder() + "vtable.out 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Appends CSV rows (the first naming the fields) from the second process.
  void Append(const std::string& table, const std::string& csv) {
    const std::string file = Folder() + "rows.csv";
    std::ofstream(file, std::ios::trunc) << csv;
    ASSERT_EQ(Vtable("append " + ProgramFolder() + table + " " + file), 0);
  }
  void AppendOneTimeEvent(const std::string& title, int year, int month, int day) {
    char date_str[9];
    std::snprintf(date_str, sizeof date_str, "%02d%02d0000", month, day);
    char when[32];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d 00:00:00", year, month, day);
    Append("event.dat",
           "sortnum,Type,Category,EventDate,DateStr,YearInt,MonthInt,DayStr,UseYear,ShowTime,"
           "Remind,SpecialMonthly,title,Evtfontstyle,Evtfontsize,Evtfontcolor,Evtfontname\n" +
               std::to_string(std::atoi(date_str)) + ",Main,8," + when + "," + date_str + "," +
               std::to_string(year) + "," + std::to_string(month) + "," + std::to_string(day) +
               ",false,false,false,false," + title + ",1,8,0,Arial\n");
  }
  void AppendGrayDay(int year, int month, int day) {
    char when[32];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d 00:00:00", year, month, day);
    Append("GrayDay.dat", std::string("GrayDate,Type\n") + when + ",Main\n");
  }
  int GrayRecords() {
    EXPECT_EQ(Vtable("dump " + ProgramFolder() + "GrayDay.dat"), 0);
    std::ifstream in(Folder() + "vtable.out");
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines - 1;  // the field names
  }

  const TDayCell& CellOfDay(int day) const {
    for (const TDayCell& c : window_->View().MonthFill.Cells) {
      if (c.Day == day) return c;
    }
    static const TDayCell none;
    ADD_FAILURE() << "no cell for day " << day;
    return none;
  }
  bool DayShows(int day, const std::string& text) const {
    for (const TDayLine& line : CellOfDay(day).Lines) {
      if (line.Text == text) return true;
    }
    return false;
  }
  QImage Grab() const { return window_->Grid()->grab().toImage(); }

  ui::FakeDialogService dialogs_;
  ui::DialogSeam::Override use_dialogs_{dialogs_};
  ui::FakeHelpService help_;
  ui::HelpSeam::Override use_help_{help_};
  ui::TFixedClock clock_{EncodeDate(2024, 2, 14) + 0.5};
  ui::ClockSeam::Override use_clock_{clock_};
  ui::TFixedScreen screen_{1024, QRect(0, 0, 1024, 740)};
  ui::ScreenSeam::Override use_screen_{screen_};
  std::unique_ptr<TFormVelloraMain> window_;
};

// Whether any pixel of the rectangle has the colour.
bool HasColor(const QImage& image, const QRect& box, QColor color) {
  for (int y = box.top(); y <= box.bottom(); ++y) {
    for (int x = box.left(); x <= box.right(); ++x) {
      if (image.pixelColor(x, y).rgb() == color.rgb()) return true;
    }
  }
  return false;
}

const QColor kBlue = ui::ColorFromRef(ui::clBlue);
const QColor kSilver = ui::ColorFromRef(ui::clSilver);
const QColor kRed = ui::ColorFromRef(ui::clRed);
const QColor kGreen = ui::ColorFromRef(ui::clGreen);

TEST_F(MonthViewTest, MonthsOfFourFiveAndSixRowsRedrawTheFrameWhereTheRowsChange) {
  struct Case {
    int year, month;
    int rows;
    int day_one_column;
  };
  const Case cases[] = {
      {2015, 2, 4, 0},  // 28 days from a Sunday
      {2024, 2, 5, 4},  // 29 days from a Thursday
      {2015, 8, 6, 6},  // 31 days from a Saturday
      {2021, 2, 4, 1},  // with the Monday start below: again 4 rows
  };
  TFormVelloraMain& w = Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month));
    if (c.year == 2021) w.StartWeekonMonday1Click();
    // Navigate there with the toolbar's commands.
    while (w.State().CurYear > c.year) w.BtnPrevYrClick();
    while (w.State().CurYear < c.year) w.BtnNextYrClick();
    while (w.State().CurMonth > c.month) w.XBtnPreviousClick();
    while (w.State().CurMonth < c.month) w.XBtnNextClick();
    EXPECT_EQ(w.View().MonthRows, c.rows);
    EXPECT_EQ(w.View().PrevMonthRows, c.rows);
    const int expected_column = c.year == 2021 ? 0 : c.day_one_column;  // 1 Feb 2021: Monday
    EXPECT_EQ(w.State().DayOneColumn, expected_column);
    const TMonthGeometry& g = w.Grid()->Month().Geometry;
    EXPECT_EQ(g.Rows, c.rows);
    const QImage image = Grab();
    const int mid = g.GridLeft + g.ColumnStep / 2;
    // The frame's bottom where this row count puts it, no row line below.
    EXPECT_TRUE(HasColor(image, QRect(mid, g.GridBottom - 1, 1, 3), kBlue));
    for (int rows : {4, 5, 6}) {
      if (rows == c.rows) continue;
      const TMonthGeometry other = TMonthGeometry::For(1024, rows);
      if (other.GridBottom > g.GridBottom + 2) {
        EXPECT_FALSE(HasColor(image, QRect(mid, other.GridBottom - 1, 1, 3), kBlue)) << rows;
      }
    }
    // The last day sits in the last row.
    const int last_day = w.View().MonthDays;
    const int row_of_last = (last_day - 1 + w.State().DayOneColumn) / 7;
    EXPECT_EQ(row_of_last, c.rows - 1);
  }
}

TEST_F(MonthViewTest, PixelsOfFrameShadingAndDayNumbers) {
  TFormVelloraMain& w = Start();
  // February 2024: 14th is today, the 20th carries a note, the 22nd is gray.
  {
    engine::TKovrinTable& notes = w.State().Tables.Table2;
    notes.Append();
    notes.FieldByName("Type").SetAsString("Main");
    notes.FieldByName("NoteDate").SetAsDateTime(EncodeDate(2024, 2, 20));
    notes.FieldByName("Note").SetAsString("dentist");
    notes.Post();
  }
  w.LabelDateMouseDown(22, Qt::RightButton);
  w.RedisplayMonth();
  const QImage image = Grab();
  const TMonthGeometry& g = w.Grid()->Month().Geometry;
  const auto cell = [&](int day) {
    const int n = day - 1 + w.State().DayOneColumn;
    return std::pair{n % 7, n / 7};
  };
  // Frame, 2 pixels wide, blue.
  EXPECT_TRUE(HasColor(image, QRect(g.GridLeft - 1, g.GridTop + 50, 3, 1), kBlue));
  EXPECT_TRUE(HasColor(image, QRect(g.GridRight - 1, g.GridTop + 50, 3, 1), kBlue));
  EXPECT_TRUE(HasColor(image, QRect(g.GridLeft + 50, g.GridBottom - 1, 1, 3), kBlue));
  // The gray cell is silver inside its lines; a white cell beside it is not.
  const auto [gc, gr] = cell(22);
  const QRect shade = g.Shade(gc, gr);
  EXPECT_EQ(image.pixelColor(shade.left() + 2, shade.bottom() - 2).rgb(), kSilver.rgb());
  EXPECT_EQ(image.pixelColor(shade.left() + 2, shade.top()).rgb(), kSilver.rgb());
  const auto [wc, wr] = cell(21);
  EXPECT_EQ(image.pixelColor(g.Shade(wc, wr).left() + 2, g.Shade(wc, wr).bottom() - 2).rgb(),
            QColor(Qt::white).rgb());
  // Day numbers: today red, the note day green (underlined), others black.
  const auto [tc, tr] = cell(14);
  EXPECT_TRUE(HasColor(image, g.DayLabel(tc, tr), kRed));
  const auto [nc, nr] = cell(20);
  EXPECT_TRUE(HasColor(image, g.DayLabel(nc, nr), kGreen));
  EXPECT_FALSE(HasColor(image, g.DayLabel(nc, nr), kRed));
  const auto [pc, pr] = cell(13);
  EXPECT_TRUE(HasColor(image, g.DayLabel(pc, pr), Qt::black));
  EXPECT_FALSE(HasColor(image, g.DayLabel(pc, pr), kRed));
  EXPECT_FALSE(HasColor(image, g.DayLabel(pc, pr), kGreen));
  // The Sunday heading is red.
  EXPECT_TRUE(HasColor(image, g.Heading(0), kRed));
  EXPECT_FALSE(HasColor(image, g.Heading(1), kRed));
  EXPECT_TRUE(dialogs_.Requests().empty());
}

// Captions are cut at their end to the cell's own width in their own font,
// on the small and the large layout: the time at their start always shows,
// and nothing of them is painted outside the cell.
TEST_F(MonthViewTest, ACaptionFitsItsCellAt800And1024Wide) {
  const std::string dentist = " 2:30pm Dentist Dr Lee";
  const std::string long_caption = "Long caption 000 Long caption 000 Long caption";
  for (int width : {800, 1024}) {
    SCOPED_TRACE(width);
    ui::TFixedScreen screen{width, QRect(0, 0, width, width == 800 ? 570 : 740)};
    ui::ScreenSeam::Override use_screen{screen};
    Start();
    if (width == 800) {
      engine::TKovrinTable& events = window_->State().Tables.Table1;
      const auto add = [&](int day, double time, const std::string& title) {
        char date_str[9];
        std::snprintf(date_str, sizeof date_str, "02%02d%04d", day, time > 0 ? 1430 : 0);
        events.Append();
        events.FieldByName("sortnum").SetAsInteger(std::atoi(date_str));
        events.FieldByName("Type").SetAsString("Main");
        events.FieldByName("Category").SetAsInteger(8);
        events.FieldByName("EventDate").SetAsDateTime(EncodeDate(2024, 2, day) + time);
        events.FieldByName("DateStr").SetAsString(date_str);
        events.FieldByName("YearInt").SetAsInteger(2024);
        events.FieldByName("MonthInt").SetAsInteger(2);
        events.FieldByName("DayStr").SetAsString(std::to_string(day));
        events.FieldByName("ShowTime").SetAsBoolean(time > 0);
        events.FieldByName("title").SetAsString(title);
        events.FieldByName("Evtfontstyle").SetAsInteger(1);
        events.FieldByName("Evtfontsize").SetAsInteger(8);
        events.FieldByName("Evtfontcolor").SetAsInteger(0);
        events.FieldByName("Evtfontname").SetAsString("Arial");
        events.Post();
      };
      add(15, 14.5 / 24, "Dentist Dr Lee");
      add(16, 0, long_caption);
      Stop();
      Start();
    }
    const TMonthGeometry& g = window_->Grid()->Month().Geometry;
    EXPECT_EQ(g.Small, width == 800);
    for (const auto& [day, full] : {std::pair{15, dentist}, std::pair{16, long_caption}}) {
      const TDayLine& line = CellOfDay(day).Lines[0];
      EXPECT_TRUE(full.starts_with(line.Text)) << line.Text;
      EXPECT_GE(line.Text.size(), 8u) << line.Text;
      EXPECT_LE(LineTextWidth(line.Text, line.Font), g.CaptionWidth()) << line.Text;
      // Cut only where the whole did not fit, and no more than needed.
      if (line.Text != full) {
        const std::string longer = full.substr(0, line.Text.size() + 1);
        EXPECT_GT(LineTextWidth(longer, line.Font), g.CaptionWidth()) << longer;
      }
    }
    // 46 characters never fit; the dentist fits the large layout only.
    EXPECT_NE(CellOfDay(16).Lines[0].Text, long_caption);
    EXPECT_EQ(CellOfDay(15).Lines[0].Text == dentist, width == 1024);
    EXPECT_TRUE(CellOfDay(15).Lines[0].Text.starts_with(" 2:30pm"));
    // The painted caption stays inside its line's box.
    const QImage image = Grab();
    const int n = 15 - 1 + window_->State().DayOneColumn;
    const QRect box = g.Line(n % 7, n / 7, 1);
    const auto dark_in = [&](int x) {
      for (int y = box.top(); y <= box.bottom(); ++y) {
        if (image.pixelColor(x, y).lightness() < 128) return true;
      }
      return false;
    };
    EXPECT_FALSE(dark_in(box.left())) << "the caption runs into the cell's left edge";
    EXPECT_FALSE(dark_in(box.right())) << "the caption runs into the cell's right edge";
    bool painted = false;
    for (int x = box.left(); x <= box.right(); ++x) painted = painted || dark_in(x);
    EXPECT_TRUE(painted);
    Stop();
  }
}

TEST_F(MonthViewTest, WeekStartAndMoonsFollowTheirItemsAndAreStored) {
  TFormVelloraMain& w = Start();
  // February 2024: 1st a Thursday; full moon on the 24th.
  ASSERT_EQ(w.State().DayOneColumn, 4);
  ASSERT_EQ(CellOfDay(24).MoonImage, 1);
  w.StartWeekonMonday1->trigger();
  EXPECT_TRUE(w.StartWeekonMonday1->isChecked());
  EXPECT_EQ(w.State().DayOneColumn, 3);
  EXPECT_EQ(w.Grid()->Month().Cells[3].Day, 1);
  w.ShowMoons1->trigger();
  EXPECT_FALSE(w.ShowMoons1->isChecked());
  EXPECT_EQ(CellOfDay(24).MoonImage, -1);
  // The week start survives the moons' redisplay.
  EXPECT_EQ(w.State().DayOneColumn, 3);
  {
    const ui::TSettingsStore store;
    EXPECT_TRUE(store.ReadBool("MondayStart", false));
    EXPECT_FALSE(store.ReadBool("Show Moons", true));
  }
  w.ShowMoons1Click();
  EXPECT_EQ(CellOfDay(24).MoonImage, 1);
  // Monday start: a month whose 1st is a Sunday puts it in the last column.
  while (w.State().CurMonth != 9) w.XBtnNextClick();  // 1 September 2024: Sunday
  EXPECT_EQ(w.State().DayOneColumn, 6);
  EXPECT_EQ(w.Grid()->Month().Cells[6].Day, 1);
}

TEST_F(MonthViewTest, NavigationAcrossTheYearRecomputesTheMoons) {
  clock_.Set(EncodeDate(2024, 12, 10) + 0.5);
  TFormVelloraMain& w = Start();
  const int first_2024 = static_cast<int>(w.State().MoonTables.FullMoonDates.Dates[1]);
  w.XBtnNextClick();
  EXPECT_EQ(w.State().CurYear, 2025);
  EXPECT_EQ(w.State().CurMonth, 1);
  const TMoonDateTable& full = w.State().MoonTables.FullMoonDates;
  EXPECT_NE(static_cast<int>(full.Dates[1]), first_2024);
  int y = 0, m = 0, d = 0;
  rtl::DecodeDate(full.Dates[1], y, m, d);
  EXPECT_EQ(y, 2025);
  // 13 January 2025 full moon, shown in its cell.
  EXPECT_EQ(CellOfDay(13).MoonImage, 1);
  w.XBtnPreviousClick();
  EXPECT_EQ(w.State().CurYear, 2024);
  EXPECT_EQ(w.State().CurMonth, 12);
  EXPECT_EQ(static_cast<int>(w.State().MoonTables.FullMoonDates.Dates[1]), first_2024);
  // CurDay is not changed by navigation.
  EXPECT_EQ(w.State().CurDay, 10);
}

TEST_F(MonthViewTest, AnotherProcessesChangesAppearAtTheNextTickAlsoWithTheClockAhead) {
  for (double clock_ahead : {0.0, 1.0 / 24}) {
    SCOPED_TRACE(clock_ahead);
    Stop();
    std::filesystem::remove_all(Folder() + "data");
    TFormVelloraMain& w = Start();
    clock_.Set(clock_.Now() + clock_ahead);
    AppendOneTimeEvent("Budget review", 2024, 2, 7);
    AppendGrayDay(2024, 2, 9);
    EXPECT_FALSE(DayShows(7, "Budget review"));
    EXPECT_FALSE(CellOfDay(9).Gray);
    w.Timer1Timer();
    EXPECT_TRUE(DayShows(7, "Budget review"));
    EXPECT_TRUE(CellOfDay(9).Gray);
    // Deleted there: gone here at the next tick.
    ASSERT_EQ(Vtable("delete " + ProgramFolder() +
                     "GrayDay.dat --index \"By Date\" \"2024-02-09 00:00:00\""),
              0);
    w.Timer1Timer();
    EXPECT_FALSE(CellOfDay(9).Gray);
    EXPECT_TRUE(DayShows(7, "Budget review"));
    // A paused refresh waits.
    AppendGrayDay(2024, 2, 10);
    {
      const TRefreshPause editor_open;
      w.Timer1Timer();
      EXPECT_FALSE(CellOfDay(10).Gray);
    }
    w.Timer1Timer();
    EXPECT_TRUE(CellOfDay(10).Gray);
    clock_.Set(EncodeDate(2024, 2, 14) + 0.5);
  }
  EXPECT_TRUE(dialogs_.Requests().empty());
}

TEST_F(MonthViewTest, RightClickDecidesFromTheTable) {
  TFormVelloraMain& w = Start();
  // Grayed there (twice, as two copies racing would), shown white here:
  // the right click here un-grays it, every record of it.
  AppendGrayDay(2024, 2, 12);
  AppendGrayDay(2024, 2, 12);
  EXPECT_FALSE(CellOfDay(12).Gray);
  w.LabelDateMouseDown(12, Qt::RightButton);
  EXPECT_FALSE(CellOfDay(12).Gray);
  EXPECT_EQ(GrayRecords(), 0);
  // A plain toggle: gray, then white again.
  w.LabelDateMouseDown(12, Qt::RightButton);
  EXPECT_TRUE(CellOfDay(12).Gray);
  EXPECT_EQ(GrayRecords(), 1);
  // The tick does not take our own write for another user's.
  w.Timer1Timer();
  EXPECT_TRUE(CellOfDay(12).Gray);
  w.LabelDateMouseDown(12, Qt::RightButton);
  EXPECT_FALSE(CellOfDay(12).Gray);
  EXPECT_EQ(GrayRecords(), 0);
  EXPECT_TRUE(dialogs_.Requests().empty());
}

TEST_F(MonthViewTest, RightClickOnAReadOnlyTableSaysSoAndRedraws) {
  Start();
  Stop();
  AppendGrayDay(2024, 2, 5);
  std::filesystem::remove(ProgramFolder() + kWritableMarker);
  TFormVelloraMain& w = Start();
  ASSERT_FALSE(w.State().Tables.Table3.CanModify());
  ASSERT_TRUE(CellOfDay(5).Gray);
  AppendGrayDay(2024, 2, 6);  // another user, meanwhile
  dialogs_.Answer(ui::mrOk);
  w.LabelDateMouseDown(5, Qt::RightButton);
  EXPECT_TRUE(CellOfDay(5).Gray);
  EXPECT_TRUE(CellOfDay(6).Gray);  // the redraw read the table
  EXPECT_EQ(GrayRecords(), 2);
  // Said as the event editor and the notes window say it.
  ASSERT_EQ(dialogs_.Requests().size(), 1u);
  EXPECT_EQ(dialogs_.Requests()[0].caption, "Read Only Database");
  EXPECT_EQ(dialogs_.Requests()[0].text, "This database is set for read only.");
}

TEST_F(MonthViewTest, LeftClickAsksForTheNotesWindowUnderAPause) {
  TFormVelloraMain& w = Start();
  // Each request opens the notes window modally; close it as a user would.
  std::vector<QString> opened;
  const auto close_notes = [&] {
    QTimer::singleShot(0, [&] {
      QWidget* notes = QApplication::activeModalWidget();
      ASSERT_NE(notes, nullptr);
      opened.push_back(notes->metaObject()->className());
      notes->close();
    });
  };
  QObject::connect(&w, &TFormVelloraMain::NotesWindowRequested, close_notes);
  int asked = 0;
  QObject::connect(&w, &TFormVelloraMain::NotesWindowRequested, [&] {
    ++asked;
    EXPECT_EQ(w.State().CurDay, 20);
    EXPECT_TRUE(RefreshPaused());
  });
  w.LabelDateMouseDown(20, Qt::LeftButton);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(RefreshPaused());
  // Through the grid: a press on the day number of the 21st.
  const TMonthGeometry& g = w.Grid()->Month().Geometry;
  const int n = 21 - 1 + w.State().DayOneColumn;
  const QPoint at = g.DayLabel(n % 7, n / 7).center();
  const TMonthGrid::THit hit = w.Grid()->HitAt(at);
  EXPECT_EQ(hit.Kind, TMonthGrid::THitKind::DayLabel);
  EXPECT_EQ(hit.Day, 21);
  QObject::disconnect(&w, &TFormVelloraMain::NotesWindowRequested, nullptr, nullptr);
  bool asked_for_21 = false;
  QObject::connect(&w, &TFormVelloraMain::NotesWindowRequested,
                   [&] { asked_for_21 = w.State().CurDay == 21; });
  QObject::connect(&w, &TFormVelloraMain::NotesWindowRequested, close_notes);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), w.Grid()->mapToGlobal(QPointF(at)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.Grid(), &press);
  EXPECT_TRUE(asked_for_21);
  EXPECT_EQ(opened,
            (std::vector<QString>{"vellora::app::TFormNotes1", "vellora::app::TFormNotes1"}));
}

TEST_F(MonthViewTest, HoverHintShowsTheNoteReadOncePerDisplay) {
  TFormVelloraMain& w = Start();
  Append("notes.dat",
         "Type,NoteDate,Note,Reminder\n"
         "Main,2024-02-20 00:00:00,Call the plumber,false\n"
         "Other,2024-02-21 00:00:00,not this calendar,false\n");
  EXPECT_EQ(w.DayHint(20), "");  // not read yet
  w.RedisplayMonth();
  EXPECT_EQ(w.DayHint(20), "Call the plumber");
  EXPECT_EQ(w.DayHint(21), "");
  EXPECT_EQ(w.Grid()->HintOf(20), "Call the plumber");
  EXPECT_TRUE(w.View().NoteDays[20]);
  EXPECT_FALSE(w.View().NoteDays[21]);
  // Hovering reads nothing: with the table locked by another process and
  // its locks failing here, the hint still comes.
  os::IoFaults faults;
  faults.lock_errno = ENOLCK;
  os::SetIoFaults(faults);
  w.LabelDateMouseMove(20);
  EXPECT_EQ(w.State().CurDay, 20);
  EXPECT_EQ(w.DayHint(20), "Call the plumber");
  os::ClearIoFaults();
  EXPECT_TRUE(dialogs_.Requests().empty());
}

// A note is another user's text: its hint over the day number shows it as
// written. As markup, an <img> would read /dev/zero or a FIFO on the
// window thread.
TEST_F(MonthViewTest, TheDayHintShowsAnotherUsersNoteAsPlainText) {
  TFormVelloraMain& w = Start();
  Append("notes.dat",
         "Type,NoteDate,Note,Reminder\n"
         "Main,2024-02-20 00:00:00,<img src=/dev/zero>,false\n"
         "Main,2024-02-21 00:00:00,<b>bold</b> note,false\n"
         "Main,2024-02-22 00:00:00,<a href=file:///etc/passwd>x</a>,false\n");
  w.RedisplayMonth();
  const TMonthGridData& month = w.Grid()->Month();
  const std::pair<int, std::string> notes[] = {{20, "<img src=/dev/zero>"},
                                               {21, "<b>bold</b> note"},
                                               {22, "<a href=file:///etc/passwd>x</a>"}};
  for (const auto& [day, note] : notes) {
    SCOPED_TRACE(note);
    ASSERT_EQ(w.Grid()->HintOf(day), note);
    int cell = 0;
    while (cell < kGridCells && month.Cells[cell].Day != day) ++cell;
    ASSERT_LT(cell, kGridCells);
    const QPoint at = month.Geometry.DayLabel(cell % 7, cell / 7).center();
    QHelpEvent help(QEvent::ToolTip, at, w.Grid()->mapToGlobal(at));
    QApplication::sendEvent(w.Grid(), &help);
    EXPECT_EQ(QToolTip::text(), ui::PlainToolTip(note));
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText().toStdString(), note);
  }
  QToolTip::hideText();
}

TEST_F(MonthViewTest, LockFaultsDuringATickAreShownOnceAndTheNextTickRecovers) {
  TFormVelloraMain& w = Start();
  AppendOneTimeEvent("Standup", 2024, 2, 8);
  os::IoFaults faults;
  faults.lock_errno = ENOLCK;
  os::SetIoFaults(faults);
  dialogs_.Answer(ui::mrOk);
  w.Timer1Timer();
  w.Timer1Timer();  // still failing: no second message
  os::ClearIoFaults();
  ASSERT_EQ(dialogs_.Requests().size(), 1u);
  EXPECT_EQ(dialogs_.Requests()[0].text.rfind("Error: \"", 0), 0u) << dialogs_.Requests()[0].text;
  EXPECT_FALSE(DayShows(8, "Standup"));
  w.Timer1Timer();
  EXPECT_TRUE(DayShows(8, "Standup"));
  EXPECT_EQ(dialogs_.Requests().size(), 1u);
  EXPECT_TRUE(w.isVisible());
}

TEST_F(MonthViewTest, AFailureInTheDisplayIsShownAndTheMonthStillShows) {
  TFormVelloraMain& w = Start();
  os::IoFaults faults;
  faults.lock_errno = ENOLCK;
  os::SetIoFaults(faults);
  dialogs_.Answer(ui::mrOk);
  w.XBtnNextClick();
  os::ClearIoFaults();
  ASSERT_EQ(dialogs_.Requests().size(), 1u);
  EXPECT_EQ(dialogs_.Requests()[0].text.rfind("Error: \"", 0), 0u);
  // March 2024 is shown all the same, with its holidays.
  EXPECT_EQ(w.State().CurMonth, 3);
  EXPECT_EQ(w.LblMonth->text().toStdString(), "March 2024");
  EXPECT_EQ(CellOfDay(17).Icon, 10);  // St. Patrick's Day
  w.XBtnNextClick();
  EXPECT_EQ(dialogs_.Requests().size(), 1u);
}

}  // namespace
}  // namespace vellora::app
