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

// A guard whose widget went away gives nothing back when it ends: a widget
// made after the first one is gone (often in the very memory it held, where
// a guard that kept a plain pointer would write) keeps its own state.
TEST(UiGuardsTest, AWidgetMayGoWhileItsUpdatesAreSuspended) {
  TestApplication();
  for (bool successor_enabled : {false, true}) {
    SCOPED_TRACE(successor_enabled);
    auto widget = std::make_unique<QWidget>();
    widget->setUpdatesEnabled(!successor_enabled);
    std::unique_ptr<QWidget> successor;
    {
      TUpdatesSuspended guard(widget.get());
      widget.reset();
      successor = std::make_unique<QWidget>();
      successor->setUpdatesEnabled(successor_enabled);
    }
    EXPECT_EQ(successor->updatesEnabled(), successor_enabled)
        << "the guard gave its gone widget's state to another one";
  }
  TUpdatesSuspended none(nullptr);
}

}  // namespace
}  // namespace vellora::ui
