// Small pieces the calendar's secondary windows share: fonts by point size,
// text and background colours, centring on the work area, the F1 key that
// opens the window's help page, and buttons with a hint.
// Who may call: the windows of app/ on the GUI thread.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include "platform/ui/colors.h"

class QAbstractButton;
class QPushButton;
class QWidget;

namespace vellora::app {

QFont ArialPoints(int points, bool bold = false);
void SetTextColor(QWidget* widget, ui::TColorRef color);
void SetBackground(QWidget* widget, const QColor& color);
// Moves the top-level widget to the middle of the screen's work area.
void CenterOnWorkArea(QWidget* window);
// F1 in window opens help page `context`.
void AddHelpKey(QWidget* window, int context);
QPushButton* MakeButton(QWidget* parent, const QString& caption, const QString& hint,
                        const QRect& geometry);

}  // namespace vellora::app
