/*
 * Puts the given properties on a button that already exists, whatever its kind; an argument left
 * out keeps the button's own value.
 */
#include "platform/ui/buttons.h"

namespace vellora::ui {

void SetUpButton(QAbstractButton& button, const QString& caption, const QString& hint,
                 const QRect& geometry, const char* name) {
  button.setText(caption);
  if (!hint.isEmpty()) {
    button.setToolTip(hint);
    button.setStatusTip(hint);
  }
  if (geometry.isValid()) button.setGeometry(geometry);
  if (name != nullptr) button.setObjectName(name);
}

}  // namespace vellora::ui
