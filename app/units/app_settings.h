// The calendar's settings as one plain value: what the main window reads at
// start and writes at close, over the kit's settings store, with the value
// names, kinds and defaults the calendar has always used.
//
// Contract:
//  * ReadRegistry never fails: a value that is missing or not a number
//    yields its default; "Holidays" switches entry i (1..30) on exactly
//    when its character i is "1", so a short value switches the rest off.
//    "DataBasePath" defaults to the program folder. The Enable Reminders
//    check mark reads the log-on entry "Vellora Reminder".
//  * WriteRegistry writes, in this order, "Left", "Top" (a negative
//    position as 0), "DataBasePath", "Type", the four "Font ..." and the
//    four "Alt Font ..." values, and raises ui::ESettingsError when they
//    cannot be stored. The other values are written by the commands that
//    own them.
// Who may call: the main window (and tests); the GUI thread.
#pragma once

#include <string>

#include "app/units/holidays.h"
#include "platform/ui/autostart_entries.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/settings_store.h"

namespace vellora::app {

// The name the settings were kept under; the settings store is its heir.
inline constexpr const char* kRegKeyPath = "Software\\Halvane\\Vellora\\4.1";

inline constexpr const char* kReminderEntry = "Vellora Reminder";

struct TAppSettings {
  int Left = 0;
  int Top = 0;
  std::string EventFontName = "Arial";
  int EventFontSize = 8;
  int EventFontColor = 0;
  int EventFontStyle = 1;
  std::string AltFontName = "Arial";
  int AltFontSize = 20;
  int AltFontColor = 0;
  int AltFontStyle = 1;
  THolidaySwitches HolidaySwitches{};
  std::string DataBasePath;
  std::string CalendarName = "Main";
  bool MondayStart = false;
  bool ShowMoons = true;
  bool RemindersEnabled = false;
};

TAppSettings ReadRegistry(const ui::TSettingsStore& store, const ui::TAutostartEntries& autostart,
                          const std::string& program_folder);
void WriteRegistry(ui::TSettingsStore& store, const TAppSettings& settings);

// The style codes of the settings' fonts (the holiday font, the calendar
// name's font) as the font dialog sees them: 1 none, 2 italic, 3 bold, 4
// bold and italic; any other chosen style is stored as 4, and a code
// outside 1..4 starts the dialog with no style.
int FontStyleCode(ui::TFontStyles styles);
ui::TFontStyles FontStylesOfCode(int code);

}  // namespace vellora::app
