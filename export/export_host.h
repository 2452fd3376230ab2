// The one door between the export core and the outside world. The driver
// and the writers ask the host for the format choice, the save dialog,
// the progress window, message boxes, temporary files, the viewer, the
// clipboard, the message queue, the cursor and the clock, and nothing
// else. The calendar supplies a Qt implementation; tests use
// TScriptedExportHost (export/scripted_export_host.h).
//
// Every call happens on the one user-interface thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/export_types.h"
#include "export/output_file.h"

namespace vellora::exporter {

using TDateTime = double;  // days since 30 December 1899, time as fraction

enum class TMessageKind { Information, Warning, Error };

// What the format-choice window is told and what it answers.
struct TFormatChoiceRequest {
  TExportType Preselected = TExportType::xMicrosoft_Excel;
  int ItemCount = 0;
  std::vector<TExportType> Types;  // the allowed types, in declaration order
};
struct TFormatChoice {
  TExportType Type = TExportType::xText;
  bool ViewOnly = true;
};

// The save dialog. The host's dialog lets the user type a new name and
// asks before it overwrites an existing file (OverwritePrompt).
struct TSaveDialogRequest {
  std::string Title;       // "Export to Microsoft Excel File"
  std::string Filter;      // "Microsoft Excel files (*.xls)|*.xls|All Files (*.*)|*.*"
  std::string DefaultExt;  // "xls"
  bool OverwritePrompt = true;
  bool PathMustExist = true;
};

// A progress window made by the host for one export. Step answers False
// once the user has closed the window (Esc); the export then stops.
class TProgressWindow {
 public:
  virtual ~TProgressWindow() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  [[nodiscard]] virtual bool Step(int index) = 0;
};

class TExportHost {
 public:
  virtual ~TExportHost() = default;

  // The modal format-choice window; nullopt when it closed without OK.
  [[nodiscard]] virtual std::optional<TFormatChoice> ChooseFormat(
      const TFormatChoiceRequest& request) = 0;
  // The save dialog; nullopt when cancelled.
  [[nodiscard]] virtual std::optional<std::string> AskSaveFileName(
      const TSaveDialogRequest& request) = 0;
  virtual void ShowMessage(TMessageKind kind, const std::string& text) = 0;

  virtual std::unique_ptr<TProgressWindow> CreateProgressWindow(const std::string& caption,
                                                                const std::string& panel_text,
                                                                const std::string& panel_format,
                                                                int expected) = 0;
  // Lets queued window messages run once (Esc in the progress window).
  virtual void ProcessMessages() = 0;
  virtual void SetBusyCursor(bool busy) = 0;
  // Disables and enables the window that owns the export while it runs.
  virtual void SetOwnerEnabled(bool enabled) = 0;

  // Whether a program is registered to open files of this type.
  virtual bool HasViewer(TExportType type) = 0;
  // Creates a new, empty file with this extension exclusively in a private
  // directory, never at a guessable name; the host deletes it when the
  // program ends. Requires: ext is empty or a plain extension.
  // Throws EExportIOError when no file can be made.
  virtual TOutputFile MakeTempFile(const std::string& ext) = 0;
  // Opens a written file with the program registered for its type;
  // False when that fails.
  [[nodiscard]] virtual bool OpenWithViewer(const std::string& path) = 0;
  virtual void SetClipboardText(const std::string& utf8_text) = 0;

  // The current local date and time.
  virtual TDateTime Now() = 0;
};

}  // namespace vellora::exporter
