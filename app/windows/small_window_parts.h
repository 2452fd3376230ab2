// Small pieces the calendar's secondary windows share: fonts by point size,
// text and background colours, centring on the work area, and the F1 key
// that opens the window's help page. Buttons come from platform/ui/buttons.h.
// Who may call: the windows of app/ on the GUI thread.
#pragma once

#include <QColor>
#include <QFont>

#include "platform/ui/colors.h"

class QWidget;

namespace vellora::app {

QFont ArialPoints(int points, bool bold = false);
void SetTextColor(QWidget* widget, ui::TColorRef color);
void SetBackground(QWidget* widget, const QColor& color);
// Moves the top-level widget to the middle of the screen's work area.
void CenterOnWorkArea(QWidget* window);
// F1 in window opens help page `context`.
void AddHelpKey(QWidget* window, int context);

}  // namespace vellora::app
