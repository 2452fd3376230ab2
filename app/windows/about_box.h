// TFormAbout, the about box: the program's name and version and a close
// button. Modal, above the other windows; freed when closed.
// Who may call: the main window's Help > About (the GUI thread); tests.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace vellora::app {

class TFormAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TFormAbout(QWidget* parent = nullptr);
  ~TFormAbout() override;

  QLabel* Title;
  QLabel* Version;
  QPushButton* SpeedButton1;

  void SpeedButton1Click();
};

// Shows the about box modally over parent.
void ShowAbout(QWidget* parent);

}  // namespace vellora::app
