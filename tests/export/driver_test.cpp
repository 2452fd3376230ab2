// The export driver with the scripted host: what the outside world is
// asked and told in each flow, and that a failed, cancelled or refused
// export never opens a viewer, fills the clipboard or reports success.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/os/fault_injection.h"
#include "tests/export/export_test_support.h"

namespace vellora::exporter::testing {
namespace {

// Runs whole exports against a host that records each request and answers from fields set
// beforehand, then checks the messages, the log and the files left behind. ExecuteExport asks for
// a format first, while DoExport starts from the type already on the component; both can go on to
// a save dialog or a viewer. Host answers such as Choice or CancelAtStep must be set before the
// call. Events counts how an export began and ended, and the log shows in which order things
// happened.
bool Logged(const TScriptedExportHost& h, const std::string& entry) {
  return std::find(h.Log.begin(), h.Log.end(), entry) != h.Log.end();
}

struct Events {
  int begin = 0, finished = 0, failed = 0;
  // The callbacks hold this object's address, so it must not be copied or moved after attaching
  // and must be alive whenever the component fires an event.
  void Attach(TExportXComponent& c) {
    c.OnBeginExport = [this] { ++begin; };
    c.OnExportFinished = [this] { ++finished; };
    c.OnExportFailed = [this] { ++failed; };
  }
};

TEST(ExportDriver, RefusedSourceAsksNothing) {
  TExportRig rig(std::vector<std::vector<std::string>>{{"Date", "Caption"}});  // captions only
  Events ev;
  ev.Attach(rig.component);
  EXPECT_FALSE(rig.component.ExecuteExport());
  // The refusal comes before the format dialog: a source holding only its caption row is turned
  // down with one warning, and the failed event still fires.
  EXPECT_TRUE(rig.host.ChoiceRequests.empty());
  ASSERT_EQ(rig.host.Messages.size(), 1u);
  EXPECT_EQ(rig.host.Messages[0].Kind, TMessageKind::Warning);
  EXPECT_EQ(rig.host.Messages[0].Text, "There is no Data to Export.");
  EXPECT_EQ(ev.failed, 1);
}

TEST(ExportDriver, CancelledChoiceOrSaveDialogWritesNothing) {
  {
    TExportRig rig;
    Events ev;
    ev.Attach(rig.component);
    // Choice is left unset, which the host answers as a cancelled dialog. Cancelling counts as a
    // failed export but shows no message, since the user already knows.
    EXPECT_FALSE(rig.component.ExecuteExport());
    ASSERT_EQ(rig.host.ChoiceRequests.size(), 1u);
    EXPECT_EQ(ev.failed, 1);
    EXPECT_TRUE(rig.host.Messages.empty());
  }
  {
    TExportRig rig;
    Events ev;
    ev.Attach(rig.component);
    rig.component.AllowedTypes = {TExportType::xHTML, TExportType::xMicrosoft_Word,
                                  TExportType::xMicrosoft_Excel, TExportType::xText};
    rig.component.Loaded();
    // The false asks for a file instead of viewing, which leads to the save dialog. SaveFileName
    // is unset, so that dialog is the one cancelled here.
    rig.host.Choice = TFormatChoice{TExportType::xMicrosoft_Excel, false};
    EXPECT_FALSE(rig.component.ExecuteExport());
    const auto& choice = rig.host.ChoiceRequests.at(0);
    EXPECT_EQ(choice.Preselected, TExportType::xMicrosoft_Excel);
    // The count covers the fixture's two data rows and leaves out the captions.
    EXPECT_EQ(choice.ItemCount, 2);
    EXPECT_EQ(choice.Types,
              (std::vector<TExportType>{TExportType::xHTML, TExportType::xMicrosoft_Word,
                                        TExportType::xMicrosoft_Excel, TExportType::xText}));
    const auto& save = rig.host.SaveRequests.at(0);
    EXPECT_EQ(save.Title, "Export to Microsoft Excel File");
    EXPECT_EQ(save.Filter, "Microsoft Excel files (*.xls)|*.xls|All Files (*.*)|*.*");
    EXPECT_EQ(save.DefaultExt, "xls");
    EXPECT_TRUE(save.OverwritePrompt);
    EXPECT_TRUE(rig.component.ExportFile.empty());
    EXPECT_EQ(ev.failed, 1);
    // The begin event waits until there is a file to write, so cancelling the save dialog gives a
    // failure without a begin.
    EXPECT_EQ(ev.begin, 0);
    EXPECT_TRUE(rig.host.TempFiles().Files().empty());
  }
}

TEST(ExportDriver, ViewingWritesAPrivateTemporaryFileAndOpensIt) {
  TExportRig rig;
  Events ev;
  ev.Attach(rig.component);
  // The true asks for viewing, so no file name is needed and the export goes to the host's
  // temporary store.
  rig.host.Choice = TFormatChoice{TExportType::xMicrosoft_Word, true};
  ASSERT_TRUE(rig.component.ExecuteExport());
  ASSERT_EQ(rig.host.ViewerOpened.size(), 1u);
  const std::string& path = rig.host.ViewerOpened[0];
  EXPECT_TRUE(path.ends_with(".doc"));
  EXPECT_TRUE(ReadFileBytes(path).starts_with("{\\rtf1"));
  struct stat st {};
  ASSERT_EQ(::stat(rig.host.TempFiles().Directory().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the bits for group and others are tested; the owner's bits may vary.
  EXPECT_EQ(st.st_mode & 0077, 0u);
  EXPECT_EQ(rig.component.LastExportType(), TExportType::xMicrosoft_Word);
  // The temporary path must not stay in the property, or a later export could take it for a name
  // the user chose.
  EXPECT_TRUE(rig.component.ExportFile.empty());
  EXPECT_EQ(ev.begin, 1);
  EXPECT_EQ(ev.finished, 1);
  EXPECT_EQ(ev.failed, 0);
  // Progress shown and stepped, owner and cursor restored.
  EXPECT_TRUE(Logged(rig.host, "progress create 2"));
  EXPECT_TRUE(Logged(rig.host, "progress show"));
  EXPECT_TRUE(Logged(rig.host, "step 2"));
  EXPECT_EQ(rig.host.Log.back(), "progress free");
  // The owner window has to be given back before the viewer starts. If "owner on" was never
  // logged, the search gives the end of the log, which is not before the viewer's entry, so the
  // check fails in that case too.
  auto owner_on = std::find(rig.host.Log.begin(), rig.host.Log.end(), "owner on");
  auto viewer = std::find(rig.host.Log.begin(), rig.host.Log.end(), "viewer " + path);
  EXPECT_LT(owner_on, viewer);
}

TEST(ExportDriver, NoViewerMeansAFileAndAViewerThatFailsIsReported) {
  {
    TExportRig rig;
    // With no viewer for the type, an export meant for viewing turns into one that asks for a file
    // name.
    rig.host.TypesWithViewer = {};
    rig.host.SaveFileName = rig.dir.File("chosen.htm");
    rig.component.ExportType = TExportType::xHTML;
    ASSERT_TRUE(rig.component.DoExport());
    EXPECT_EQ(rig.host.SaveRequests.size(), 1u);
    EXPECT_TRUE(rig.host.ViewerOpened.empty());
    EXPECT_FALSE(ReadFileBytes(rig.dir.File("chosen.htm")).empty());
  }
  {
    TExportRig rig;
    rig.host.ViewerStarts = false;
    rig.component.ExportType = TExportType::xText_Tab_Delimited;
    // The export itself succeeded, so the result is true; the viewer that did not start only
    // causes a message.
    EXPECT_TRUE(rig.component.DoExport());
    ASSERT_EQ(rig.host.Messages.size(), 1u);
    EXPECT_EQ(rig.host.Messages[0].Text,
              "Error occured while trying to view data exported to the Text format.\r\n\r\nIf "
              "this problem persists, you may want to consider re-installing the Text Viewer "
              "Application.");
  }
}

TEST(ExportDriver, EscAtAProgressStepStopsBeforeTheFooter) {
  for (TExportType type : {TExportType::xText, TExportType::xClipboard}) {
    TExportRig rig({{"A"}, {"1"}, {"2"}, {"3"}});
    Events ev;
    ev.Attach(rig.component);
    rig.component.SetFooter({"FOOTER %.0f"});
    // With three rows each row is its own progress step, so the stop comes at row 2.
    rig.host.CancelAtStep = 2;
    rig.component.ExportType = type;
    EXPECT_FALSE(rig.component.DoExport());
    EXPECT_TRUE(Logged(rig.host, "step 2"));
    // Cancelling takes effect at the step where it is asked for. No further row is started, and
    // neither viewer nor clipboard gets the partial result.
    EXPECT_FALSE(Logged(rig.host, "step 3"));
    EXPECT_TRUE(rig.host.ViewerOpened.empty());
    EXPECT_FALSE(rig.host.Clipboard.has_value());
    EXPECT_TRUE(rig.host.Messages.empty());
    EXPECT_EQ(ev.failed, 1);
    EXPECT_EQ(ev.finished, 0);
    EXPECT_TRUE(Logged(rig.host, "owner on"));
    EXPECT_TRUE(Logged(rig.host, "busy off"));
    // The clipboard export makes no file, so only the text export leaves partial output to look
    // at.
    if (type == TExportType::xText) {
      std::string written = ReadFileBytes(rig.host.TempFiles().Files().at(0));
      // Row 2 was written before its step was reported, so it is in the file: the row number
      // right-aligned in 4 columns, then the value.
      EXPECT_NE(written.find("   2  2\r\n"), std::string::npos) << written;
      EXPECT_EQ(written.find("   3  3"), std::string::npos) << written;
      EXPECT_EQ(written.find("FOOTER"), std::string::npos) << written;
    }
  }
}

TEST(ExportDriver, ClipboardSuccessSaysSo) {
  TExportRig rig;
  rig.component.ExportType = TExportType::xClipboard;
  ASSERT_TRUE(rig.component.DoExport());
  ASSERT_TRUE(rig.host.Clipboard.has_value());
  EXPECT_NE(rig.host.Clipboard->find("Caf\xC3\xA9"), std::string::npos);
  // The clipboard needs no file name, so the save dialog is never asked for.
  EXPECT_TRUE(rig.host.SaveRequests.empty());
  ASSERT_EQ(rig.host.Messages.size(), 1u);
  EXPECT_EQ(rig.host.Messages[0].Kind, TMessageKind::Information);
  EXPECT_EQ(rig.host.Messages[0].Text, "Successfully Exported to Clipboard");
  EXPECT_TRUE(Logged(rig.host, "progress hide"));
}

TEST(ExportDriver, AFileThatCannotBeCreatedIsRaisedToTheCaller) {
  TExportRig rig;
  Events ev;
  ev.Attach(rig.component);
  rig.component.ViewOnly = false;
  rig.component.ExportFile = rig.dir.File("missing/folder/out.xls");
  // A file that cannot be created is thrown to the caller, unlike a write that fails later, which
  // gives false and a message.
  EXPECT_THROW((void)rig.component.DoExport(), EExportIOError);
  // The name is cleared even when the call ends by an exception, so a caller that tries again has
  // to set it again.
  EXPECT_TRUE(rig.component.ExportFile.empty());
  EXPECT_EQ(ev.failed, 1);
  EXPECT_EQ(ev.begin, 0);
}

TEST(ExportDriver, AFailedWriteOrCloseIsAFailedExport) {
  for (TExportType type : {TExportType::xMicrosoft_Excel, TExportType::xHTML}) {
    TExportRig rig;
    Events ev;
    ev.Attach(rig.component);
    rig.component.ViewOnly = false;
    rig.component.ExportType = type;
    rig.component.ExportFile = rig.dir.File("out");
    // The disk fills up under the first write.
    os::IoFaults full;
    // The first write fails, and so does each one after it, so a repeated attempt or a later flush
    // cannot succeed and hide the error.
    full.fail_write_at = 1;
    full.fail_errno = ENOSPC;
    full.fail_from_then_on = true;
    os::SetIoFaults(full);
    // The result is kept and checked only after the faults are cleared. A fatal check in between
    // would return with the faults still on and break the tests that follow.
    const bool ok = rig.component.DoExport();
    os::ClearIoFaults();
    EXPECT_FALSE(ok);
    ASSERT_EQ(rig.host.Messages.size(), 1u);
    // Both kinds of writer name the file and the system's reason.
    EXPECT_EQ(rig.host.Messages[0].Text, "Export failed.\r\n\r\nCannot write \"" +
                                             rig.dir.File("out") + "\": No space left on device");
    // No partial file may remain under the chosen name.
    EXPECT_FALSE(std::filesystem::exists(rig.dir.File("out")));
    EXPECT_EQ(ev.finished, 0);
    EXPECT_EQ(ev.failed, 1);
    // The progress window went away with the failure, once.
    EXPECT_EQ(std::count(rig.host.Log.begin(), rig.host.Log.end(), "progress free"), 1);
  }
}

TEST(ExportDriver, FooterFormatStrings) {
  struct Case {
    const char* footer;
    bool ok;
    const char* want;
  };
  // The footer may hold at most one conversion, and it must suit a floating-point count. A second
  // one would read an argument that is not passed, and %d or %s would read it as the wrong type.
  // "100% done" is refused because "% d" is itself a conversion, with the blank as a flag.
  const Case cases[] = {
      {"%.0f rows", true, "2 rows"},
      {"%.2f", true, "2.00"},
      {"%g of them", true, "2 of them"},
      {"100%% done", true, "100% done"},
      {"no count", true, "no count"},
      {"%.0f of %.0f", false, ""},
      {"%d rows", false, ""},
      {"%s", false, ""},
      {"100% done", false, ""},
  };
  for (const Case& c : cases) {
    TExportRig rig;
    // A footer that cannot take the row count is refused when set, naming
    // the setting; the footer in force stays, and exports still succeed.
    rig.component.SetFooter({"%.0f kept"});
    if (c.ok) {
      rig.component.SetFooter({c.footer});
    } else {
      try {
        rig.component.SetFooter({c.footer});
        // This records the failure without returning, so the export below still runs for the case.
        ADD_FAILURE() << c.footer << " was taken";
      } catch (const EExportError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("The Footer \"" + std::string(c.footer) +
                                                      "\" cannot be used."))
            << e.what();
      }
    }
    rig.component.ViewOnly = false;
    rig.component.ExportType = TExportType::xText_Tab_Delimited;
    rig.component.ExportFile = rig.dir.File("f.txt");
    EXPECT_TRUE(rig.component.DoExport()) << c.footer;
    // After the export the component holds the footer with the count filled in. A refused text
    // leaves the earlier one in force, so the fixture's two rows give "2 kept".
    ASSERT_EQ(rig.component.FooterLines.size(), 1u);
    EXPECT_EQ(rig.component.FooterLines[0], c.ok ? c.want : "2 kept") << c.footer;
    EXPECT_TRUE(rig.host.Messages.empty()) << c.footer;
  }
}

// Files in a folder other than the named export and its kept neighbour.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted to make the comparison stable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ExportDriver, AFailedOrStoppedExportLeavesTheNamedFileAsItWas) {
  for (TExportType type :
       {TExportType::xMicrosoft_Excel, TExportType::xHTML, TExportType::xText_Comma_Delimited}) {
    TExportRig rig({{"A"}, {"1"}, {"2"}, {"3"}});
    // A folder of its own, so a leftover temporary file shows up as an extra name.
    const std::string folder = rig.dir.File("out");
    std::filesystem::create_directory(folder);
    const std::string file = folder + "/list.dat";
    rig.component.ViewOnly = false;
    rig.component.ExportType = type;
    rig.component.ExportFile = file;
    // Esc at a progress step: a new file is not made at all.
    rig.host.CancelAtStep = 2;
    EXPECT_FALSE(rig.component.DoExport());
    EXPECT_TRUE(FolderNames(folder).empty());
    // An older file stays whole, and no temporary file is left beside it.
    std::ofstream(file, std::ios::binary) << "older export";
    // The name is set again before each run because the component clears it after an export.
    // CancelAtStep is still 2, so this run is stopped as well.
    rig.component.ExportFile = file;
    EXPECT_FALSE(rig.component.DoExport());
    EXPECT_EQ(ReadFileBytes(file), "older export");
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"list.dat"});
    // A whole export replaces it.
    rig.host.CancelAtStep = 0;
    rig.component.ExportFile = file;
    EXPECT_TRUE(rig.component.DoExport());
    EXPECT_NE(ReadFileBytes(file), "older export");
    // The old content is 12 bytes long, so a size above 20 shows that real output took its place.
    EXPECT_GT(ReadFileBytes(file).size(), 20u);
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"list.dat"});
  }
}

TEST(ExportDriver, SelectedRowsAreNumberedInExportOrder) {
  TExportRig rig({{"A"}, {"r1"}, {"r2"}, {"r3"}, {"r4"}, {"r5"}, {"r6"}});
  rig.component.SetOptions({TExportOption::NumberRows, TExportOption::SelectedRowsOnly});
  // Grid row 0 holds the captions, so rows 3 to 5 are r3 to r5. Their numbers start at 1, not at
  // the grid row.
  rig.grid.Select(3, 5);
  EXPECT_EQ(rig.Export(TExportType::xText_Tab_Delimited), "1\tr3\r\n2\tr4\r\n3\tr5\r\n");
  // A selection past the last row exports the rows that exist and stops.
  rig.grid.Select(5, 9);
  EXPECT_EQ(rig.Export(TExportType::xText_Tab_Delimited, "b"), "1\tr5\r\n2\tr6\r\n");
}

}  // namespace
}  // namespace vellora::exporter::testing
