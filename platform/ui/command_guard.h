// No exception crosses Qt's event loop. An exception that escapes a command
// (a slot, an event handler) is shown in a message box with the application
// title, its text and a stop icon, and the loop goes on; a silent abort
// (db::EAbort) cancels quietly.
//
// TGuardedApplication does this for every event it delivers; GuardCommand
// does it for one call (for code that runs outside an event, such as start-up
// steps). Both report through the DialogService seam (mtError, OK).
// Who may call: the GUI thread.
#pragma once

#include <QApplication>
#include <exception>
#include <functional>

namespace vellora::ui {

// Shows what the exception says (mtError, OK, application title) unless it
// is a silent abort. Never throws.
void ShowCommandException(std::exception_ptr error) noexcept;

// Runs command; an exception leaving it is shown as above. Returns true when
// command returned normally.
[[nodiscard]] bool GuardCommand(const std::function<void()>& command) noexcept;

class TGuardedApplication : public QApplication {
 public:
  TGuardedApplication(int& argc, char** argv);
  ~TGuardedApplication() override;
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace vellora::ui
