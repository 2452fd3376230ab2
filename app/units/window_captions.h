// The captions the calendar's windows carry that are built from the data in
// use: the main window's names the event table of the data folder and the
// calendar shown. The main window, the alternate calendars' window (after a
// switch of calendar) and the data folder's commands (after a move to
// another folder) all set it, so it is built here once.
//
// Contract: the folder is shown in its long form (GetLongPathName: absolute
// and cleaned, nothing read from the disk); the calendar's name is shown as
// it is, so a window shows the caption as plain text.
// Who may call: anyone; a pure function of its arguments and the current
// directory.
#pragma once

#include <string>

namespace vellora::app {

// "Vellora - <folder>/event.dat - <calendar> Calendar".
std::string MainWindowCaption(const std::string& database_path, const std::string& calendar);

}  // namespace vellora::app
