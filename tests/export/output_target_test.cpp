// Every file writer against what may stand at the name the user chose: a
// FIFO or a link to one (never opened, so nothing hangs), a folder, a
// device, a link to a file (replaced, never written through), a private
// file (its mode kept), a file with a second hard link (the other name
// keeps the old text), and a disk that fills up (the old file kept, the
// message naming the file, or the temporary folder when that is full).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "platform/os/fault_injection.h"
#include "tests/export/export_test_support.h"
#include "tests/platform/os/folder_snapshot.h"
#include "tests/platform/os/second_user.h"

namespace vellora::exporter::testing {
namespace {

namespace fs = std::filesystem;

using vellora::testing::FolderSnapshot;
using vellora::testing::THangDeadline;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

enum class TOutcome { Written, Refused, FailedOnWrite };

struct TTargetCase {
  const char* what;
  std::function<void(const std::string& target, const std::string& elsewhere)> before;
  TOutcome outcome;
  const char* reason;  // in the message, after the file's name
  mode_t mode = 0;     // of a written file; 0: a new file's
  bool full_disk = false;
};

std::vector<TTargetCase> TargetCases() {
  return {
      {"a private file",
       [](const std::string& t, const std::string&) {
         std::ofstream(t) << "old";
         ::chmod(t.c_str(), 0600);
       },
       TOutcome::Written, "", 0600},
      {"a file with a second hard link",
       [](const std::string& t, const std::string& e) {
         fs::remove(e);
         std::ofstream(t) << "old";
         ::chmod(t.c_str(), 0640);
         ::link(t.c_str(), e.c_str());
       },
       TOutcome::Written, "", 0640},
      {"a link to a file",
       [](const std::string& t, const std::string& e) { ::symlink(e.c_str(), t.c_str()); },
       TOutcome::Written, ""},
      {"a FIFO", [](const std::string& t, const std::string&) { ::mkfifo(t.c_str(), 0666); },
       TOutcome::Refused, "it is a FIFO, not a regular file"},
      {"a link to a FIFO",
       [](const std::string& t, const std::string& e) {
         fs::remove(e);
         ::mkfifo(e.c_str(), 0666);
         ::symlink(e.c_str(), t.c_str());
       },
       TOutcome::Refused, "it is a link to a FIFO, which is not written to"},
      {"a folder", [](const std::string& t, const std::string&) { fs::create_directory(t); },
       TOutcome::Refused, "it is a folder, not a regular file"},
      {"a link to a device",
       [](const std::string& t, const std::string&) { ::symlink("/dev/full", t.c_str()); },
       TOutcome::Refused, "it is a link to a device, which is not written to"},
      {"a full disk", [](const std::string& t, const std::string&) { std::ofstream(t) << "old"; },
       TOutcome::FailedOnWrite, "No space left on device", 0, true},
  };
}

const TExportType kFileTypes[] = {
    TExportType::xHTML,
    TExportType::xMicrosoft_Word,
    TExportType::xMicrosoft_Excel,
    TExportType::xText,
    TExportType::xRichText,
    TExportType::xText_Comma_Delimited,
    TExportType::xText_Tab_Delimited,
    TExportType::xDIF,
    TExportType::xSYLK,
};

TEST(ExportTargets, EveryWriterReplacesOnlyWhatMayBeReplacedAndNamesTheFileWhenItCannot) {
  THangDeadline deadline;
  const mode_t umask_now = ::umask(0);
  ::umask(umask_now);
  for (TExportType type : kFileTypes) {
    for (const TTargetCase& c : TargetCases()) {
      SCOPED_TRACE(FormatName(type) + ", " + c.what);
      TExportRig rig;
      const std::string folder = rig.dir.File("shared");
      fs::create_directory(folder);
      const std::string target = folder + "/events." + FileExtension(type);
      const std::string elsewhere = folder + "/elsewhere";
      std::ofstream(elsewhere) << "the user's own file";
      c.before(target, elsewhere);
      std::map<std::string, std::string> expected = FolderSnapshot(folder);
      rig.component.ExportType = type;
      rig.component.ViewOnly = false;
      rig.component.ExportFile = target;
      std::string message;
      bool ok = false;
      if (c.full_disk) {
        os::IoFaults faults;
        faults.fail_write_at = 1;
        faults.fail_errno = ENOSPC;
        faults.fail_from_then_on = true;
        os::SetIoFaults(faults);
      }
      try {
        ok = rig.component.DoExport();
        if (!rig.host.Messages.empty()) message = rig.host.Messages.back().Text;
      } catch (const EExportIOError& e) {
        message = e.what();
      }
      os::ClearIoFaults();
      switch (c.outcome) {
        case TOutcome::Written: {
          EXPECT_TRUE(ok) << message;
          EXPECT_TRUE(S_ISREG(ModeOf(target)));
          EXPECT_EQ(ModeOf(target) & 07777, c.mode != 0 ? c.mode : (0666 & ~umask_now));
          expected.erase("events." + FileExtension(type));
          auto now = FolderSnapshot(folder);
          EXPECT_NE(now["events." + FileExtension(type)].find("Caf"), std::string::npos);
          now.erase("events." + FileExtension(type));
          EXPECT_EQ(now, expected);
          break;
        }
        case TOutcome::Refused:
          EXPECT_FALSE(ok);
          EXPECT_EQ(message, "Cannot write \"" + target + "\": " + c.reason);
          EXPECT_EQ(FolderSnapshot(folder), expected);
          break;
        case TOutcome::FailedOnWrite: {
          EXPECT_FALSE(ok);
          // The DIF writer's work file, in the temporary folder, fills up
          // first; the others fill the target's disk.
          const std::string named =
              type == TExportType::xDIF
                  ? "the temporary folder \"" + rig.dir.path() + "\" is full (" + c.reason + ")"
                  : "\"" + target + "\": " + c.reason;
          EXPECT_NE(message.find(named), std::string::npos) << message;
          EXPECT_TRUE(message.starts_with("Export failed.\r\n\r\nCannot write \"")) << message;
          EXPECT_EQ(FolderSnapshot(folder), expected);
          break;
        }
      }
    }
  }
}

// A file the user may write in a folder the user may not (another user's
// shared folder): every writer writes it in place, keeping the file itself
// (its inode, owner and mode). Run as a second user when the tests run as
// root, as root may write anywhere.
TEST(ExportTargets, AWritableFileInAFolderThatTakesNoNewFileIsWrittenInPlace) {
  for (TExportType type : kFileTypes) {
    SCOPED_TRACE(FormatName(type));
    TExportRig rig;
    ASSERT_EQ(::chmod(rig.dir.path().c_str(), 0777), 0);  // the work files' folder
    const std::string folder = rig.dir.File("locked");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string target = folder + "/events." + FileExtension(type);
    std::ofstream(target) << "old";
    ASSERT_EQ(::chmod(target.c_str(), 0606), 0);
    if (::geteuid() == 0) {
      ASSERT_EQ(
          ::chown(target.c_str(), vellora::testing::kSecondUser, vellora::testing::kSecondUser), 0);
    } else {
      ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    }
    struct stat old {};
    ASSERT_EQ(::stat(target.c_str(), &old), 0);
    rig.component.ExportType = type;
    rig.component.ViewOnly = false;
    rig.component.ExportFile = target;
    const bool ok = vellora::testing::AsSecondUser([&] { return rig.component.DoExport(); });
    ::chmod(folder.c_str(), 0755);
    EXPECT_TRUE(ok);
    EXPECT_NE(ReadFileBytes(target).find("Caf"), std::string::npos);
    struct stat now {};
    ASSERT_EQ(::stat(target.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, old.st_ino);
    EXPECT_EQ(now.st_uid, old.st_uid);
    EXPECT_EQ(now.st_mode & 07777, 0606u);
    EXPECT_EQ(FolderSnapshot(folder).size(), 1u);
  }
}

// View on Screen when the temporary folder is full: the message blames
// that folder, not the user's drive.
TEST(ExportTargets, AFullTemporaryFolderIsNamedAsSuch) {
  for (TExportType type : {TExportType::xMicrosoft_Excel, TExportType::xHTML}) {
    TExportRig rig;
    rig.component.ExportType = type;
    rig.component.ViewOnly = true;
    os::IoFaults faults;
    faults.fail_write_at = 1;
    faults.fail_errno = ENOSPC;
    faults.fail_from_then_on = true;
    os::SetIoFaults(faults);
    EXPECT_FALSE(rig.component.DoExport());
    os::ClearIoFaults();
    ASSERT_EQ(rig.host.Messages.size(), 1u);
    EXPECT_NE(rig.host.Messages[0].Text.find("the temporary folder \"" + rig.dir.path() +
                                             "\" is full (No space left on device)"),
              std::string::npos)
        << rig.host.Messages[0].Text;
    EXPECT_TRUE(rig.host.ViewerOpened.empty());
  }
}

}  // namespace
}  // namespace vellora::exporter::testing
