/*
 * Turns typed text or a calendar pick into a date under one display pattern. The pattern is kept
 * as text and split again by ReadPattern for each format and each parse, so writing and reading
 * share one order and separator. Typing raises edited_; Enter or a lost focus, caught by an event
 * filter on the edit, leads to Commit, which lowers the flag and reads the text. A picked day goes
 * through Pick, which writes the text itself. SetText lowers the flag too, dropping any
 * uncommitted typing.
 */
#include "platform/ui/date_edit_popup.h"

#include <QCalendarWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace vellora::ui {
namespace {

// One group of a display pattern: 'd', 'm' or 'y' and how many letters.
struct Group {
  char letter;
  int width;
};

struct Pattern {
  std::array<Group, 3> groups;
  QChar separator;
};

// Walks the pattern group by group and gives up at the first break. "mm/dd/yyyy" yields {m,2},
// {d,2}, {y,4} and "/"; an empty pattern leaves count at 0 and is refused.
std::optional<Pattern> ReadPattern(const QString& text) {
  Pattern pattern{};
  int count = 0;
  int i = 0;
  const int n = static_cast<int>(text.size());
  while (i < n) {
    if (count > 0) {
      // Exactly one separator between groups, the same each time.
      const QChar sep = text[i];
      if (sep.isLetterOrNumber() || sep.isSpace()) return std::nullopt;
      if (count == 1) pattern.separator = sep;
      if (sep != pattern.separator) return std::nullopt;
      ++i;
    }
    // A trailing separator ("dd.mm.yyyy.") or a fourth group stops here, before text or groups is
    // indexed past its end.
    if (i >= n || count == 3) return std::nullopt;
    const char letter = static_cast<char>(text[i].toLower().toLatin1());
    if (letter != 'd' && letter != 'm' && letter != 'y') return std::nullopt;
    int width = 0;
    while (i < n && text[i].toLower() == QLatin1Char(letter)) {
      ++width;
      ++i;
    }
    const bool fits = letter == 'y' ? (width == 2 || width == 4) : (width == 1 || width == 2);
    if (!fits) return std::nullopt;
    // No letter may come twice, so three groups are one each of d, m and y, and ParseDate sets all
    // three values.
    for (int k = 0; k < count; ++k) {
      if (pattern.groups[k].letter == letter) return std::nullopt;
    }
    pattern.groups[count++] = {letter, width};
  }
  if (count != 3) return std::nullopt;
  return pattern;
}

constexpr char kDefaultPattern[] = "mm/dd/yyyy";

}  // namespace

TDateEditPopup::TDateEditPopup(QWidget* parent)
    : QWidget(parent), pattern_(QString::fromLatin1(kDefaultPattern)) {
  edit_ = new QLineEdit(this);
  button_ = new QToolButton(this);
  button_->setArrowType(Qt::DownArrow);
  button_->setFocusPolicy(Qt::NoFocus);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(edit_);
  layout->addWidget(button_);
  setFocusProxy(edit_);

  popup_ = new QFrame(this, Qt::Popup);
  popup_->setFrameShape(QFrame::StyledPanel);
  calendar_ = new QCalendarWidget(popup_);
  calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  auto* popup_layout = new QVBoxLayout(popup_);
  popup_layout->setContentsMargins(0, 0, 0, 0);
  popup_layout->addWidget(calendar_);

  edit_->installEventFilter(this);
  // textEdited, unlike textChanged, is not emitted by setText, so only the user's changes raise
  // the flag.
  connect(edit_, &QLineEdit::textEdited, this, [this] { edited_ = true; });
  connect(button_, &QToolButton::clicked, this, &TDateEditPopup::ShowPopup);
  connect(calendar_, &QCalendarWidget::clicked, this, &TDateEditPopup::Pick);
  connect(calendar_, &QCalendarWidget::activated, this, &TDateEditPopup::Pick);
}

TDateEditPopup::~TDateEditPopup() = default;

bool TDateEditPopup::SetDisplayFormat(const QString& pattern) {
  // Only a pattern that ReadPattern accepts reaches pattern_; FormatDate and ParseDate rely on
  // this when they dereference its result unchecked.
  if (!ReadPattern(pattern)) return false;
  pattern_ = pattern;
  return true;
}

void TDateEditPopup::SetFirstDayOfWeek(Qt::DayOfWeek day) {
  calendar_->setFirstDayOfWeek(day);
}

QString TDateEditPopup::Text() const {
  return edit_->text();
}

void TDateEditPopup::SetText(const QString& text) {
  edit_->setText(text);
  edited_ = false;
}

std::optional<QDate> TDateEditPopup::Date() const {
  return ParseDate(edit_->text());
}

void TDateEditPopup::SetDate(const QDate& date) {
  SetText(FormatDate(date));
}

QString TDateEditPopup::FormatDate(const QDate& date) const {
  // Years before 1 or after 9999 have no four-digit form.
  if (!date.isValid() || date.year() < 1 || date.year() > 9999) return {};
  const Pattern pattern = *ReadPattern(pattern_);
  QString text;
  for (std::size_t k = 0; k < pattern.groups.size(); ++k) {
    if (k > 0) text += pattern.separator;
    const Group g = pattern.groups[k];
    int value = g.letter == 'd' ? date.day() : g.letter == 'm' ? date.month() : date.year();
    if (g.letter == 'y' && g.width == 2) value %= 100;
    // Pads but never cuts: day 5 is "05" under "dd" and "5" under "d", while day 12 under "d"
    // stays "12".
    text += QString::number(value).rightJustified(g.width, QLatin1Char('0'));
  }
  return text;
}

std::optional<QDate> TDateEditPopup::ParseDate(const QString& text) const {
  const Pattern pattern = *ReadPattern(pattern_);
  // Empty parts are kept, so "3//24" still gives three parts and fails on its empty day. Under the
  // default pattern "3/7/24" reads as March 7, 2024.
  const QStringList parts = text.trimmed().split(pattern.separator);
  if (parts.size() != 3) return std::nullopt;
  int day = 0, month = 0, year = 0;
  for (std::size_t k = 0; k < pattern.groups.size(); ++k) {
    const QString& part = parts[static_cast<qsizetype>(k)];
    for (QChar c : part) {
      // Refuses signs and inner blanks, which toInt might accept. A run of digits too long for an
      // int is refused by the length checks below.
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    const int value = part.toInt();
    switch (pattern.groups[k].letter) {
      case 'd':
        if (part.isEmpty() || part.size() > 2) return std::nullopt;
        day = value;
        break;
      case 'm':
        if (part.isEmpty() || part.size() > 2) return std::nullopt;
        month = value;
        break;
      default:
        if (part.size() == 2) {
          year = value < 50 ? 2000 + value : 1900 + value;
        } else if (part.size() == 4) {
          year = value;
        } else {
          return std::nullopt;
        }
    }
  }
  const QDate date(year, month, day);
  if (!date.isValid() || year < 1) return std::nullopt;
  return date;
}

void TDateEditPopup::ShowPopup() {
  calendar_->setSelectedDate(Date().value_or(QDate::currentDate()));
  // The size must be settled before the placement below uses the popup's height and width.
  popup_->adjustSize();
  QPoint at = mapToGlobal(QPoint(0, height()));
  if (const QScreen* screen = this->screen()) {
    // Keep the calendar on the screen: above the edit when there is no room
    // below it.
    const QRect area = screen->availableGeometry();
    // With the area's bottom at 1079, a 200-pixel popup starting at 1000 would end at 1200, so it
    // moves above the edit.
    if (at.y() + popup_->height() > area.bottom())
      at.setY(mapToGlobal(QPoint(0, 0)).y() - popup_->height());
    at.setX(std::max(area.left(), std::min(at.x(), area.right() - popup_->width())));
  }
  popup_->move(at);
  popup_->show();
  calendar_->setFocus(Qt::PopupFocusReason);
}

bool TDateEditPopup::PopupVisible() const {
  return popup_->isVisible();
}

bool TDateEditPopup::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_) {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        Commit();
        return true;
      }
      if (key->key() == Qt::Key_F4 ||
          (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier))) {
        ShowPopup();
        return true;
      }
    } else if (event->type() == QEvent::FocusOut) {
      Commit();
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TDateEditPopup::Commit() {
  if (!edited_) return;
  // Lowered before the signal: a slot that opens a dialog takes the focus from the edit, and that
  // FocusOut would otherwise report the same date again. Text that is no date also lowers it, so
  // it is not tried again until edited.
  edited_ = false;
  if (const std::optional<QDate> date = Date()) emit DateCommitted(*date);
}

void TDateEditPopup::Pick(const QDate& date) {
  popup_->hide();
  // Must come before the focus change and the signal: it lowers edited_, so no later Commit
  // repeats this pick, and slots already see the new text.
  SetDate(date);
  edit_->setFocus(Qt::PopupFocusReason);
  emit DateCommitted(date);
}

}  // namespace vellora::ui
