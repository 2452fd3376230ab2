// month_view_screenshot OUTPUT.png: starts the calendar in a fresh folder
// of its own with the clock stopped at 14 November 2024, writes a few
// events, notes and gray days into its tables, and saves a picture of the
// main window showing that month (holidays and moons included). Run it on
// a virtual display of the screen size to picture:
//   xvfb-run -a -s "-screen 0 1024x768x24" month_view_screenshot month-1024.png
#include <stdlib.h>

#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/units/calendar_tables.h"
#include "app/units/event_cache.h"
#include "app/units/event_record.h"
#include "app/windows/main_window.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/wall_clock.h"

namespace {

using namespace vellora;
using app::TEventCacheRec;

// Fills one record from plain values and stores it as type "Main". The date parts are kept several
// times over, as a date value, a digit string and separate fields, so all of them are derived here
// from the same arguments and cannot disagree.
void AddEvent(engine::TKovrinTable& table, int category, int month, int day, int hour, int minute,
              const std::string& title, bool show_time, int style = 1, int color = 0,
              int year = 2024) {
  TEventCacheRec e;
  e.Category = category;
  // A date value counts days, so the time is a fraction of one: 14:30 is 870 / 1440, about 0.604.
  e.EventDate = rtl::EncodeDate(year, month, day) + (hour * 60 + minute) / 1440.0;
  // Eight digits and the closing null: 5 November, 14:30 gives "11051430". The year is not part of
  // it.
  char date_str[9];
  std::snprintf(date_str, sizeof date_str, "%02d%02d%02d%02d", month, day, hour, minute);
  e.DateStr = date_str;
  e.sortnum = app::SortNumFor(category, e.DateStr).value_or(0);
  e.YearInt = year;
  e.MonthInt = month;
  // Unlike in DateStr, the day has no leading zero here: "5", not "05".
  e.DayStr = std::to_string(day);
  e.UseYear = category == app::kBirthday || category == app::kAnniversary;
  e.ShowTime = show_time;
  e.Title = title;
  e.Evtfontstyle = static_cast<std::uint8_t>(style);
  e.Evtfontsize = 8;
  e.Evtfontcolor = color;
  e.Evtfontname = "Arial";
  // The fields are set between Append and Post, which open and store the new record.
  table.Append();
  app::WriteEventFields(table, "Main", e);
  table.Post();
}

// The month is fixed to November 2024, the one pictured, so only the day is passed.
void AddNote(engine::TKovrinTable& table, int day, const std::string& text) {
  table.Append();
  table.FieldByName("Type").SetAsString("Main");
  table.FieldByName("NoteDate").SetAsDateTime(rtl::EncodeDate(2024, 11, day));
  table.FieldByName("Note").SetAsString(text);
  table.Post();
}

}  // namespace

// Returns 2 for wrong arguments, 1 when the folder, the startup or the saving fails, and 0
// otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: month_view_screenshot OUTPUT.png\n");
    return 2;
  }
  // mkdtemp writes the chosen name over the X's, so this must be a writable array, and folder
  // points into it.
  char folder_template[] = "/tmp/vellora-shot-XXXXXX";
  const char* folder = mkdtemp(folder_template);
  if (folder == nullptr) return 1;
  // Both variables are set before the application and the window exist, so that nothing looks up
  // the user's own folders first. The final 1 replaces values already set.
  setenv("XDG_DATA_HOME", (std::string(folder) + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (std::string(folder) + "/config").c_str(), 1);

  QApplication application(argc, argv);
  ui::SetApplicationTitle("Vellora");
  // The added 0.5 is noon. The clock is declared before the override and the window, so it
  // outlives both.
  ui::TFixedClock clock(rtl::EncodeDate(2024, 11, 14) + 0.5);
  ui::ClockSeam::Override use_clock(clock);
  int status = 0;
  {
    // The inner block destroys the window before its folder is removed below.
    app::TFormVelloraMain window({});
    if (window.StartupAborted()) return 1;
    window.show();
    engine::TKovrinTable& events = window.State().Tables.Table1;
    AddEvent(events, app::kOneTime, 11, 5, 9, 0, "Dentist", true);
    AddEvent(events, app::kOneTime, 11, 5, 14, 30, "Team meeting", true, 3, 0x800000);
    AddEvent(events, app::kBirthday, 11, 19, 0, 0, "Anna", false, 1, 0x000080, 1990);
    AddEvent(events, app::kAnniversary, 11, 23, 0, 0, "Wedding", false, 2, 0, 2004);
    AddEvent(events, app::kOneTime, 11, 14, 18, 0, "Book club", true);
    AddEvent(events, app::kOneTime, 11, 27, 0, 0, "Pack for trip", false);
    AddEvent(events, app::kAnnualA, 11, 27, 0, 0, "Grandma's visit", false);
    AddEvent(events, app::kMonthly, 11, 1, 0, 0, "Pay rent", false);
    AddNote(window.State().Tables.Table2, 8, "Call the plumber about the kitchen sink");
    AddNote(window.State().Tables.Table2, 21, "Order the turkey");
    // Gray days have a table of their own, one record a day.
    for (int day : {12, 13, 29}) {
      engine::TKovrinTable& gray = window.State().Tables.Table3;
      gray.Append();
      gray.FieldByName("GrayDate").SetAsDateTime(rtl::EncodeDate(2024, 11, day));
      gray.FieldByName("Type").SetAsString("Main");
      gray.Post();
    }
    // What another user would see at the next refresh.
    window.State().EventTableStamp = 0;
    // Runs the tick by hand, since no event loop is running to fire the timer. It comes after the
    // last record is posted, so the redisplay that follows can show them all.
    window.Timer1Timer();
    window.RedisplayMonth();
    // Lets Qt deliver the events still queued before the picture is taken.
    QApplication::processEvents();
    // A failed save only sets the status, so the window is still closed and the folder still
    // removed.
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) status = 1;
    window.close();
  }
  std::filesystem::remove_all(folder);
  return status;
}
