// The rules of the update check, the monitor download and the web commands
// without a network: the information file, version order, what each answer
// means, the monitor offer, starting only the trusted monitor, and the home
// page and help mail through the shell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/units/monitor_download.h"
#include "app/units/reminders.h"
#include "app/units/update_check.h"
#include "app/units/web_commands.h"
#include "platform/ui/settings_store.h"
#include "tests/app/startup/startup_test_support.h"
#include "tests/platform/ui/support/fake_dialog_service.h"
#include "tests/platform/ui/support/fake_services.h"
#include "tests/platform/ui/support/test_application.h"
#include "tests/support/scoped_env.h"

namespace vellora::app {
namespace {

TEST(UpdateInfoFile, ReadsOnlyWellFormedFiles) {
  struct Case {
    const char* what;
    std::string text;
    bool parses;
    const char* version;
  };
  // One bad line refuses the whole text; there is no partial result. An unknown name such as date=
  // is skipped, but a line without = is an error. A version has one to four numeric parts, and the
  // page must be https.
  const Case cases[] = {
      {"plain", "version=4.10\npage=https://www.vellora.example/get\n", true, "4.10"},
      {"CR LF, comments, blanks, unknown names",
       "# newest\r\n\r\nversion=5.0.1\r\ndate=2026-12-01\r\npage=https://x.example/\r\n", true,
       "5.0.1"},
      {"no page", "version=4.10\n", false, ""},
      {"no version", "page=https://x.example/\n", false, ""},
      {"page over plain http", "version=5\npage=http://x.example/\n", false, ""},
      {"page of another scheme", "version=5\npage=file:///etc/passwd\n", false, ""},
      {"line without =", "version=5\npage=https://x.example/\ngarbage\n", false, ""},
      {"version twice", "version=5\nversion=6\npage=https://x.example/\n", false, ""},
      {"version not a number", "version=5.x\npage=https://x.example/\n", false, ""},
      {"empty part", "version=5..1\npage=https://x.example/\n", false, ""},
      {"five parts", "version=1.2.3.4.5\npage=https://x.example/\n", false, ""},
      {"negative", "version=-5\npage=https://x.example/\n", false, ""},
      {"blank around", "version= 5\npage=https://x.example/\n", false, ""},
      {"an HTML error page", "<html><body>Not found</body></html>", false, ""},
      {"empty", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto info = ParseUpdateInfo(c.text);
    // Asserted rather than expected, so a wrong result ends the test here. The version is then
    // compared only for texts that parse.
    ASSERT_EQ(info.has_value(), c.parses);
    if (info) {
      EXPECT_EQ(info->version, c.version);
    }
  }
  // The size limit counts the whole text, comments included.
  const std::string body = "version=5\npage=https://x.example/\n";
  // The body has 34 bytes, so with a limit of L the comment line has L - 35 characters, and its
  // line end brings the total to exactly L.
  std::string at_limit = body + std::string(kInfoFileMaxBytes - body.size() - 1, '#') + "\n";
  ASSERT_EQ(at_limit.size(), static_cast<std::size_t>(kInfoFileMaxBytes));
  EXPECT_TRUE(ParseUpdateInfo(at_limit));
  // One more # would only begin another comment line, so nothing but the size can refuse this
  // text.
  EXPECT_FALSE(ParseUpdateInfo(at_limit + "#"));
}

TEST(UpdateInfoFile, VersionsCompareNumberByNumber) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<int> order;
  };
  // Missing parts count as zero, so 4.9.0 equals 4.9, and leading zeros do not matter. The first
  // differing number decides, not the count of parts: 4.8.9 is below 4.9. An empty or non-numeric
  // version has no order at all.
  const Case cases[] = {
      {"4.10", "4.9", 1},  {"4.9", "4.10", -1},       {"4.9", "4.9", 0},
      {"4.9.0", "4.9", 0}, {"5", "4.9", 1},           {"4.8.9", "4.9", -1},
      {"04.9", "4.9", 0},  {"4.9", "", std::nullopt}, {"x", "4.9", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const auto order = CompareVersions(c.a, c.b);
    ASSERT_EQ(order.has_value(), c.order.has_value());
    if (order) {
      // Only the sign of the result is part of the contract, so it is reduced to -1, 0 or 1 before
      // the comparison.
      EXPECT_EQ(*order < 0 ? -1 : *order > 0 ? 1 : 0, *c.order);
    }
  }
}

TEST(UpdateInfoFile, WhatAnAnswerMeans) {
  // The server address ends with a slash here, and the result must not contain a double one.
  const std::string url = InfoFileUrl("https://updates.vellora.example/");
  EXPECT_EQ(url, "https://updates.vellora.example/Exes/calendar.inf");
  const auto answer = [](net::TFetchStatus status, std::string body = "") {
    net::TFetchResult r;
    r.status = status;
    // Statuses other than HttpError carry 200, even a failed connection. The verdict therefore has
    // to come from the fetch status, not from the HTTP number.
    r.http_status = status == net::TFetchStatus::HttpError ? 404 : 200;
    r.body = std::move(body);
    return r;
  };
  struct Case {
    const char* what;
    net::TFetchResult answer;
    TUpdateOutcome outcome;
  };
  // A server that answered without a usable file, cut and oversized answers included, means
  // NoInfoFile; one that could not be reached or was refused means HostUnreachable. The malformed
  // text names a newer version but no page, so no upgrade is offered. An older version counts as
  // no update.
  const Case cases[] = {
      {"newer", answer(net::TFetchStatus::Ok, "version=4.10\npage=https://w.example/\n"),
       TUpdateOutcome::UpgradeAvailable},
      {"same", answer(net::TFetchStatus::Ok, "version=4.9\npage=https://w.example/\n"),
       TUpdateOutcome::NoUpdate},
      {"older", answer(net::TFetchStatus::Ok, "version=3\npage=https://w.example/\n"),
       TUpdateOutcome::NoUpdate},
      {"malformed", answer(net::TFetchStatus::Ok, "version=4.10\n"), TUpdateOutcome::NoInfoFile},
      {"404", answer(net::TFetchStatus::HttpError), TUpdateOutcome::NoInfoFile},
      {"too large", answer(net::TFetchStatus::TooLarge), TUpdateOutcome::NoInfoFile},
      {"cut", answer(net::TFetchStatus::Incomplete), TUpdateOutcome::NoInfoFile},
      {"no connection", answer(net::TFetchStatus::NetworkError), TUpdateOutcome::HostUnreachable},
      {"http server", answer(net::TFetchStatus::Refused), TUpdateOutcome::HostUnreachable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TUpdateVerdict v = JudgeUpdateAnswer(c.answer, url);
    EXPECT_EQ(v.outcome, c.outcome);
    if (c.outcome == TUpdateOutcome::HostUnreachable) {
      // The message shows the host alone, so scheme and path must be gone from the address.
      EXPECT_EQ(v.host, "updates.vellora.example");
    }
    if (c.outcome == TUpdateOutcome::UpgradeAvailable) {
      EXPECT_EQ(v.info.page, "https://w.example/");
    }
  }
}

TEST(MonitorDownloadTexts, AddressAndMessages) {
  // Both spellings of the server address, with and without the final slash, must lead to the same
  // file.
  EXPECT_EQ(MonitorUrl("https://updates.vellora.example"),
            "https://updates.vellora.example/Exes/Trevvik");
  EXPECT_EQ(MonitorUrl("https://updates.vellora.example/"),
            "https://updates.vellora.example/Exes/Trevvik");
  EXPECT_EQ(DownloadProgressText(42), "   42 percent complete.");
  EXPECT_EQ(DownloadErrorText(500), "Download error 500");
  // The download's own codes go through the same text as HTTP statuses. This one is negative, so
  // it cannot be taken for a status.
  EXPECT_EQ(DownloadErrorText(kDownloadMismatch), "Download error -3");
}

// A folder per test with its own settings file; dialogs and the shell
// scripted.
class UpdateRulesTest : public testing::FolderTest {
 protected:
  // The base set-up comes first because the paths below are built on Folder(). XDG_CONFIG_HOME is
  // redirected before a test body creates a settings store, which keeps the settings within the
  // test's folder.
  void SetUp() override {
    FolderTest::SetUp();
    ui::TestApplication();
    ui::SetApplicationTitle("Vellora");
    config_home_.emplace("XDG_CONFIG_HOME", Folder() + "config");
    std::filesystem::create_directories(Folder() + "program");
  }
  void TearDown() override {
    // The variable is restored while the folder it names has not yet been torn down by the base
    // class.
    config_home_.reset();
    FolderTest::TearDown();
  }
  // Ends with a slash, since the tests append file names to it directly.
  std::string ProgramFolder() const { return Folder() + "program/"; }

  ui::FakeDialogService dialogs_;
  ui::DialogSeam::Override use_dialogs_{dialogs_};
  ui::FakeShellOpener shell_;
  ui::ShellSeam::Override use_shell_{shell_};

 private:
  std::optional<test_support::TScopedEnv> config_home_;
};

// Has the length and digits of a SHA-256. The offer tests need only a checksum that is present; no
// file is ever compared with it.
const std::string kSomeSha256(64, 'a');

TEST_F(UpdateRulesTest, TheMonitorIsOfferedOncePerRunAndOnlyWhenItCanBeTrusted) {
  // One store serves all blocks, while each block creates its own TMonitorOffer, which stands for
  // one run of the program. What must last only for a run lives in the offer; what outlives it is
  // in the settings.
  ui::TSettingsStore settings;
  // No trusted checksum in the build: never asked.
  {
    TMonitorOffer offer;
    EXPECT_FALSE(offer.Ask(ProgramFolder(), "", settings));
    EXPECT_TRUE(dialogs_.Requests().empty());
  }
  // Cancel: not asked again in this run, nothing written.
  {
    TMonitorOffer offer;
    dialogs_.Answer(ui::mrCancel);
    EXPECT_FALSE(offer.Ask(ProgramFolder(), kSomeSha256, settings));
    ASSERT_EQ(dialogs_.Requests().size(), 1u);
    const ui::TDialogRequest& asked = dialogs_.Requests()[0];
    EXPECT_EQ(asked.caption, "Additional Download Required");
    EXPECT_EQ(asked.text,
              "This upgrade requires another download to complete the installation. Click OK "
              "to download the required file.");
    EXPECT_EQ(asked.type, ui::mtInformation);
    EXPECT_EQ(asked.buttons, ui::mbOK | ui::mbCancel);
    // The second call is also false, but without a dialog: the request count stays at 1. The
    // refusal is remembered by the offer object.
    EXPECT_FALSE(offer.Ask(ProgramFolder(), kSomeSha256, settings));
    EXPECT_EQ(dialogs_.Requests().size(), 1u);
    EXPECT_FALSE(settings.ValueExists(kFolderValue));
  }
  // OK (a new run): "Folder" written.
  {
    dialogs_.Clear();
    TMonitorOffer offer;
    dialogs_.Answer(ui::mrOk);
    EXPECT_TRUE(offer.Ask(ProgramFolder(), kSomeSha256, settings));
    EXPECT_EQ(settings.ReadString(kFolderValue, ""), ProgramFolder());
    // The offer is no longer due although the monitor has not been downloaded yet, so accepting it
    // also ends the asking for this run.
    EXPECT_FALSE(offer.Due(ProgramFolder(), kSomeSha256));
  }
  // The monitor there: never asked.
  {
    dialogs_.Clear();
    { std::ofstream(MonitorPath(ProgramFolder())) << "x"; }
    TMonitorOffer offer;
    // The file holds a single x and does not match the checksum, yet no offer is due: here its
    // presence counts, and its content is judged when it is started.
    EXPECT_FALSE(offer.Due(ProgramFolder(), kSomeSha256));
    EXPECT_FALSE(offer.Ask(ProgramFolder(), kSomeSha256, settings));
    EXPECT_TRUE(dialogs_.Requests().empty());
  }
}

std::string Sha256Hex(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

TEST_F(UpdateRulesTest, OnlyTheTrustedMonitorIsStarted) {
  // The script writes to a relative name, so the mark appears here only if the monitor is started
  // with the program folder as its working directory.
  const std::string marker = ProgramFolder() + "started";
  // Started in the program folder: it leaves its mark there.
  const std::string script = "#!/bin/sh\necho run > started\n";
  const std::string monitor = MonitorPath(ProgramFolder());
  // Truncates and rewrites the file under the monitor's name, then sets its mode. The file has to
  // be writable, or absent, when this is called.
  const auto install = [&](const std::string& text, std::filesystem::perms perms) {
    { std::ofstream(monitor, std::ios::binary | std::ios::trunc) << text; }
    std::filesystem::permissions(monitor, perms);
  };
  const auto rwx = std::filesystem::perms::owner_all;
  struct Case {
    const char* what;
    std::string text;
    std::filesystem::perms perms;
    std::string trusted;
  };
  // Each case breaks one condition and keeps the others: no checksum, other bytes, no execute
  // permission. The read-only case stays last because a later install could not normally open that
  // file for writing.
  const Case cases[] = {
      {"no checksum built in", script, rwx, ""},
      {"another program", script + "echo other >> started\n", rwx, Sha256Hex(script)},
      {"not executable", script, std::filesystem::perms::owner_read, Sha256Hex(script)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    install(c.text, c.perms);
    EXPECT_FALSE(StartMonitor(ProgramFolder(), c.trusted));
  }
  // A folder that does not exist gives false as well, rather than an exception.
  EXPECT_FALSE(StartMonitor(Folder() + "nowhere/", Sha256Hex(script)));
  // Nothing but the regular file at the name itself: a link to the trusted
  // program elsewhere, or a FIFO, is not started (and the FIFO hangs
  // nothing).
  const std::string elsewhere = Folder() + "elsewhere";
  { std::ofstream(elsewhere, std::ios::binary) << script; }
  // The link's target has the trusted bytes and may be executed, so the refusal can only come from
  // the link itself.
  std::filesystem::permissions(elsewhere, rwx);
  std::filesystem::remove(monitor);
  std::filesystem::create_symlink(elsewhere, monitor);
  EXPECT_FALSE(StartMonitor(ProgramFolder(), Sha256Hex(script)));
  std::filesystem::remove(monitor);
  // Opening a FIFO for reading normally blocks until a writer appears, and there is none here. A
  // start that simply opened the file to hash it would never return.
  ASSERT_EQ(::mkfifo(monitor.c_str(), 0700), 0);
  EXPECT_FALSE(StartMonitor(ProgramFolder(), Sha256Hex(script)));
  // The FIFO must go before install, whose open for writing would otherwise wait for a reader.
  std::filesystem::remove(monitor);

  // The trusted one, its checksum given in capitals.
  install(script, rwx);
  std::string upper = Sha256Hex(script);
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF. The capitals check that the comparison ignores the case of the hex digits.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_TRUE(StartMonitor(ProgramFolder(), upper));
  // Started detached: its mark comes when it has run (a minute at most).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // The monitor is a separate process, so there is no signal to wait for and the test polls for
  // its file. The deadline turns a monitor that never runs into a failed expectation instead of a
  // hang.
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline) {
    QThread::msleep(20);
  }
  EXPECT_TRUE(std::filesystem::exists(marker));
  // None of the refused cases ran before it.
  std::ifstream in(marker);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "run\n");
}

TEST_F(UpdateRulesTest, WebCommandsOpenOnlySafeAddresses) {
  // The defaults.
  const TWebSettings defaults = ReadWebSettings(ui::TSettingsStore());
  EXPECT_EQ(defaults.UpdateServer, "https://updates.vellora.example");
  EXPECT_TRUE(OpenHomePage(defaults));
  EXPECT_TRUE(MailHelp(defaults));
  EXPECT_EQ(shell_.urls, (std::vector<std::string>{"https://www.vellora.example/",
                                                   "mailto:help@vellora.example?subject=Vellora"}));
  EXPECT_TRUE(dialogs_.Requests().empty());

  // Stored values replace them; refused ones open nothing and say why.
  struct Case {
    const char* home;
    const char* help;
    bool home_opens;
    bool help_opens;
  };
  // The home page must be https. A help address needs a name, an @ and a domain with a dot and no
  // empty part, so a@b and a@.example are refused. A ? or & is refused because it could add
  // further fields to the mail link. Either setting can be refused while the other still works.
  const Case cases[] = {
      {"https://my.example/vellora", "first.last+cal@mail.my-host.example", true, true},
      {"http://my.example/", "help@vellora.example?cc=someone@else.example", false, false},
      {"file:///etc/passwd", "help@vellora.example&attach=/home/me/.ssh/id_rsa", false, false},
      {"javascript:alert(1)", "no-at-sign", false, false},
      {"https://my.example/", "a@b", true, false},
      {"https://my.example/", "a b@c.example", true, false},
      {"https://my.example/", "@c.example", true, false},
      {"https://my.example/", "a@.example", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.home) + " / " + c.help);
    shell_.urls.clear();
    dialogs_.Clear();
    ui::TSettingsStore store;
    store.WriteString(kHomePageValue, c.home);
    store.WriteString(kHelpAddressValue, c.help);
    const TWebSettings settings = ReadWebSettings(store);
    // Each refusal shows one dialog, so one answer is queued for each before the calls. The first
    // case queues none, the second two.
    if (!c.home_opens) dialogs_.Answer(ui::mrOk);
    if (!c.help_opens) dialogs_.Answer(ui::mrOk);
    EXPECT_EQ(OpenHomePage(settings), c.home_opens);
    EXPECT_EQ(MailHelp(settings), c.help_opens);
    std::vector<std::string> expected;
    if (c.home_opens) expected.push_back(c.home);
    // The address goes into the link unchanged, the + in the first case included, with the fixed
    // subject after it.
    if (c.help_opens) expected.push_back(std::string("mailto:") + c.help + "?subject=Vellora");
    EXPECT_EQ(shell_.urls, expected);
    EXPECT_EQ(dialogs_.Requests().size(), (c.home_opens ? 0u : 1u) + (c.help_opens ? 0u : 1u));
  }

  // A desktop that cannot open the page is reported.
  shell_.urls.clear();
  dialogs_.Clear();
  // The address is acceptable this time and the shell turns it down, so false from OpenHomePage
  // covers both a refused address and a failed opening.
  shell_.accept = false;
  dialogs_.Answer(ui::mrOk);
  EXPECT_FALSE(OpenHomePage(defaults));
  ASSERT_EQ(dialogs_.Requests().size(), 1u);
  EXPECT_EQ(dialogs_.Requests()[0].kind, ui::TDialogRequest::kShowMessage);
}

}  // namespace
}  // namespace vellora::app
