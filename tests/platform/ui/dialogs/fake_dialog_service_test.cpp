// The scripted fakes that window tests rely on: answers are taken in order,
// every request is recorded, and a test that asks what it did not script
// (or scripts what is never asked) fails.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include "tests/platform/ui/support/fake_dialog_service.h"
#include "tests/platform/ui/support/fake_services.h"

namespace vellora::ui {
namespace {

// The answers are queued up front and the requests then go through Dialogs(), which the override
// points at the fake, so the seam is tested along with it. The records are compared by index
// afterwards.
TEST(FakeDialogServiceTest, AnswersInOrderAndRecordsEachRequest) {
  SetApplicationTitle("Vellora");
  FakeDialogService dialogs;
  DialogSeam::Override use(dialogs);
  // The queue must follow the calls below in order and in kind: No meets the message box, the file
  // meets SaveFile, the cancel meets OpenFile. ShowMessage takes an answer too, which is what the
  // mrOk is for.
  dialogs.Answer(mrNo);
  dialogs.AnswerFile("/tmp/month.bmp", 1);
  dialogs.AnswerCancel();
  dialogs.Answer(mrOk);
  dialogs.AnswerFolder("/data");
  dialogs.AnswerFont({"Liberation Sans", 10, fsBold, 0x0000FF});

  EXPECT_EQ(
      Dialogs().MessageDlg({"Confirmation Request", "Repairing event database, please confirm.",
                            mtConfirmation, mbYes | mbNo | mbHelp, 188}),
      mrNo);
  const TFileRequest save{"Select Folder and Enter Bitmap Name",
                          "",
                          "",
                          "jpg",
                          {{"JPEG File", {"*.jpg"}}, {"Bitmap File", {"*.bmp"}}}};
  std::optional<TFileAnswer> file = Dialogs().SaveFile(save);
  ASSERT_TRUE(file.has_value());
  // The path comes back as scripted, without the default extension jpg being applied. The filter
  // index counts from zero, so 1 is the Bitmap File entry.
  EXPECT_EQ(file->path, "/tmp/month.bmp");
  EXPECT_EQ(file->filter_index, 1);
  EXPECT_FALSE(Dialogs().OpenFile({"Select Calendar Database", "", "", "dat", {}}).has_value());
  Dialogs().ShowMessage("Operation Complete.");
  EXPECT_EQ(Dialogs().ChooseFolder("Select new database folder and click OK", "/home"), "/data");
  std::optional<TFontChoice> font = Dialogs().ChooseFont({{"Arial", 8, 0, 0}, 4, 12, 31});
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ(font->name, "Liberation Sans");
  EXPECT_EQ(font->style, fsBold);

  // Six answers against six requests leave none. The size is asserted because the checks after it
  // index up to r[5].
  EXPECT_EQ(dialogs.PendingAnswers(), 0u);
  const std::vector<TDialogRequest>& r = dialogs.Requests();
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0].kind, TDialogRequest::kMessage);
  EXPECT_EQ(r[0].caption, "Confirmation Request");
  EXPECT_EQ(r[0].type, mtConfirmation);
  EXPECT_EQ(r[0].buttons, mbYes | mbNo | mbHelp);
  EXPECT_EQ(r[0].help_context, 188);
  EXPECT_EQ(r[1].kind, TDialogRequest::kSaveFile);
  EXPECT_EQ(r[1].file.default_ext, "jpg");
  EXPECT_EQ(r[2].kind, TDialogRequest::kOpenFile);
  EXPECT_EQ(r[3].kind, TDialogRequest::kShowMessage);
  // ShowMessage is given no caption, so the record holds the application title set at the top of
  // the test.
  EXPECT_EQ(r[3].caption, "Vellora");
  EXPECT_EQ(r[4].kind, TDialogRequest::kFolder);
  // A folder request keeps its start folder in text, yet Texts() below returns the two message
  // texts alone, without /home.
  EXPECT_EQ(r[4].text, "/home");
  EXPECT_EQ(r[5].kind, TDialogRequest::kFont);
  EXPECT_EQ(r[5].font.max_name_bytes, 31u);
  EXPECT_EQ(dialogs.Texts(), (std::vector<std::string>{"Repairing event database, please confirm.",
                                                       "Operation Complete."}));
}

// A dismissed message box answers as the real one does, never Yes.
TEST(FakeDialogServiceTest, CancelAnswersLikeEsc) {
  FakeDialogService dialogs;
  const TMsgDlgButtons sets[] = {mbYesNoCancel, mbYes | mbNo, mbOK};
  // One cancel for each button set, queued before the first box asks.
  for (std::size_t i = 0; i < std::size(sets); ++i) dialogs.AnswerCancel();
  for (TMsgDlgButtons buttons : sets) {
    EXPECT_EQ(dialogs.MessageDlg({"", "?", mtConfirmation, buttons, 0}),
              MessageDlgEscapeResult(buttons));
  }
}

// Each mistake fails the test that made it and answers as a dismissal.
TEST(FakeDialogServiceTest, UnscriptedOrMismatchedRequestsFailTheTest) {
  // queue scripts the fake, ask makes one request and may check the fallback answer, and failure
  // is text that the reported failure must contain.
  struct Case {
    const char* label;
    std::function<void(FakeDialogService&)> queue;
    std::function<void(FakeDialogService&)> ask;
    const char* failure;
  };
  const Case cases[] = {
      {"nothing queued", [](FakeDialogService&) {},
       [](FakeDialogService& d) {
         EXPECT_EQ(
             d.MessageDlg({"Event Not Saved", "Exit anyway?", mtConfirmation, mbYes | mbNo, 0}),
             mrNo);
       },
       "no answer queued"},
      {"a button the box lacks", [](FakeDialogService& d) { d.Answer(mrYes); },
       [](FakeDialogService& d) {
         // Yes is not among OK and Cancel, so the scripted answer is turned down and the box
         // answers Cancel.
         EXPECT_EQ(d.MessageDlg({"", "Deleting calendar type, please confirm.", mtConfirmation,
                                 mbOKCancel, 0}),
                   mrCancel);
       },
       "answers no button"},
      {"a file for a message", [](FakeDialogService& d) { d.AnswerFile("/x.jpg"); },
       [](FakeDialogService& d) {
         EXPECT_EQ(d.MessageDlg({"", "?", mtWarning, mbOK, 0}), mrOk);
       },
       "chooser's answer"},
      {"a result for a chooser", [](FakeDialogService& d) { d.Answer(mrOk); },
       [](FakeDialogService& d) { EXPECT_FALSE(d.ChooseFolder("", "").has_value()); },
       "not a folder"},
      {"a filter that is not offered", [](FakeDialogService& d) { d.AnswerFile("/x.gif", 2); },
       [](FakeDialogService& d) {
         d.SaveFile({"", "", "", "jpg", {{"JPEG File", {"*.jpg"}}}});
       },
       "filter index 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeDialogService dialogs;
    c.queue(dialogs);
    // The macro wants exactly one non-fatal failure with that text. A wrong fallback answer would
    // add a second one from the check inside ask, and the case would fail.
    EXPECT_NONFATAL_FAILURE(c.ask(dialogs), c.failure);
    // The request is recorded even when its answer is refused. The fake is destroyed outside the
    // macro, so a refused answer must be used up by then or it would fail the test as never asked
    // for.
    EXPECT_EQ(dialogs.Requests().size(), 1u);
  }
}

TEST(FakeDialogServiceTest, AnAnswerNeverAskedForFailsTheTest) {
  // The inner braces end the fake's life inside the macro, where the failure raised by its
  // destructor can be caught.
  EXPECT_NONFATAL_FAILURE(
      {
        FakeDialogService dialogs;
        dialogs.Answer(mrYes);
      },
      "never asked for");
}

TEST(FakeServicesTest, RecordCallsAndRefuseWhatTheRealOpenerRefuses) {
  FakeShellOpener shell;
  std::string error;
  EXPECT_TRUE(shell.OpenUrl("https://example.org/help", &error));
  EXPECT_FALSE(shell.OpenUrl("javascript:alert(1)", &error));
  EXPECT_FALSE(error.empty());
  // With accept off a mailto link is refused as well. The count of three shows that refused links
  // are recorded too.
  shell.accept = false;
  EXPECT_FALSE(shell.OpenUrl("mailto:help@example.org?subject=Vellora", &error));
  EXPECT_EQ(shell.urls.size(), 3u);

  FakeMailer mail;
  mail.result = -1;
  EXPECT_EQ(mail.SendMail("March 2024 Calendar", "/tmp/calendar.jpg"), -1);
  ASSERT_EQ(mail.calls.size(), 1u);
  EXPECT_EQ(mail.calls[0].subject, "March 2024 Calendar");

  FakeHelpService help;
  HelpSeam::Override use(help);
  Help().ShowContext(60);
  Help().ShowIndex("Notes");
  Help().ShowDefault();
  Help().CloseAll();
  // Calls are kept as text in the order made, with the argument after the name where there is one.
  EXPECT_EQ(help.calls,
            (std::vector<std::string>{"context 60", "index Notes", "default", "close all"}));
}

}  // namespace
}  // namespace vellora::ui
