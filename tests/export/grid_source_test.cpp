// The string-grid source: which columns and captions are exported, its
// refusals, the ColWidths rules and the temporary-file store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "export/progress_steps.h"
#include "export/temp_file_store.h"
#include "platform/os/fault_injection.h"
#include "tests/export/export_test_support.h"

namespace vellora::exporter::testing {
namespace {

// Exercises the parts beneath the writers: how a grid becomes columns and captions, what is
// refused, and how output files and progress steps behave. Grid tests set up the component and
// compare the bytes of a tab-delimited export, where a missing or renamed column shows at once.
// File tests use the store and the output file directly and show that errors surface as
// exceptions, some of them only at Close. The step tests need neither grid nor host.
TEST(GridSource, CaptionsOverridesAndHiddenColumns) {
  TExportRig rig({{"g0", "g1", "g2", "g3"}, {"a", "b", "c", "d"}});
  rig.component.SetOptions({TExportOption::ShowColHeaders});
  rig.component.SetCaptions({"c0", "", "", ""});  // trailing blank lines go
  EXPECT_EQ(rig.component.Captions(), std::vector<std::string>{"c0"});
  // A blank line gives a blank caption; columns past the list keep the
  // grid's; a hidden column is left out with its values.
  rig.component.SetCaptions({"c0", " ", "c2"});
  rig.grid.SetColWidth(2, 0);
  EXPECT_EQ(rig.Export(TExportType::xText_Tab_Delimited), "c0\t \tg3\t\r\na\tb\td\r\n");
  rig.component.SetOptions({TExportOption::ShowColHeaders, TExportOption::ExportInvisibleCols});
  EXPECT_EQ(rig.Export(TExportType::xText_Tab_Delimited, "b"), "c0\t \tc2\tg3\t\r\na\tb\tc\td\r\n");
}

TEST(GridSource, RefusalsAndTheMissingGrid) {
  TExportRig rig({{" ", ""}, {"a", "b"}});
  // The data row does not help: with blank captions only, the source is refused, and CanExport
  // itself reports this to the host.
  EXPECT_FALSE(rig.component.CanExport());
  ASSERT_EQ(rig.host.Messages.size(), 1u);
  EXPECT_EQ(rig.host.Messages[0].Text,
            "There is no Data to Export.\r\n\r\nPlease ensure your columns are visible and have "
            "data.");
  // A missing grid is a mistake of the calling program, so it is thrown and not shown as a
  // message.
  rig.component.SetStringGrid(nullptr);
  try {
    (void)rig.component.DoExport();
    FAIL() << "an export without a grid went through";
  } catch (const EExportError& e) {
    EXPECT_EQ(std::string(e.what()),
              "You must assign a TStringGrid before attempting to Export/Print.");
  }
}

TEST(GridSource, OptionsAndColWidths) {
  TExportRig rig;
  auto& c = rig.component;
  // ExportAllWhenNoneSelected is dropped here, where SelectedRowsOnly is not set with it.
  c.SetOptions({TExportOption::ExportAllWhenNoneSelected, TExportOption::NumberRows});
  EXPECT_EQ(c.Options(), TExportOptions{TExportOption::NumberRows});

  // Each line belongs to the column at its position, so the empty line in the middle must stay,
  // while blank lines at the end can go.
  std::vector<std::string> widths{"20", "", " 7 ", " ", ""};
  c.SetColWidths(widths);
  EXPECT_EQ(c.ColWidths(), (std::vector<std::string>{"20", "", "7"}));
  // The setter tidies the caller's list in place, so both lists end up equal.
  EXPECT_EQ(widths, c.ColWidths());
  for (const char* bad : {"0", "-3", "abc", "1.5", "99999999999"}) {
    std::vector<std::string> w{"5", bad};
    try {
      c.SetColWidths(w);
      FAIL() << bad;
    } catch (const EExportError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("ColWidths Property Error\r\n\r\n\"") + bad +
                    "\" is an Invalid Column Width. It must be a Positive Integer Number greater "
                    "than Zero.");
    }
    // A refused list changes nothing: its valid first entry "5" is not taken over either.
    EXPECT_EQ(c.ColWidths(), (std::vector<std::string>{"20", "", "7"}));
  }
}

TEST(GridSource, TextFromOldFilesIsReadAsWindows1252) {
  // These bytes are not valid UTF-8. The export writes UTF-8, so each curly quote grows from one
  // byte to three.
  TExportRig rig({{"Caf\xE9"}, {"\x93quoted\x94"}});
  rig.component.SetOptions({TExportOption::ShowColHeaders});
  EXPECT_EQ(rig.Export(TExportType::xText_Tab_Delimited),
            "Caf\xC3\xA9\t\r\n\xE2\x80\x9Cquoted\xE2\x80\x9D\r\n");
}

TEST(TempFileStore, PrivateExclusiveAndCleanedUp) {
  TScratchDir base;
  std::string dir, first;
  {
    TTempFileStore store(base.path());
    TOutputFile a = store.Create("xls");
    TOutputFile b = store.Create("xls");
    // The paths are copied because the files and the store are gone when the last checks run.
    dir = store.Directory();
    first = a.Path();
    EXPECT_NE(a.Path(), b.Path());
    EXPECT_EQ(std::filesystem::path(a.Path()).parent_path(), dir);
    EXPECT_TRUE(std::filesystem::path(a.Path()).filename().string().starts_with("exp"));
    EXPECT_EQ(std::filesystem::path(a.Path()).extension(), ".xls");
    struct stat st {};
    // lstat does not follow links, so a symbolic link in place of the folder or the file would
    // fail the type checks.
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(a.Path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0077, 0u);
    a.Write("x");
    a.Close();
    // A slash in the extension would turn the name into a path to another folder.
    EXPECT_THROW(store.Create("a/b"), EExportIOError);
  }
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(OutputFile, FailuresAreReported) {
  TScratchDir dir;
  EXPECT_THROW(TOutputFile::Create(dir.File("no/such/file")), EExportIOError);
  TOutputFile f = TOutputFile::Create(dir.File("ok"));
  f.Write("abcdef");
  // Offset 2 overwrites "cd" in place and the length stays 6.
  f.WriteAt(2, "XY");
  f.Close();
  EXPECT_EQ(ReadFileBytes(dir.File("ok")), "abXYef");
  EXPECT_THROW(f.Write("late"), EExportIOError);
  // A legal name at the folder's limit leaves room for the temporary name.
  const std::string longest = dir.File(std::string(251, 'n') + ".xls");
  // The name has 251 + 4 = 255 bytes, the usual limit for one name, so a temporary name made by
  // adding to it would be too long.
  TOutputFile at_limit = TOutputFile::Create(longest);
  at_limit.Write("x");
  at_limit.Close();
  EXPECT_EQ(ReadFileBytes(longest), "x");
  // A device is never written in place: it is refused before any byte.
  EXPECT_THROW(TOutputFile::Create("/dev/full"), EExportIOError);
  // A disk that fills up under the close's flush fails the close.
  TOutputFile full = TOutputFile::Create(dir.File("full"));
  // These few bytes wait in the buffer, and the fault is set only afterwards, so the first real
  // write happens inside Close.
  full.Write("bytes");
  os::IoFaults faults;
  faults.fail_write_at = 1;
  faults.fail_errno = ENOSPC;
  os::SetIoFaults(faults);
  EXPECT_THROW(full.Close(), EExportIOError);
  os::ClearIoFaults();
  EXPECT_FALSE(std::filesystem::exists(dir.File("full")));
}

TEST(ProgressSteps, DivisorMaximumAndSteps) {
  struct Case {
    int expected, divisor, maximum;
    bool open_ended;
  };
  // Negative counts are open-ended; the divisor never reaches 0 for them.
  const Case cases[] = {{0, 1, 0, false},        {30, 2, 15, false}, {100, 5, 20, false},
                        {10000, 401, 24, false}, {-1, 1, 0, true},   {-25, 1, 0, true},
                        {-1000, 1, 0, true}};
  // The table fits a divisor of n / 25 + 1 and a maximum of n / divisor: 10000 gives 401 and then
  // 24. For -25 that sum would be 0, which is why this count is among the cases.
  for (const Case& c : cases) {
    TProgressSteps p(c.expected);
    EXPECT_EQ(p.Divisor(), c.divisor) << c.expected;
    EXPECT_EQ(p.Maximum(), c.maximum) << c.expected;
    EXPECT_EQ(p.OpenEnded(), c.open_ended) << c.expected;
  }
  TProgressSteps p(30);
  EXPECT_FALSE(p.IsStep(1));
  EXPECT_TRUE(p.IsStep(2));
  // 40 advances against a maximum of 15 show that the position stops there.
  for (int i = 0; i < 40; ++i) p.Advance();
  EXPECT_EQ(p.Position(), 15);
  TProgressSteps empty(0);
  empty.Advance();
  EXPECT_EQ(empty.Position(), 0);  // the bar stays full at maximum 0
}

}  // namespace
}  // namespace vellora::exporter::testing
