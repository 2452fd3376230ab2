/*
 * Runs the program from command line to exit status. The main window is built from the arguments;
 * it may end the run before it is shown, otherwise it lives until the message loop returns.
 */
#include "app/windows/calendar_main.h"

#include <exception>

#include "app/units/message_dlg.h"
#include "app/windows/main_window.h"
#include "platform/ui/command_guard.h"
#include "platform/ui/dialog_service.h"

namespace vellora::app {

std::vector<std::string> ArgumentsOf(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

int RunCalendar(ui::TGuardedApplication& application, const std::vector<std::string>& arguments) {
  try {
    TFormVelloraMain main_window(arguments);
    if (main_window.StartupAborted()) return 1;
    if (main_window.ReminderPassEnded()) return 0;
    ui::SetDialogParent(&main_window);
    main_window.show();
    const int status = application.exec();
    ui::SetDialogParent(nullptr);
    return status;
  } catch (const std::exception& e) {
    // Unwinding has already destroyed main_window here, so the dialog parent is cleared before the
    // message could use it.
    ui::SetDialogParent(nullptr);
    MessageDlgCaption("", FatalErrorText(e.what()), ui::mtError, 0, ui::mbOK);
  } catch (...) {
    ui::SetDialogParent(nullptr);
    MessageDlgCaption("", FatalErrorText("unknown failure"), ui::mtError, 0, ui::mbOK);
  }
  return 1;
}

}  // namespace vellora::app
