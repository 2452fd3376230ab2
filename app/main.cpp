// The calendar's main block: the application with its title, the main
// window, and the message loop. A failure the program cannot go on from
// ends it with a message that shows the failure's own text.
#include <exception>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/message_dlg.h"
#include "platform/ui/command_guard.h"
#include "platform/ui/dialog_service.h"

int main(int argc, char** argv) {
  using namespace vellora;
  ui::TGuardedApplication application(argc, argv);
  ui::SetApplicationTitle("Vellora");
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  try {
    app::TFormVelloraMain main_window(arguments);
    if (main_window.StartupAborted()) return 1;
    if (main_window.ReminderPassEnded()) return 0;
    ui::SetDialogParent(&main_window);
    main_window.show();
    const int status = application.exec();
    ui::SetDialogParent(nullptr);
    return status;
  } catch (const std::exception& e) {
    ui::SetDialogParent(nullptr);
    app::MessageDlgCaption("", app::FatalErrorText(e.what()), ui::mtError, 0, ui::mbOK);
  } catch (...) {
    ui::SetDialogParent(nullptr);
    app::MessageDlgCaption("", app::FatalErrorText("unknown failure"), ui::mtError, 0, ui::mbOK);
  }
  return 1;
}
