#include "tests/platform/ui/widgets/widget_test_app.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <cstdlib>

// The font library keeps a cache for the life of the process that the leak
// checker of the sanitizer build would report at exit; it is not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace vellora::ui {

QApplication& WidgetTestApp() {
  static int argc = 1;
  static char name[] = "ui_widgets_test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: widgets a failed test leaves behind may outlive any scope.
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}

bool ShowActive(QWidget& w) {
  w.show();
  w.activateWindow();
  QApplication::setActiveWindow(&w);
  return QTest::qWaitForWindowActive(&w);
}

}  // namespace vellora::ui
