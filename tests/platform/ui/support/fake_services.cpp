/*
 * Each fake appends the call to its public list before it answers, so a test reads back the calls
 * in order, refused or failed ones included.
 */
#include "tests/platform/ui/support/fake_services.h"

namespace vellora::ui {

bool FakeShellOpener::OpenUrl(const std::string& url, std::string* error) {
  urls.push_back(url);
  // This check comes before accept, so an address that is not openable gives the "refused" error
  // even when accept is false.
  if (!IsOpenableUrl(url)) {
    if (error != nullptr) *error = "refused: not an http, https or mailto address";
    return false;
  }
  if (!accept) {
    if (error != nullptr) *error = "the desktop did not take the address";
    return false;
  }
  return true;
}

int FakeMailer::SendMail(const std::string& subject, const std::string& attachment_path) {
  calls.push_back({subject, attachment_path});
  return result;
}

void FakeHelpService::ShowContext(int context) {
  calls.push_back("context " + std::to_string(context));
}

void FakeHelpService::ShowIndex(const std::string& key) {
  calls.push_back("index " + key);
}

void FakeHelpService::ShowDefault() {
  calls.push_back("default");
}

void FakeHelpService::CloseAll() {
  calls.push_back("close all");
}

}  // namespace vellora::ui
