// The calendar's export host: the export core's door to the desktop. The
// format choice and progress windows of export_windows.h, the save dialog
// and messages through the kit's dialog seam, the viewer of a type as the
// desktop registers it (xdg-mime: the default program of the type's MIME
// type and that program's icon; "edit-paste" for the clipboard), xdg-open
// for a written file, the clipboard, and temporary files in a private
// directory that goes when the host does.
//
// Contract: external programs get their arguments as a list, never through
// a shell; the path handed to xdg-open is always a file this export wrote.
// The owner window is disabled only between SetOwnerEnabled(false) and
// (true). Who may call: the export core (TExportXComponent), on the GUI
// thread; the host must outlive every export it serves.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "export/export_host.h"
#include "export/temp_file_store.h"
#include "export/ui/export_windows.h"

namespace vellora::exporter {

// The MIME type the desktop gives a file of this extension ("htm").
std::string MimeTypeOfExtension(const std::string& ext);
// The desktop's viewer of a type: the clipboard's viewer is the desktop
// itself, any other type's the default program of its MIME type.
std::optional<TViewer> XdgViewer(TExportType type);
// Starts xdg-open on the file, detached; False when it cannot start.
[[nodiscard]] bool XdgOpenFile(const std::string& path);

using TFileOpener = std::function<bool(const std::string& path)>;

class TQtExportHost : public TExportHost {
 public:
  explicit TQtExportHost(QWidget* owner, TViewerQuery viewers = XdgViewer,
                         TFileOpener opener = XdgOpenFile, std::string temp_base_dir = {});
  ~TQtExportHost() override;

  [[nodiscard]] std::optional<TFormatChoice> ChooseFormat(
      const TFormatChoiceRequest& request) override;
  [[nodiscard]] std::optional<std::string> AskSaveFileName(
      const TSaveDialogRequest& request) override;
  void ShowMessage(TMessageKind kind, const std::string& text) override;
  std::unique_ptr<TProgressWindow> CreateProgressWindow(const std::string& caption,
                                                        const std::string& panel_text,
                                                        const std::string& panel_format,
                                                        int expected) override;
  void ProcessMessages() override;
  void SetBusyCursor(bool busy) override;
  void SetOwnerEnabled(bool enabled) override;
  bool HasViewer(TExportType type) override;
  TOutputFile MakeTempFile(const std::string& ext) override;
  [[nodiscard]] bool OpenWithViewer(const std::string& path) override;
  void SetClipboardText(const std::string& utf8_text) override;
  TDateTime Now() override;

 private:
  QPointer<QWidget> owner_;
  TViewerQuery viewers_;
  TFileOpener opener_;
  TTempFileStore temp_files_;
  int busy_ = 0;
};

}  // namespace vellora::exporter
