// The calendar's program-wide state: the folders, the displayed month and
// the holiday switches, shared by the main window and the windows it opens.
// The event cache and the moon-phase tables live with their own units
// (event_cache.h, moon_days.h).
//
// Contract: the main window sets these at creation (ProgramFolder,
// RegKeyPath, today's month, the switches read from the settings) and
// navigation changes the month; other windows read them and may change the
// month through the same rules (month_layout.h). ProgramFolder always
// ends in "/".
// Who may call: code on the GUI thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/rtl/date_time.h"

namespace vellora::app {

// The name the settings were kept under; the settings store is its heir.
inline constexpr const char* kRegKeyPath = "Software\\Halvane\\Vellora\\4.1";

// Entries 1..29 switch the built-in holidays, entry 30 puts the day's
// holidays into the reminders; entry 0 is not used.
using THolidaySwitches = std::array<bool, 31>;
inline constexpr const char* kDefaultHolidays = "111111111111111111111000000011";

// Entry i (1..30) on exactly when character i (1-based) is '1', so a short
// text switches the rest off.
THolidaySwitches ParseHolidaySwitches(const std::string& text);
// The 30-character form of entries 1..30.
std::string FormatHolidaySwitches(const THolidaySwitches& switches);

struct TGlobals {
  std::string RegKeyPath;
  // The per-user program folder, ending in "/".
  std::string ProgramFolder;
  std::uint16_t CurYear = 0;
  std::uint16_t CurMonth = 0;
  std::uint16_t CurDay = 0;
  rtl::TDateTime DayOneDate = 0;
  int DayOneColumn = 0;
  THolidaySwitches HolidaySwitches{};
  rtl::TDateTime WeekPageDate = 0;
  std::uint16_t AnnualPageYear = 0;
  bool TwoWeekPage = false;
  bool ShowAnnualEvents = false;
};

// The one instance.
TGlobals& Globals();

}  // namespace vellora::app
