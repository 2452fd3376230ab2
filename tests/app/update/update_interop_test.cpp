// The update window, the monitor download and the main window's wiring
// against a loopback HTTPS server (its certificates made by `openssl`,
// trusted through the network seam): each answer of the server, a closed
// port and an untrusted certificate. After every download the program folder
// holds nothing but a verified monitor.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/units/monitor_download.h"
#include "app/units/reminders.h"
#include "app/units/web_commands.h"
#include "app/windows/main_window.h"
#include "app/windows/update_window.h"
#include "platform/net/network.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/settings_store.h"
#include "platform/ui/wall_clock.h"
#include "tests/app/startup/home_folder_test.h"
#include "tests/platform/net/support/https_test_server.h"
#include "tests/platform/ui/support/fake_dialog_service.h"
#include "tests/platform/ui/support/fake_services.h"
#include "tests/platform/ui/support/test_application.h"

namespace vellora::app {
namespace {

namespace fs = std::filesystem;
using net::testing::THttpsTestServer;
using net::testing::TTestResponse;

// Runs the event loop until done() holds; a hang fails after a minute
// rather than blocking the suite.
bool WaitUntil(const std::function<bool()>& done) {
  // The steady clock keeps the minute a real minute even if the system time is set while the test
  // runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    // This returns as soon as no event is pending, so the loop polls. The 20 ms cap only bounds
    // one busy batch, after which done() and the deadline are looked at again. Network answers
    // arrive on this thread, so nothing progresses between calls.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // The condition is asked once more, so one that came true in the last batch counts even when the
  // deadline has just passed. After a timeout the caller gets false and asserts on it.
  return done();
}

// Gives 64 lowercase hex digits, the form in which the tests hand a trusted checksum to the
// download.
std::string Sha256Hex(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// A directory iterator has no fixed order, hence the sort. Hidden files are listed too, so a
// temporary file left behind by a download makes an "empty" check fail.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The certificates are made once and shared by the suite, while servers, network service and fakes
// are new for each test. Two servers differ only in their certificate: server_ uses one issued
// under the authority that SetUp trusts, stranger_ one that is not trusted.
class UpdateInteropTest : public testing::HomeFolderTest {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps two runs of this program at the same time from writing into, or
    // removing, each other's certificates.
    certificate_folder_ =
        fs::path(::testing::TempDir()) / ("vellora_update_pki_" + std::to_string(getpid()));
    fs::create_directories(certificate_folder_);
    std::string error;
    certificates_ = net::testing::MakeTestCertificates(certificate_folder_.string(), &error);
    // A failure here leaves the optional empty. SetUp asserts on it again, so no test goes on to
    // dereference it.
    ASSERT_TRUE(certificates_) << error;
  }
  static void TearDownTestSuite() { fs::remove_all(certificate_folder_); }

  void SetUp() override {
    HomeFolderTest::SetUp();
    ASSERT_TRUE(certificates_);
    fs::create_directories(ProgramFolder());
    // The authority must be trusted before the first request. Without it server_ would be refused
    // just as stranger_ is, and the cases that expect an answer would report no connection.
    ASSERT_TRUE(service_.AddTrustedCaCertificates(certificates_->authority_pem));
    std::string error;
    ASSERT_TRUE(server_.Start(certificates_->server_cert, certificates_->server_key, &error))
        << error;
    ASSERT_TRUE(stranger_.Start(certificates_->stranger_cert, certificates_->stranger_key, &error))
        << error;
  }
  void TearDown() override { HomeFolderTest::TearDown(); }
  // The address ends without a slash because the download test appends a path that begins with
  // one.
  std::string ClosedServer() const {
    return "https://127.0.0.1:" + std::to_string(net::testing::ClosedPort());
  }

  static inline fs::path certificate_folder_;
  static inline std::optional<net::testing::TTestCertificates> certificates_;
  net::TQtNetworkService service_;
  // Each override is declared after the object it is given. Members are destroyed in reverse
  // order, so the seam is released before its fake or service goes away; keep the pairs in this
  // order.
  net::NetworkSeam::Override use_network_{service_};
  THttpsTestServer server_;
  THttpsTestServer stranger_;  // a certificate nobody trusts
  ui::FakeDialogService dialogs_;
  ui::DialogSeam::Override use_dialogs_{dialogs_};
  ui::FakeShellOpener shell_;
  ui::ShellSeam::Override use_shell_{shell_};
};

const char kInfoPath[] = "/Exes/calendar.inf";
// The cases need a program version of at least 4.9 and below 4.10: this file must count as newer
// and the 4.9 one must not. Versions compare number by number, so 4.10 beats 4.9 although it sorts
// before it as text.
const char kNewer[] = "version=4.10\npage=https://www.vellora.example/download/\n";

TEST_F(UpdateInteropTest, TheUpdateWindowShowsWhatTheServerAnswered) {
  struct Case {
    const char* what;
    bool stranger;  // ask the server with the untrusted certificate
    bool closed;    // ask a port nobody listens on
    TTestResponse info;
    int answer;  // to the upgrade question; 0 when none comes
    std::string caption;
    std::string text;
    bool window_stays;
  };
  const std::string question =
      "The newest version of Vellora is available for download. Would you like to upgrade this "
      "program now?";
  // The two valid lines come first and the 65,536 # characters form one comment line, so the size
  // alone can make this file unacceptable.
  const std::string big = std::string(kNewer) + std::string(64 * 1024, '#');
  // Server answers without a usable file (404, malformed, too large) share one message. Failures
  // to reach a server share another, which names the host without its port. Postponing closes the
  // window; in the other cases it stays open.
  const Case cases[] = {
      {"newer, postponed", false, false, {200, kNewer, -1}, ui::mrNo, "Vellora", question, false},
      {"newer, upgrade", false, false, {200, kNewer, -1}, ui::mrYes, "Vellora", question, true},
      {"same",
       false,
       false,
       {200, "version=4.9\npage=https://a.example/\n", -1},
       0,
       "Update Not Needed",
       "You are using the current version.",
       true},
      {"404", false, false, {404, "", -1}, 0, "Vellora", "Information file not found.", true},
      {"malformed",
       false,
       false,
       {200, "<html>moved</html>", -1},
       0,
       "Vellora",
       "Information file not found.",
       true},
      {"over 64 KiB",
       false,
       false,
       {200, big, -1},
       0,
       "Vellora",
       "Information file not found.",
       true},
      {"closed port", false, true, {}, 0, "Vellora", "Unable to connect to 127.0.0.1.", true},
      {"untrusted certificate",
       true,
       false,
       {200, kNewer, -1},
       0,
       "Vellora",
       "Unable to connect to 127.0.0.1.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs_.Clear();
    shell_.urls.clear();
    // A closed-port case also gets server_ here, but its answer is never fetched, because the
    // stored address then points at the closed port.
    THttpsTestServer& server = c.stranger ? stranger_ : server_;
    server.Serve(kInfoPath, c.info);
    // The address is stored before the window is created, so it is in place whenever the window
    // reads it.
    ui::TSettingsStore().WriteString(kUpdateServerValue, c.closed ? ClosedServer() : server.Url());
    TFormProgress form;
    EXPECT_EQ(form.windowTitle().toStdString(), "Vellora Program Updates");
    form.show();
    // The reply is queued before the click because the dialog opens from inside the event loop
    // that WaitUntil runs, where the test cannot step in. Plain messages are dismissed with OK.
    dialogs_.Answer(c.answer != 0 ? c.answer : ui::mrOk);
    form.BtnUpdateClick();
    // isVisibleTo asks whether the label would show if the form did. That keeps the later check
    // meaningful after a postponed upgrade, when the form itself is hidden and isVisible would be
    // false anyway.
    EXPECT_TRUE(form.LblConnect->isVisibleTo(&form));
    ASSERT_TRUE(WaitUntil([&] { return !form.Checking(); }));
    ASSERT_EQ(dialogs_.Requests().size(), 1u);
    const ui::TDialogRequest& shown = dialogs_.Requests()[0];
    EXPECT_EQ(shown.caption, c.caption);
    EXPECT_EQ(shown.text, c.text);
    EXPECT_EQ(shown.type, c.answer != 0 ? ui::mtConfirmation : ui::mtInformation);
    EXPECT_FALSE(form.LblConnect->isVisibleTo(&form));
    EXPECT_EQ(form.isVisible(), c.window_stays);
    // The browser is opened only for Yes, and with the page named in the information file rather
    // than an address built from the update server.
    EXPECT_EQ(shell_.urls, c.answer == ui::mrYes
                               ? std::vector<std::string>{"https://www.vellora.example/download/"}
                               : std::vector<std::string>{});
  }
  // Every trusted request asked for the information file.
  for (const std::string& path : server_.Requests()) EXPECT_EQ(path, kInfoPath);
  // The certificate is rejected during the TLS handshake, before any HTTP request is sent, so this
  // server must not have seen a path.
  EXPECT_TRUE(stranger_.Requests().empty());
}

TEST_F(UpdateInteropTest, ClosingTheWindowDuringACheckCancelsIt) {
  server_.Serve(kInfoPath, {200, kNewer, -1});
  ui::TSettingsStore().WriteString(kUpdateServerValue, server_.Url());
  {
    TFormProgress form;
    form.show();
    form.BtnUpdateClick();
    // The answer can only be handled once events are processed, and none have been since the
    // click, so the check is certain to be under way when it is aborted.
    ASSERT_TRUE(form.Checking());
    // Aborting takes effect within the call: the next two lines look at the result without running
    // the event loop. The form is then destroyed at the end of the block, before a late answer
    // could be delivered.
    form.BtnAbortClick();
    EXPECT_FALSE(form.Checking());
    EXPECT_FALSE(form.isVisible());
  }
  // Another check run to its end gives the first one's answer time to
  // arrive; it reaches nobody.
  TFormProgress second;
  second.show();
  second.BtnUpdateClick();
  dialogs_.Answer(ui::mrNo);
  ASSERT_TRUE(WaitUntil([&] { return !second.Checking(); }));
  // The one dialog belongs to the second window. An answer delivered for the aborted check would
  // make it two.
  EXPECT_EQ(dialogs_.Requests().size(), 1u);
}

TEST_F(UpdateInteropTest, OnlyAWholeVerifiedMonitorIsLeftInTheProgramFolder) {
  std::string monitor(200'000, '\0');
  // The pattern repeats every 253 bytes, which does not line up with power-of-two blocks: byte
  // 4096 holds 48, not 0. Blocks written in the wrong order therefore change the checksum.
  for (std::size_t i = 0; i < monitor.size(); ++i) monitor[i] = static_cast<char>(i % 253);
  const std::string trusted = Sha256Hex(monitor);
  const std::string path = "/Exes/Trevvik";
  struct Case {
    const char* what;
    bool stranger;
    bool closed;
    TTestResponse response;
    int code;  // 0: done
  };
  // HTTP statuses are reported as they are, the download's own failures through the kDownload
  // constants. The whole file must stay last: the failing cases expect an empty folder, and
  // nothing removes an installed monitor between rounds.
  const Case cases[] = {
      {"cut midway", false, false, {200, monitor, 100'000}, kDownloadIncomplete},
      {"wrong checksum", false, false, {200, monitor + "x", -1}, kDownloadMismatch},
      {"status 500", false, false, {500, "broken", -1}, 500},
      {"missing", false, false, {404, "", -1}, 404},
      {"closed port", false, true, {}, kDownloadNoConnection},
      {"untrusted certificate", true, false, {200, monitor, -1}, kDownloadNoConnection},
      {"whole", false, false, {200, monitor, -1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    THttpsTestServer& server = c.stranger ? stranger_ : server_;
    server.Serve(path, c.response);
    const std::string url = c.closed ? ClosedServer() + path : server.Url() + path;
    std::vector<int> percents;
    // Stays empty until an event arrives, which lets the wait tell "not finished" from done,
    // stored as 0. The callbacks hold references to these locals, so they are declared before the
    // download and outlive it.
    std::optional<int> outcome;
    TMonitorDownload::Events events;
    events.progress = [&](int percent) { percents.push_back(percent); };
    events.done = [&] { outcome = 0; };
    events.error = [&](int code) { outcome = code; };
    TMonitorDownload download(ProgramFolder(), url, trusted, std::move(events));
    download.Start();
    ASSERT_TRUE(WaitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, c.code);
    EXPECT_FALSE(download.Running());
    if (c.code != 0) {
      // The folder must be entirely empty, so a partial file under a temporary name fails the case
      // as well.
      EXPECT_TRUE(Listing(ProgramFolder()).empty());
      continue;
    }
    ASSERT_EQ(Listing(ProgramFolder()), std::vector<std::string>{kMonitorProgram});
    const std::string installed = MonitorPath(ProgramFolder());
    EXPECT_TRUE(FileMatchesSha256(installed, trusted));
    // This is mode 0755. perms::all covers just the nine read, write and execute bits, so set-id
    // and sticky bits are not compared.
    EXPECT_EQ(fs::status(installed).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    // Equal neighbours pass, so a percentage may be reported twice, but it must never go back.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  }
}

TEST_F(UpdateInteropTest, ADownloadStoppedOrNeverTrustedLeavesNothing) {
  server_.Serve("/Exes/Trevvik", {200, std::string(500'000, 'm'), -1});
  const std::string url = server_.Url() + "/Exes/Trevvik";
  std::optional<int> outcome;
  TMonitorDownload::Events events;
  events.done = [&] { outcome = 0; };
  events.error = [&](int code) { outcome = code; };
  {
    // The checksum is well formed but does not match the served bytes. Leaving the block destroys
    // the download while it is running, and that alone has to stop the transfer.
    TMonitorDownload download(ProgramFolder(), url, std::string(64, 'a'), events);
    download.Start();
    ASSERT_TRUE(download.Running());
  }
  // Without a trusted checksum nothing is fetched at all.
  TMonitorDownload untrusted(ProgramFolder(), url, "", events);
  untrusted.Start();
  // Checked without running the event loop: a missing checksum is reported from within Start().
  EXPECT_EQ(outcome, kDownloadNotTrusted);
  // The stopped transfer's last signals arrive while another fetch runs.
  outcome.reset();
  TMonitorDownload mismatch(ProgramFolder(), url, std::string(64, 'a'), events);
  mismatch.Start();
  ASSERT_TRUE(WaitUntil([&] { return outcome.has_value(); }));
  // The whole body arrives this time, and only its checksum is wrong, so this is the last
  // download's own result.
  EXPECT_EQ(outcome, kDownloadMismatch);
  EXPECT_TRUE(Listing(ProgramFolder()).empty());
}

// A link left at the monitor's name is replaced, never written through; a
// slow download can be cancelled and leaves nothing, not even its
// temporary file.
TEST_F(UpdateInteropTest, TheMonitorDownloadNeverWritesThroughALinkAndCanBeCancelled) {
  const std::string monitor(50'000, 'p');
  const std::string url = server_.Url() + "/Exes/Trevvik";
  const std::string victim = Folder() + "victim";
  { std::ofstream(victim, std::ios::binary) << "the victim's own"; }
  // The owner may write the file, so a download that followed the link would succeed and show up
  // in the bytes compared below.
  fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
  const std::string installed = MonitorPath(ProgramFolder());
  fs::create_symlink(victim, installed);
  server_.Serve("/Exes/Trevvik", {200, monitor, -1});
  std::optional<int> outcome;
  TMonitorDownload::Events events;
  events.done = [&] { outcome = 0; };
  events.error = [&](int code) { outcome = code; };
  {
    TMonitorDownload download(ProgramFolder(), url, Sha256Hex(monitor), events);
    download.Start();
    ASSERT_TRUE(WaitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome, 0);
  }
  std::ifstream in(victim, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the victim's own");
  // is_symlink looks at the name itself, so this shows that the link was replaced by a file; the
  // checksum then covers that file's content.
  EXPECT_FALSE(fs::is_symlink(installed));
  EXPECT_TRUE(FileMatchesSha256(installed, Sha256Hex(monitor)));
  // The monitor must go before the second half, where a non-empty folder is the sign that the slow
  // download has begun its file.
  fs::remove(installed);

  // A server sending a byte at a time: Cancel stops it at once.
  server_.Serve("/Exes/Trevvik", {200, monitor, -1, 20});
  outcome.reset();
  TMonitorDownload slow(ProgramFolder(), url, Sha256Hex(monitor), events);
  slow.Start();
  ASSERT_TRUE(slow.Running());
  // Waiting for the file to appear makes Cancel face a partial file on disk, not merely an open
  // request.
  ASSERT_TRUE(WaitUntil([&] { return !Listing(ProgramFolder()).empty(); }));
  slow.Cancel();
  // No events run between Cancel and these checks, so both the stop and the removal of the file
  // must happen inside the call.
  EXPECT_FALSE(slow.Running());
  EXPECT_TRUE(Listing(ProgramFolder()).empty());
  // Its last signals arrive while another fetch runs, and report nothing.
  server_.Serve("/other", {200, "x", -1});
  TMonitorDownload other(ProgramFolder(), server_.Url() + "/other", std::string(64, 'a'), events);
  other.Start();
  ASSERT_TRUE(WaitUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(outcome, kDownloadMismatch);
  EXPECT_TRUE(Listing(ProgramFolder()).empty());
}

TEST_F(UpdateInteropTest, TheMainWindowsCommandsAndDownloadEvents) {
  ui::FakeHelpService help;
  ui::HelpSeam::Override use_help(help);
  // Day plus 0.5 is noon of that day; the window sees a fixed time instead of the real one. The
  // overrides stand before the window so that they outlive it.
  ui::TFixedClock clock(rtl::EncodeDate(2024, 2, 14) + 0.5);
  ui::ClockSeam::Override use_clock(clock);
  TFormVelloraMain window({});
  ASSERT_FALSE(window.StartupAborted());
  window.show();
  QCoreApplication::processEvents();

  // The offer needs a monitor this build trusts; without one it never
  // comes, at any activation.
  if (TrustedMonitorSha256().empty()) {
    window.FormActivate();
    window.FormActivate();
    EXPECT_TRUE(dialogs_.Requests().empty());
  } else {
    dialogs_.Answer(ui::mrCancel);
    window.FormActivate();
    window.FormActivate();
    EXPECT_EQ(dialogs_.Requests().size(), 1u);
  }
  EXPECT_TRUE(server_.Requests().empty());

  // The download's events.
  dialogs_.Clear();
  // Two answers are queued for the two messages below, the error and the completion. The handlers
  // are called directly; no transfer is running.
  dialogs_.Answer(ui::mrOk);
  dialogs_.Answer(ui::mrOk);
  window.auHTTP1Progress(42);
  EXPECT_EQ(window.statusBar()->currentMessage().toStdString(), "   42 percent complete.");
  window.auHTTP1HTTPError(500);
  window.auHTTP1Progress(100);
  window.auHTTP1Done();
  // The 100 percent text was set just before, so it is Done that clears the status bar.
  EXPECT_EQ(window.statusBar()->currentMessage().toStdString(), "");
  EXPECT_EQ(dialogs_.Texts(),
            (std::vector<std::string>{"Download error 500", "Trevvik Download Complete"}));

  // The Internet menu.
  window.MenuItem("&Vellora Homepage")->trigger();
  window.MenuItem("&E-Mail Help")->trigger();
  EXPECT_EQ(shell_.urls, (std::vector<std::string>{"https://www.vellora.example/",
                                                   "mailto:help@vellora.example?subject=Vellora"}));

  // The update window, reached by no menu item: modal.
  std::string title;
  // The click handler below blocks in a modal event loop, so the timer is set first and fires
  // inside that loop. Closing the window there lets the call return.
  QTimer::singleShot(0, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    // A failed assertion leaves only this lambda. The title then stays empty, and the comparison
    // after the call fails too.
    ASSERT_NE(modal, nullptr);
    title = modal->windowTitle().toStdString();
    modal->close();
  });
  window.CheckForProgramUpdates1Click();
  EXPECT_EQ(title, "Vellora Program Updates");
  window.close();
}

}  // namespace
}  // namespace vellora::app
