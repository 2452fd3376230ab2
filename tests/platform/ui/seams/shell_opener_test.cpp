// Opening addresses and mailing files through fake xdg-open and xdg-email
// programs on PATH that log the arguments they receive.
#include "platform/ui/shell_opener.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <filesystem>

#include "tests/platform/os/temp_dir.h"
#include "tests/platform/ui/seams/test_support.h"
#include "tests/support/headless_application.h"
#include "tests/support/scoped_env.h"

namespace vellora::ui {
namespace {

using os::testing::TempDir;
using test_support::TScopedEnv;
using testing::Calls;

class ShellOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::HeadlessApplication<QGuiApplication>();
    std::filesystem::create_directories(Bin());
  }
  std::string Bin() const { return dir_.File("bin"); }
  std::string Log() const { return dir_.File("calls.log"); }

  TempDir dir_;
  // Only the fakes are on PATH: the real programs must never be found.
  TScopedEnv path_{"PATH", dir_.File("bin")};
};

TEST_F(ShellOpenerTest, OnlyWebAndMailAddressesAreOpened) {
  testing::WriteLoggingProgram(Bin() + "/xdg-open", Log());
  const char* const refused[] = {
      "file:///etc/passwd",
      "FILE:///etc/passwd",
      "javascript:alert(1)",
      "smb://server/share",
      "ftp://example.com/",
      "data:text/html,<script>x</script>",
      "/usr/bin/xterm",
      "-e /bin/sh",
      "",
      " https://example.com/",
      "http:example.com",
      "https://example.com/\n--help",
      "https://example.com/\x7f",
      "https://example.com/\xc2\x85",
      "mailto:a@b\r\nBcc: c@d",
  };
  for (const char* url : refused) {
    SCOPED_TRACE(url);
    std::string error;
    EXPECT_FALSE(IsOpenableUrl(url));
    EXPECT_FALSE(Shell().OpenUrl(url, &error));
    EXPECT_FALSE(error.empty());
  }
  // Every address arrives as exactly one argument, with no shell between.
  const char* const opened[] = {
      "https://a b/?x=1;rm -rf",
      "HTTP://Example.com/Path",
      "Https://example.com/$(touch x)`id`'\"|&>y",
      "mailto:someone@example.com?subject=May 2024&body=a%20b",
      "https://example.com/Zürich",
  };
  std::size_t count = 0;
  for (const char* url : opened) {
    SCOPED_TRACE(url);
    std::string error;
    EXPECT_TRUE(IsOpenableUrl(url));
    ASSERT_TRUE(Shell().OpenUrl(url, &error)) << error;
    // The program runs on its own; wait for its call before the next.
    const Calls calls = testing::WaitForCalls(Log(), ++count);
    ASSERT_EQ(calls.size(), count) << "a refused address ran the program, or this one did not";
    EXPECT_EQ(calls.back(), std::vector<std::string>{url});
  }
}

// A mailto: link from someone else's note reaches the mail program with its
// recipients, subject and body only.
TEST_F(ShellOpenerTest, MailtoKeepsTheAddressSubjectAndBodyOnly) {
  struct Case {
    const char* url;
    const char* safe;
  };
  const Case cases[] = {
      {"mailto:a@b.c", "mailto:a@b.c"},
      {"mailto:a@b.c?subject=Hi&body=See%20you", "mailto:a@b.c?subject=Hi&body=See%20you"},
      {"MAILTO:a@b.c?Subject=Hi", "mailto:a@b.c?Subject=Hi"},
      {"mailto:?attach=/etc/shadow&bcc=x@evil.example", "mailto:"},
      {"mailto:a@b.c?attach=%2Fhome%2Fu%2F.ssh%2Fid_rsa&subject=x", "mailto:a@b.c?subject=x"},
      {"mailto:a@b.c?body=1&body=2&cc=x@y.z&subject=s&subject=t", "mailto:a@b.c?body=1&subject=s"},
      {"mailto:a@b.c?X-Attach=/etc/passwd&In-Reply-To=x&from=me@x.y", "mailto:a@b.c"},
      {"mailto:a@b.c,d@e.f?subject", "mailto:a@b.c,d@e.f"},
      {"mailto:--attach=/etc/shadow", "mailto:"},
      {"mailto:a@b.c;attach=/etc/shadow?subject=x", "mailto:?subject=x"},
      {"https://example.com/?attach=x", "https://example.com/?attach=x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(SafeMailtoUrl(c.url), c.safe);
  }
  // The desktop's opener is given the filtered address.
  testing::WriteLoggingProgram(Bin() + "/xdg-open", Log());
  std::string error;
  ASSERT_TRUE(Shell().OpenUrl("mailto:a@b.c?attach=/etc/shadow&subject=x", &error)) << error;
  const Calls calls = testing::WaitForCalls(Log(), 1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls.back(), std::vector<std::string>{"mailto:a@b.c?subject=x"});
}

TEST_F(ShellOpenerTest, MissingProgramIsReported) {
  std::string error;
  EXPECT_FALSE(Shell().OpenUrl("https://example.com/", &error));
  EXPECT_NE(error.find("xdg-open"), std::string::npos) << error;
}

TEST_F(ShellOpenerTest, MailAnswersLikeTheMailInterface) {
  const std::string picture = dir_.File("program folder/calendar.jpg");
  const struct {
    const char* label;
    const char* program;  // "" leaves xdg-email missing
    int result;
    const char* message;  // what the user is told
  } cases[] = {
      {"missing", "", -1,
       "Error sending mail (-1): the mail helper xdg-email could not be started."},
      {"not executable", "chmod", -1,
       "Error sending mail (-1): the mail helper xdg-email could not be started."},
      {"success", "exit 0", 0, ""},
      // What the helper answers on a desktop without a mail program.
      {"no mail program", "exit 3", 3,
       "Error sending mail (3): no mail program answered; set one up for the desktop and try "
       "again."},
      {"attachment missing", "exit 2", 2,
       "Error sending mail (2): the picture to attach was not found."},
      {"other failure", "exit 7", 7, "Error sending mail (7)."},
      {"killed", "kill -9 $$", 128 + 9, "Error sending mail (137)."},
  };
  std::size_t calls = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(Bin() + "/xdg-email");
    if (c.program[0] != 0) testing::WriteLoggingProgram(Bin() + "/xdg-email", Log(), c.program);
    if (std::string(c.program) == "chmod") {
      std::filesystem::permissions(Bin() + "/xdg-email", std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_write);
    } else if (c.result >= 0) {
      ++calls;
    }
    const int result = Mail().SendMail("May 2024 Calendar", picture);
    EXPECT_EQ(result, c.result);
    if (result != 0) {
      EXPECT_EQ(MailErrorText(result), c.message);
    }
    // SendMail waited for the program, so its call is complete.
    const Calls logged = testing::ParseCalls(testing::ReadWholeFile(Log()));
    ASSERT_EQ(logged.size(), calls);
    if (calls > 0) {
      EXPECT_EQ(logged.back(),
                (std::vector<std::string>{"--subject", "May 2024 Calendar", "--attach", picture}));
    }
  }
}

// A window test replaces the services and gets the real ones back after.
TEST_F(ShellOpenerTest, AnOverrideReplacesTheServiceForItsLife) {
  struct TRecorder : ShellOpener {
    bool OpenUrl(const std::string& url, std::string*) override {
      urls.push_back(url);
      return true;
    }
    std::vector<std::string> urls;
  } fake;
  ShellOpener* real = &Shell();
  {
    ShellSeam::Override override(fake);
    EXPECT_TRUE(Shell().OpenUrl("file:///x", nullptr));
  }
  EXPECT_EQ(fake.urls, std::vector<std::string>{"file:///x"});
  EXPECT_EQ(&Shell(), real);
  EXPECT_FALSE(Shell().OpenUrl("file:///x", nullptr));
}

}  // namespace
}  // namespace vellora::ui
