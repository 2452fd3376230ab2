// Scoped guards for the two pieces of window state that a command changes for
// its own length and must give back however it ends (normally or by an
// exception): the hourglass cursor and a widget's repainting.
//
// TWaitCursor shows the wait cursor until it is destroyed; guards nest, and
// the cursor returns to normal when the outermost one ends.
// TUpdatesSuspended stops a widget repainting (while it is filled or resized
// in many steps) and restores the state it found; the widget may be destroyed
// meanwhile. OnMousePress gives a widget a click handler.
// Who may call: the GUI thread, with a QApplication running.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

namespace vellora::ui {

class TWaitCursor {
 public:
  TWaitCursor();
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

class TUpdatesSuspended {
 public:
  explicit TUpdatesSuspended(QWidget* widget);
  ~TUpdatesSuspended();
  TUpdatesSuspended(const TUpdatesSuspended&) = delete;
  TUpdatesSuspended& operator=(const TUpdatesSuspended&) = delete;

 private:
  QPointer<QWidget> widget_;
  bool was_enabled_ = true;
};

// Calls handler when the left mouse button is pressed on widget (a label or
// panel that has no click of its own, or an edit box's click), before the
// widget sees the press. The watch lives as long as widget.
void OnMousePress(QWidget* widget, std::function<void()> handler);

}  // namespace vellora::ui
