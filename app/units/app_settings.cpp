/*
 * Moves the calendar's settings between the settings store and a plain TAppSettings value, and
 * maps font styles to the stored codes and back. Reading passes nearly every field's initial value
 * as its own fallback, so the initialisers in the struct double as the defaults. Writing covers
 * the position, the data folder, the calendar name and the two fonts; the holidays, the week start
 * and the moons are read here but not written.
 */
#include "app/units/app_settings.h"

#include <algorithm>

namespace vellora::app {

TAppSettings ReadRegistry(const ui::TSettingsStore& store, const ui::TAutostartEntries& autostart,
                          const std::string& program_folder) {
  TAppSettings s;
  s.Left = store.ReadInteger("Left", s.Left);
  s.Top = store.ReadInteger("Top", s.Top);
  s.EventFontSize = store.ReadInteger("Font Size", s.EventFontSize);
  s.EventFontName = store.ReadString("Font Name", s.EventFontName);
  s.EventFontColor = store.ReadInteger("Font Color", s.EventFontColor);
  s.EventFontStyle = store.ReadInteger("Font Style", s.EventFontStyle);
  s.AltFontSize = store.ReadInteger("Alt Font Size", s.AltFontSize);
  s.AltFontName = store.ReadString("Alt Font Name", s.AltFontName);
  s.AltFontColor = store.ReadInteger("Alt Font Color", s.AltFontColor);
  s.AltFontStyle = store.ReadInteger("Alt Font Style", s.AltFontStyle);
  s.HolidaySwitches = ParseHolidaySwitches(store.ReadString("Holidays", kDefaultHolidays));
  s.DataBasePath = store.ReadString("DataBasePath", program_folder);
  s.CalendarName = store.ReadString("Type", s.CalendarName);
  s.MondayStart = store.ReadBool("MondayStart", s.MondayStart);
  s.ShowMoons = store.ReadBool("Show Moons", s.ShowMoons);
  // No stored value backs this flag: it is on exactly when the log-on entry has a non-empty
  // command.
  s.RemindersEnabled = !autostart.Command(kReminderEntry).empty();
  return s;
}

void WriteRegistry(ui::TSettingsStore& store, const TAppSettings& s) {
  store.WriteInteger("Left", std::max(s.Left, 0));
  store.WriteInteger("Top", std::max(s.Top, 0));
  store.WriteString("DataBasePath", s.DataBasePath);
  store.WriteString("Type", s.CalendarName);
  store.WriteString("Font Name", s.EventFontName);
  store.WriteInteger("Font Size", s.EventFontSize);
  store.WriteInteger("Font Color", s.EventFontColor);
  store.WriteInteger("Font Style", s.EventFontStyle);
  store.WriteString("Alt Font Name", s.AltFontName);
  store.WriteInteger("Alt Font Size", s.AltFontSize);
  store.WriteInteger("Alt Font Color", s.AltFontColor);
  store.WriteInteger("Alt Font Style", s.AltFontStyle);
}

// Bits outside the four known styles are masked off before the choice. Underline alone falls to
// the default and gives 4, which FontStylesOfCode turns into bold and italic, so only none,
// italic, bold, and bold with italic survive a round trip.
int FontStyleCode(ui::TFontStyles styles) {
  const ui::TFontStyles all = ui::fsBold | ui::fsItalic | ui::fsUnderline | ui::fsStrikeOut;
  switch (styles & all) {
    case 0:
      return 1;
    case ui::fsItalic:
      return 2;
    case ui::fsBold:
      return 3;
    default:
      return 4;
  }
}

// Code 1 has no case of its own; it shares the default with codes out of range, such as 0 or 7.
ui::TFontStyles FontStylesOfCode(int code) {
  switch (code) {
    case 2:
      return ui::fsItalic;
    case 3:
      return ui::fsBold;
    case 4:
      return ui::fsBold | ui::fsItalic;
    default:
      return 0;
  }
}

}  // namespace vellora::app
