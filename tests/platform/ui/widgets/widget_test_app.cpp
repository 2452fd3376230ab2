/*
 * Supplies the application the widget tests share and brings a widget to the front, asking for
 * activation before waiting until the window is active.
 */
#include "tests/platform/ui/widgets/widget_test_app.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "tests/support/headless_application.h"

namespace vellora::ui {

QApplication& WidgetTestApp() {
  return test_support::HeadlessApplication<QApplication>();
}

bool ShowActive(QWidget& w) {
  w.show();
  w.activateWindow();
  QApplication::setActiveWindow(&w);
  return QTest::qWaitForWindowActive(&w);
}

}  // namespace vellora::ui
