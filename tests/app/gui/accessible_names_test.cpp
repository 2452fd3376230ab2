// The accessible names of the windows' controls and the month grid's days,
// read back through Qt's accessibility interfaces as a screen reader (and
// the end-to-end GUI test) reads them.
#include "app/windows/accessible_names.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QWidget>
#include <memory>

#include "app/windows/month_grid.h"
#include "tests/platform/ui/support/test_application.h"

namespace vellora::app {
namespace {

QString NameOf(QObject* object) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
  return iface != nullptr ? iface->text(QAccessible::Name) : QString("<no interface>");
}

class AccessibleNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::TestApplication();
    form_ = std::make_unique<QWidget>();
  }

  template <class W, class... Args>
  W* Add(QWidget* parent, QRect where, Args&&... args) {
    auto* w = new W(std::forward<Args>(args)..., parent);
    w->setGeometry(where);
    return w;
  }

  std::unique_ptr<QWidget> form_;
};

TEST_F(AccessibleNamesTest, EachControlIsNamedByCaptionHintLabelOrGroup) {
  QWidget* f = form_.get();
  auto* add = Add<QPushButton>(f, {10, 10, 80, 24}, "&Add");
  auto* glyph = Add<QToolButton>(f, {100, 10, 30, 24});
  glyph->setText(QString::fromUtf8("\u00AB"));
  glyph->setToolTip("Previous Year");
  auto* save_exit = Add<QPushButton>(f, {140, 10, 80, 24}, "Save && E&xit");
  Add<QLabel>(f, {10, 50, 170, 16}, "Event Caption Text Input");
  auto* caption = Add<QLineEdit>(f, {10, 66, 170, 24});
  // A label further away and on another row must not win.
  Add<QLabel>(f, {300, 200, 60, 16}, "Far away");
  Add<QLabel>(f, {10, 120, 60, 20}, "&Find:");
  auto* find = Add<QLineEdit>(f, {80, 120, 100, 20});
  auto* days = Add<QSpinBox>(f, {200, 66, 50, 24});
  days->setToolTip("Number Of Consecutive Days");
  auto* box = Add<QGroupBox>(f, {10, 160, 300, 140}, "Time &Select");
  auto* inner = Add<QWidget>(box, {4, 20, 290, 110});
  auto* first = Add<QListWidget>(inner, {0, 0, 100, 100});
  auto* second = Add<QListWidget>(inner, {150, 0, 100, 100});
  // Qt names a field in a box by the box's title; the field's hint is better.
  auto* names_box = Add<QGroupBox>(f, {320, 10, 200, 100}, "Add/Edit Names");
  auto* in_box = Add<QLineEdit>(names_box, {10, 20, 100, 20});
  in_box->setToolTip("Enter Family Member Names");
  auto* preset = Add<QLineEdit>(f, {200, 120, 80, 20});
  preset->setAccessibleName("Chosen by the window");

  NameControls(f);

  const struct {
    QWidget* control;
    const char* name;
  } cases[] = {
      {add, "Add"},
      {glyph, "Previous Year"},
      {save_exit, "Save & Exit"},
      {caption, "Event Caption Text Input"},
      {find, "Find:"},
      {days, "Number Of Consecutive Days"},
      {first, "Time Select 1"},
      {second, "Time Select 2"},
      {in_box, "Enter Family Member Names"},
      {preset, "Chosen by the window"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NameOf(c.control).toStdString(), c.name) << c.name;
  }

  // A caption that changes later still names its button.
  add->setText("&Remove");
  EXPECT_EQ(NameOf(add).toStdString(), "Remove");
}

TEST_F(AccessibleNamesTest, WindowsAreNamedWhenShown) {
  InstallAccessibleNames();
  auto* hinted = Add<QToolButton>(form_.get(), {0, 0, 30, 24});
  hinted->setToolTip("Search All Notes");
  EXPECT_TRUE(hinted->accessibleName().isEmpty());
  form_->show();
  EXPECT_EQ(hinted->accessibleName().toStdString(), "Search All Notes");
}

// The grid's days are children named by their number, placed on the day
// number (where a click on the day lands) and described by their lines.
TEST_F(AccessibleNamesTest, MonthGridReportsItsDays) {
  InstallAccessibleNames();
  TMonthGrid grid(nullptr);
  grid.resize(1024, 700);
  TMonthGridData data;
  data.Geometry = TMonthGeometry::For(1024, 5);
  data.Year = 2026;
  data.Month = 2;
  // February 2026 starts on a Sunday: 28 days in four rows.
  for (int day = 1; day <= 28; ++day) data.Cells[day - 1].Day = day;
  data.Cells[9].Gray = true;
  data.Cells[9].Lines[0].Text = "Holiday";
  data.Cells[9].Lines[1].Text = "Dentist";
  grid.SetMonth(data);

  QAccessibleInterface* month = QAccessible::queryAccessibleInterface(&grid);
  ASSERT_NE(month, nullptr);
  EXPECT_EQ(month->text(QAccessible::Name).toStdString(), "Month");
  ASSERT_EQ(month->childCount(), 28);
  for (int day : {1, 10, 28}) {
    QAccessibleInterface* cell = month->child(day - 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name).toStdString(), std::to_string(day));
    EXPECT_EQ(month->indexOfChild(cell), day - 1);
    const int index = day - 1;
    const QRect expected = data.Geometry.DayLabel(index % 7, index / 7);
    EXPECT_EQ(cell->rect(), QRect(grid.mapToGlobal(expected.topLeft()), expected.size()));
    EXPECT_EQ(month->childAt(cell->rect().center().x(), cell->rect().center().y()), cell);
  }
  EXPECT_EQ(month->child(9)->text(QAccessible::Description).toStdString(),
            "Gray day\nDentist\nHoliday");
  EXPECT_EQ(month->child(28), nullptr);
}

}  // namespace
}  // namespace vellora::app
