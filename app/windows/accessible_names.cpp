/*
 * Gives widgets names a screen reader can speak and exposes the month grid's days as accessible
 * children. InstallAccessibleNames sets up both: an event filter on the application runs
 * NameControls on a window as it is shown, and a factory supplies TMonthGridAccessible for a
 * TMonthGrid. NameControls keeps a usable name from Qt, then tries OwnName, then falls back on the
 * group box. The grid's interface creates day objects on request; they look up their cell by day
 * number at each call, so they stay usable when the month changes.
 */
#include "app/windows/accessible_names.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextEdit>
#include <array>
#include <climits>
#include <optional>

#include "app/windows/month_grid.h"

namespace vellora::app {
namespace {

// "&Add" reads "Add", "Save && Exit" reads "Save & Exit".
QString StripAccessKeys(const QString& caption) {
  QString plain;
  plain.reserve(caption.size());
  for (qsizetype i = 0; i < caption.size(); ++i) {
    // A single ampersand is dropped, also at the very end; of a pair, one is kept and the second
    // is skipped.
    if (caption[i] == QLatin1Char('&')) {
      if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) {
        plain += QLatin1Char('&');
        ++i;
      }
      continue;
    }
    plain += caption[i];
  }
  return plain.trimmed();
}

// A name made only of glyphs ("«", "›") tells a listener nothing.
bool HasWords(const QString& text) {
  for (const QChar c : text) {
    if (c.isLetterOrNumber()) return true;
  }
  return false;
}

// Widgets the user operates. Parts Qt already speaks for as one control (the
// text field inside a spin box or combo box) and scroll bars are left out.
bool IsControl(const QWidget* w) {
  // The parent may be null: qobject_cast then gives null as well, and a line edit without a parent
  // counts as a control.
  const QWidget* parent = w->parentWidget();
  if (qobject_cast<const QLineEdit*>(w) != nullptr) {
    return qobject_cast<const QAbstractSpinBox*>(parent) == nullptr &&
           qobject_cast<const QComboBox*>(parent) == nullptr;
  }
  // Must come before the list below, since a scroll bar is also a QAbstractSlider.
  if (qobject_cast<const QScrollBar*>(w) != nullptr) return false;
  return qobject_cast<const QAbstractButton*>(w) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(w) != nullptr ||
         qobject_cast<const QComboBox*>(w) != nullptr ||
         qobject_cast<const QAbstractItemView*>(w) != nullptr ||
         qobject_cast<const QAbstractSlider*>(w) != nullptr ||
         qobject_cast<const QTextEdit*>(w) != nullptr ||
         qobject_cast<const QPlainTextEdit*>(w) != nullptr;
}

// The interface belongs to Qt's cache, so it is not deleted here. A widget without one counts as
// unnamed.
QString QtName(QWidget* w) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  return iface != nullptr ? iface->text(QAccessible::Name) : QString();
}

// The caption of the label that stands just left of w on its row, or just
// above it, in the same parent: how the windows place a field's caption.
QString LabelBeside(const QWidget* w) {
  const QWidget* parent = w->parentWidget();
  if (parent == nullptr) return {};
  constexpr int kLeftReach = 160;
  constexpr int kAboveReach = 24;
  const QRect field = w->geometry();
  int best = INT_MAX;
  QString caption;
  // Direct children share the field's coordinate system, which makes the geometries comparable.
  // For a field at left 100, a label from 20 with width 70 has right edge 89 and distance 11; a
  // label 6 above the field would win over it. On a tie the earlier child wins.
  for (const QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    const QString text = StripAccessKeys(label->text());
    if (!HasWords(text)) continue;
    const QRect r = label->geometry();
    int distance = INT_MAX;
    const bool same_row = r.top() < field.bottom() && r.bottom() > field.top();
    const bool same_column = r.left() < field.right() && r.right() > field.left();
    // The 2 lets a label overlap the field slightly, so distance can drop to -2. A label in
    // neither position keeps INT_MAX and cannot be chosen.
    if (same_row && r.right() <= field.left() + 2 && field.left() - r.right() <= kLeftReach) {
      distance = field.left() - r.right();
    } else if (same_column && r.bottom() <= field.top() + 2 &&
               field.top() - r.bottom() <= kAboveReach) {
      distance = field.top() - r.bottom();
    }
    if (distance < best) {
      best = distance;
      caption = text;
    }
  }
  return caption;
}

// Finds the nearest enclosing group box whose title has words. Untitled boxes are passed over, and
// the climb ends at the window.
QGroupBox* TitledBox(const QWidget* w) {
  for (QWidget* p = w->parentWidget(); p != nullptr && !p->isWindow(); p = p->parentWidget()) {
    auto* box = qobject_cast<QGroupBox*>(p);
    if (box != nullptr && HasWords(box->title())) return box;
  }
  return nullptr;
}

// The name from the caption, hint or label; empty when none gives one.
QString OwnName(QWidget* w) {
  // A button showing just "«" fails HasWords and falls through to its hint, then to a label. Other
  // controls start at the hint.
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    const QString caption = StripAccessKeys(button->text());
    if (HasWords(caption)) return caption;
  }
  const QString hint = w->toolTip().trimmed();
  if (HasWords(hint)) return hint;
  return LabelBeside(w);
}

// ---- the month grid

class TDayAccessible : public QAccessibleInterface {
 public:
  // Stores the day number, not a cell index, because the same day moves to another cell when the
  // month changes. The grid is held by QPointer, which turns null when the grid is destroyed, so
  // the methods test it before use.
  TDayAccessible(TMonthGrid* grid, int day) : grid_(grid), day_(day) {}

  // Turns false when the grid is gone or the displayed month lacks this day, such as day 31 in
  // April.
  bool isValid() const override { return !grid_.isNull() && Cell() != nullptr; }
  // A day is not a QObject of its own; it is reached through its parent interface.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return grid_.isNull() ? nullptr : grid_->window()->windowHandle();
  }
  QAccessibleInterface* parent() const override {
    return grid_.isNull() ? nullptr : QAccessible::queryAccessibleInterface(grid_.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessible::Role role() const override { return QAccessible::Cell; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid() || !grid_->isVisible()) s.invisible = true;
    return s;
  }
  void setText(QAccessible::Text, const QString&) override {}

  QString text(QAccessible::Text t) const override {
    const TDayCell* cell = Cell();
    if (cell == nullptr) return {};
    if (t == QAccessible::Name) return QString::number(day_);
    if (t != QAccessible::Description) return {};
    // Top line first, as the cell reads.
    QStringList lines;
    if (cell->Gray) lines << QStringLiteral("Gray day");
    for (auto line = cell->Lines.rbegin(); line != cell->Lines.rend(); ++line) {
      if (!line->Text.empty()) lines << QString::fromStdString(line->Text);
    }
    return lines.join(QLatin1Char('\n'));
  }

  // The day number, where a click on the day lands.
  QRect rect() const override {
    const std::optional<int> index = CellIndex();
    if (!index) return {};
    const TMonthGeometry& g = grid_->Month().Geometry;
    // Cells are numbered row by row: the remainder is the column, the quotient the row. With seven
    // columns, index 9 is column 2 of row 1.
    const QRect local = g.DayLabel(*index % kGridColumns, *index / kGridColumns);
    return QRect(grid_->mapToGlobal(local.topLeft()), local.size());
  }

 private:
  // Blank cells hold Day 0 and so match no day from 1 up.
  std::optional<int> CellIndex() const {
    if (grid_.isNull()) return std::nullopt;
    const auto& cells = grid_->Month().Cells;
    for (int i = 0; i < kGridCells; ++i) {
      if (cells[i].Day == day_) return i;
    }
    return std::nullopt;
  }
  // Points into the grid's current month, so the result is for immediate use and not to be kept.
  const TDayCell* Cell() const {
    const std::optional<int> index = CellIndex();
    return index ? &grid_->Month().Cells[*index] : nullptr;
  }

  QPointer<TMonthGrid> grid_;
  int day_;
};

// The month grid's interface. Child i stands for day i + 1, and days_[i] holds its registered id,
// or 0 while it has not been asked for.
class TMonthGridAccessible : public QAccessibleWidget {
 public:
  explicit TMonthGridAccessible(TMonthGrid* grid)
      : QAccessibleWidget(grid, QAccessible::Client, QStringLiteral("Month")) {}
  // Registered interfaces stay in Qt's cache until removed by id, so the days made here are
  // released along with the grid's interface.
  ~TMonthGridAccessible() override {
    for (QAccessible::Id id : days_) {
      if (id != 0) QAccessible::deleteAccessibleInterface(id);
    }
  }

  // Counts the cells that carry a day, so the number follows the displayed month.
  int childCount() const override {
    int days = 0;
    for (const TDayCell& cell : Grid()->Month().Cells) {
      if (cell.Day != 0) ++days;
    }
    return days;
  }

  // Creates the day on first request and returns the same object afterwards, so a client sees a
  // stable child. The range check keeps the index inside days_ and hides days the current month
  // lacks.
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    QAccessible::Id& id = days_[index];
    if (id == 0)
      id = QAccessible::registerAccessibleInterface(new TDayAccessible(Grid(), index + 1));
    return QAccessible::accessibleInterface(id);
  }

  // Compares with the days already created and creates none; an unknown interface gives -1.
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int i = 0; i < static_cast<int>(days_.size()); ++i) {
      if (days_[i] != 0 && QAccessible::accessibleInterface(days_[i]) == child) return i;
    }
    return -1;
  }

  // The coordinates are screen positions, like those rect returns. A point inside a cell but off
  // its day number finds no child.
  QAccessibleInterface* childAt(int x, int y) const override {
    for (int i = 0; i < childCount(); ++i) {
      QAccessibleInterface* day = child(i);
      if (day != nullptr && day->rect().contains(x, y)) return day;
    }
    return nullptr;
  }

 private:
  TMonthGrid* Grid() const { return static_cast<TMonthGrid*>(widget()); }

  // Mutable because the const method child fills it on demand.
  mutable std::array<QAccessible::Id, 31> days_{};
};

// Returning null for other objects lets Qt go on to its other factories.
QAccessibleInterface* MonthGridFactory(const QString&, QObject* object) {
  if (auto* grid = dynamic_cast<TMonthGrid*>(object)) return new TMonthGridAccessible(grid);
  return nullptr;
}

// Names the controls of each window as it is shown.
class TWindowNamer : public QObject {
 public:
  using QObject::QObject;

 protected:
  // The filter sees the events of the whole application, so it picks out Show on top-level
  // windows. It returns false so that the event still reaches its widget. A window shown again is
  // named again, which picks up controls added since.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      if (widget->isWindow()) NameControls(widget);
    }
    return false;
  }
};

}  // namespace

void NameControls(QWidget* root) {
  if (root == nullptr) return;
  // Controls that only their group box can name, by box, in creation order.
  std::vector<std::pair<QGroupBox*, QWidget*>> by_box;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    // A name already present, set by the window or by an earlier run, is left alone.
    if (!IsControl(w) || !w->accessibleName().isEmpty()) continue;
    // Qt names a field inside a group box by the box's title; the field's
    // own hint or label says more when there is one.
    const QString qt_name = QtName(w);
    QGroupBox* box = TitledBox(w);
    // When Qt's name is merely the box's title, OwnName gets a chance to say more; if it finds
    // nothing, Qt's name stands and the control is not numbered.
    const bool box_title_only = box != nullptr && qt_name == StripAccessKeys(box->title());
    if (HasWords(qt_name) && !box_title_only) continue;
    const QString name = OwnName(w);
    if (!name.isEmpty()) {
      w->setAccessibleName(name);
    } else if (box != nullptr && !box_title_only) {
      by_box.emplace_back(box, w);
    }
  }
  // Numbering waits until all controls are collected, since the first one must know whether others
  // share its box. Three in "Time Select" become "Time Select 1" to "Time Select 3"; a lone one
  // gets the bare title.
  for (const auto& [box, w] : by_box) {
    int place = 0;
    int count = 0;
    for (const auto& [other_box, other] : by_box) {
      if (other_box != box) continue;
      ++count;
      if (other == w) place = count;
    }
    const QString title = StripAccessKeys(box->title());
    w->setAccessibleName(count == 1 ? title : title + QLatin1Char(' ') + QString::number(place));
  }
}

// Needs an existing QApplication, and should run before the first window is shown, because naming
// is triggered by the Show event.
void InstallAccessibleNames() {
  QAccessible::installFactory(&MonthGridFactory);
  // Parented to the application: it lives as long as the windows do.
  qApp->installEventFilter(new TWindowNamer(qApp));
}

}  // namespace vellora::app
