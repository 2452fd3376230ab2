// What the page preview still reads and pages through in one program-wide
// object: the displayed month, the holiday switches and the program folder
// (copies of the calendar state's, handed over by the main window before a
// page command runs), and the page position. Everything else lives in the
// calendar state (calendar_state.h) and reaches the windows through their
// hosts; this object goes once the preview keeps its own page position.
// Who may call: the page preview and the main window's page commands; the
// GUI thread.
#pragma once

#include <cstdint>
#include <string>

#include "app/units/holidays.h"
#include "platform/rtl/date_time.h"

namespace vellora::app {

struct TGlobals {
  // The per-user program folder, ending in "/".
  std::string ProgramFolder;
  std::uint16_t CurYear = 0;
  std::uint16_t CurMonth = 0;
  rtl::TDateTime DayOneDate = 0;
  THolidaySwitches HolidaySwitches{};
  rtl::TDateTime WeekPageDate = 0;
  std::uint16_t AnnualPageYear = 0;
  bool TwoWeekPage = false;
  bool ShowAnnualEvents = false;
};

// The one instance.
TGlobals& Globals();

}  // namespace vellora::app
