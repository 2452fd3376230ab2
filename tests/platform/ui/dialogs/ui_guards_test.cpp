// The scoped cursor and update guards give back exactly what they found,
// also when an exception passes and when guards nest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QWidget>
#include <memory>
#include <stdexcept>

#include "platform/ui/ui_guards.h"
#include "tests/platform/ui/support/test_application.h"

namespace vellora::ui {
namespace {

bool Waiting() {
  const QCursor* cursor = QApplication::overrideCursor();
  return cursor != nullptr && cursor->shape() == Qt::WaitCursor;
}

TEST(UiGuardsTest, WaitCursorsNestAndEndWithTheOutermost) {
  TestApplication();
  ASSERT_EQ(QApplication::overrideCursor(), nullptr);
  {
    TWaitCursor outer;
    EXPECT_TRUE(Waiting());
    try {
      TWaitCursor inner;
      EXPECT_TRUE(Waiting());
      throw std::runtime_error("command failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(Waiting()) << "the inner guard ended the outer one's cursor";
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(UiGuardsTest, UpdatesComeBackAsTheyWere) {
  TestApplication();
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    QWidget widget;
    widget.setUpdatesEnabled(enabled);
    {
      TUpdatesSuspended outer(&widget);
      EXPECT_FALSE(widget.updatesEnabled());
      {
        TUpdatesSuspended inner(&widget);
        EXPECT_FALSE(widget.updatesEnabled());
      }
      EXPECT_FALSE(widget.updatesEnabled()) << "the inner guard resumed too early";
    }
    EXPECT_EQ(widget.updatesEnabled(), enabled);
  }
}

TEST(UiGuardsTest, AWidgetMayGoWhileItsUpdatesAreSuspended) {
  TestApplication();
  auto widget = std::make_unique<QWidget>();
  TUpdatesSuspended guard(widget.get());
  widget.reset();
  TUpdatesSuspended none(nullptr);
}

}  // namespace
}  // namespace vellora::ui
