// A scripted DialogService for window tests: the test queues the answers the
// user would give, runs the command, and then reads back every dialog that
// was asked for, in order.
//
// Contract: each request takes the next queued answer. A request with no
// answer queued, an answer of the wrong kind (a file for a message box), or a
// button the dialog does not offer fails the test (ADD_FAILURE) and answers
// as a dismissed dialog would (MessageDlgEscapeResult, or no choice). Answers
// still queued when the fake is destroyed fail the test too: the dialog the
// test expected never came.
//
//   FakeDialogService dialogs;
//   DialogSeam::Override use(dialogs);
//   dialogs.Answer(mrYes);
//   window.BtnDeleteClick();
//   ASSERT_EQ(dialogs.Requests().size(), 1u);
//   EXPECT_EQ(dialogs.Requests()[0].text, "Deleting note, please confirm.");
//
// Who may call: tests, on the GUI thread.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/dialog_service.h"

namespace vellora::ui {

// One request as the fake saw it.
struct TDialogRequest {
  enum Kind { kMessage, kShowMessage, kOpenFile, kSaveFile, kFolder, kFont };
  Kind kind = kMessage;
  // Message boxes: as asked (ShowMessage: ApplicationTitle(), mtCustom, OK).
  // Choosers: caption; text holds the initial folder of a folder chooser.
  std::string caption;
  std::string text;
  TMsgDlgType type = mtCustom;
  TMsgDlgButtons buttons = 0;
  int help_context = 0;
  TFileRequest file;  // kOpenFile, kSaveFile
  TFontRequest font;  // kFont
};

class FakeDialogService : public DialogService {
 public:
  FakeDialogService();
  ~FakeDialogService() override;
  FakeDialogService(const FakeDialogService&) = delete;
  FakeDialogService& operator=(const FakeDialogService&) = delete;

  // The next message box answers with this button (a TModalResult); a
  // ShowMessage takes mrOk.
  void Answer(int modal_result);
  // The next file chooser confirms path with the filter in force.
  void AnswerFile(const std::string& path, int filter_index = 0);
  void AnswerFolder(const std::string& path);
  void AnswerFont(const TFontChoice& choice);
  // The next dialog of any kind is dismissed: a message box answers
  // MessageDlgEscapeResult(buttons), a chooser nothing.
  void AnswerCancel();

  const std::vector<TDialogRequest>& Requests() const { return requests_; }
  // The message texts asked so far, in order (message boxes only).
  std::vector<std::string> Texts() const;
  std::size_t PendingAnswers() const { return answers_.size(); }
  void Clear();

  int MessageDlg(const TMessageRequest& request) override;
  void ShowMessage(const std::string& text) override;
  std::optional<TFileAnswer> OpenFile(const TFileRequest& request) override;
  std::optional<TFileAnswer> SaveFile(const TFileRequest& request) override;
  std::optional<std::string> ChooseFolder(const std::string& caption,
                                          const std::string& start_folder) override;
  std::optional<TFontChoice> ChooseFont(const TFontRequest& request) override;

 private:
  struct Cancel {};
  struct Folder {
    std::string path;
  };
  using Reply = std::variant<Cancel, int, TFileAnswer, Folder, TFontChoice>;

  // Records request and takes the next answer; nothing when none is queued.
  std::optional<Reply> Take(const TDialogRequest& request);
  std::optional<TFileAnswer> File(TDialogRequest::Kind kind, const TFileRequest& request);

  std::deque<Reply> answers_;
  std::vector<TDialogRequest> requests_;
};

}  // namespace vellora::ui
