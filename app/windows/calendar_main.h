// The calendar's main block after the application is made: the main window
// and the message loop. A failure the program cannot go on from ends it
// with a message that shows the failure's own text. Called by the program
// and by test builds of it that answer the host services themselves.
#pragma once

#include <string>
#include <vector>

namespace vellora::ui {
class TGuardedApplication;
}

namespace vellora::app {

// The command line without the program's own name.
std::vector<std::string> ArgumentsOf(int argc, char** argv);

// Runs the calendar; answers the program's exit status.
int RunCalendar(ui::TGuardedApplication& application, const std::vector<std::string>& arguments);

}  // namespace vellora::app
