// A scripted TExportHost for tests and headless runs: every answer is set
// in advance (format choice, save-dialog name, viewer availability, the
// step at which the user presses Esc, the clock) and every request is
// recorded in order, so a test can drive the driver through each flow and
// check exactly what the outside world was asked.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "export/export_host.h"
#include "export/temp_file_store.h"

namespace vellora::exporter {

class TScriptedExportHost : public TExportHost {
 public:
  // temp_base: where the private temporary directory goes (empty: $TMPDIR).
  explicit TScriptedExportHost(std::string temp_base = {}) : temp_(std::move(temp_base)) {}

  // --- Script -----------------------------------------------------------
  std::optional<TFormatChoice> Choice;      // nullopt: the window is cancelled
  std::optional<std::string> SaveFileName;  // nullopt: the dialog is cancelled
  TExportTypeSet TypesWithViewer = AllExportTypeSet();
  bool ViewerStarts = true;
  int CancelAtStep = 0;  // > 0: Step answers False from this index on
  TDateTime Clock = 46000.5;

  // --- Record -----------------------------------------------------------
  struct Message {
    TMessageKind Kind;
    std::string Text;
  };
  std::vector<Message> Messages;
  std::vector<TFormatChoiceRequest> ChoiceRequests;
  std::vector<TSaveDialogRequest> SaveRequests;
  std::vector<std::string> ViewerOpened;
  std::optional<std::string> Clipboard;
  // Ordered log of the side effects: "busy on", "owner off", "progress
  // create N", "progress show", "step N", "progress hide", "progress free",
  // "viewer PATH", "clipboard", "message TEXT".
  std::vector<std::string> Log;
  TTempFileStore& TempFiles() { return temp_; }

  // --- TExportHost ------------------------------------------------------
  [[nodiscard]] std::optional<TFormatChoice> ChooseFormat(
      const TFormatChoiceRequest& request) override;
  [[nodiscard]] std::optional<std::string> AskSaveFileName(
      const TSaveDialogRequest& request) override;
  void ShowMessage(TMessageKind kind, const std::string& text) override;
  std::unique_ptr<TProgressWindow> CreateProgressWindow(const std::string& caption,
                                                        const std::string& panel_text,
                                                        const std::string& panel_format,
                                                        int expected) override;
  void ProcessMessages() override {}
  void SetBusyCursor(bool busy) override { Log.push_back(busy ? "busy on" : "busy off"); }
  void SetOwnerEnabled(bool enabled) override { Log.push_back(enabled ? "owner on" : "owner off"); }
  bool HasViewer(TExportType type) override { return TypesWithViewer.Has(type); }
  TOutputFile MakeTempFile(const std::string& ext) override { return temp_.Create(ext); }
  [[nodiscard]] bool OpenWithViewer(const std::string& path) override;
  void SetClipboardText(const std::string& utf8_text) override;
  TDateTime Now() override { return Clock; }

 private:
  TTempFileStore temp_;
};

}  // namespace vellora::exporter
