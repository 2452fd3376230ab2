// Whole-file writes and reads: what the target holds after a write that
// worked and after one that failed, what mode it gets, what lies at the
// name (a link, a FIFO, a folder), and which files a read refuses.
#include "platform/os/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "tests/platform/os/file_size_limit.h"
#include "tests/platform/os/temp_dir.h"

namespace vellora::os {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

mode_t Umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

TEST(WriteFileAtomically, GivesTheTargetTheBytesAndTheModeOfWhatItReplaces) {
  struct Case {
    const char* what;
    std::function<void(const std::string& target, const std::string& elsewhere)> before;
    mode_t mode;  // of the written file
  };
  const mode_t fresh = 0666 & ~Umask();
  const Case cases[] = {
      {"a new file", [](const std::string&, const std::string&) {}, fresh},
      {"a file of the user keeps its read and write bits",
       [](const std::string& target, const std::string&) {
         WriteText(target, "old");
         ::chmod(target.c_str(), 0640);
       },
       0640},
      {"execute and set-id bits are not carried over",
       [](const std::string& target, const std::string&) {
         WriteText(target, "old");
         ::chmod(target.c_str(), 04755);
       },
       0644},
      {"a link at the name is replaced, its target lends no mode",
       [](const std::string& target, const std::string& elsewhere) {
         ::chmod(elsewhere.c_str(), 0600);
         ASSERT_EQ(::symlink(elsewhere.c_str(), target.c_str()), 0);
       },
       fresh},
      {"a link to nowhere is replaced",
       [](const std::string& target, const std::string& elsewhere) {
         ASSERT_EQ(::symlink((elsewhere + "-missing").c_str(), target.c_str()), 0);
       },
       fresh},
      {"a FIFO at the name is replaced, never opened",
       [](const std::string& target, const std::string&) {
         ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
       },
       fresh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string target = dir.File("list.txt");
    const std::string elsewhere = dir.File("elsewhere");
    WriteText(elsewhere, "the user's own file");
    c.before(target, elsewhere);
    const mode_t elsewhere_mode = ModeOf(elsewhere);

    WriteFileAtomically(target, std::string_view("new\r\n"));

    EXPECT_TRUE(S_ISREG(ModeOf(target)));
    EXPECT_EQ(ModeOf(target) & 07777, c.mode);
    EXPECT_EQ(ReadText(target), "new\r\n");
    EXPECT_EQ(ReadText(elsewhere), "the user's own file");
    EXPECT_EQ(ModeOf(elsewhere), elsewhere_mode);
    EXPECT_EQ(NamesIn(dir.path()), (std::set<std::string>{"elsewhere", "list.txt"}));
  }
}

TEST(WriteFileAtomically, AFailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
  struct Case {
    const char* what;
    std::string name;  // within the folder
    std::function<void(const std::string& target)> before;
    rlim_t file_size_limit;  // 0: none
  };
  const Case cases[] = {
      {"the disk fills up halfway", "list.txt",
       [](const std::string& target) { WriteText(target, "old list\r\n"); }, 4},
      {"a folder stands at the name", "list.txt",
       [](const std::string& target) {
         fs::create_directory(target);
         WriteText(target + "/inside", "kept");
       },
       0},
      {"the folder does not exist", "missing/list.txt", [](const std::string&) {}, 0},
      {"a name that is a folder's", "list.txt/", [](const std::string&) {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string target = dir.File(c.name);
    c.before(target);
    const std::set<std::string> names_before = NamesIn(dir.path());
    const std::string old_text = fs::is_regular_file(target) ? ReadText(target) : "";
    try {
      std::optional<vellora::testing::TFileSizeLimit> full;
      if (c.file_size_limit != 0) full.emplace(c.file_size_limit);
      WriteFileAtomically(target, std::string_view("a new list that does not fit\r\n"));
      ADD_FAILURE() << "the write reported success";
    } catch (const EWholeFileError& e) {
      EXPECT_NE(std::string(e.what()).find("\"" + target + "\""), std::string::npos) << e.what();
    }
    EXPECT_EQ(NamesIn(dir.path()), names_before);
    if (fs::is_regular_file(target)) {
      EXPECT_EQ(ReadText(target), old_text);
    }
    if (fs::is_directory(target)) {
      EXPECT_EQ(ReadText(target + "/inside"), "kept");
    }
  }
}

TEST(ReadWholeFile, ReadsARegularFileWithinItsBoundAndRefusesAnythingElse) {
  TempDir dir;
  const std::string file = dir.File("file");
  WriteText(file, "12345");
  const std::string link = dir.File("link");
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::size_t max_size;
    TLinks links;
    const char* why;  // part of the refusal; nullptr: the file is read
  };
  const Case cases[] = {
      {file, 5, TLinks::Refuse, nullptr},
      {link, 5, TLinks::Follow, nullptr},
      {file, 4, TLinks::Follow, "the file is too large (5 bytes)"},
      {link, 5, TLinks::Refuse, "it is a link, which is not followed"},
      {fifo, 5, TLinks::Follow, "not a regular file"},  // and the open does not hang
      {dir.path(), 1 << 20, TLinks::Follow, "not a regular file"},
      {dir.File("missing"), 5, TLinks::Follow, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.links == TLinks::Refuse ? " (links refused)" : ""));
    if (c.why == nullptr) {
      const std::vector<std::uint8_t> bytes = ReadWholeFile(c.path, c.max_size, c.links);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "12345");
      continue;
    }
    try {
      ReadWholeFile(c.path, c.max_size, c.links);
      ADD_FAILURE() << "read";
    } catch (const EWholeFileError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot read \"" + c.path + "\": " + c.why);
    }
  }
}

// Leftovers of a killed writer go; everything else of similar name, and
// whatever a link points at, stays.
TEST(RemoveLeftTemporaries, RemovesOnlyOldTemporaryFilesOfTheTarget) {
  TempDir dir;
  const std::string target = dir.File("Event.txt");
  WriteText(target, "today");
  WriteText(dir.File("outside"), "not ours");
  struct Entry {
    const char* name;
    enum { kFile, kLink, kFolder } kind;
    bool old;
    bool removed;
  };
  const Entry entries[] = {
      {".Event.txt.tmp-abcdefghij12", Entry::kFile, true, true},
      {".Event.txt.tmp-0123456789ab", Entry::kFile, true, true},
      {".Event.txt.tmp-zzzzzzzzzzzz", Entry::kFile, false, false},  // a write under way
      {".Event.txt.tmp-abc", Entry::kFile, true, false},
      {".Event.txt.tmp-ABCDEFGHIJ12", Entry::kFile, true, false},
      {".Event.txt.tmp-abcdefghij123", Entry::kFile, true, false},
      {".Hol.txt.tmp-abcdefghij12", Entry::kFile, true, false},
      {"Event.txt.tmp-abcdefghij12", Entry::kFile, true, false},
      {".Event.txt.tmp-linklinklink", Entry::kLink, true, false},
      {".Event.txt.tmp-folder000000", Entry::kFolder, true, false},
  };
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const Entry& e : entries) {
    const std::string path = dir.File(e.name);
    switch (e.kind) {
      case Entry::kFile:
        WriteText(path, "part");
        break;
      case Entry::kLink:
        fs::create_symlink(dir.File("outside"), path);
        break;
      case Entry::kFolder:
        fs::create_directory(path);
        break;
    }
    if (e.old && e.kind != Entry::kLink) fs::last_write_time(path, old);
  }
  fs::last_write_time(dir.File("outside"), old);
  EXPECT_EQ(RemoveLeftTemporaries(target, std::chrono::seconds(60)), 2u);
  for (const Entry& e : entries) {
    EXPECT_EQ(fs::exists(fs::symlink_status(dir.File(e.name))), !e.removed) << e.name;
  }
  EXPECT_EQ(ReadText(target), "today");
  EXPECT_EQ(ReadText(dir.File("outside")), "not ours");
  // Nothing left to remove; a missing folder is no error.
  EXPECT_EQ(RemoveLeftTemporaries(target, std::chrono::seconds(60)), 0u);
  EXPECT_EQ(RemoveLeftTemporaries(dir.File("missing/Event.txt"), std::chrono::seconds(0)), 0u);
}

}  // namespace
}  // namespace vellora::os
