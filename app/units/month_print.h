// The printed month: the displayed month as one printer page (landscape, or
// portrait when asked), laid out in the printer's device pixels from its
// resolution and physical offsets: title and calendar name, the previous
// and next month as small months, the grid with gray cells, weekday
// headings, day numbers, the four event lines of each cell in their fonts,
// cell icons, moon symbols and a footer with the printing date.
//
// Contract:
//  * MonthPrintGeometry computes the page's places (portrait fitting
//    included); DrawMonthPage records the page in device pixels from the
//    printable corner (a TPageRecording whose unit is the printer's dpi),
//    so it can be checked without a printer.
//  * Texts are drawn on the brush colour in force (white, or silver in a
//    gray cell). The heading shrink stops at 1 point and a caption cut stops
//    at an empty text.
//  * PrintMonthPage asks the print dialog (print seam); when confirmed it
//    prints the page with the hourglass, and gives back the printer's
//    orientation however the print ends; a failure aborts the job and
//    raises. It answers whether a page was printed.
// Who may call: the main window's Print button; tests. The GUI thread.
#pragma once

#include <array>
#include <string>

#include "app/units/month_fill.h"
#include "platform/print/page_recording.h"
#include "platform/print/printer_device.h"

namespace vellora::ui {
class TIconList;
}

namespace vellora::app {

struct TPrinterCaps {
  int DpiX = 600;
  int DpiY = 600;
  int OffX = 0;
  int OffY = 0;
  int PhysW = 0;
  int PageWidth = 0;
  int PageHeight = 0;
};
TPrinterCaps CapsOf(const print::TPrinterDevice& printer);

struct TMonthPrintGeometry {
  int Left = 0;
  int ColW = 0;
  int GridTop = 0;
  int RowH = 0;
  int LineH = 0;
  int MiniTop = 0;
  int FooterBase = 0;
  int FooterX = 0;
  int IconH = 0;
  int FitSteps = 0;  // portrait fitting steps taken
};
TMonthPrintGeometry MonthPrintGeometry(const TPrinterCaps& caps, int month_rows, bool portrait);

struct TMonthPrintInput {
  int Year = 0;
  int Month = 0;
  bool MondayStart = false;
  bool Portrait = false;
  std::string Title;         // the month view's title
  std::string CalendarName;  // empty for the main calendar
  print::TPageFont CalendarFont{"Arial", 12, false, false, false, false, 0};
  TMonthFill Fill;
  std::array<std::string, 7> DayNames;  // headings in column order
  THolidaySwitches Switches{};
  TDateTime Today = 0;
  rtl::FormatSettings Format = rtl::UsFormatSettings();
  const ui::TIconList* Icons = nullptr;
  const ui::TIconList* MoonIcons = nullptr;
};

// The small months before and after year/month at the given places.
void PrintSmallMonths(print::TPageRecording& canvas, const TMonthPrintInput& input, int prev_left,
                      int next_left, int top, int cell);

// Records the month page for a printer of caps (unit: dpiY).
print::TPageRecording DrawMonthPage(const TPrinterCaps& caps, const TMonthPrintInput& input);

// See the file comment.
bool PrintMonthPage(const TMonthPrintInput& input);

}  // namespace vellora::app
