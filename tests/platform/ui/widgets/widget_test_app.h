// The application object of the widget tests: a plain QApplication on the
// offscreen platform, made on first use and kept for the life of the process
// (Qt allows one per process).
// Who may call: the widget tests, on the main thread.
#pragma once

class QApplication;
class QWidget;

namespace vellora::ui {

QApplication& WidgetTestApp();

// Shows w as the active window with focus, so that key and focus events
// reach it as they do on a desktop; false when the platform refused.
bool ShowActive(QWidget& w);

}  // namespace vellora::ui
