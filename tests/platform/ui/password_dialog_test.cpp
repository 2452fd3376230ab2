// The password dialog driven headless: which buttons are enabled after each
// step, what reaches the session's password list, and how it closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "engine/kovrin_session.h"
#include "engine/session.h"
#include "platform/ui/password_dialog.h"
#include "tests/support/headless_application.h"

namespace vellora::ui {
namespace {

// Records the calls in order.
class RecordingKeeper : public TPasswordKeeper {
 public:
  // Each call becomes one string, the verb and then the argument, so a single comparison of the
  // list checks kind, order and password together. Add with "Secret" in the box has to leave "add
  // Secret".
  void AddPassword(const std::string& p) override { calls.push_back("add " + p); }
  void RemovePassword(const std::string& p) override { calls.push_back("remove " + p); }
  void RemoveAllPasswords() override { calls.push_back("remove all"); }
  // Grows with each call and is not cleared, so a test that needs an empty record makes a new
  // keeper, as the table loop does for each case.
  std::vector<std::string> calls;
};

enum class Act { kType, kErase, kAdd, kRemove, kRemoveAll };

// The flags are the expected states of Add, Remove and OK after the step. Remove all has no flag:
// it is checked once, on the fresh dialog.
struct Step {
  Act act;
  const char* text;      // for kType
  bool add, remove, ok;  // enabled afterwards
  const char* edit_after;
};

struct DialogCase {
  const char* label;
  std::vector<Step> steps;
  // The whole record expected at the end of the case. An empty list states that typing and erasing
  // alone do not reach the keeper.
  std::vector<std::string> calls;
};

TEST(PasswordDialogTest, ButtonsFollowTheTextAndWhatWasAdded) {
  // Qt needs an application object before the first widget is constructed, so this stays ahead of
  // the dialogs.
  test_support::HeadlessApplication<QApplication>();
  const DialogCase cases[] = {
      {"typing enables all three, erasing disables them",
       {{Act::kType, "pw", true, true, true, "pw"}, {Act::kErase, "", false, false, false, ""}},
       {}},
      {"after Add, OK stays enabled with an empty box",
       {{Act::kType, "Secret", true, true, true, "Secret"},
        {Act::kAdd, "", false, false, true, ""},
        {Act::kType, "x", true, true, true, "x"},
        {Act::kErase, "", false, false, true, ""}},
       {"add Secret"}},
      {"Remove clears the box but does not count as added",
       {{Act::kType, "old", true, true, true, "old"}, {Act::kRemove, "", false, false, false, ""}},
       {"remove old"}},
      {"Remove all keeps the typed text",
       {{Act::kType, "keep", true, true, true, "keep"},
        {Act::kRemoveAll, "", true, true, true, "keep"}},
       {"remove all"}},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.label);
    RecordingKeeper keeper;
    // The keeper is declared before the dialog and so is destroyed after it; clicks in the dialog
    // call into it.
    TKovrinPasswordDialog dialog(keeper);
    EXPECT_FALSE(dialog.AddButton->isEnabled());
    EXPECT_FALSE(dialog.RemoveButton->isEnabled());
    EXPECT_FALSE(dialog.OKButton->isEnabled());
    EXPECT_TRUE(dialog.RemoveAllButton->isEnabled());
    for (const Step& s : c.steps) {
      switch (s.act) {
        case Act::kType:
          dialog.Edit->setText(QString::fromUtf8(s.text));
          break;
        case Act::kErase:
          dialog.Edit->clear();
          break;
        case Act::kAdd:
          // click() on a disabled button does nothing in Qt, so a button left disabled by mistake
          // also shows up as an entry missing from keeper.calls.
          dialog.AddButton->click();
          break;
        case Act::kRemove:
          dialog.RemoveButton->click();
          break;
        case Act::kRemoveAll:
          dialog.RemoveAllButton->click();
          break;
      }
      EXPECT_EQ(dialog.AddButton->isEnabled(), s.add);
      EXPECT_EQ(dialog.RemoveButton->isEnabled(), s.remove);
      // OK depends on more than the text. After "Secret" is added the box is empty and OK stays
      // enabled, while after Remove with "old" the same empty box expects it disabled.
      EXPECT_EQ(dialog.OKButton->isEnabled(), s.ok);
      EXPECT_EQ(dialog.Edit->text().toStdString(), s.edit_after);
    }
    EXPECT_EQ(keeper.calls, c.calls);
  }
}

TEST(PasswordDialogTest, LooksAsDescribedAndHidesWhatIsTyped) {
  test_support::HeadlessApplication<QApplication>();
  RecordingKeeper keeper;
  TKovrinPasswordDialog dialog(keeper);
  EXPECT_EQ(dialog.windowTitle(), "Enter password");
  // Password mode masks only what is drawn; text() still returns the real characters.
  EXPECT_EQ(dialog.Edit->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(dialog.OKButton->isDefault());
  // The ampersand marks the shortcut letter and is part of text(), so "Re&move all" has M as its
  // key.
  EXPECT_EQ(dialog.AddButton->text(), "&Add");
  EXPECT_EQ(dialog.RemoveAllButton->text(), "Re&move all");
  EXPECT_EQ(dialog.CancelButton->text(), "Cancel");
}

// Clicks a button of the modal dialog once the event loop runs it.
void ClickLater(const char* which, const char* type_first = nullptr) {
  // The modal dialog blocks its caller, so the click has to be queued beforehand. The timer fires
  // once the dialog's own event loop runs. The lambda keeps bare pointers, which is enough for the
  // string literals passed here.
  QTimer::singleShot(0, [which, type_first] {
    auto* d = qobject_cast<TKovrinPasswordDialog*>(QApplication::activeModalWidget());
    // qobject_cast gives null when no modal widget is active or it is of another type. The
    // assertion then leaves only this lambda, not the test that queued it.
    ASSERT_NE(d, nullptr);
    if (type_first) d->Edit->setText(QString::fromUtf8(type_first));
    (std::string(which) == "ok" ? d->OKButton : d->CancelButton)->click();
  });
}

TEST(PasswordDialogTest, OkAddsTheTypedPasswordToTheEngineSession) {
  test_support::HeadlessApplication<QApplication>();
  engine::TFileSession session;
  TSessionPasswordKeeper<engine::TFileSession> keeper(session);
  ClickLater("ok", "Tab\xC3\xA9le");
  EXPECT_TRUE(ShowPasswordDialog(keeper));
  EXPECT_TRUE(session.FindPassword("Tab\xC3\xA9le"));
  // Differs from the stored password only in the case of its first letter, so the lookup has to be
  // case-sensitive.
  EXPECT_FALSE(session.FindPassword("tab\xC3\xA9le"));

  ClickLater("cancel", "ignored");
  EXPECT_FALSE(ShowPasswordDialog(keeper));
  EXPECT_FALSE(session.FindPassword("ignored"));
  // Still the one password from the OK round; the cancelled one added nothing.
  EXPECT_EQ(session.Passwords.Count(), 1u);
}

TEST(PasswordDialogTest, OkWithAnEmptyBoxAfterAddAddsNothingMore) {
  test_support::HeadlessApplication<QApplication>();
  RecordingKeeper keeper;
  TKovrinPasswordDialog dialog(keeper);
  dialog.Edit->setText("one");
  dialog.AddButton->click();
  // The box is empty, so OK is enabled only because of the Add before it. Were it disabled, the
  // click would be ignored and result() would stay at 0, which is Rejected.
  dialog.OKButton->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(keeper.calls, (std::vector<std::string>{"add one"}));
}

// The session component reaches the dialog only through the function the
// application installs; this is that installation.
TEST(PasswordDialogTest, SessionAsksThroughTheInstalledDialog) {
  test_support::HeadlessApplication<QApplication>();
  engine::SetPasswordDialog([](engine::TKovrinSession& s) {
    TSessionPasswordKeeper<engine::TKovrinSession> keeper(s);
    return ShowPasswordDialog(keeper);
  });
  engine::TKovrinSession& session = engine::DefaultSession();
  ClickLater("ok", "Cl\xC3\xA9");
  EXPECT_TRUE(session.GetPassword());
  // Stops here on failure, because the next line dereferences FileSession().
  ASSERT_TRUE(session.Active());
  EXPECT_TRUE(session.FileSession()->FindPassword("Cl\xC3\xA9"));
  ClickLater("cancel", "no");
  EXPECT_FALSE(session.GetPassword());
  EXPECT_FALSE(session.FileSession()->FindPassword("no"));
  // Neither the installed function nor the default session is local to this test, so the function
  // is replaced by an empty one and the session made inactive.
  engine::SetPasswordDialog({});
  session.SetActive(false);
}

}  // namespace
}  // namespace vellora::ui
