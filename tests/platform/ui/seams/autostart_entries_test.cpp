// Log-on entries: where they go, that the command comes back argument for
// argument whatever its characters, and that failures are reported.
#include "platform/ui/autostart_entries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/platform/os/temp_dir.h"
#include "tests/platform/ui/seams/test_support.h"
#include "tests/support/scoped_env.h"

namespace vellora::ui {
namespace {

namespace fs = std::filesystem;
using os::testing::TempDir;
using test_support::TScopedEnv;

class AutostartEntriesTest : public ::testing::Test {
 protected:
  // Built from the temporary folder and not from the class under test, so the expected place is
  // independent of the code that computes the real one.
  std::string Folder() const { return dir_.File("config/autostart"); }

  // Must stay the first member: members are initialised in declaration order, and the initialiser
  // of env_ calls dir_.File. Destruction runs the other way, so env_ goes before the folder object
  // does.
  TempDir dir_;
  TScopedEnv env_{"XDG_CONFIG_HOME", dir_.File("config")};
  TAutostartEntries entries_;
};

TEST_F(AutostartEntriesTest, FileNamesComeFromTheEntryName) {
  EXPECT_EQ(TAutostartEntries::Folder(), Folder());
  // Letters become lower case and blanks, dots and slashes become dashes. The six characters of
  // "../../" turn into six dashes and the slash after "etc" into one more, which leaves a single
  // file name without any path step.
  const std::pair<const char*, const char*> cases[] = {
      {"Vellora Reminder", "vellora-reminder.desktop"},
      {"Vellora Monitor", "vellora-monitor.desktop"},
      {"../../etc/x", "------etc-x.desktop"},  // never outside the folder
  };
  for (const auto& [name, file] : cases) {
    EXPECT_EQ(TAutostartEntries::FilePath(name), Folder() + "/" + file) << name;
  }
}

// Arguments a program path in a user's folder may hold, and what they
// must not turn into: blanks, quotes, field codes, shell characters.
const std::vector<std::vector<std::string>> kCommands = {
    {"/opt/vellora/vellora", "notes"},
    {"/home/ann/My Programs/Vellora 4/vellora", "notes"},
    {"/home/o'brien/\"quoted\"/vellora", "notes"},
    {"/srv/100% sure/%f %u %%/vellora", "%U"},
    {"/srv/$HOME/`id`/$(id)/vellora", "notes"},
    {"/srv/back\\slash\\\\double\\/vellora", "C:\\Program Files\\"},
    {"/srv/;&|<>*?#~()!/vellora", "notes"},
    {"/srv/tab\there/new\nline/vellora", "notes"},
    {"/srv/Zürich/東京/vellora", ""},
    {"/opt/monitor"},
};

TEST_F(AutostartEntriesTest, CommandComesBackArgumentForArgument) {
  // All commands go to the same entry name, so each Write has to replace the one before; a
  // leftover would fail the comparison of the next round.
  for (const auto& argv : kCommands) {
    SCOPED_TRACE(argv[0]);
    std::string error;
    ASSERT_TRUE(entries_.Write("Vellora Reminder", argv, &error)) << error;
    EXPECT_TRUE(entries_.Exists("Vellora Reminder"));
    // Compares the whole vector, so the count matters too: the command that ends in "" has to come
    // back with two arguments, and "%U" as those two characters.
    EXPECT_EQ(entries_.Command("Vellora Reminder"), argv);
  }
}

TEST_F(AutostartEntriesTest, EntryIsAnApplicationWithItsNameAndQuotedCommand) {
  std::string error;
  ASSERT_TRUE(entries_.Write("Vellora Reminder", {"/opt/vellora 4/vellora", "notes"}, &error));
  const std::string text = testing::ReadWholeFile(Folder() + "/vellora-reminder.desktop");
  // rfind with position 0 can match only at the very start, which makes this a starts-with check.
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
  // The newline on both sides makes each text match a whole line only. The order of the three
  // lines is left open.
  for (const char* line : {"\nType=Application\n", "\nName=Vellora Reminder\n",
                           "\nExec=\"/opt/vellora 4/vellora\" \"notes\"\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  }
  // Written through a temporary file that is gone afterwards.
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(Folder())) {
    files.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, but with a single expected name no sorting is needed.
  EXPECT_EQ(files, std::vector<std::string>{"vellora-reminder.desktop"});
}

TEST_F(AutostartEntriesTest, WriteReplacesAndRemoveDeletes) {
  std::string error;
  ASSERT_TRUE(entries_.Write("Vellora Monitor", {"/opt/old/monitor"}, &error));
  ASSERT_TRUE(entries_.Write("Vellora Monitor", {"/opt/new/monitor", "-q"}, &error));
  // The second command has another path and one argument more, so neither the old file nor a mix
  // of both would pass.
  EXPECT_EQ(entries_.Command("Vellora Monitor"),
            (std::vector<std::string>{"/opt/new/monitor", "-q"}));
  EXPECT_FALSE(entries_.Exists("Vellora Reminder"));
  // An entry that does not exist reads as an empty command, the same answer as for a file without
  // a usable Exec line.
  EXPECT_TRUE(entries_.Command("Vellora Reminder").empty());

  // Success means that the entry is absent afterwards, not that a file was deleted, which is why
  // the repeated call below also returns true.
  EXPECT_TRUE(entries_.Remove("Vellora Monitor", &error)) << error;
  EXPECT_FALSE(entries_.Exists("Vellora Monitor"));
  EXPECT_FALSE(fs::exists(Folder() + "/vellora-monitor.desktop"));
  EXPECT_TRUE(entries_.Remove("Vellora Monitor", &error)) << "a missing entry is gone";
}

TEST_F(AutostartEntriesTest, FailuresAreReported) {
  std::string error;
  // An empty command and, below, an empty entry name are both refused with a message.
  EXPECT_FALSE(entries_.Write("Vellora Reminder", {}, &error));
  EXPECT_FALSE(error.empty());
  // Cleared between calls so that each failure has to set its own message and cannot pass on the
  // text of the last one.
  error.clear();
  EXPECT_FALSE(entries_.Write("", {"/opt/vellora/vellora"}, &error));
  EXPECT_FALSE(error.empty());

  // The configuration folder lies under a regular file: nothing can be
  // written, and nothing is there to remove.
  testing::WriteWholeFile(dir_.File("blocker"), "x");
  // entries_ was constructed under the fixture's value, yet the calls below have to follow this
  // one, so the folder must be looked up at each call and not kept from construction.
  TScopedEnv blocked("XDG_CONFIG_HOME", dir_.File("blocker/config"));
  error.clear();
  EXPECT_FALSE(entries_.Write("Vellora Reminder", {"/opt/vellora/vellora", "notes"}, &error));
  // The message has to contain the path that is in the way, not just say that writing failed.
  EXPECT_NE(error.find(dir_.File("blocker")), std::string::npos) << error;
  EXPECT_FALSE(entries_.Exists("Vellora Reminder"));
  // A path below a regular file cannot exist, so this counts as already removed and not as an
  // error.
  EXPECT_TRUE(entries_.Remove("Vellora Reminder", &error)) << error;

  // A folder in the file's place cannot be removed as an entry.
  TScopedEnv back("XDG_CONFIG_HOME", dir_.File("config"));
  // The inner folder matters: std::filesystem::remove deletes an empty directory but fails on one
  // with content, so "inside" makes the removal fail.
  fs::create_directories(Folder() + "/vellora-monitor.desktop/inside");
  error.clear();
  EXPECT_FALSE(entries_.Remove("Vellora Monitor", &error));
  EXPECT_FALSE(error.empty());
  // A finished temporary file cannot be renamed over a directory either, so Write has to fail too.
  EXPECT_FALSE(entries_.Write("Vellora Monitor", {"/opt/monitor"}, &error));
}

// Entries edited by hand or by a desktop's start-up settings.
TEST_F(AutostartEntriesTest, CommandReadsOtherSpellingsOfTheFile) {
  struct Case {
    const char* label;
    const char* file;
    std::vector<std::string> argv;
  } const cases[] = {
      {"unquoted arguments",
       "[Desktop Entry]\nExec=/opt/vellora/vellora  notes\n",
       {"/opt/vellora/vellora", "notes"}},
      {"blanks around =", "[Desktop Entry]\nExec = /opt/v notes\n", {"/opt/v", "notes"}},
      {"CR LF lines",
       "[Desktop Entry]\r\nType=Application\r\nExec=/opt/v \"a b\"\r\n",
       {"/opt/v", "a b"}},
      {"other groups ignored",
       "[Desktop Action x]\nExec=/wrong\n[Desktop Entry]\nExec=/right\n[Other]\nExec=/no\n",
       {"/right"}},
      {"localised key ignored", "[Desktop Entry]\nExec[de]=/wrong\nExec=/right\n", {"/right"}},
      {"field codes dropped", "[Desktop Entry]\nExec=/opt/v %u %F 5%%\n", {"/opt/v", "5%"}},
      {"string escapes",
       "[Desktop Entry]\nExec=/opt/v\\sx \"a\\\\\\\\b\"\n",
       {"/opt/v", "x", "a\\b"}},
      {"open quote", "[Desktop Entry]\nExec=\"/opt/v notes\n", {}},
      {"no Exec", "[Desktop Entry]\nType=Application\n", {}},
      {"no group", "Exec=/opt/v\n", {}},
  };
  // No Write has run in this test, so the folder is not there yet and the files are put into it by
  // hand.
  fs::create_directories(Folder());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::WriteWholeFile(Folder() + "/vellora-reminder.desktop", c.file);
    // The "string escapes" case needs two passes. The file holds /opt/v\sx "a\\\\b"; the first
    // pass turns \s into a blank and four backslashes into two, and undoing the quotes leaves one.
    // That gives /opt/v, x and a\b.
    EXPECT_EQ(entries_.Command("Vellora Reminder"), c.argv);
  }
  // A FIFO at the entry's name reads as no entry, without blocking.
  fs::remove(Folder() + "/vellora-reminder.desktop");
  // mkfifo fails if the name exists, hence the removal just before. Opening a FIFO for reading
  // normally waits for a writer, and none comes here, so a plain open would hang the test instead
  // of failing it.
  ASSERT_EQ(::mkfifo((Folder() + "/vellora-reminder.desktop").c_str(), 0600), 0);
  EXPECT_EQ(entries_.Command("Vellora Reminder"), std::vector<std::string>{});
}

}  // namespace
}  // namespace vellora::ui
