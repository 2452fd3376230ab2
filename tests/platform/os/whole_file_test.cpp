// Whole-file writes and reads: what the target holds after a write that
// worked and after one that failed, what mode it gets, what lies at the
// name (a link, a FIFO, a folder), and which files a read refuses.
#include "platform/os/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/os/fault_injection.h"
#include "tests/platform/os/file_size_limit.h"
#include "tests/platform/os/folder_snapshot.h"
#include "tests/platform/os/second_user.h"
#include "tests/platform/os/temp_dir.h"

namespace vellora::os {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Drives the whole-file functions against real files in a fresh temporary folder and compares the
// folder before and after. Most tests walk a table: a case plants something at the target name,
// the call runs, and then the bytes, the mode, the neighbouring names or the exact error text are
// checked. The small helpers here do the planting and the looking, using plain streams and lstat
// rather than the functions under test. Disk-full errors are provoked by a file size limit or by
// injected faults, and missing permission by a child process running as a second user.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Follows links, and gives "" for a file that cannot be opened, so a caller that cares what stands
// at the name has to check ModeOf as well.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lists one level, hidden names and dangling links included, so a temporary file left beside the
// target shows up in the set.
std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Uses lstat, so a link is reported as a link and not as what it leads to. The result includes the
// file type bits, which is why callers mask it with 07777 to compare permissions. A failed lstat
// records a test failure and returns 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// The mask can be read only by setting it, so it is set to 0 and put back at once. It belongs to
// the whole process: a file made by another thread in between would get no mask.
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
  // What a newly created file gets: with a umask of 022, 0666 & ~022 is 0644. The cases that
  // replace a regular file expect fixed modes instead, since those come from the old file and not
  // from the umask.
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
         // 04755 & 0666 is 0644: the set-user-ID bit and the three execute bits go, the read and
         // write bits stay.
         WriteText(target, "old");
         ::chmod(target.c_str(), 04755);
       },
       0644},
      {"a link at the name is replaced, its target lends no mode",
       [](const std::string& target, const std::string& elsewhere) {
         ::chmod(elsewhere.c_str(), 0600);
         // A failed ASSERT in these lambdas returns from the lambda alone; the loop below still
         // goes on with the case.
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
    // Taken after the planting step, because the link case itself changes this mode to 0600.
    const mode_t elsewhere_mode = ModeOf(elsewhere);

    WriteFileAtomically(target, std::string_view("new\r\n"));

    // As ModeOf does not follow links, this fails if the link or the FIFO is still at the name.
    EXPECT_TRUE(S_ISREG(ModeOf(target)));
    EXPECT_EQ(ModeOf(target) & 07777, c.mode);
    EXPECT_EQ(ReadText(target), "new\r\n");
    EXPECT_EQ(ReadText(elsewhere), "the user's own file");
    EXPECT_EQ(ModeOf(elsewhere), elsewhere_mode);
    // The exact set also rules out a temporary file left behind by a successful write.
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
    // Taken after the planting step. For the two cases that plant nothing it is empty, so the
    // failed write may not create the missing folder either.
    const std::set<std::string> names_before = NamesIn(dir.path());
    // is_regular_file is false for a folder and for a name that does not exist, so old text is
    // kept and compared in the disk-full case alone.
    const std::string old_text = fs::is_regular_file(target) ? ReadText(target) : "";
    try {
      std::optional<vellora::testing::TFileSizeLimit> full;
      // Set after the planting step, since the old list, at 10 bytes, is itself over the limit of
      // 4. The new text has 30 bytes, so it cannot fit. The optional ends with the try block,
      // before the folder is checked.
      if (c.file_size_limit != 0) full.emplace(c.file_size_limit);
      WriteFileAtomically(target, std::string_view("a new list that does not fit\r\n"));
      ADD_FAILURE() << "the write reported success";
    } catch (const EWholeFileError& e) {
      // The message must quote the path as it was passed, including the trailing slash of
      // "list.txt/".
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

using vellora::testing::FolderSnapshot;
using vellora::testing::THangDeadline;

// What a file the user named may be replaced with, by what stands at the
// name: the outcome, what the target holds afterwards, and that nothing
// else in the folder (the file a link leads to, a second hard link)
// changed.
TEST(WriteFileAtomically, AFileTheUserNamedIsReplacedOnlyWhereARegularFileMayStand) {
  // Opening a FIFO for writing blocks until a reader comes, so a wrong open in one of the FIFO
  // cases would hang the test without a deadline.
  THangDeadline deadline;
  const mode_t fresh = 0666 & ~Umask();
  struct Case {
    const char* what;
    std::function<void(const std::string& target, const std::string& elsewhere)> before;
    const char* refusal;  // the message's reason; nullptr: written
    mode_t mode;          // of the written file
  };
  // The loop has already made a regular file at this name, and mkfifo fails on an existing name,
  // so that file goes first.
  const auto fifo_elsewhere = [](const std::string&, const std::string& elsewhere) {
    fs::remove(elsewhere);
    ::mkfifo(elsewhere.c_str(), 0666);
  };
  const Case cases[] = {
      {"a new file", [](const std::string&, const std::string&) {}, nullptr, fresh},
      {"a private file stays private",
       [](const std::string& target, const std::string&) {
         WriteText(target, "old");
         ::chmod(target.c_str(), 0600);
       },
       nullptr, 0600},
      {"a file with a second hard link: the other name keeps the old text",
       [](const std::string& target, const std::string& elsewhere) {
         // The name must be free for link(). Both names then share one file holding "old"; a
         // replacement changes the target alone, while a write through the file would show "new"
         // under both.
         fs::remove(elsewhere);
         WriteText(target, "old");
         ::chmod(target.c_str(), 0640);
         ::link(target.c_str(), elsewhere.c_str());
       },
       nullptr, 0640},
      {"a link to a file is replaced, never written through",
       [](const std::string& target, const std::string& elsewhere) {
         ::symlink(elsewhere.c_str(), target.c_str());
       },
       nullptr, fresh},
      {"a link to nowhere is replaced",
       [](const std::string& target, const std::string& elsewhere) {
         ::symlink((elsewhere + "-missing").c_str(), target.c_str());
       },
       nullptr, fresh},
      {"a FIFO",
       [](const std::string& target, const std::string&) { ::mkfifo(target.c_str(), 0666); },
       "it is a FIFO, not a regular file", 0},
      {"a link to a FIFO",
       [&](const std::string& target, const std::string& elsewhere) {
         fifo_elsewhere(target, elsewhere);
         ::symlink(elsewhere.c_str(), target.c_str());
       },
       "it is a link to a FIFO, which is not written to", 0},
      {"a folder",
       [](const std::string& target, const std::string&) { fs::create_directory(target); },
       "it is a folder, not a regular file", 0},
      {"a link to a folder",
       [](const std::string& target, const std::string& elsewhere) {
         fs::remove(elsewhere);
         fs::create_directory(elsewhere);
         ::symlink(elsewhere.c_str(), target.c_str());
       },
       "it is a link to a folder, which is not written to", 0},
      {"a link to a device",
       [](const std::string& target, const std::string&) {
         ::symlink("/dev/null", target.c_str());
       },
       "it is a link to a device, which is not written to", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string target = dir.File("events.xls");
    const std::string elsewhere = dir.File("elsewhere");
    WriteText(elsewhere, "the user's own file");
    c.before(target, elsewhere);
    // One comparison at the end serves both outcomes. After a successful write the target's entry
    // is set to "new" and the rest must match; after a refusal the map stays as it is, so nothing
    // at all may have changed. In the hard link case "elsewhere" must still read "old" beside an
    // "events.xls" that reads "new".
    std::map<std::string, std::string> before = FolderSnapshot(dir.path());
    try {
      WriteFileAtomically(target, std::string_view("new"), TTargetKind::UserFile);
      EXPECT_EQ(c.refusal, nullptr) << "written";
      EXPECT_TRUE(S_ISREG(ModeOf(target)));
      EXPECT_EQ(ModeOf(target) & 07777, c.mode);
      before["events.xls"] = "new";
    } catch (const EWholeFileError& e) {
      // Has to be an ASSERT: the next line appends the refusal to a string, which must not be done
      // with a null pointer.
      ASSERT_NE(c.refusal, nullptr) << e.what();
      EXPECT_EQ(std::string(e.what()), "Cannot write \"" + target + "\": " + c.refusal);
    }
    EXPECT_EQ(FolderSnapshot(dir.path()), before);
  }
  // A device named directly is refused before anything is made beside it.
  try {
    // This target lies outside the temporary folder, so there is no snapshot to compare and the
    // message is what is checked.
    WriteFileAtomically("/dev/null", std::string_view("new"), TTargetKind::UserFile);
    ADD_FAILURE() << "written";
  } catch (const EWholeFileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot write \"/dev/null\": it is a device, not a regular file");
  }
}

TEST(WriteFileAtomically, ALegalNameAtTheFoldersLimitIsWritten) {
  TempDir dir;
  // 255 bytes is the longest file name Linux allows. A temporary name such as ".vtmpabcdef12" has
  // 13, so one made by adding that to the target's name would just fit at 242 (242 + 13 = 255) and
  // be too long at 250 and 255.
  for (std::size_t length : {242u, 250u, 255u}) {
    // The extension takes four of the bytes: length 255 means 251 letters and ".xls".
    const std::string target = dir.File(std::string(length - 4, 'n') + ".xls");
    WriteFileAtomically(target, std::string_view("new"), TTargetKind::UserFile);
    EXPECT_EQ(ReadText(target), "new") << length;
  }
}

// A full disk under the file being written, and a full temporary folder
// under a file of its own: the old file stays, nothing is left beside it,
// and the message names the file, the reason and, for the temporary
// folder, that folder.
TEST(TReplacementFile, AFullDiskKeepsTheOldFileAndSaysWhereItIsFull) {
  struct Case {
    const char* what;
    bool temporary;  // a file of the temporary folder
    int error;
    const char* reason;
  };
  const Case cases[] = {
      {"the target's disk", false, ENOSPC, "No space left on device"},
      {"the target's quota", false, EDQUOT, "Disk quota exceeded"},
      {"the temporary folder", true, ENOSPC,
       "the temporary folder \"TMP\" is full (No space left on device)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string target = dir.File("events.xls");
    WriteText(target, "old");
    const auto before = FolderSnapshot(dir.path());
    std::string expected = c.reason;
    // The folder's path is known only at run time, so the table holds "TMP" in its place.
    if (c.temporary) expected.replace(expected.find("TMP"), 3, dir.path());
    IoFaults faults;
    // The first write goes through and the second fails, so the error meets a file that is already
    // partly written. Later writes fail too, as they would on a disk that stays full.
    faults.fail_write_at = 2;
    faults.fail_errno = c.error;
    faults.fail_from_then_on = true;
    try {
      // Declared inside the try block so that the exception destroys it before the handler runs;
      // the snapshot further down then shows what its cleanup left.
      TReplacementFile file;
      if (c.temporary) {
        const int fd = ::open(dir.File("exp1.xls").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        file = TReplacementFile::AdoptTemporary(fd, dir.File("exp1.xls"), dir.path());
      } else {
        file = TReplacementFile::Begin(target, TTargetKind::UserFile);
      }
      // Switched on once the file is open, so that creating it is not disturbed and the count
      // starts with the two writes below.
      SetIoFaults(faults);
      file.WriteAt(0, std::string_view("first"));
      file.WriteAt(5, std::string_view("second"));
      ADD_FAILURE() << "written";
    } catch (const EWholeFileError& e) {
      // An adopted temporary file is named by its own path; the target plays no part in that case.
      const std::string named = c.temporary ? dir.File("exp1.xls") : target;
      EXPECT_EQ(std::string(e.what()), "Cannot write \"" + named + "\": " + expected);
    }
    // The faults are set through a free function and outlive the file object, so they are cleared
    // on both paths before the next case starts.
    ClearIoFaults();
    // The temporary case is left out because the test itself made exp1.xls after the snapshot was
    // taken.
    if (!c.temporary) {
      EXPECT_EQ(FolderSnapshot(dir.path()), before);
    }
  }
}

// A file the user may write in a folder the user may not: written in
// place, through the file itself, keeping its owner, mode and hard links;
// a file the user may not write there is refused as before. Run as a
// second user when the tests run as root (root may write anywhere).
TEST(WriteFileAtomically, AWritableFileInAFolderThatTakesNoNewFileIsWrittenInPlace) {
  TempDir dir;
  // mkdtemp makes the folder with mode 0700, which would keep the second user from reaching
  // anything inside it.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string folder = dir.File("locked");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string writable = folder + "/events.xls";
  const std::string other_name = folder + "/second-link";
  const std::string read_only = folder + "/old.xls";
  // Longer than the new text on purpose: written in place without cutting the file to length, it
  // would read "newonger old content".
  WriteText(writable, "a longer old content");
  WriteText(read_only, "kept");
  // A second name for the same file tells the two ways of writing apart: in place, both names show
  // the new text; after a replacement, this one would keep the old.
  ASSERT_EQ(::link(writable.c_str(), other_name.c_str()), 0);
  // An unusual mode, so that keeping it cannot be mistaken for the mode of a newly made file. It
  // also lets the user write whether as owner or as one of the others.
  ASSERT_EQ(::chmod(writable.c_str(), 0606), 0);
  ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(
        ::chown(writable.c_str(), vellora::testing::kSecondUser, vellora::testing::kSecondUser), 0);
  } else {
    // Run as root, the folder is root's and 0755 already stops the second user. An ordinary user
    // owns the folder, so its write bit has to go. It is given back after the child has run,
    // because deleting the entries needs it.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  }
  struct stat old {};
  ASSERT_EQ(::stat(writable.c_str(), &old), 0);
  // Runs in a forked child, where a failed gtest check would not reach the parent, so the outcome
  // is returned as a bool and travels as the exit status. The child leaves through _exit, which
  // runs no destructors, so it does not delete the folder it shares with the parent.
  const bool ok = vellora::testing::AsSecondUser([&] {
    try {
      WriteFileAtomically(writable, std::string_view("new"), TTargetKind::UserFile);
    } catch (const EWholeFileError&) {
      return false;
    }
    try {
      WriteFileAtomically(read_only, std::string_view("new"), TTargetKind::UserFile);
      return false;
    } catch (const EWholeFileError& e) {
      return std::string(e.what()) == "Cannot write \"" + read_only + "\": Permission denied";
    }
  });
  ::chmod(folder.c_str(), 0755);
  EXPECT_TRUE(ok);
  EXPECT_EQ(ReadText(writable), "new");
  EXPECT_EQ(ReadText(other_name), "new");  // the same file
  EXPECT_EQ(ReadText(read_only), "kept");
  struct stat now {};
  ASSERT_EQ(::stat(writable.c_str(), &now), 0);
  // The same inode means the file was written through and not swapped for a new one.
  EXPECT_EQ(now.st_ino, old.st_ino);
  EXPECT_EQ(now.st_uid, old.st_uid);
  EXPECT_EQ(now.st_mode & 07777, 0606u);
  EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"events.xls", "old.xls", "second-link"}));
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
  // The bound is inclusive: the 5-byte file is read with a bound of 5 and refused with 4. The
  // folder gets a bound of 1 << 20 so that its size cannot be the reason for the refusal.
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
      // The whole message is compared, so a reason in the table has to be complete up to its last
      // character.
      EXPECT_EQ(std::string(e.what()), "Cannot read \"" + c.path + "\": " + c.why);
    }
  }
}

// Leftovers of a killed writer go; everything else of similar name, and
// whatever a link points at, stays.
TEST(RemoveLeftTemporaries, RemovesOnlyOldTemporaryFiles) {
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
  // A name counts as a temporary file when it is ".vtmp" followed by exactly eight lower-case
  // letters or digits. The cases miss that by length, by capitals, by the missing dot or by a
  // longer prefix. The link and the folder have matching names and must stay because of what they
  // are.
  const Entry entries[] = {
      {".vtmpabcdef12", Entry::kFile, true, true},
      {".vtmp0123456z", Entry::kFile, true, true},
      {".vtmpzzzzzzzz", Entry::kFile, false, false},  // a write under way
      {".vtmpabc", Entry::kFile, true, false},
      {".vtmpABCDEF12", Entry::kFile, true, false},
      {".vtmpabcdef123", Entry::kFile, true, false},
      {"vtmpabcdef12", Entry::kFile, true, false},
      {".Event.txt.vtmpab", Entry::kFile, true, false},
      {".vtmplinklink", Entry::kLink, true, false},
      {".vtmpfolder00", Entry::kFolder, true, false},
  };
  // An hour is well past the 60 seconds passed below, while the entry not marked old was made
  // moments ago.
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
    // last_write_time follows links, so using it on the link would change the file "outside"
    // instead. Ageing comes after creation, since writing the file sets its time anew.
    if (e.old && e.kind != Entry::kLink) fs::last_write_time(path, old);
  }
  // Made old as well, so that an age check that looked through the link would find an old regular
  // file there.
  fs::last_write_time(dir.File("outside"), old);
  EXPECT_EQ(RemoveLeftTemporaries(dir.path(), std::chrono::seconds(60)), 2u);
  for (const Entry& e : entries) {
    // symlink_status looks at the entry itself, so the link counts as present by its own name and
    // not by its target.
    EXPECT_EQ(fs::exists(fs::symlink_status(dir.File(e.name))), !e.removed) << e.name;
  }
  EXPECT_EQ(ReadText(target), "today");
  EXPECT_EQ(ReadText(dir.File("outside")), "not ours");
  // Nothing left to remove; a missing folder is no error.
  EXPECT_EQ(RemoveLeftTemporaries(dir.path(), std::chrono::seconds(60)), 0u);
  EXPECT_EQ(RemoveLeftTemporaries(dir.File("missing"), std::chrono::seconds(0)), 0u);
}

}  // namespace
}  // namespace vellora::os
