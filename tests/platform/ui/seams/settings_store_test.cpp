// The settings file: defaults for what is missing or not a number, values
// that come back from disk exactly as written, subkeys kept apart, and
// writes that fail loudly.
#include "platform/ui/settings_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QSysInfo>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

#include "tests/platform/os/file_size_limit.h"
#include "tests/platform/os/temp_dir.h"
#include "tests/platform/ui/seams/test_support.h"
#include "tests/support/scoped_env.h"

namespace vellora::ui {
namespace {

namespace fs = std::filesystem;
using os::testing::TempDir;
using test_support::TScopedEnv;
using vellora::testing::TFileSizeLimit;

class SettingsStoreTest : public ::testing::Test {
 protected:
  std::string Config() const { return dir_.File("config"); }
  // The file's content as a store of another folder sees it, so nothing
  // comes from the cache QSettings keeps per file.
  std::unique_ptr<TSettingsStore> FromDisk(const std::string& subkey = "") {
    const std::string copy = dir_.File("copy" + std::to_string(++copies_));
    fs::create_directories(copy + "/vellora");
    fs::copy_file(TSettingsStore::FilePath(), copy + "/vellora/vellora.ini");
    TScopedEnv env("XDG_CONFIG_HOME", copy);
    return std::make_unique<TSettingsStore>(subkey);
  }

  TempDir dir_;
  TScopedEnv env_{"XDG_CONFIG_HOME", dir_.File("config")};
  int copies_ = 0;
};

TEST_F(SettingsStoreTest, FileFollowsTheEnvironment) {
  EXPECT_EQ(TSettingsStore::FilePath(), Config() + "/vellora/vellora.ini");
  {
    TScopedEnv unset("XDG_CONFIG_HOME", std::nullopt);
    TScopedEnv home("HOME", dir_.File("home"));
    EXPECT_EQ(TSettingsStore::FilePath(), dir_.File("home") + "/.config/vellora/vellora.ini");
    // A relative folder is not taken: it would depend on the working folder.
    TScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(TSettingsStore::FilePath(), dir_.File("home") + "/.config/vellora/vellora.ini");
  }
}

TEST_F(SettingsStoreTest, MissingValuesReadAsDefaultsAndCreateNothing) {
  const TSettingsStore store;
  EXPECT_FALSE(store.ValueExists("Font Size"));
  EXPECT_EQ(store.ReadInteger("Font Size", 8), 8);
  EXPECT_EQ(store.ReadString("Font Name", "Arial"), "Arial");
  EXPECT_TRUE(store.ReadBool("Show Moons", true));
  EXPECT_FALSE(store.ReadBool("MondayStart", false));
  EXPECT_FALSE(store.ReadBinary("Note Read").has_value());
  const TSettingsStore week("\\2week");
  EXPECT_EQ(week.ReadInteger("Font Size", 10), 10);
  EXPECT_FALSE(fs::exists(Config()));
}

TEST_F(SettingsStoreTest, StoredTextReadsAsNumberOrDefault) {
  struct Case {
    const char* text;
    int integer;   // read with default 7
    bool boolean;  // read with default true
  } const cases[] = {
      {"12", 12, true},
      {"0", 0, false},
      {"-5", -5, true},
      {"1", 1, true},
      {" 8 ", 8, true},
      {"+3", 3, true},
      {"2147483647", 2147483647, true},
      {"abc", 7, true},
      {"12abc", 7, true},
      {"", 7, true},
      {"1.5", 7, true},
      {"0x10", 7, true},
      {"99999999999", 7, true},
      {"true", 7, true},
  };
  TSettingsStore store;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    store.WriteString("Font Size", c.text);
    auto disk = FromDisk();
    EXPECT_EQ(disk->ReadInteger("Font Size", 7), c.integer);
    EXPECT_EQ(disk->ReadBool("Font Size", true), c.boolean);
    // false as the default shows a non-number is not read as false.
    if (c.integer == 7) {
      EXPECT_FALSE(disk->ReadBool("Font Size", false));
    }
  }
}

TEST_F(SettingsStoreTest, ValuesComeBackExactly) {
  struct Case {
    const char* name;
    std::string value;
  } const cases[] = {
      {"Holidays", "111111111111111111111000000011"},
      {"Holidays", "1101"},  // a short one stays short
      {"Holidays", "0011"},  // and keeps its leading zeros
      {"Font Name", "Liberation Sans"},
      {"Type", ""},
      {"Type", " padded "},
      {"Type", "a,b, c"},
      {"Type", "x;y=\"z\" #w"},
      {"Type", "@ByteArray(abc)"},
      {"Type", "[General]"},
      {"Type", "Zürich – 東京"},
      {"Type", "two\nlines"},
      {"DataBasePath", "C:\\Program Files\\Tarrick\\"},
      {"Backup Directory", "A:\\"},
      {"Alt Font Name", "Courier New"},
      {"Show Annual Cal Events", "1"},
      {"Type", "  "},
      {"Type", "\t tab \t"},
      {"Type", "=x="},
      {"Type", "ends in a backslash\\"},
      {"Type", "\\s is not a blank"},
      {"Odd = Name; 100% #1", "v"},
      {"[Not a section]", "v"},
      {";not a comment", "v"},
      {"#not a comment", "v"},
      {" padded name ", "v"},
  };
  TSettingsStore store;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = \"" + c.value + "\"");
    store.WriteString(c.name, c.value);
    EXPECT_EQ(store.ReadString(c.name, "dflt"), c.value);
    auto disk = FromDisk();
    EXPECT_TRUE(disk->ValueExists(c.name));
    EXPECT_EQ(disk->ReadString(c.name, "dflt"), c.value);
  }
}

TEST_F(SettingsStoreTest, IntegersAndBooleansAreDecimalText) {
  TSettingsStore store;
  store.WriteInteger("Left", -3);
  store.WriteInteger("Font Color", 0x800000);
  store.WriteBool("MondayStart", true);
  store.WriteBool("Show Moons", false);
  auto disk = FromDisk();
  EXPECT_EQ(disk->ReadString("Left", ""), "-3");
  EXPECT_EQ(disk->ReadString("Font Color", ""), "8388608");
  EXPECT_EQ(disk->ReadInteger("Font Color", 0), 0x800000);
  EXPECT_EQ(disk->ReadString("MondayStart", ""), "1");
  EXPECT_EQ(disk->ReadString("Show Moons", ""), "0");
  EXPECT_TRUE(disk->ReadBool("MondayStart", false));
  EXPECT_FALSE(disk->ReadBool("Show Moons", true));
}

TEST_F(SettingsStoreTest, BinaryValuesRoundTripAsHex) {
  std::vector<std::uint8_t> note_read(8);
  const double today = 45292.0;  // 1 January 2024
  std::memcpy(note_read.data(), &today, 8);
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* hex;
  } const cases[] = {
      {note_read, "00000000801DE640"},
      {{0x00, 0xFF, 0x10, 0x0A, 0x80, 0x7F, 0x01, 0xFE}, "00FF100A807F01FE"},
      {{}, ""},
  };
  TSettingsStore store;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    store.WriteBinary("Note Read", c.bytes);
    auto disk = FromDisk();
    EXPECT_EQ(disk->ReadString("Note Read", "?"), c.hex);
    const auto back = disk->ReadBinary("Note Read");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c.bytes);
  }
  // Text that is not hex pairs is no binary value.
  for (const char* text : {"0", "123", "0G", "zz", "00 11"}) {
    SCOPED_TRACE(text);
    store.WriteString("Note Read", text);
    EXPECT_FALSE(store.ReadBinary("Note Read").has_value());
  }
  store.WriteString("Note Read", "0000000000e8e540");
  EXPECT_EQ(store.ReadBinary("Note Read"),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0xE8, 0xE5, 0x40}));
}

TEST_F(SettingsStoreTest, SubkeysAreKeptApart) {
  TSettingsStore top;
  top.WriteInteger("Font Size", 8);
  top.WriteString("Font Name", "Arial");
  {
    TSettingsStore week("\\2week");
    week.WriteInteger("Font Size", 12);
    week.WriteBool("Window", true);
  }
  for (const char* spelling : {"\\2week", "/2week", "2week"}) {
    SCOPED_TRACE(spelling);
    auto week = FromDisk(spelling);
    EXPECT_EQ(week->ReadInteger("Font Size", 10), 12);
    EXPECT_TRUE(week->ReadBool("Window", false));
    EXPECT_EQ(week->ReadString("Font Name", "none"), "none");
  }
  auto disk = FromDisk();
  EXPECT_EQ(disk->ReadInteger("Font Size", 0), 8);
  EXPECT_FALSE(disk->ValueExists("Window"));
}

TEST_F(SettingsStoreTest, DeleteValueRemovesItFromDisk) {
  TSettingsStore store;
  store.WriteString("Folder", "/opt/vellora/");
  store.WriteString("Type", "Main");
  store.DeleteValue("Folder");
  store.DeleteValue("Never Written");
  EXPECT_FALSE(store.ValueExists("Folder"));
  auto disk = FromDisk();
  EXPECT_FALSE(disk->ValueExists("Folder"));
  EXPECT_EQ(disk->ReadString("Type", ""), "Main");
}

// Each setup leaves the settings file impossible to write. Tests run as
// root, whom permission bits do not stop, so the obstacles are things in
// the way rather than modes. make() builds one under base and answers the
// configuration folder to use.
struct Obstacle {
  const char* label;
  std::function<std::string(const std::string& base)> make;
};

const Obstacle kObstacles[] = {
    {"configuration folder under a regular file",
     [](const std::string& base) {
       testing::WriteWholeFile(base + "/blocker", "x");
       return base + "/blocker/config";
     }},
    {"program folder is a regular file",
     [](const std::string& base) {
       fs::create_directories(base + "/config");
       testing::WriteWholeFile(base + "/config/vellora", "x");
       return base + "/config";
     }},
    {"settings file is a folder",
     [](const std::string& base) {
       fs::create_directories(base + "/config/vellora/vellora.ini");
       return base + "/config";
     }},
};

TEST_F(SettingsStoreTest, FailedWritesThrowNamingTheFile) {
  const std::vector<std::pair<const char*, std::function<void(TSettingsStore&)>>> writes = {
      {"WriteString", [](TSettingsStore& s) { s.WriteString("Type", "Main"); }},
      {"WriteInteger", [](TSettingsStore& s) { s.WriteInteger("Left", 10); }},
      {"WriteBool", [](TSettingsStore& s) { s.WriteBool("Show Moons", true); }},
      {"WriteBinary",
       [](TSettingsStore& s) {
         s.WriteBinary("Note Read", {1, 2});
       }},
  };
  for (const Obstacle& obstacle : kObstacles) {
    SCOPED_TRACE(obstacle.label);
    TempDir dir;
    TScopedEnv env("XDG_CONFIG_HOME", obstacle.make(dir.path()));
    for (const auto& [label, write] : writes) {
      SCOPED_TRACE(label);
      TSettingsStore store;
      try {
        write(store);
        ADD_FAILURE() << "no ESettingsError";
      } catch (const ESettingsError& e) {
        EXPECT_NE(std::string(e.what()).find(TSettingsStore::FilePath()), std::string::npos)
            << e.what();
      }
      // Reads still answer, with defaults.
      EXPECT_EQ(store.ReadString("Type", "dflt"), "dflt");
      EXPECT_EQ(store.ReadInteger("Left", 4), 4);
      EXPECT_NO_THROW(store.DeleteValue("Type"));
    }
  }
}

// The file is there and writable, but the new content does not fit. The
// value that failed must not be stored later by a write that succeeds.
TEST_F(SettingsStoreTest, AWriteThatDoesNotFitThrowsAndIsNotStoredLater) {
  TSettingsStore store;
  store.WriteString("Type", "Main");
  {
    TFileSizeLimit limit(1024);
    EXPECT_THROW(store.WriteString("Folder", std::string(4096, 'x')), ESettingsError);
  }
  EXPECT_EQ(store.ReadString("Folder", "none"), "none");
  store.WriteString("Font Name", "Arial");
  auto disk = FromDisk();
  EXPECT_EQ(disk->ReadString("Type", ""), "Main");
  EXPECT_EQ(disk->ReadString("Font Name", ""), "Arial");
  EXPECT_FALSE(disk->ValueExists("Folder"));
}

TEST_F(SettingsStoreTest, FileIsPlainTextByName) {
  TSettingsStore top;
  TSettingsStore week("\\2week");
  top.WriteInteger("Font Size", 8);
  week.WriteInteger("Font Size", 10);
  top.WriteString("Holidays", "1101");
  week.WriteBool("Window", false);
  EXPECT_EQ(testing::ReadWholeFile(TSettingsStore::FilePath()),
            "Font Size=8\nHolidays=1101\n\n[2week]\nFont Size=10\nWindow=0\n");
}

// A file edited by hand reads leniently, and a write keeps its values,
// also after a write that failed.
TEST_F(SettingsStoreTest, HandEditedFileReadsAndKeepsItsValues) {
  fs::create_directories(Config() + "/vellora");
  testing::WriteWholeFile(TSettingsStore::FilePath(),
                          "; my settings\r\n"
                          "# another comment\n"
                          "  Font Size = 12  \r\n"
                          "Font Name=Liberation Sans\n"
                          "a line that is no value\n"
                          "=no name\n"
                          "[General\n"
                          "Type=Main\n"
                          "[2week]\n"
                          "Font Size=10\n"
                          "Window = 1\n");
  const auto check = [](const TSettingsStore& top, const TSettingsStore& week) {
    EXPECT_EQ(top.ReadInteger("Font Size", 0), 12);
    EXPECT_EQ(top.ReadString("Font Name", ""), "Liberation Sans");
    EXPECT_EQ(top.ReadString("Type", ""), "Main");
    EXPECT_EQ(week.ReadInteger("Font Size", 0), 10);
    EXPECT_TRUE(week.ReadBool("Window", false));
  };
  {
    TSettingsStore top;
    check(top, TSettingsStore("2week"));
    {
      TFileSizeLimit limit(16);
      EXPECT_THROW(top.WriteString("Folder", std::string(100, 'x')), ESettingsError);
    }
    top.WriteInteger("Left", 5);
  }
  check(*FromDisk(), *FromDisk("2week"));
  EXPECT_EQ(FromDisk()->ReadInteger("Left", 0), 5);
  EXPECT_FALSE(FromDisk()->ValueExists("Folder"));
}

}  // namespace
}  // namespace vellora::ui

namespace vellora::ui {
namespace {

// A lock file as a writer leaves it when it is killed while it holds the
// settings lock: empty (killed right after making it) or naming a process.
// The next write takes it over at once instead of waiting for it to age;
// one that a live process holds stays.
TEST_F(SettingsStoreTest, LockLeftByAKilledWriterIsTakenOverAtOnce) {
  // A process that has ended: its pid names nobody.
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const std::string host = QSysInfo::machineHostName().toStdString();
  struct Case {
    const char* label;
    std::string content;
    int age_seconds;
  };
  const Case cases[] = {
      {"empty, left a while ago", "", 5},
      {"empty, left just now", "", 0},
      {"names a process that has ended", std::to_string(dead) + "\nvellora\n" + host + "\n", 5},
  };
  TSettingsStore store;
  store.WriteString("Type", "Main");
  const std::string lock = TSettingsStore::FilePath() + ".lock";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::WriteWholeFile(lock, c.content);
    const auto made = std::chrono::system_clock::now() - std::chrono::seconds(c.age_seconds);
    const timespec times[2] = {
        {std::chrono::system_clock::to_time_t(made), 0},
        {std::chrono::system_clock::to_time_t(made), 0},
    };
    ASSERT_EQ(::utimensat(AT_FDCWD, lock.c_str(), times, 0), 0);
    // The settings lock waits up to 30 s for a lock it cannot judge; the
    // deadline only tells a take-over from such a wait.
    const auto start = std::chrono::steady_clock::now();
    store.WriteInteger("Left", ++n);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_EQ(FromDisk()->ReadInteger("Left", 0), n);
  }
}

TEST_F(SettingsStoreTest, LockOfALiveWriterIsNotTakenOver) {
  TSettingsStore store;
  store.WriteString("Type", "Main");
  const std::string lock = TSettingsStore::FilePath() + ".lock";
  // Named by a process that runs (this one).
  testing::WriteWholeFile(lock, std::to_string(getpid()) + "\nvellora\n" +
                                    QSysInfo::machineHostName().toStdString() + "\n");
  EXPECT_FALSE(detail::TakeOverAbandonedLock(lock));
  EXPECT_TRUE(fs::exists(lock));
  // Named by a process of another machine: nobody here can tell.
  testing::WriteWholeFile(lock, "1\nvellora\nsome-other-host.invalid\n");
  EXPECT_FALSE(detail::TakeOverAbandonedLock(lock));
  EXPECT_TRUE(fs::exists(lock));
  // Empty but held locked by its maker, which is still filling it in.
  testing::WriteWholeFile(lock, "");
  const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(detail::TakeOverAbandonedLock(lock));
  EXPECT_TRUE(fs::exists(lock));
  ::close(fd);
  // Not a regular file: left alone.
  fs::remove(lock);
  fs::create_directory(lock);
  EXPECT_FALSE(detail::TakeOverAbandonedLock(lock));
  EXPECT_TRUE(fs::is_directory(lock));
  fs::remove(lock);
}

}  // namespace
}  // namespace vellora::ui
