// MessageDlgCaption: the calendar's message dialog with its own caption and
// help context, over the kit's dialog service (so tests script it); and the
// text of the fatal-error message.
// Who may call: the main window, the notes window and the alternate-calendar
// window; the GUI thread.
#pragma once

#include <string>

#include "platform/ui/dialog_service.h"

namespace vellora::app {

// Shows the dialog modally and answers the ui::TModalResult of the button
// pressed.
int MessageDlgCaption(const std::string& caption, const std::string& text, ui::TMsgDlgType type,
                      int help_context, ui::TMsgDlgButtons buttons);

// The text of the message that ends the program after a failure it cannot
// go on from: the failure's own text in double quotes.
std::string FatalErrorText(const std::string& what);

}  // namespace vellora::app
