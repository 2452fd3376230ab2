// The real message dialog, driven offscreen: which result each button gives,
// what Esc and the close button answer, the order and captions of the
// buttons, plain-text messages, and the Help button.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <string>
#include <vector>

#include "platform/ui/dialog_service.h"
#include "platform/ui/help_window.h"
#include "tests/platform/ui/dialogs/dialog_driver.h"
#include "tests/platform/ui/support/fake_services.h"
#include "tests/platform/ui/support/test_application.h"

namespace vellora::ui {
namespace {

// Runs the real dialog (the seam's default) with one step acting on it.
int RunDialog(const TMessageRequest& request, TDialogDriver::Step step) {
  TDialogDriver driver({std::move(step)});
  return DialogSeam::Current().MessageDlg(request);
}

TEST(MessageDlgTest, EachButtonGivesItsModalResult) {
  TestApplication();
  struct Case {
    TMsgDlgButtons buttons;
    const char* click;
    int result;
  };
  const Case cases[] = {
      {mbYesNoCancel, "Yes", mrYes},
      {mbYesNoCancel, "No", mrNo},
      {mbYesNoCancel, "Cancel", mrCancel},
      {mbOKCancel, "OK", mrOk},
      {mbAbort | mbRetry | mbIgnore, "Abort", mrAbort},
      {mbAbort | mbRetry | mbIgnore, "Retry", mrRetry},
      {mbAbort | mbRetry | mbIgnore, "Ignore", mrIgnore},
      {mbYes | mbNo | mbAll | mbNoToAll | mbYesToAll, "All", mrAll},
      {mbYes | mbNo | mbAll | mbNoToAll | mbYesToAll, "NoToAll", mrNoToAll},
      {mbYes | mbNo | mbAll | mbNoToAll | mbYesToAll, "YesToAll", mrYesToAll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.click);
    const int result = RunDialog({"Question", "Go on?", mtConfirmation, c.buttons, 0},
                                 [&](QDialog& d) { TDialogDriver::Click(d, c.click); });
    EXPECT_EQ(result, c.result);
  }
}

TEST(MessageDlgTest, ButtonsStandInTheLibraryOrderWithTheirCaptions) {
  TestApplication();
  std::vector<std::string> captions;
  RunDialog({"All", "Every button", mtCustom, 0x7FF, 0}, [&](QDialog& d) {
    // Layout order is the order of creation for buttons of one row.
    for (QPushButton* b : d.findChildren<QPushButton*>())
      captions.push_back(b->text().toStdString());
    TDialogDriver::Click(d, "OK");
  });
  EXPECT_EQ(captions,
            (std::vector<std::string>{"&Yes", "&No", "OK", "Cancel", "&Abort", "&Retry", "&Ignore",
                                      "&All", "N&o to All", "Yes to &All", "&Help"}));
}

// Esc and the close button give the same answer, and never the positive
// one of a question that has no Cancel.
TEST(MessageDlgTest, EscAndCloseAnswerCancelElseNoElseOk) {
  TestApplication();
  struct Case {
    TMsgDlgButtons buttons;
    int result;
  };
  const Case cases[] = {
      {mbYesNoCancel, mrCancel},
      {mbYes | mbNo | mbHelp, mrNo},
      {mbOK, mrOk},
      {mbOK | mbHelp, mrOk},
      {mbAbort | mbRetry | mbIgnore, mrCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buttons);
    EXPECT_EQ(MessageDlgEscapeResult(c.buttons), c.result);
    EXPECT_EQ(RunDialog({"", "Esc", mtWarning, c.buttons, 0},
                        [](QDialog& d) {
                          QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                          QApplication::sendEvent(&d, &esc);
                        }),
              c.result);
    EXPECT_EQ(RunDialog({"", "Close", mtWarning, c.buttons, 0}, [](QDialog& d) { d.close(); }),
              c.result);
  }
}

TEST(MessageDlgTest, TextIsPlainAndTheCaptionDefaultsToTheTitle) {
  TestApplication();
  SetApplicationTitle("Vellora");
  struct Case {
    const char* caption;
    TMsgDlgType type;
    const char* title;
    bool icon;
  };
  const Case cases[] = {
      {"", mtError, "Vellora", true},
      {"Database Read Error", mtInformation, "Database Read Error", true},
      {"Plain", mtCustom, "Plain", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    RunDialog({c.caption, "<b>x</b> & <a href='javascript:1'>y</a>", c.type, mbOK, 0},
              [&](QDialog& d) {
                EXPECT_EQ(d.windowTitle().toStdString(), c.title);
                auto* message = d.findChild<QLabel*>(QStringLiteral("Message"));
                ASSERT_NE(message, nullptr);
                EXPECT_EQ(message->textFormat(), Qt::PlainText);
                EXPECT_EQ(message->text().toStdString(), "<b>x</b> & <a href='javascript:1'>y</a>");
                EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("Image")) != nullptr, c.icon);
                TDialogDriver::Click(d, "OK");
              });
  }
}

TEST(MessageDlgTest, HelpOpensTheContextAndKeepsTheDialogOpen) {
  TestApplication();
  FakeHelpService help;
  HelpSeam::Override use(help);
  const int result =
      RunDialog({"Database Read Error", "Item #3 is corrupted.", mtError, mbOK | mbHelp, 240},
                [&](QDialog& d) {
                  TDialogDriver::Click(d, "Help");
                  TDialogDriver::Click(d, "Help");
                  EXPECT_TRUE(d.isVisible());
                  EXPECT_EQ(help.calls, (std::vector<std::string>{"context 240", "context 240"}));
                  TDialogDriver::Click(d, "OK");
                });
  EXPECT_EQ(result, mrOk);
}

TEST(MessageDlgTest, ShowMessageHasTheTitleTheTextAndOkAlone) {
  TestApplication();
  SetApplicationTitle("Vellora");
  TDialogDriver driver({[](QDialog& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), "Vellora");
    auto* message = d.findChild<QLabel*>(QStringLiteral("Message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text().toStdString(), "Operation Complete.");
    EXPECT_EQ(d.findChildren<QPushButton*>().size(), 1);
    TDialogDriver::Click(d, "OK");
  }});
  DialogSeam::Current().ShowMessage("Operation Complete.");
}

// A box belongs to the window the user is in: the modal dialog that holds
// the input (its questions open above it, even when it stays on top, not
// behind it at the main window), else the main window the program named.
TEST(MessageDlgTest, ABoxBelongsToTheWindowTheUserIsIn) {
  TestApplication();
  QWidget main_window;
  main_window.show();
  SetDialogParent(&main_window);
  RunDialog({"", "From the main window.", mtInformation, mbOK, 0}, [&](QDialog& box) {
    EXPECT_EQ(box.parentWidget(), &main_window);
    EXPECT_FALSE(box.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    TDialogDriver::Click(box, "OK");
  });
  for (const bool on_top : {false, true}) {
    SCOPED_TRACE(on_top ? "stays on top" : "plain dialog");
    QDialog window(&main_window);
    if (on_top) window.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    int answer = -1;
    TDialogDriver driver(
        {[&](QDialog& d) {
           EXPECT_EQ(&d, &window);
           answer = DialogSeam::Current().MessageDlg(
               {"Calendar Name", "Listed already.", mtInformation, mbYesNoCancel, 0});
           d.done(QDialog::Accepted);
         },
         [&](QDialog& box) {
           EXPECT_EQ(box.parentWidget(), &window);
           EXPECT_EQ(box.windowModality(), Qt::WindowModal);
           EXPECT_EQ(box.windowFlags().testFlag(Qt::WindowStaysOnTopHint), on_top);
           TDialogDriver::Click(box, "No");
         }});
    window.exec();
    EXPECT_EQ(answer, mrNo);
  }
  SetDialogParent(nullptr);
}

// A short message under a long caption: the box is wide enough for its
// title bar to show the caption whole.
TEST(MessageDlgTest, AShortMessageDoesNotCutItsCaption) {
  TestApplication();
  for (const char* caption :
       {"Changing Databackup Drive", "Save changes to alternate calendar name?"}) {
    SCOPED_TRACE(caption);
    RunDialog({caption, "OK?", mtCustom, mbOK, 0}, [&](QDialog& box) {
      QFont bold = box.font();
      bold.setBold(true);
      EXPECT_GE(box.width(), QFontMetrics(bold).horizontalAdvance(caption) + 100);
      TDialogDriver::Click(box, "OK");
    });
  }
}

}  // namespace
}  // namespace vellora::ui
