/*
 * Ties cursor and repaint changes to an object's lifetime, undoing them in the destructor, and
 * runs press handlers from an event filter owned by the watched widget.
 */
#include "platform/ui/ui_guards.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>

namespace vellora::ui {

// Qt keeps a stack of override cursors, which gives the nesting.
TWaitCursor::TWaitCursor() {
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

TWaitCursor::~TWaitCursor() {
  QApplication::restoreOverrideCursor();
}

TUpdatesSuspended::TUpdatesSuspended(QWidget* widget) : widget_(widget) {
  if (widget_ == nullptr) return;
  // Read before switching off, so an inner guard on the same widget restores "off" and only the
  // outer one turns repainting back on.
  was_enabled_ = widget_->updatesEnabled();
  widget_->setUpdatesEnabled(false);
}

TUpdatesSuspended::~TUpdatesSuspended() {
  if (widget_ != nullptr) widget_->setUpdatesEnabled(was_enabled_);
}

namespace {

class TPressWatch : public QObject {
 public:
  TPressWatch(QWidget* widget, std::function<void()> handler)
      : QObject(widget), handler_(std::move(handler)) {
    widget->installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && handler_) {
      handler_();
    }
    // Returning false lets the widget still receive the press.
    return false;
  }

 private:
  std::function<void()> handler_;
};

}  // namespace

void OnMousePress(QWidget* widget, std::function<void()> handler) {
  if (widget != nullptr) new TPressWatch(widget, std::move(handler));
}

}  // namespace vellora::ui
