/*
 * Runs one update check at a time from a small modal window and turns the answer into a message or
 * a question. A click on the button starts a fetch held in check_, whose answer comes back through
 * CheckDone, where JudgeUpdateAnswer picks the outcome. check_ doubles as the busy flag: it is set
 * while a fetch runs and emptied by the answer or by closing. Both ways of ending the dialog pass
 * through FormClose, which drops the fetch and puts the controls back to idle.
 */
#include "app/windows/update_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "app/units/message_dlg.h"
#include "app/units/update_check.h"
#include "app/units/web_commands.h"
#include "app/windows/small_window_parts.h"
#include "platform/net/network.h"
#include "platform/ui/buttons.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/fonts.h"
#include "platform/ui/settings_store.h"
#include "platform/ui/shell_opener.h"

namespace vellora::app {
namespace {

// A check that gets no answer in this time counts as no connection.
constexpr int kCheckTimeoutMs = 30'000;
// The information file is small: a server still sending it after this is
// not going to.
constexpr int kCheckDeadlineMs = 60'000;

}  // namespace

TFormProgress::TFormProgress(QWidget* parent) : QDialog(parent) {
  setObjectName("FormProgress");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  // The size is fixed because the children sit at absolute coordinates with no layout to move
  // them.
  setFixedSize(427, 194);
  setFont(ui::ArialPixels(11, false));

  Panel1 = new QLabel("Click button to check if you are using the current program version.", this);
  Panel1->setObjectName("Panel1");
  Panel1->setGeometry(0, 0, 427, 41);
  Panel1->setAlignment(Qt::AlignCenter);
  Panel1->setWordWrap(true);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  SetBackground(Panel1, QColor(0xFF, 0xFF, 0xE1));  // the tooltip colour

  BtnUpdate =
      ui::MakeButton<QPushButton>(this, "Check For Program Update", "", QRect(117, 64, 193, 25));
  BtnUpdate->setObjectName("BtnUpdate");
  connect(BtnUpdate, &QPushButton::clicked, this, &TFormProgress::BtnUpdateClick);

  BtnClose = new QToolButton(this);
  BtnClose->setObjectName("BtnClose");
  BtnClose->setGeometry(196, 108, 36, 37);
  BtnClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  BtnClose->setIconSize(QSize(24, 24));
  BtnClose->setToolTip("Close");
  BtnClose->setAccessibleName("Close");
  connect(BtnClose, &QToolButton::clicked, this, &TFormProgress::BtnAbortClick);

  LblConnect = new QLabel("Please standby while connecting....", this);
  LblConnect->setObjectName("LblConnect");
  LblConnect->setGeometry(111, 156, 300, 20);
  LblConnect->setFont(ui::ArialPixels(13, false));
  SetTextColor(LblConnect, ui::clBlack);
  LblConnect->hide();

  FormCreate();
}

// Defined here because destroying check_ needs the full net::TFetch type, which the header only
// declares.
TFormProgress::~TFormProgress() = default;

void TFormProgress::FormCreate() {
  setWindowTitle(QString::fromStdString(ui::ApplicationTitle() + " Program Updates"));
}

bool TFormProgress::Checking() const {
  return check_ != nullptr;
}

void TFormProgress::BtnUpdateClick() {
  // A second call while a fetch runs would replace check_ and so drop the first request.
  if (Checking()) return;
  LblConnect->show();
  BtnUpdate->setEnabled(false);
  // The address is built anew for each check, so a changed server setting counts at the next
  // click. It is kept in a member because CheckDone needs it again to judge the answer.
  info_url_ = InfoFileUrl(ReadWebSettings(ui::TSettingsStore()).UpdateServer);
  net::TFetchRequest request;
  request.url = info_url_;
  request.max_bytes = kInfoFileMaxBytes;
  request.timeout_ms = kCheckTimeoutMs;
  request.deadline_ms = kCheckDeadlineMs;
  // Holding the returned fetch keeps the check alive. The callback captures this, so the fetch
  // must not outlive the window; as a member it is destroyed with it. The lambda takes the answer
  // by value, so CheckDone's reference stays valid after check_ is released.
  check_ = net::Network().Get(std::move(request),
                              [this](net::TFetchResult answer) { CheckDone(answer); });
}

void TFormProgress::CheckDone(const net::TFetchResult& answer) {
  // Released first: the dialogs below run their own event loops.
  check_.reset();
  // Enabled before any message appears, so that after a failed or negative answer the user can
  // check again in the same window.
  BtnUpdate->setEnabled(true);
  const TUpdateVerdict verdict = JudgeUpdateAnswer(answer, info_url_);
  const std::string& title = ui::ApplicationTitle();
  switch (verdict.outcome) {
    case TUpdateOutcome::NoUpdate:
      LblConnect->hide();
      MessageDlgCaption("Update Not Needed", "You are using the current version.",
                        ui::mtInformation, 0, ui::mbOK);
      return;
    case TUpdateOutcome::HostUnreachable:
      LblConnect->hide();
      MessageDlgCaption(title, "Unable to connect to " + verdict.host + ".", ui::mtInformation, 0,
                        ui::mbOK);
      return;
    case TUpdateOutcome::NoInfoFile:
      LblConnect->hide();
      MessageDlgCaption(title, "Information file not found.", ui::mtInformation, 0, ui::mbOK);
      return;
    case TUpdateOutcome::UpgradeAvailable:
      break;
  }
  // LblConnect is still visible while this question is open: Yes hides it below, No hides it
  // through close() and FormClose.
  const int answer_button = MessageDlgCaption(
      title,
      "The newest version of Vellora is available for download. Would you like to upgrade this "
      "program now?",
      ui::mtConfirmation, 0, ui::mbYes | ui::mbNo);
  // Anything but Yes counts as No, including a message dismissed without a choice.
  if (answer_button != ui::mrYes) {
    close();  // postponed
    return;
  }
  // The upgrade begins: the release page, where the user gets the package.
  LblConnect->hide();
  // The window stays open after Yes, whether or not the page opened; error is used only when
  // OpenUrl answers false.
  std::string error;
  if (!ui::Shell().OpenUrl(verdict.info.page, &error)) {
    ui::Dialogs().ShowMessage("Unable to open " + verdict.info.page + ": " + error);
  }
}

void TFormProgress::BtnAbortClick() {
  close();
}

// May run twice for one closing, since QDialog::closeEvent rejects a visible dialog and that leads
// to done(). Each step must therefore stay harmless when repeated.
void TFormProgress::FormClose() {
  // Dropping the fetch cancels it: no answer reaches a closed window.
  check_.reset();
  LblConnect->hide();
  BtnUpdate->setEnabled(true);
}

void TFormProgress::closeEvent(QCloseEvent* event) {
  FormClose();
  QDialog::closeEvent(event);
}

// Escape ends the dialog without a close event.
void TFormProgress::done(int result) {
  // Cleaned up before the base class ends the dialog, so that no answer can arrive once exec()
  // returns.
  FormClose();
  QDialog::done(result);
}

void ShowUpdateWindow(QWidget* parent) {
  TFormProgress form(parent);
  // Moved before exec(): a dialog without an explicit position would be placed over its parent by
  // Qt when shown.
  CenterOnWorkArea(&form);
  form.exec();
}

}  // namespace vellora::app
