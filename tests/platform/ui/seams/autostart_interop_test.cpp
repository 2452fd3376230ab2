// Log-on entries checked by the desktop's own tools: desktop-file-validate
// accepts them, and GLib's launcher (gio launch, when installed) starts
// the program with exactly the arguments written.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <filesystem>

#include "platform/ui/autostart_entries.h"
#include "tests/platform/os/temp_dir.h"
#include "tests/platform/ui/seams/test_support.h"
#include "tests/support/scoped_env.h"

namespace vellora::ui {
namespace {

namespace fs = std::filesystem;

struct TRunResult {
  int exit_code;
  std::string output;
};

TRunResult RunProgram(const QString& program, const QStringList& args) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, args);
  if (!process.waitForStarted() || !process.waitForFinished(120'000)) {
    return {-1, "did not run: " + process.errorString().toStdString()};
  }
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAll().toStdString()};
}

TEST(AutostartInteropTest, EntriesValidateAndLaunchWithTheirArguments) {
  const QString validate = QStandardPaths::findExecutable("desktop-file-validate");
  ASSERT_FALSE(validate.isEmpty()) << "desktop-file-validate (desktop-file-utils) is needed";
  const QString gio = QStandardPaths::findExecutable("gio");
  ASSERT_FALSE(gio.isEmpty()) << "gio (libglib2.0-bin) is needed";

  os::testing::TempDir dir;
  test_support::TScopedEnv env("XDG_CONFIG_HOME", dir.File("config"));
  const std::string log = dir.File("calls.log");
  // Folders a program may live in, each with a program that logs its call.
  // GLib looks for the program before it undoes "%%", so it cannot start
  // one whose path holds "%" (the file is right; gio is not asked then).
  const struct {
    const char* folder;
    std::vector<std::string> args;
    bool launch;
  } cases[] = {
      {"My Programs/Vellora 4", {"notes"}, true},
      {"it's \"odd\" $HOME `id` back\\slash", {"notes", "a b", "100%", "%u", "$x", "\\", ""}, true},
      {"semi;colon & pipe | (paren) *?#~", {"--", "'single'", "\"double\""}, true},
      {"100% sure", {"notes"}, false},
  };
  TAutostartEntries entries;
  std::size_t launched = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string program = dir.File(c.folder) + "/vellora";
    fs::create_directories(dir.File(c.folder));
    testing::WriteLoggingProgram(program, log);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string error;
    ASSERT_TRUE(entries.Write("Vellora Reminder", argv, &error)) << error;
    const QString file = QString::fromStdString(TAutostartEntries::FilePath("Vellora Reminder"));

    const TRunResult check = RunProgram(validate, {file});
    EXPECT_EQ(check.exit_code, 0) << check.output;
    EXPECT_EQ(check.output.find("error"), std::string::npos) << check.output;
    EXPECT_EQ(entries.Command("Vellora Reminder"), argv);

    if (!c.launch) continue;
    const TRunResult launch = RunProgram(gio, {QStringLiteral("launch"), file});
    ASSERT_EQ(launch.exit_code, 0) << launch.output;
    const testing::Calls calls = testing::WaitForCalls(log, ++launched);
    ASSERT_EQ(calls.size(), launched);
    EXPECT_EQ(calls.back(), c.args);
  }
  EXPECT_EQ(launched, 3u);
}

}  // namespace
}  // namespace vellora::ui
