// Drives the real modal dialogs of the dialog service from inside their own
// event loop: each step runs once the next modal dialog is up, finds it and
// acts on it (clicks a button, presses Esc, fills a file chooser).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>

namespace vellora::ui {

class TDialogDriver {
 public:
  using Step = std::function<void(QDialog&)>;

  // The steps run in order, one per modal dialog that opens (a step that
  // opens a nested dialog has the next step act on that one).
  explicit TDialogDriver(std::deque<Step> steps) : steps_(std::move(steps)) { Schedule(); }
  ~TDialogDriver() { EXPECT_TRUE(steps_.empty()) << steps_.size() << " dialog step(s) never ran"; }

  // Clicks the push button of that object name.
  static void Click(QDialog& dialog, const char* name) {
    auto* button = dialog.findChild<QPushButton*>(QString::fromUtf8(name));
    ASSERT_NE(button, nullptr) << "no button " << name;
    button->click();
  }

 private:
  void Schedule() {
    if (steps_.empty()) return;
    QTimer::singleShot(0, &context_, [this] { RunNext(); });
  }

  void RunNext() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) {
      // Not up yet (the loop turned before exec() showed it): try again.
      Schedule();
      return;
    }
    Step step = std::move(steps_.front());
    steps_.pop_front();
    Schedule();
    step(*dialog);
    // A step that failed must not leave a modal loop waiting for ever.
    if (::testing::Test::HasFatalFailure() && dialog->isVisible()) dialog->done(QDialog::Rejected);
  }

  std::deque<Step> steps_;
  QObject context_;  // drops a pending step when the driver goes first
};

}  // namespace vellora::ui
