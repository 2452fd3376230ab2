#include "platform/ui/command_guard.h"

#include <cstdio>
#include <optional>
#include <string>

#include "platform/db/database_error.h"
#include "platform/ui/dialog_service.h"

namespace vellora::ui {
namespace {

// The text the box shows for error; nothing for a silent abort.
std::optional<std::string> MessageOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const db::EAbort&) {
    return std::nullopt;
  } catch (const std::exception& e) {
    const char* what = e.what();
    if (what != nullptr && *what != '\0') return std::string(what);
  } catch (...) {
  }
  return std::string("Unknown error");
}

}  // namespace

void ShowCommandException(std::exception_ptr error) noexcept {
  if (!error) return;
  std::optional<std::string> text;
  try {
    text = MessageOf(error);
    if (!text) return;
    Dialogs().MessageDlg({ApplicationTitle(), *text, mtError, mbOK, 0});
  } catch (...) {
    // The box itself failed (no memory, no display): the message must not be
    // lost, and nothing may leave this function.
    std::fprintf(stderr, "%s: %s\n", ApplicationTitle().c_str(),
                 text ? text->c_str() : "an error could not be shown");
  }
}

bool GuardCommand(const std::function<void()>& command) noexcept {
  try {
    command();
    return true;
  } catch (...) {
    ShowCommandException(std::current_exception());
    return false;
  }
}

TGuardedApplication::TGuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TGuardedApplication::~TGuardedApplication() = default;

bool TGuardedApplication::notify(QObject* receiver, QEvent* event) {
  // Qt's own code between here and the handler cannot pass an exception on;
  // this is the last place to stop one before it ends the program.
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowCommandException(std::current_exception());
    return false;
  }
}

}  // namespace vellora::ui
