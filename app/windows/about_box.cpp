/*
 * Builds a small dialog of fixed size and runs it modally. ShowAbout keeps it on the stack: exec
 * blocks until the OK button's click reaches close, and the dialog and its child widgets are
 * destroyed on return.
 */
#include "app/windows/about_box.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "app/windows/small_window_parts.h"
#include "platform/ui/buttons.h"

namespace vellora::app {

TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent) {
  setObjectName("FormAbout");
  setWindowTitle("About Vellora");
  // This call replaces the dialog's default flags, so the title bar and close button have to be
  // listed along with the stay-on-top hint.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  setFixedSize(315, 265);

  auto* bevel = new QFrame(this);
  bevel->setGeometry(8, 8, 299, 249);
  bevel->setFrameShape(QFrame::Box);
  bevel->setFrameShadow(QFrame::Sunken);

  Title = new QLabel("Vellora", this);
  Title->setGeometry(8, 48, 299, 40);
  Title->setAlignment(Qt::AlignCenter);
  Title->setFont(ArialPoints(18, true));
  SetTextColor(Title, ui::clNavy);

  Version = new QLabel("Vers. 5.03", this);
  Version->setGeometry(8, 104, 299, 24);
  Version->setAlignment(Qt::AlignCenter);
  Version->setFont(ArialPoints(10));

  SpeedButton1 = ui::MakeButton<QPushButton>(this, "OK", "", QRect(117, 200, 80, 28));
  connect(SpeedButton1, &QPushButton::clicked, this, &TFormAbout::SpeedButton1Click);
}

TFormAbout::~TFormAbout() = default;

void TFormAbout::SpeedButton1Click() {
  close();
}

void ShowAbout(QWidget* parent) {
  TFormAbout about(parent);
  // Placed before exec, so the window first appears at its final position.
  CenterOnWorkArea(&about);
  about.exec();
}

}  // namespace vellora::app
