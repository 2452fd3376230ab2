#include "platform/ui/ui_guards.h"

#include <QApplication>
#include <QCursor>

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
  was_enabled_ = widget_->updatesEnabled();
  widget_->setUpdatesEnabled(false);
}

TUpdatesSuspended::~TUpdatesSuspended() {
  if (widget_ != nullptr) widget_->setUpdatesEnabled(was_enabled_);
}

}  // namespace vellora::ui
