// The help: every help context the calendar's windows name opens a page of
// its own that exists and loads; the index and the default page; one reused,
// modeless window; links between pages stay inside the help folder, web and
// mail links go to the desktop, anything else is not followed.
#include <gtest/gtest.h>

#include <QDialog>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/help_window.h"
#include "platform/ui/screen_info.h"
#include "tests/platform/ui/dialogs/dialog_driver.h"
#include "tests/platform/ui/support/fake_dialog_service.h"
#include "tests/platform/ui/support/fake_services.h"
#include "tests/platform/ui/support/test_application.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_paths.h"

namespace vellora::ui {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceHelp = fs::path(VELLORA_SOURCE_DIR) / "resources" / "help";

// The contexts the windows and dialogs give: main window, save as graphic,
// event editor, holidays, reminder viewer, alternate calendars, icons,
// print preview, notes, almanac, repair question, database failures.
const int kContexts[] = {10, 50, 60, 100, 110, 140, 150, 170, 180, 185, 188, 240};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Collects what Qt warns about while it lives, except the offscreen
// platform's notes on window calls it does not carry out.
class TWarnings {
 public:
  TWarnings() { previous_ = qInstallMessageHandler(&Record); }
  ~TWarnings() { qInstallMessageHandler(previous_); }
  static std::vector<std::string>& All() {
    static std::vector<std::string> all;
    return all;
  }

 private:
  static void Record(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    if (text.startsWith(QStringLiteral("This plugin does not support"))) return;
    All().push_back(text.toStdString());
  }
  QtMessageHandler previous_;
};

class HelpWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    unsetenv("VELLORA_HELP_DIR");
    TWarnings::All().clear();
  }
  std::string Shown() const {
    return help_.Browser() != nullptr ? help_.Browser()->source().fileName().toStdString() : "";
  }
  TQtHelpService help_;
};

TEST_F(HelpWindowTest, PagesComeFromTheSourceTreeUnlessTheEnvironmentSaysOtherwise) {
  EXPECT_EQ(fs::path(HelpFolder()), kSourceHelp);
  test_support::TScopedEnv dir("VELLORA_HELP_DIR", "/opt/help");
  EXPECT_EQ(HelpFolder(), "/opt/help");
}

TEST_F(HelpWindowTest, EveryContextOpensItsOwnPageAndItLoads) {
  TWarnings warnings;
  std::map<std::string, int> seen;
  for (int context : kContexts) {
    SCOPED_TRACE(context);
    const std::string page = HelpPageForContext(context);
    ASSERT_FALSE(page.empty());
    EXPECT_TRUE(fs::is_regular_file(kSourceHelp / page));
    EXPECT_EQ(seen.count(page), 0u) << "shared with context " << seen[page];
    seen[page] = context;
    help_.ShowContext(context);
    ASSERT_NE(help_.Browser(), nullptr);
    EXPECT_EQ(Shown(), page);
    EXPECT_FALSE(help_.Browser()->documentTitle().isEmpty());
    EXPECT_GT(help_.Browser()->document()->toPlainText().size(), 200);
  }
  EXPECT_EQ(HelpContexts(), std::vector<int>(std::begin(kContexts), std::end(kContexts)));
  EXPECT_EQ(TWarnings::All(), std::vector<std::string>{});
}

TEST_F(HelpWindowTest, TheDefaultPageAndTheIndex) {
  for (const char* page : {kHelpDefaultPage, kHelpIndexPage}) {
    EXPECT_TRUE(fs::is_regular_file(kSourceHelp / page)) << page;
  }
  struct Case {
    const char* label;
    std::function<void(HelpService&)> command;
    const char* page;
  };
  const Case cases[] = {
      {"no context", [](HelpService& h) { h.ShowContext(0); }, kHelpDefaultPage},
      {"an unknown context", [](HelpService& h) { h.ShowContext(999); }, kHelpDefaultPage},
      {"contents", [](HelpService& h) { h.ShowDefault(); }, kHelpDefaultPage},
      {"index", [](HelpService& h) { h.ShowIndex(""); }, kHelpIndexPage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    help_.ShowContext(10);
    c.command(help_);
    EXPECT_EQ(Shown(), c.page);
  }
  help_.ShowIndex("Notes");
  EXPECT_EQ(Shown(), kHelpIndexPage);
  EXPECT_EQ(help_.Browser()->textCursor().selectedText().toStdString(), "Notes");
}

TEST_F(HelpWindowTest, OneModelessWindowIsReusedUntilCloseAll) {
  help_.ShowContext(60);
  QWidget* window = help_.Window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isModal());
  window->close();  // the user closes it: the next request shows it again
  help_.ShowContext(180);
  EXPECT_EQ(help_.Window(), window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(Shown(), "notes.html");
  help_.CloseAll();
  EXPECT_EQ(help_.Window(), nullptr);
  help_.CloseAll();
  help_.ShowDefault();
  EXPECT_NE(help_.Window(), nullptr);
}

// Help asked for from a modal dialog opens as that dialog's own window:
// above it, and not blocked by it (a window of its own would open behind
// the dialog and take no input). When the dialog closes, the help window
// stays open where it was, a window of its own again; the next dialog takes
// it the same way, and a dialog that stays on top gives it that too.
TEST_F(HelpWindowTest, HelpFromAModalDialogBelongsToItAndOutlivesIt) {
  QWidget main_window;
  main_window.show();
  for (const bool on_top : {false, true}) {
    SCOPED_TRACE(on_top ? "stays on top" : "plain dialog");
    QDialog dialog(&main_window);
    if (on_top) dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QPoint place;
    TDialogDriver driver({[&](QDialog& d) {
      ASSERT_EQ(&d, &dialog);
      help_.ShowContext(60);
      QWidget* window = help_.Window();
      ASSERT_NE(window, nullptr);
      EXPECT_TRUE(window->isVisible());
      EXPECT_TRUE(window->isWindow());
      EXPECT_EQ(window->parentWidget(), &dialog);
      EXPECT_EQ(window->windowType(), Qt::Dialog);
      EXPECT_EQ(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint), on_top);
      window->move(40, 30);
      place = window->pos();
      d.done(QDialog::Accepted);
    }});
    dialog.exec();
    QWidget* window = help_.Window();
    ASSERT_NE(window, nullptr) << "the help went with the dialog";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->parentWidget(), nullptr);
    EXPECT_EQ(window->windowType(), Qt::Window);
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window->pos(), place);
    EXPECT_EQ(Shown(), "event_editor.html");
  }
  // Without a modal dialog it is a window of its own.
  help_.ShowContext(180);
  EXPECT_EQ(help_.Window()->parentWidget(), nullptr);
  help_.CloseAll();
}

// The window opens with its frame inside the work area: at its usual size
// where that fits, smaller where it does not, never under the screen's edge
// (a work area below a panel included).
TEST_F(HelpWindowTest, TheWindowFitsTheScreen) {
  struct Case {
    QRect work;
    QSize size;
  } cases[] = {
      {QRect(0, 0, 1024, 768), QSize(660, 560)},
      {QRect(0, 0, 800, 600), QSize(660, 560)},
      {QRect(0, 0, 640, 480), QSize(632, 453)},
      {QRect(0, 24, 1024, 520), QSize(660, 493)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.work.height());
    TFixedScreen screen(c.work.width(), c.work);
    ScreenSeam::Override use(screen);
    help_.ShowContext(60);
    QWidget* window = help_.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), c.size);
    const QRect frame =
        window->geometry().adjusted(-kFrameBorder, -kFrameTitleBar, kFrameBorder, kFrameBorder);
    EXPECT_TRUE(c.work.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    help_.CloseAll();
  }
}

TEST_F(HelpWindowTest, LinksStayInsideTheHelpOrGoToTheDesktop) {
  FakeShellOpener shell;
  ShellSeam::Override use_shell(shell);
  FakeDialogService dialogs;
  DialogSeam::Override use_dialogs(dialogs);
  struct Case {
    const char* link;
    const char* shown;  // the page shown afterwards
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {"notes.html", "notes.html", {}},
      {"event_editor.html#add", "event_editor.html", {}},
      {"https://example.org/vellora", "index.html", {"https://example.org/vellora"}},
      {"mailto:help@example.org?subject=Vellora",
       "index.html",
       {"mailto:help@example.org?subject=Vellora"}},
      {"file:///etc/passwd", "index.html", {}},
      {"../../CMakeLists.txt", "index.html", {}},
      {"javascript:alert(1)", "index.html", {}},
      {"missing.html", "index.html", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    shell.urls.clear();
    help_.ShowDefault();
    emit help_.Browser()->anchorClicked(QUrl(QString::fromUtf8(c.link)));
    EXPECT_EQ(Shown(), c.shown);
    EXPECT_EQ(shell.urls, c.opened);
  }
  // The desktop refuses: the user is told, the help stays where it was.
  shell.accept = false;
  dialogs.Answer(mrOk);
  emit help_.Browser()->anchorClicked(QUrl(QStringLiteral("https://example.org/")));
  ASSERT_EQ(dialogs.Requests().size(), 1u);
  EXPECT_EQ(dialogs.Requests()[0].type, mtWarning);
  EXPECT_EQ(Shown(), "index.html");
}

TEST_F(HelpWindowTest, MissingPagesShowANoticeInsteadOfNothing) {
  const fs::path empty = fs::temp_directory_path() / "vellora-no-help";
  fs::create_directories(empty);
  test_support::TScopedEnv dir("VELLORA_HELP_DIR", empty.string());
  help_.ShowContext(60);
  ASSERT_NE(help_.Browser(), nullptr);
  EXPECT_NE(help_.Browser()->toPlainText().toStdString().find("were not found"), std::string::npos);
  fs::remove_all(empty);
}

// Every page has a title and reaches the contents; every link between pages
// names a page and an anchor that exist, and the contents reach every page.
TEST(HelpPagesTest, LinksBetweenPagesAreWhole) {
  const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
  const std::string contents = Slurp(kSourceHelp / kHelpDefaultPage);
  for (const fs::directory_entry& entry : fs::directory_iterator(kSourceHelp)) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    ASSERT_EQ(entry.path().extension(), ".html");
    const std::string text = Slurp(entry.path());
    EXPECT_NE(text.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(text.find("<title>"), std::string::npos);
    if (name != kHelpDefaultPage) {
      EXPECT_NE(text.find("href=\"index.html\""), std::string::npos) << "no way back";
      if (name != kHelpIndexPage) {
        EXPECT_NE(contents.find("href=\"" + name + "\""), std::string::npos)
            << "not in the contents";
      }
    }
    for (const QRegularExpressionMatch& m : href.globalMatch(QString::fromStdString(text))) {
      const std::string link = m.captured(1).toStdString();
      SCOPED_TRACE(link);
      if (link.rfind("https:", 0) == 0 || link.rfind("mailto:", 0) == 0) continue;
      const std::size_t hash = link.find('#');
      const std::string file = hash == std::string::npos ? link : link.substr(0, hash);
      const fs::path target = kSourceHelp / (file.empty() ? name : file);
      ASSERT_TRUE(fs::is_regular_file(target));
      EXPECT_EQ(target.parent_path(), kSourceHelp);
      if (hash != std::string::npos) {
        EXPECT_NE(Slurp(target).find("name=\"" + link.substr(hash + 1) + "\""), std::string::npos)
            << "no such anchor";
      }
    }
  }
}

}  // namespace
}  // namespace vellora::ui
