// TFormGoTo, the go-to-month dialog: a month of the locale's twelve and a
// year from 1900 to 2100 (a click in the scroll bar's track moves ten
// years). It opens on today's month, not the displayed one. OK makes the
// chosen month the displayed month: the globals (GoToMonth), the moon
// tables of its year, and the main window's redraw.
//
// Who may call: the main window's toolbar Date (the GUI thread); tests.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>

#include "app/units/moon_days.h"
#include "platform/rtl/format_settings.h"

class QLabel;
class QListWidget;
class QPushButton;
class QScrollBar;

namespace vellora::app {

inline constexpr int kFirstGoToYear = 1900;
inline constexpr int kLastGoToYear = 2100;

// Makes month/year the displayed month: CurYear, CurMonth, DayOneDate and
// DayOneColumn under the week start (month_layout.h). Requires a month
// 1..12 and a year 1..9999.
void GoToMonth(int year, int month, bool monday_start);

class TFormGoTo : public QDialog {
  Q_OBJECT

 public:
  // on_ok runs after the globals and moon tables changed (the main
  // window's DisplayMonth, ShowHolidays, SortDayLines and repaint).
  TFormGoTo(const rtl::FormatSettings& format, bool monday_start, TMoonTables& moons,
            std::function<void()> on_ok, QWidget* parent = nullptr);
  ~TFormGoTo() override;

  QWidget* Panel1;
  QListWidget* ListMonth;
  QScrollBar* ScrollBar1;
  QLabel* LabelDate;
  QPushButton* BtnOK;
  QPushButton* BtnCancel;

  std::uint16_t ChosenYear() const { return year_; }
  std::uint16_t ChosenMonth() const { return month_; }

  void FormActivate();
  void ListMonthClick();
  void ScrollBar1Change();
  void BtnOKClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowChoice();

  rtl::FormatSettings format_;
  bool monday_start_;
  TMoonTables& moons_;
  std::function<void()> on_ok_;
  std::uint16_t year_ = 0;
  std::uint16_t month_ = 1;
};

// Opens the dialog modally over parent (the main window): the month
// names from format, the week start as set; after OK, moons holds the
// chosen year's tables and redraw has run.
void ShowGoToMonth(const rtl::FormatSettings& format, bool monday_start, TMoonTables& moons,
                   std::function<void()> redraw, QWidget* parent);

}  // namespace vellora::app
