/*
 * Lets the user pick a month and a year and hands them to a callback on OK. Each show refills the
 * controls from today's date; after that the list and scroll bar handlers write month_ and year_,
 * and ShowChoice builds the label from these two fields. OK passes on the fields rather than
 * reading the controls, so every change of a control has to reach them.
 */
#include "app/windows/goto_month.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <utility>

#include "app/windows/small_window_parts.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/buttons.h"
#include "platform/ui/wall_clock.h"

namespace vellora::app {

TFormGoTo::TFormGoTo(const rtl::FormatSettings& format, TGoToMonth go_to, QWidget* parent)
    : QDialog(parent), format_(format), go_to_(std::move(go_to)) {
  setObjectName("FormGoTo");
  setWindowTitle("Vellora");
  // CustomizeWindowHint with only the title hint leaves out the close box; OK, Cancel, Esc or a
  // double click on a month end the dialog.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowStaysOnTopHint);
  setFixedSize(383, 230);

  Panel1 = new QLabel("Select Date", this);
  Panel1->setGeometry(0, 0, 383, 41);
  static_cast<QLabel*>(Panel1)->setAlignment(Qt::AlignCenter);
  Panel1->setFont(ArialPoints(14));
  SetTextColor(Panel1, ui::clBlue);

  ListMonth = new QListWidget(this);
  ListMonth->setGeometry(16, 46, 150, 178);
  ListMonth->setFont(ArialPoints(9));
  SetTextColor(ListMonth, ui::clNavy);
  connect(ListMonth, &QListWidget::itemClicked, this, &TFormGoTo::ListMonthClick);
  // Covers the keyboard, which moves the row without a click. A click on another row runs the
  // handler twice, harmlessly, since it only copies the current row.
  connect(ListMonth, &QListWidget::currentRowChanged, this, &TFormGoTo::ListMonthClick);
  connect(ListMonth, &QListWidget::itemDoubleClicked, this, &TFormGoTo::BtnOKClick);

  LabelDate = new QLabel(this);
  LabelDate->setGeometry(182, 62, 186, 24);
  LabelDate->setAlignment(Qt::AlignCenter);
  LabelDate->setFont(ArialPoints(12, true));
  SetTextColor(LabelDate, ui::clBlue);

  ScrollBar1 = new QScrollBar(Qt::Horizontal, this);
  ScrollBar1->setGeometry(182, 100, 186, 20);
  ScrollBar1->setRange(kFirstGoToYear, kLastGoToYear);
  ScrollBar1->setSingleStep(1);
  ScrollBar1->setPageStep(10);
  // Connected after setRange, which already moves the value from 0 to 1900 and would otherwise run
  // the handler during construction.
  connect(ScrollBar1, &QScrollBar::valueChanged, this, &TFormGoTo::ScrollBar1Change);

  BtnOK = ui::MakeButton<QPushButton>(this, "OK", "", QRect(192, 186, 80, 28));
  BtnOK->setDefault(true);
  connect(BtnOK, &QPushButton::clicked, this, &TFormGoTo::BtnOKClick);
  BtnCancel = ui::MakeButton<QPushButton>(this, "Cancel", "", QRect(282, 186, 80, 28));
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFormGoTo::~TFormGoTo() = default;

void TFormGoTo::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CenterOnWorkArea(this);
  FormActivate();
}

void TFormGoTo::FormActivate() {
  int y = 0, m = 0, d = 0;
  rtl::DecodeDate(rtl::DateOf(ui::WallClock().Now()), y, m, d);
  // Refilling the list and setting the bar would run the click handlers halfway through; with the
  // signals blocked, the label is written once, by the ShowChoice call at the end.
  const QSignalBlocker quiet_list(ListMonth);
  const QSignalBlocker quiet_bar(ScrollBar1);
  ListMonth->clear();
  for (const std::string& name : format_.long_month_names) {
    ListMonth->addItem(QString::fromStdString(name));
  }
  // A clock outside the bar's range is pulled to its nearest end, so 2150 opens as 2100; the month
  // is kept.
  year_ = static_cast<std::uint16_t>(std::clamp(y, kFirstGoToYear, kLastGoToYear));
  month_ = static_cast<std::uint16_t>(m);
  ListMonth->setCurrentRow(month_ - 1);
  ScrollBar1->setValue(year_);
  ShowChoice();
}

void TFormGoTo::ShowChoice() {
  LabelDate->setText(QString::fromStdString(format_.long_month_names[month_ - 1]) + ' ' +
                     QString::number(year_));
}

void TFormGoTo::ListMonthClick() {
  const int row = ListMonth->currentRow();
  // The row is -1 when nothing is current; the last chosen month then stands.
  if (row < 0) return;
  month_ = static_cast<std::uint16_t>(row + 1);
  ShowChoice();
}

void TFormGoTo::ScrollBar1Change() {
  year_ = static_cast<std::uint16_t>(ScrollBar1->value());
  ShowChoice();
}

void TFormGoTo::BtnOKClick() {
  // The dialog is hidden before the callback runs, but exec() returns only after this handler, so
  // go_to_ has finished by the time ShowGoToMonth returns.
  accept();
  if (go_to_) go_to_(year_, month_);
}

void ShowGoToMonth(const rtl::FormatSettings& format, TGoToMonth go_to, QWidget* parent) {
  TFormGoTo dialog(format, std::move(go_to), parent);
  dialog.exec();
}

}  // namespace vellora::app
