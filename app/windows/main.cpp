// The program: the application with its title and accessible names, then
// the calendar (app/windows/calendar_main.h).
#include "app/windows/accessible_names.h"
#include "app/windows/calendar_main.h"
#include "platform/ui/command_guard.h"
#include "platform/ui/dialog_service.h"

int main(int argc, char** argv) {
  using namespace vellora;
  ui::TGuardedApplication application(argc, argv);
  ui::SetApplicationTitle("Vellora");
  app::InstallAccessibleNames();
  return app::RunCalendar(application, app::ArgumentsOf(argc, argv));
}
