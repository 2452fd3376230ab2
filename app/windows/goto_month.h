// TFormGoTo, the go-to-month dialog: a month of the locale's twelve and a
// year from 1900 to 2100 (a click in the scroll bar's track moves ten
// years). It opens on today's month, not the displayed one. OK closes it
// and hands the chosen month to the main window, which makes it the
// displayed month (its moon tables, its redraw).
//
// Who may call: the main window's toolbar Date (the GUI thread); tests.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>

#include "platform/rtl/format_settings.h"

class QLabel;
class QListWidget;
class QPushButton;
class QScrollBar;

namespace vellora::app {

inline constexpr int kFirstGoToYear = 1900;
inline constexpr int kLastGoToYear = 2100;

// Called after OK with the chosen year (1900..2100) and month (1..12).
using TGoToMonth = std::function<void(int year, int month)>;

class TFormGoTo : public QDialog {
  Q_OBJECT

 public:
  // go_to runs once the dialog closed with OK; may be empty.
  TFormGoTo(const rtl::FormatSettings& format, TGoToMonth go_to, QWidget* parent = nullptr);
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
  TGoToMonth go_to_;
  std::uint16_t year_ = 0;
  std::uint16_t month_ = 1;
};

// Opens the dialog modally over parent (the main window) with the month
// names of format; after OK, go_to has run.
void ShowGoToMonth(const rtl::FormatSettings& format, TGoToMonth go_to, QWidget* parent);

}  // namespace vellora::app
