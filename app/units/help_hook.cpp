/*
 * Turns each help command into one call on the help service and reports it as handled.
 */
#include "app/units/help_hook.h"

#include "platform/ui/help_window.h"

namespace vellora::app {

bool HelpHook(std::uint16_t command, int data, bool& call_help, const std::string& key) {
  call_help = false;
  switch (command) {
    case HELP_CONTEXT:
    case HELP_CONTEXTPOPUP:
      ui::Help().ShowContext(data);
      break;
    case HELP_KEY:
      ui::Help().ShowIndex(key);
      break;
    case HELP_QUIT:
      ui::Help().CloseAll();
      break;
    // HELP_FINDER and HELP_PARTIALKEY have no case of their own and end here.
    default:
      ui::Help().ShowDefault();
      break;
  }
  return true;
}

}  // namespace vellora::app
