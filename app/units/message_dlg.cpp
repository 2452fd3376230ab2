/*
 * Packs the caller's texts, type, buttons and help context into one request for the dialog
 * service, and wraps a failure's text in quotes without escaping quotes inside it.
 */
#include "app/units/message_dlg.h"

namespace vellora::app {

int MessageDlgCaption(const std::string& caption, const std::string& text, ui::TMsgDlgType type,
                      int help_context, ui::TMsgDlgButtons buttons) {
  ui::TMessageRequest request;
  request.caption = caption;
  request.text = text;
  request.type = type;
  request.buttons = buttons;
  request.help_context = help_context;
  return ui::Dialogs().MessageDlg(request);
}

std::string FatalErrorText(const std::string& what) {
  return "Fatal error: \"" + what + "\"  Application terminating.";
}

}  // namespace vellora::app
