// TCalendarState: what the calendar's windows share while the program runs
// (the folder and calendar in use, the settings, the three tables, the
// event cache, the moon tables, the table stamps, today's lists and the
// icon lists), the displayed month and the holiday switches. The refresh
// pause lives in refresh_guard.h.
//
// Contract:
//  * The main window owns the one instance for its run and fills it at
//    creation. Other windows never see the main window: each gets the
//    narrow host it needs (its own small struct of references and
//    callbacks), filled from this state by the main window; tests fill
//    those hosts from a state of their own.
//  * Settings is what the settings file held at start-up, updated by the
//    commands that change a setting; windows read options from it (the
//    week start, the moons, the reminders), never from a menu's mark.
//  * DatabasePath is the folder in use; StoredDatabasePath is what closing
//    writes back. Only a command that chooses a folder changes the stored
//    one, so a data folder that is missing for one run (an unmounted share)
//    never moves the user to the program folder for good.
//  * The displayed month (CurYear, CurMonth, DayOneDate, DayOneColumn)
//    changes only through the main window (SetDisplayedMonth); windows that
//    move it ask through a callback of their host. HolidaySwitches are the
//    switches in force; Settings.HolidaySwitches what is stored.
//  * EventTableStamp and GrayTableStamp are the tables' own last-update
//    times as last seen, never this machine's clock.
// Who may call: the GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/units/app_settings.h"
#include "app/units/calendar_tables.h"
#include "app/units/event_cache.h"
#include "app/units/holidays.h"
#include "app/units/month_fill.h"
#include "app/units/moon_days.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format_settings.h"
#include "platform/ui/icon_list.h"

namespace vellora::app {

struct TCalendarState {
  TCalendarState() = default;
  TCalendarState(const TCalendarState&) = delete;
  TCalendarState& operator=(const TCalendarState&) = delete;

  // The per-user program folder, ending in "/".
  std::string ProgramFolder;
  std::string DatabasePath;
  std::string StoredDatabasePath;
  std::string CalendarName = kMainCalendar;
  TAppSettings Settings;
  // The displayed month (month_layout.h's rules change it): year, month,
  // the day last pointed at, and the date and grid column of its day 1.
  std::uint16_t CurYear = 0;
  std::uint16_t CurMonth = 0;
  std::uint16_t CurDay = 0;
  rtl::TDateTime DayOneDate = 0;
  int DayOneColumn = 0;
  // The built-in holidays switched on, and the day's holidays in the
  // reminders (holidays.h).
  THolidaySwitches HolidaySwitches{};
  // Print the month in portrait; not stored, every run starts in landscape.
  bool PortraitPrinting = false;
  // The annual page's events choice as the last page preview left it; off
  // at start, so the run's first annual page is drawn without its events.
  bool ShowAnnualEvents = false;
  rtl::FormatSettings FormatSettings = rtl::UsFormatSettings();
  TCalendarTables Tables;
  TEventCache EventCache;
  TMoonTables MoonTables;
  rtl::TDateTime EventTableStamp = 0;
  rtl::TDateTime GrayTableStamp = 0;
  // Today's lines as the last fill of today's month found them, for the
  // reminders.
  std::vector<std::string> TodayHolidays;
  std::vector<std::string> TodayEvents;
  std::vector<std::string> TodayNotes;
  // The event icons (IL) and the moon symbols (IL2).
  ui::TIconList IL;
  ui::TIconList IL2{ui::TIconList::kMoonIconSize, ui::TIconList::kMoonIconSize};
  // The command line the program was started with, joined.
  std::string CommandLine;

  bool MondayStart() const { return Settings.MondayStart; }
  bool ShowMoons() const { return Settings.ShowMoons; }
};

// Makes year/month the displayed month of state: CurYear, CurMonth, and
// DayOneDate and DayOneColumn under the settings' week start (CurDay is
// kept). Requires a month 1..12 and a year 1..9999.
void SetDisplayedMonth(TCalendarState& state, int year, int month);

// The part of the month fill's input that the month view and the printed
// month share: the holiday switches, the settings' event font
// for the holiday line, the moon tables when the moons are shown, the
// conventions, today and the gray days. What depends on the screen (the
// caption width, its measure, a dense screen) stays the caller's.
TMonthFillInput MonthFillInputOf(const TAppSettings& settings, const THolidaySwitches& switches,
                                 const TMoonTables& moons, const rtl::FormatSettings& format,
                                 rtl::TDateTime today, const std::array<bool, 32>& gray_days);

// The title of a month ("December 2026" in the conventions' month names):
// the main window's heading, the printed month's and the mailed picture's.
// Requires: year 1..9999, month 1..12 (else EConvertError from rtl).
std::string MonthTitle(int year, int month, const rtl::FormatSettings& format);

}  // namespace vellora::app
