// TFormProgress, the update window: one button that asks the update server
// whether a newer version exists, and the answer as a message. The rules
// (the information file, the comparison, what each answer means) are in
// update_check.h; the server's address is the "Update Server" setting
// (web_commands.h).
//
// Contract:
//  * The check runs without blocking the window (the network seam answers
//    on the event loop); the button is disabled and LblConnect shown while
//    it runs.
//  * Answers: "Update Not Needed"; "Unable to connect to HOST."; "Information
//    file not found."; a newer version asks the upgrade question, Yes opens
//    the release page through the desktop (the user installs from there),
//    No closes the window.
//  * The close button (BtnAbortClick) and closing the window in any way
//    cancel a running check: no message comes after the window is gone.
// Who may call: the main window (ShowUpdateWindow) and tests; the GUI thread.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QToolButton;

namespace vellora::net {
class TFetch;
struct TFetchResult;
}  // namespace vellora::net

namespace vellora::app {

class TFormProgress : public QDialog {
  Q_OBJECT

 public:
  explicit TFormProgress(QWidget* parent = nullptr);
  ~TFormProgress() override;

  QLabel* Panel1 = nullptr;
  QPushButton* BtnUpdate = nullptr;
  QToolButton* BtnClose = nullptr;
  QLabel* LblConnect = nullptr;

  void BtnUpdateClick();
  void BtnAbortClick();
  bool Checking() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  void FormCreate();
  void FormClose();
  void CheckDone(const net::TFetchResult& answer);

  std::string info_url_;
  std::unique_ptr<net::TFetch> check_;
};

// Shows the update window modally, centred on the screen; freed when closed.
void ShowUpdateWindow(QWidget* parent);

}  // namespace vellora::app
