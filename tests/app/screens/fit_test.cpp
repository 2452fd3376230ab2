// Every window of the calendar, opened the way a user opens it from the
// real main window on an 800 x 600 screen, lies on that screen with all of
// its controls, and its minimum size fits the screen too.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractScrollArea>
#include <QLayout>
#include <QWidget>
#include <ostream>
#include <string>
#include <vector>

#include "app/windows/main_window.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/screen_info.h"
#include "platform/ui/wall_clock.h"
#include "tests/app/startup/home_folder_test.h"
#include "tests/platform/ui/support/test_application.h"
#include "tools/screens/window_catalog.h"

namespace vellora::app {

// The row's name in failure messages.
void PrintTo(const TWindowRow& row, std::ostream* os) {
  *os << row.Name;
}

namespace {

const QRect kScreen(0, 0, 800, 600);

std::string Text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
         "x" + std::to_string(r.height());
}

bool InsideScrolledArea(const QWidget* w, const QWidget* window) {
  for (const QWidget* p = w->parentWidget(); p != nullptr && p != window; p = p->parentWidget()) {
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget());
        area != nullptr && area->viewport() == p) {
      return true;
    }
  }
  return false;
}

// A control the user sees: shown, and holding no shown control of its own
// (a panel may reach past the window's edge as long as what it holds does
// not).
bool IsShownLeaf(const QWidget* w, const QWidget* window) {
  if (w->isWindow() || !w->isVisibleTo(window)) return false;
  for (const QObject* o : w->children()) {
    const auto* child = qobject_cast<const QWidget*>(o);
    if (child != nullptr && !child->isWindow() && child->isVisibleTo(window)) return false;
  }
  return true;
}

// The window on the screen, its minimum size, and every shown control
// within the window (a control placed beyond the edge is cut off; what a
// scroll area scrolls is not).
void ExpectFits(const QWidget& window) {
  EXPECT_TRUE(kScreen.contains(window.frameGeometry())) << "frame " << Text(window.frameGeometry());
  QSize minimum = window.minimumSize();
  if (window.layout() != nullptr) minimum = minimum.expandedTo(window.minimumSizeHint());
  EXPECT_LE(minimum.width(), kScreen.width()) << "minimum width";
  EXPECT_LE(minimum.height(), kScreen.height()) << "minimum height";
  for (const QWidget* child : window.findChildren<QWidget*>()) {
    if (!IsShownLeaf(child, &window) || InsideScrolledArea(child, &window)) continue;
    const QRect placed(child->mapTo(&window, QPoint(0, 0)), child->size());
    EXPECT_TRUE(window.rect().contains(placed))
        << child->metaObject()->className() << " \"" << child->objectName().toStdString()
        << "\" at " << Text(placed) << " in " << Text(window.rect());
  }
}

class FitTest : public testing::HomeFolderTest, public ::testing::WithParamInterface<TWindowRow> {
 protected:
  ui::TFixedScreen screen_{kScreen.width(), kScreen};
  ui::ScreenSeam::Override use_screen_{screen_};
  ui::TFixedClock clock_{SampleToday()};
  ui::ClockSeam::Override use_clock_{clock_};
};

std::vector<TWindowRow> AllWindows() {
  std::vector<TWindowRow> rows = {{"month-view", "vellora::app::TFormVelloraMain", {}}};
  for (auto list : {PicturedWindows(), OtherWindows()})
    rows.insert(rows.end(), list.begin(), list.end());
  return rows;
}

TEST_P(FitTest, WindowFitsTheSmallScreen) {
  const TWindowRow& row = GetParam();
  TFormVelloraMain main_window({});
  ASSERT_FALSE(main_window.StartupAborted());
  ui::SetDialogParent(&main_window);
  main_window.show();
  AddSampleData(main_window);
  if (!row.Open) {
    ExpectFits(main_window);
  } else {
    const std::string caught =
        CatchWindow([&] { row.Open(main_window); }, [](QWidget& w) { ExpectFits(w); });
    EXPECT_EQ(caught, row.ClassName);
  }
  ui::SetDialogParent(nullptr);
  main_window.close();
}

INSTANTIATE_TEST_SUITE_P(Windows, FitTest, ::testing::ValuesIn(AllWindows()),
                         [](const ::testing::TestParamInfo<TWindowRow>& info) {
                           std::string name = info.param.Name;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace vellora::app
