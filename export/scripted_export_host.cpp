/*
 * Answers an export's questions from values set beforehand and appends a line for each call to one
 * shared Log. The progress window writes to that same Log, so the order of its steps against the
 * other calls can be checked. The window holds a reference to the host, which must therefore
 * outlive it.
 */
#include "export/scripted_export_host.h"

namespace vellora::exporter {
namespace {

class TScriptedProgress : public TProgressWindow {
 public:
  TScriptedProgress(TScriptedExportHost& host, int cancel_at)
      : host_(host), cancel_at_(cancel_at) {}
  // Logged apart from hiding, so the record shows when the owner released the window.
  ~TScriptedProgress() override { host_.Log.push_back("progress free"); }
  void Show() override { host_.Log.push_back("progress show"); }
  void Hide() override { host_.Log.push_back("progress hide"); }
  bool Step(int index) override {
    host_.Log.push_back("step " + std::to_string(index));
    // With cancel_at_ 3, steps 1 and 2 return true, 3 and later false; 0 or less turns cancelling
    // off.
    return !(cancel_at_ > 0 && index >= cancel_at_);
  }

 private:
  TScriptedExportHost& host_;
  int cancel_at_;
};

}  // namespace

std::optional<TFormatChoice> TScriptedExportHost::ChooseFormat(
    const TFormatChoiceRequest& request) {
  ChoiceRequests.push_back(request);
  Log.push_back("choose");
  return Choice;
}

std::optional<std::string> TScriptedExportHost::AskSaveFileName(const TSaveDialogRequest& request) {
  SaveRequests.push_back(request);
  Log.push_back("save dialog");
  return SaveFileName;
}

void TScriptedExportHost::ShowMessage(TMessageKind kind, const std::string& text) {
  Messages.push_back({kind, text});
  Log.push_back("message " + text);
}

std::unique_ptr<TProgressWindow> TScriptedExportHost::CreateProgressWindow(const std::string&,
                                                                           const std::string&,
                                                                           const std::string&,
                                                                           int expected) {
  Log.push_back("progress create " + std::to_string(expected));
  // CancelAtStep is copied here, so changing it later does not affect a window already made.
  return std::make_unique<TScriptedProgress>(*this, CancelAtStep);
}

bool TScriptedExportHost::OpenWithViewer(const std::string& path) {
  Log.push_back("viewer " + path);
  // A refused start is still logged above but leaves no entry in ViewerOpened.
  if (ViewerStarts) ViewerOpened.push_back(path);
  return ViewerStarts;
}

void TScriptedExportHost::SetClipboardText(const std::string& utf8_text) {
  Log.push_back("clipboard");
  Clipboard = utf8_text;
}

}  // namespace vellora::exporter
