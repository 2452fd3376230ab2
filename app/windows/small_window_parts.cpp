/*
 * Gives secondary windows their font, colours, position and help key through independent functions
 * that hold no state.
 */
#include "app/windows/small_window_parts.h"

#include <QKeySequence>
#include <QPalette>
#include <QShortcut>
#include <QWidget>

#include "app/units/help_hook.h"
#include "platform/ui/screen_info.h"

namespace vellora::app {

QFont ArialPoints(int points, bool bold) {
  QFont font("Arial");
  font.setPointSize(points);
  font.setBold(bold);
  return font;
}

void SetTextColor(QWidget* widget, ui::TColorRef color) {
  QPalette palette = widget->palette();
  // setColor without a colour group sets active, inactive and disabled alike, so a disabled widget
  // shows this colour too.
  palette.setColor(QPalette::WindowText, ui::ColorFromRef(color));
  palette.setColor(QPalette::Text, ui::ColorFromRef(color));
  palette.setColor(QPalette::ButtonText, ui::ColorFromRef(color));
  widget->setPalette(palette);
}

void SetBackground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  palette.setColor(QPalette::Base, color);
  widget->setPalette(palette);
  // A child widget does not paint its Window colour by itself; without this the parent would show
  // through.
  widget->setAutoFillBackground(true);
}

void CenterOnWorkArea(QWidget* window) {
  const QRect area = ui::Screen().WorkArea();
  // The outer frame is centred, not the client area, because move() places the frame's corner.
  QRect frame = window->frameGeometry();
  frame.moveCenter(area.center());
  window->move(frame.topLeft());
}

void AddHelpKey(QWidget* window, int context) {
  auto* key = new QShortcut(QKeySequence::HelpContents, window);
  QObject::connect(key, &QShortcut::activated, window, [context] {
    bool call_help = true;
    HelpHook(HELP_CONTEXT, context, call_help);
  });
}

}  // namespace vellora::app
