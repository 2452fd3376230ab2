// The export driver with the scripted host: what the outside world is
// asked and told in each flow, and that a failed, cancelled or refused
// export never opens a viewer, fills the clipboard or reports success.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "tests/export/export_test_support.h"

namespace vellora::exporter::testing {
namespace {

bool Logged(const TScriptedExportHost& h, const std::string& entry) {
  return std::find(h.Log.begin(), h.Log.end(), entry) != h.Log.end();
}

struct Events {
  int begin = 0, finished = 0, failed = 0;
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
    rig.host.Choice = TFormatChoice{TExportType::xMicrosoft_Excel, false};
    EXPECT_FALSE(rig.component.ExecuteExport());
    const auto& choice = rig.host.ChoiceRequests.at(0);
    EXPECT_EQ(choice.Preselected, TExportType::xMicrosoft_Excel);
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
    EXPECT_EQ(ev.begin, 0);
    EXPECT_TRUE(rig.host.TempFiles().Files().empty());
  }
}

TEST(ExportDriver, ViewingWritesAPrivateTemporaryFileAndOpensIt) {
  TExportRig rig;
  Events ev;
  ev.Attach(rig.component);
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
  EXPECT_EQ(st.st_mode & 0077, 0u);
  EXPECT_EQ(rig.component.LastExportType(), TExportType::xMicrosoft_Word);
  EXPECT_TRUE(rig.component.ExportFile.empty());
  EXPECT_EQ(ev.begin, 1);
  EXPECT_EQ(ev.finished, 1);
  EXPECT_EQ(ev.failed, 0);
  // Progress shown and stepped, owner and cursor restored.
  EXPECT_TRUE(Logged(rig.host, "progress create 2"));
  EXPECT_TRUE(Logged(rig.host, "progress show"));
  EXPECT_TRUE(Logged(rig.host, "step 2"));
  EXPECT_EQ(rig.host.Log.back(), "progress free");
  auto owner_on = std::find(rig.host.Log.begin(), rig.host.Log.end(), "owner on");
  auto viewer = std::find(rig.host.Log.begin(), rig.host.Log.end(), "viewer " + path);
  EXPECT_LT(owner_on, viewer);
}

TEST(ExportDriver, NoViewerMeansAFileAndAViewerThatFailsIsReported) {
  {
    TExportRig rig;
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
    rig.host.CancelAtStep = 2;
    rig.component.ExportType = type;
    EXPECT_FALSE(rig.component.DoExport());
    EXPECT_TRUE(Logged(rig.host, "step 2"));
    EXPECT_FALSE(Logged(rig.host, "step 3"));
    EXPECT_TRUE(rig.host.ViewerOpened.empty());
    EXPECT_FALSE(rig.host.Clipboard.has_value());
    EXPECT_TRUE(rig.host.Messages.empty());
    EXPECT_EQ(ev.failed, 1);
    EXPECT_EQ(ev.finished, 0);
    EXPECT_TRUE(Logged(rig.host, "owner on"));
    EXPECT_TRUE(Logged(rig.host, "busy off"));
    if (type == TExportType::xText) {
      std::string written = ReadFileBytes(rig.host.TempFiles().Files().at(0));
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
  EXPECT_THROW(rig.component.DoExport(), EExportIOError);
  EXPECT_TRUE(rig.component.ExportFile.empty());
  EXPECT_EQ(ev.failed, 1);
  EXPECT_EQ(ev.begin, 0);
}

TEST(ExportDriver, AFailedWriteOrCloseIsAFailedExport) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (TExportType type : {TExportType::xMicrosoft_Excel, TExportType::xHTML}) {
    TExportRig rig;
    Events ev;
    ev.Attach(rig.component);
    rig.component.ViewOnly = false;
    rig.component.ExportType = type;
    rig.component.ExportFile = "/dev/full";
    EXPECT_FALSE(rig.component.DoExport());
    ASSERT_EQ(rig.host.Messages.size(), 1u);
    EXPECT_EQ(rig.host.Messages[0].Text.starts_with("Export failed. Try again"),
              type == TExportType::xHTML);
    EXPECT_EQ(rig.host.Messages[0].Text == "Export Failed.", type == TExportType::xMicrosoft_Excel);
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
  const Case cases[] = {
      {"%.0f rows", true, "2 rows"},
      {"%.2f", true, "2.00"},
      {"%g of them", true, "2 of them"},
      {"%d rows", false, ""},
      {"%s", false, ""},
      {"100% done", false, ""},
      {"100%% done", true, "100% done"},
  };
  for (const Case& c : cases) {
    TExportRig rig;
    rig.component.SetFooter({c.footer});
    rig.component.ViewOnly = false;
    rig.component.ExportType = TExportType::xText_Tab_Delimited;
    rig.component.ExportFile = rig.dir.File("f.txt");
    EXPECT_EQ(rig.component.DoExport(), c.ok) << c.footer;
    if (c.ok) {
      ASSERT_EQ(rig.component.FooterLines.size(), 1u);
      EXPECT_EQ(rig.component.FooterLines[0], c.want);
    } else {
      ASSERT_EQ(rig.host.Messages.size(), 1u) << c.footer;
      EXPECT_TRUE(rig.host.Messages[0].Text.starts_with("Export failed."));
    }
  }
}

TEST(ExportDriver, SelectedRowsAreNumberedInExportOrder) {
  TExportRig rig({{"A"}, {"r1"}, {"r2"}, {"r3"}, {"r4"}, {"r5"}, {"r6"}});
  rig.component.SetOptions({TExportOption::NumberRows, TExportOption::SelectedRowsOnly});
  rig.grid.Select(3, 5);
  EXPECT_EQ(rig.Export(TExportType::xText_Tab_Delimited), "1\tr3\r\n2\tr4\r\n3\tr5\r\n");
  // A selection past the last row exports the rows that exist and stops.
  rig.grid.Select(5, 9);
  EXPECT_EQ(rig.Export(TExportType::xText_Tab_Delimited, "b"), "1\tr5\r\n2\tr6\r\n");
}

}  // namespace
}  // namespace vellora::exporter::testing
