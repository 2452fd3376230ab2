// The two windows of an export: the format choice (which of the allowed
// formats, and whether to view the result or save it to a file) and the
// progress window (a bar of about 25 steps, or a panel text when the row
// count is unknown; Esc stops the export at its next step).
//
// Contract: both are plain dialogs with no knowledge of the export core
// beyond its types; the viewer of a type is asked through a TViewerQuery so
// tests decide which types have one. The progress window is modal for the
// whole application while shown, so no command of the main window runs
// inside an export.
// Who may call: the Qt export host (qt_export_host.h) and tests; GUI thread.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <functional>
#include <optional>
#include <string>

#include "export/export_host.h"
#include "export/progress_steps.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace vellora::exporter {

// The program registered to open a type; nothing when none is.
struct TViewer {
  std::string Name;  // the program's desktop entry or command
  QIcon Icon;        // may be null
};
using TViewerQuery = std::function<std::optional<TViewer>(TExportType)>;

class TExportChoiceForm : public QDialog {
  Q_OBJECT

 public:
  TExportChoiceForm(const TFormatChoiceRequest& request, TViewerQuery viewers,
                    QWidget* parent = nullptr);

  // The caption, the preselection and the type-change step; run when the
  // window is shown (public so tests reach the state without a show).
  void PrepareShow();
  // The type of the selected entry decides the radio buttons and the icon.
  void ExportTypeComboBoxChange();

  bool ViewChoice() const { return view_; }
  TExportType ChosenType() const { return chosen_; }
  // The type whose display name is the selected entry's text.
  TExportType SelectedType() const;
  bool IconShown() const;

  QGroupBox* GroupBox1 = nullptr;
  QComboBox* ExportTypeComboBox = nullptr;
  QRadioButton* ViewRadioButton = nullptr;
  QRadioButton* FileRadioButton = nullptr;
  QLabel* Image1 = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OKBtnClick();
  void ShowIcon(const QIcon& icon);

  TFormatChoiceRequest request_;
  TViewerQuery viewers_;
  bool view_ = true;
  TExportType chosen_;
  bool prepared_ = false;
};

// Asks the format choice modally; nothing when it closes without OK.
[[nodiscard]] std::optional<TFormatChoice> RunExportChoice(const TFormatChoiceRequest& request,
                                                           const TViewerQuery& viewers,
                                                           QWidget* parent);

class TProgressForm : public QDialog, public TProgressWindow {
  Q_OBJECT

 public:
  // expected < 0: open-ended (the panel text instead of the bar).
  TProgressForm(const std::string& caption, const std::string& panel_text,
                const std::string& panel_format, int expected, QWidget* parent = nullptr);

  void Show() override;
  void Hide() override;
  // Answers False once the user has closed the window.
  [[nodiscard]] bool Step(int index) override;

  const TProgressSteps& Steps() const { return steps_; }

  QProgressBar* ProgressBar = nullptr;
  QLabel* ExportPanel = nullptr;

 private:
  TProgressSteps steps_;
  std::string panel_format_;
  QElapsedTimer started_;
};

}  // namespace vellora::exporter
