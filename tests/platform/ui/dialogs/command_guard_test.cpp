// The command guard in a real event loop: a handler that throws shows one
// stop box with the application title and the error's text (nothing for a
// silent abort), and the loop goes on to the next event.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/database_error.h"
#include "platform/ui/command_guard.h"
#include "tests/platform/ui/support/fake_dialog_service.h"
#include "tests/platform/ui/support/test_application.h"

namespace vellora::ui {
namespace {

struct ThrowCase {
  const char* label;
  std::function<void()> command;
  bool returns;                    // the command returns normally
  std::vector<std::string> shown;  // texts of the stop boxes
};

std::vector<ThrowCase> Cases() {
  return {
      {"a std::exception shows its text",
       [] { throw std::runtime_error("Unable to open notes.dat"); },
       false,
       {"Unable to open notes.dat"}},
      {"a database error shows its text",
       [] { throw db::EDatabaseError("Table does not exist"); },
       false,
       {"Table does not exist"}},
      {"a silent abort shows nothing", [] { db::Abort(); }, false, {}},
      {"anything else is an unknown error", [] { throw 42; }, false, {"Unknown error"}},
      {"a normal return shows nothing", [] {}, true, {}},
  };
}

class CommandGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    SetApplicationTitle("Vellora");
  }

  // The stop boxes shown: type, buttons and caption are those of every box.
  void ExpectStopBoxes(const std::vector<std::string>& texts) {
    EXPECT_EQ(dialogs_.Texts(), texts);
    for (const TDialogRequest& r : dialogs_.Requests()) {
      EXPECT_EQ(r.kind, TDialogRequest::kMessage);
      EXPECT_EQ(r.caption, "Vellora");
      EXPECT_EQ(r.type, mtError);
      EXPECT_EQ(r.buttons, mbOK);
    }
  }

  FakeDialogService dialogs_;
  DialogSeam::Override use_{dialogs_};
};

// The slot runs from a timer event delivered by the loop; the next timer
// must still fire and end the loop.
TEST_F(CommandGuardTest, AThrowingSlotIsShownAndTheLoopGoesOn) {
  for (const ThrowCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    dialogs_.Clear();
    for (std::size_t i = 0; i < c.shown.size(); ++i) dialogs_.Answer(mrOk);
    std::vector<std::string> ran;
    QEventLoop loop;
    QTimer first;
    first.setSingleShot(true);
    QTimer next;
    next.setSingleShot(true);
    // The next event is posted by the first one before its throwing slot
    // runs, so it is queued behind it whatever the timers' order.
    QObject::connect(
        &first, &QTimer::timeout, &next, [&] { next.start(0); }, Qt::QueuedConnection);
    QObject::connect(&first, &QTimer::timeout, [&] {
      ran.push_back("slot");
      c.command();
      ran.push_back("slot returned");
    });
    QObject::connect(&next, &QTimer::timeout, [&] {
      ran.push_back("next");
      loop.quit();
    });
    first.start(0);
    // Nothing about the test depends on this; it only ends a loop that a
    // fault would otherwise leave running.
    QTimer::singleShot(30000, &loop, [&] {
      ADD_FAILURE() << "the loop stopped delivering events";
      loop.quit();
    });
    loop.exec();
    const std::vector<std::string> expected =
        c.returns ? std::vector<std::string>{"slot", "slot returned", "next"}
                  : std::vector<std::string>{"slot", "next"};
    EXPECT_EQ(ran, expected);
    ExpectStopBoxes(c.shown);
  }
}

TEST_F(CommandGuardTest, GuardCommandShowsWhatEscapesOneCall) {
  for (const ThrowCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    dialogs_.Clear();
    for (std::size_t i = 0; i < c.shown.size(); ++i) dialogs_.Answer(mrOk);
    EXPECT_EQ(GuardCommand(c.command), c.returns);
    ExpectStopBoxes(c.shown);
  }
}

// A dialog service that fails while it shows the error.
class BrokenDialogs : public FakeDialogService {
 public:
  int MessageDlg(const TMessageRequest&) override { throw std::runtime_error("no display"); }
};

TEST(CommandGuardFailureTest, AFailingBoxLetsNothingEscape) {
  TestApplication();
  BrokenDialogs broken;
  DialogSeam::Override use(broken);
  // Would end the program (noexcept) if the second exception got out.
  EXPECT_FALSE(GuardCommand([] { throw std::runtime_error("Disk full"); }));
  ShowCommandException(std::make_exception_ptr(std::logic_error("x")));
  ShowCommandException(nullptr);
}

}  // namespace
}  // namespace vellora::ui
