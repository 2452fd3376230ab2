/*
 * Stands in for the user in dialog tests: answers are queued beforehand, and each dialog call
 * records its request, takes the oldest answer and turns it into its return value without showing
 * anything. Answers must therefore be queued in the order the dialogs will open. A missing answer,
 * or one of the wrong kind, is reported as a test failure, and the dialog then ends as if
 * dismissed, so the code under test carries on. Answers still queued when the service is destroyed
 * are a failure too.
 */
#include "tests/platform/ui/support/fake_dialog_service.h"

#include <gtest/gtest.h>

namespace vellora::ui {
namespace {

const char* KindName(TDialogRequest::Kind kind) {
  switch (kind) {
    case TDialogRequest::kMessage:
      return "message box";
    case TDialogRequest::kShowMessage:
      return "plain message";
    case TDialogRequest::kOpenFile:
      return "open-file chooser";
    case TDialogRequest::kSaveFile:
      return "save-file chooser";
    case TDialogRequest::kFolder:
      return "folder chooser";
    case TDialogRequest::kFont:
      return "font chooser";
  }
  return "dialog";
}

// The button that gives a modal result; 0 for results no button gives.
TMsgDlgButtons ButtonOf(int modal_result) {
  switch (modal_result) {
    case mrOk:
      return mbOK;
    case mrCancel:
      return mbCancel;
    case mrAbort:
      return mbAbort;
    case mrRetry:
      return mbRetry;
    case mrIgnore:
      return mbIgnore;
    case mrYes:
      return mbYes;
    case mrNo:
      return mbNo;
    case mrAll:
      return mbAll;
    case mrNoToAll:
      return mbNoToAll;
    case mrYesToAll:
      return mbYesToAll;
    default:
      // No bits set, so the mask test in MessageDlg() rejects such a result whatever buttons are
      // offered.
      return 0;
  }
}

// Names a dialog in failure messages, for instance: message box "Title": "Text".
std::string Describe(const TDialogRequest& request) {
  return std::string(KindName(request.kind)) + " \"" + request.caption + "\": \"" + request.text +
         "\"";
}

}  // namespace

FakeDialogService::FakeDialogService() = default;

// Catches a dialog the test expected but that never opened. ADD_FAILURE only records the failure,
// so destruction goes on normally.
FakeDialogService::~FakeDialogService() {
  if (!answers_.empty()) {
    ADD_FAILURE() << answers_.size() << " queued dialog answer(s) were never asked for";
  }
}

// The value is not checked here, because the buttons it must match are known only once the dialog
// opens.
void FakeDialogService::Answer(int modal_result) {
  answers_.emplace_back(modal_result);
}

void FakeDialogService::AnswerFile(const std::string& path, int filter_index) {
  answers_.emplace_back(TFileAnswer{path, filter_index});
}

void FakeDialogService::AnswerFolder(const std::string& path) {
  // Wrapped in its own type so that ChooseFolder() can tell a folder answer from the other kinds
  // in the queue.
  answers_.emplace_back(Folder{path});
}

void FakeDialogService::AnswerFont(const TFontChoice& choice) {
  answers_.emplace_back(choice);
}

// The one answer that every dialog accepts; each turns it into its own dismissed result.
void FakeDialogService::AnswerCancel() {
  answers_.emplace_back(Cancel{});
}

// Texts in the order shown. The choosers are left out because their text field holds a file name,
// folder or font name instead of a message.
std::vector<std::string> FakeDialogService::Texts() const {
  std::vector<std::string> texts;
  for (const TDialogRequest& r : requests_) {
    if (r.kind == TDialogRequest::kMessage || r.kind == TDialogRequest::kShowMessage) {
      texts.push_back(r.text);
    }
  }
  return texts;
}

// Also drops answers not yet used, so the destructor will not report them.
void FakeDialogService::Clear() {
  answers_.clear();
  requests_.clear();
}

// The request is recorded before the queue is checked, so a dialog without an answer still shows
// up in requests_. An empty result means the failure has been reported already, and callers just
// return their dismissed value.
std::optional<FakeDialogService::Reply> FakeDialogService::Take(const TDialogRequest& request) {
  requests_.push_back(request);
  if (answers_.empty()) {
    ADD_FAILURE() << "no answer queued for the " << Describe(request);
    return std::nullopt;
  }
  // Moved out first, since pop_front() destroys the element.
  Reply reply = std::move(answers_.front());
  answers_.pop_front();
  return reply;
}

int FakeDialogService::MessageDlg(const TMessageRequest& request) {
  TDialogRequest r;
  r.kind = TDialogRequest::kMessage;
  r.caption = request.caption;
  r.text = request.text;
  r.type = request.type;
  r.buttons = request.buttons;
  r.help_context = request.help_context;
  // Derived from the buttons offered, and used for a cancel as well as for each answer that does
  // not fit.
  const int dismissed = MessageDlgEscapeResult(request.buttons);
  std::optional<Reply> reply = Take(r);
  if (!reply || std::holds_alternative<Cancel>(*reply)) return dismissed;
  const int* result = std::get_if<int>(&*reply);
  if (result == nullptr) {
    ADD_FAILURE() << "a chooser's answer was queued for the " << Describe(r);
    return dismissed;
  }
  // The answer must belong to a button on show: mrYes against mbOK and mbCancel shares no bit with
  // them, so it fails and the box counts as dismissed.
  if ((ButtonOf(*result) & request.buttons) == 0) {
    ADD_FAILURE() << "modal result " << *result << " answers no button of the " << Describe(r)
                  << " (buttons 0x" << std::hex << request.buttons << ")";
    return dismissed;
  }
  return *result;
}

void FakeDialogService::ShowMessage(const std::string& text) {
  TDialogRequest r;
  r.kind = TDialogRequest::kShowMessage;
  r.caption = ApplicationTitle();
  r.text = text;
  r.type = mtCustom;
  r.buttons = mbOK;
  std::optional<Reply> reply = Take(r);
  if (!reply || std::holds_alternative<Cancel>(*reply)) return;
  const int* result = std::get_if<int>(&*reply);
  // The null test comes first, as a chooser's answer leaves no int to read.
  if (result == nullptr || *result != mrOk) {
    ADD_FAILURE() << "a plain message takes mrOk or a cancel, not this answer: " << Describe(r);
  }
}

// Shared by OpenFile() and SaveFile(), which differ only in the kind recorded.
std::optional<TFileAnswer> FakeDialogService::File(TDialogRequest::Kind kind,
                                                   const TFileRequest& request) {
  TDialogRequest r;
  r.kind = kind;
  r.caption = request.caption;
  r.text = request.file_name;
  r.help_context = request.help_context;
  r.file = request;
  std::optional<Reply> reply = Take(r);
  if (!reply || std::holds_alternative<Cancel>(*reply)) return std::nullopt;
  if (const TFileAnswer* file = std::get_if<TFileAnswer>(&*reply)) {
    // Indexes count from 0, so three filters allow 0 to 2. A request without filters counts as
    // having one, which keeps index 0 valid there.
    if (file->filter_index < 0 || static_cast<std::size_t>(file->filter_index) >=
                                      std::max<std::size_t>(request.filters.size(), 1)) {
      ADD_FAILURE() << "filter index " << file->filter_index << " is not offered by the "
                    << Describe(r);
    }
    // Returned even after a bad filter index, since that failure does not end the call.
    return *file;
  }
  ADD_FAILURE() << "the answer queued is not a file for the " << Describe(r);
  return std::nullopt;
}

std::optional<TFileAnswer> FakeDialogService::OpenFile(const TFileRequest& request) {
  return File(TDialogRequest::kOpenFile, request);
}

std::optional<TFileAnswer> FakeDialogService::SaveFile(const TFileRequest& request) {
  return File(TDialogRequest::kSaveFile, request);
}

std::optional<std::string> FakeDialogService::ChooseFolder(const std::string& caption,
                                                           const std::string& start_folder) {
  TDialogRequest r;
  r.kind = TDialogRequest::kFolder;
  r.caption = caption;
  r.text = start_folder;
  std::optional<Reply> reply = Take(r);
  if (!reply || std::holds_alternative<Cancel>(*reply)) return std::nullopt;
  // Unwraps the path; an answer of another kind falls through to the failure below.
  if (const Folder* folder = std::get_if<Folder>(&*reply)) return folder->path;
  ADD_FAILURE() << "the answer queued is not a folder for the " << Describe(r);
  return std::nullopt;
}

std::optional<TFontChoice> FakeDialogService::ChooseFont(const TFontRequest& request) {
  TDialogRequest r;
  r.kind = TDialogRequest::kFont;
  r.text = request.initial.name;
  r.help_context = request.help_context;
  r.font = request;
  std::optional<Reply> reply = Take(r);
  if (!reply || std::holds_alternative<Cancel>(*reply)) return std::nullopt;
  // Handed back exactly as queued, without comparing it to the request.
  if (const TFontChoice* font = std::get_if<TFontChoice>(&*reply)) return *font;
  ADD_FAILURE() << "the answer queued is not a font for the " << Describe(r);
  return std::nullopt;
}

}  // namespace vellora::ui
