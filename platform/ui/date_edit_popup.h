// A date edit: a line edit with a button that drops down a month calendar.
//
// The text is the user's: it may hold something that is no date ("31/02/xx")
// and stays as typed. The caller sets the display format, a pattern of the
// letters d, m and y with one separator character ("mm/dd/yyyy",
// "dd.mm.yyyy", "yyyy-mm-dd"; d and m may be single, y is "yy" or "yyyy"),
// and the first day of the calendar's week.
//
// Reading a text: three groups of digits in the pattern's order, split by the
// pattern's separator, blanks around the text ignored; day and month of one
// or two digits, the year of four digits, or of two (00-49 are 2000-2049,
// 50-99 are 1950-1999), and the whole a real calendar date.
//
// DateCommitted(QDate) is the one report of a date, emitted
//  - when the text is committed (Enter, or the edit losing focus), it was
//    changed since the last commit or since the program last set it, and it
//    reads as a date;
//  - when a day is picked in the calendar (click or Enter), after the text was
//    written in the display format.
// Never per keystroke, and never for texts or dates the program sets.
// Enter is taken by the edit, so it does not also press a dialog's default
// button.
// Who may call: windows, on the GUI thread.
#pragma once

#include <QDate>
#include <QString>
#include <QWidget>
#include <optional>

class QCalendarWidget;
class QFrame;
class QLineEdit;
class QToolButton;

namespace vellora::ui {

class TDateEditPopup : public QWidget {
  Q_OBJECT

 public:
  explicit TDateEditPopup(QWidget* parent = nullptr);
  ~TDateEditPopup() override;

  // Sets the pattern used to write and read dates; false (and nothing
  // changes) when the pattern is not one day, one month and one year group
  // split by one and the same separator. The default is "mm/dd/yyyy".
  // The text shown is not rewritten.
  [[nodiscard]] bool SetDisplayFormat(const QString& pattern);
  QString DisplayFormat() const { return pattern_; }

  void SetFirstDayOfWeek(Qt::DayOfWeek day);

  QString Text() const;
  void SetText(const QString& text);

  // The text read as a date; nothing when it is none.
  std::optional<QDate> Date() const;
  // Writes date in the display format (an invalid date clears the text).
  void SetDate(const QDate& date);

  // date in the display format, or "" for an invalid date.
  QString FormatDate(const QDate& date) const;
  // text read by the rules above.
  std::optional<QDate> ParseDate(const QString& text) const;

  // Opens the calendar below the edit, on the text's date (or today's).
  void ShowPopup();
  bool PopupVisible() const;

  QLineEdit* LineEdit() const { return edit_; }
  QToolButton* Button() const { return button_; }
  // The calendar of the popup (exists from construction on).
  QCalendarWidget* Calendar() const { return calendar_; }

 signals:
  void DateCommitted(const QDate& date);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Commit();
  void Pick(const QDate& date);

  QLineEdit* edit_;
  QToolButton* button_;
  QFrame* popup_;  // a popup window, child of this edit
  QCalendarWidget* calendar_;
  QString pattern_;
  bool edited_ = false;  // the user changed the text since the last commit or set
};

}  // namespace vellora::ui
