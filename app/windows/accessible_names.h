// Accessible names for every control of the calendar's windows, so that a
// screen reader (and the end-to-end test, which drives the windows over the
// desktop's accessibility bus) finds each control by what the user reads.
//
// Contract:
//  * NameControls gives each control under root whose accessible name would
//    otherwise be empty, or only a glyph ("«"), the first of: its caption
//    (access-key ampersands dropped), its hint (tool tip), the label beside
//    or above it in the same parent, or its group box's title with its
//    place among the unnamed controls of that box ("Time Select 2"). A name
//    set by the window itself is never replaced, and a caption that changes
//    later keeps naming its button (such names are left to Qt).
//  * InstallAccessibleNames applies NameControls to every window as it is
//    shown, for the life of the application, and lets the month grid
//    report its days: the grid is named "Month" and has one child per day
//    of the displayed month, named by the day number, whose place on the
//    screen is the day number's, and whose description lists a gray mark
//    and the cell's lines.
// Who may call: the program's main block once after the application is
// made (InstallAccessibleNames), windows and tests; the GUI thread.
#pragma once

class QWidget;

namespace vellora::app {

void NameControls(QWidget* root);

void InstallAccessibleNames();

}  // namespace vellora::app
