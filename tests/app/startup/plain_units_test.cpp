// The small rules of the start: the program folder and long paths, the
// command line, the date pattern, the holiday switches and day 1's column,
// the refresh's decision whether a table changed and the main window's
// caption.
#include <filesystem>
#include <optional>

#include "app/units/command_line.h"
#include "app/units/date_pattern.h"
#include "app/units/paths.h"
#include "app/units/refresh_guard.h"
#include "app/units/window_captions.h"
#include "platform/rtl/locale_settings.h"
#include "tests/app/startup/startup_test_support.h"

namespace vellora::app {
namespace {

// The XDG value counts only when it is an absolute path. An empty or relative one falls back to
// ".local/share" under home. The chosen path is cleaned before "vellora/" is added, so
// "/a/./b/../c" becomes "/a/c/vellora/" and a slash already at the end isn't doubled.
TEST(ProgramFolder, FollowsXdgDataHomeAndEndsInSlash) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* expect;
  };
  const Case cases[] = {
      {"/data/me", "/home/me", "/data/me/vellora/"},
      {"/data/me/", "/home/me", "/data/me/vellora/"},
      {"", "/home/me", "/home/me/.local/share/vellora/"},
      {"relative/dir", "/home/me", "/home/me/.local/share/vellora/"},
      {"/a/./b/../c", "/home/me", "/a/c/vellora/"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgramFolderFor(c.xdg, c.home), c.expect) << c.xdg;
}

// A relative path is completed from the current folder, and a trailing slash is dropped except for
// the root itself. Empty input stays empty rather than turning into the current folder.
TEST(LongPath, IsAbsoluteAndCleaned) {
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::string in, expect;
  };
  const Case cases[] = {
      {"/data//tables/", "/data/tables"},
      {"/data/./x/../tables", "/data/tables"},
      {"/", "/"},
      {"tables", cwd + "/tables"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetLongPathName(c.in), c.expect) << c.in;
}

class FirstStartTest : public testing::FolderTest {};

TEST_F(FirstStartTest, CreatesTheFolderWithTheMarkerOnlyOnce) {
  const std::string folder = Folder() + "share/vellora/";
  EXPECT_TRUE(PrepareProgramFolder(folder));
  EXPECT_TRUE(TablesWritable(folder));
  // Only the marker goes. The folder stays, which is what makes the second call answer false.
  std::filesystem::remove(folder + kWritableMarker);
  // The user took the marker away: the folder is not prepared again.
  EXPECT_FALSE(PrepareProgramFolder(folder));
  EXPECT_FALSE(TablesWritable(folder));
  // A folder that cannot be made is reported, not ignored.
  testing::WriteFile(Path("file"), testing::Bytes("x"));
  // A regular file stands where a parent folder is needed, so creation fails even for root, whom
  // permissions would not stop.
  EXPECT_THROW(PrepareProgramFolder(Path("file") + "/sub/"), std::runtime_error);
}

// The folder is cleaned as a long path before the table name is added, so differing spellings give
// one caption. The calendar name goes in unchanged, markup characters included.
TEST(MainWindowCaption, NamesTheEventTableOfTheLongFolderAndTheCalendar) {
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::string folder, calendar, caption;
  };
  const Case cases[] = {
      {"/data/vellora", "Main", "Vellora - /data/vellora/event.dat - Main Calendar"},
      {"/data//vellora/", "Main", "Vellora - /data/vellora/event.dat - Main Calendar"},
      {"/data/./x/../vellora", "Ann O'Neil",
       "Vellora - /data/vellora/event.dat - Ann O'Neil Calendar"},
      {"tables", "<b>Work</b>", "Vellora - " + cwd + "/tables/event.dat - <b>Work</b> Calendar"},
  };
  for (const Case& c : cases) EXPECT_EQ(MainWindowCaption(c.folder, c.calendar), c.caption);
}

// Any difference from the stamp read counts as a change, not just a later time. The failed stamp
// then holds back a retry: with kRead read and kLater failed, kLater answers false, but with
// kEarlier failed it answers true.
TEST(RefreshStamps, ATableIsReadAgainOnlyWhenItsOwnStampMovedToAnUnfailedOne) {
  // Stamps count days, with the time as a fraction, so .25 is 06:00 and .5 is noon. These
  // fractions are exact in binary, so comparing for equality is reliable here.
  constexpr rtl::TDateTime kRead = 45336.25;  // last read
  constexpr rtl::TDateTime kLater = 45336.5;
  constexpr rtl::TDateTime kEarlier = 45335.0;  // another machine's clock behind
  struct Case {
    const char* what;
    rtl::TDateTime now;
    std::optional<rtl::TDateTime> failed;
    bool reread;
  };
  const Case cases[] = {
      {"unchanged", kRead, std::nullopt, false},
      {"written later", kLater, std::nullopt, true},
      {"written with a clock behind", kEarlier, std::nullopt, true},
      {"the failed reading's stamp", kLater, kLater, false},
      {"changed since the failure", kLater, kEarlier, true},
      {"back at the stamp read, a failure elsewhere", kRead, kLater, false},
  };
  for (const Case& c : cases) EXPECT_EQ(TableChanged(c.now, kRead, c.failed), c.reread) << c.what;
}

// No arguments keep the stored window state, the exact lower-case "/afterupgrade" gives a normal
// window, and the other arguments tried give a minimized one. A reminder pass needs "notes" as the
// last whole word, in lower case, with trailing blanks ignored.
TEST(CommandLine, WindowStateAndReminderPass) {
  struct Case {
    std::vector<std::string> args;
    TStartWindowState state;
    bool reminders;
  };
  using S = TStartWindowState;
  const Case cases[] = {
      {{}, S::AsStored, false},
      {{"/afterupgrade"}, S::Normal, false},
      {{"/afterupgrade", "notes"}, S::Normal, true},
      {{"/AfterUpgrade"}, S::Minimized, false},
      {{"other"}, S::Minimized, false},
      {{"x", "notes"}, S::Minimized, true},
      {{"x notes"}, S::Minimized, true},
      {{"xnotes"}, S::Minimized, false},
      {{"notes "}, S::Minimized, true},
      {{"notes", ""}, S::Minimized, true},
      {{"Notes"}, S::Minimized, false},
      {{"notes", "x"}, S::Minimized, false},
  };
  for (const Case& c : cases) {
    // The reminder check sees the joined line, so argument borders are lost: {"x notes"} and {"x",
    // "notes"} look the same, and {"notes", ""} becomes "notes ".
    const std::string line = JoinCommandLine(c.args);
    EXPECT_EQ(StartWindowState(c.args), c.state) << line;
    EXPECT_EQ(IsReminderPass(line), c.reminders) << "'" << line << "'";
  }
  // An empty argument still gets its separators, hence two blanks.
  EXPECT_EQ(JoinCommandLine({"a", "", "b"}), "a  b");
}

// Two-digit years widen to yyyy, month names count as mm and weekdays drop out. A format without
// date fields falls back to mm/dd/yyyy.
TEST(DatePattern, OrderComesFromTheFormatAndNeverFails) {
  struct Case {
    const char* strftime_date;
    const char* pattern;
  };
  const Case cases[] = {
      {"%m/%d/%Y", "mm/dd/yyyy"},     {"%d/%m/%Y", "dd/mm/yyyy"},  {"%d.%m.%Y", "dd.mm.yyyy"},
      {"%Y-%m-%d", "yyyy-mm-dd"},     {"%y/%m/%d", "yyyy/mm/dd"},  {"%Oy/%Om/%Od", "yyyy/mm/dd"},
      {"%A, %d %B %Y", "dd/mm/yyyy"}, {"text only", "mm/dd/yyyy"},
  };
  for (const Case& c : cases) {
    // A fresh description per case leaves everything but the date format at its default.
    rtl::LocaleDescription d;
    d.date_format = c.strftime_date;
    EXPECT_EQ(GetDatePattern(rtl::FormatSettingsFromLocale(d)), c.pattern) << c.strftime_date;
  }
}

}  // namespace
}  // namespace vellora::app
