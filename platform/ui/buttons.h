// Buttons as the windows lay them out: a caption, a hint, and a fixed place
// on their parent or none (a layout places them).
//
// Contract: MakeButton makes a button of the given kind (QPushButton,
// QToolButton) owned by parent, showing caption. A hint that is not empty
// becomes the tooltip and the status-bar text; an empty one leaves both
// unset. A valid geometry is the button's place on parent; the default,
// invalid one leaves the button to a layout. A name, when given, is the
// object name the window's tests and style find it by. Anything else (the
// default-button behaviour, a flat look) the window sets on the result.
// Who may call: any window; the GUI thread.
#pragma once

#include <QAbstractButton>
#include <QRect>
#include <QString>

class QWidget;

namespace vellora::ui {

// Sets caption, hint, geometry and name on button (see the file comment).
void SetUpButton(QAbstractButton& button, const QString& caption, const QString& hint,
                 const QRect& geometry, const char* name);

template <class TButton>
TButton* MakeButton(QWidget* parent, const QString& caption, const QString& hint,
                    const QRect& geometry = QRect(), const char* name = nullptr) {
  auto* button = new TButton(parent);
  SetUpButton(*button, caption, hint, geometry, name);
  return button;
}

}  // namespace vellora::ui
