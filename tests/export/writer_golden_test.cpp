// Golden bytes of every writer on the small fixture, under the calendar's
// settings and under a fuller set (title, header, footer). The golden files
// were checked by hand against the formats; VELLORA_UPDATE_GOLDEN=1
// rewrites them after a deliberate change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "export/html_writer.h"
#include "tests/export/export_test_support.h"
#include "tests/support/test_paths.h"

namespace vellora::exporter::testing {
namespace {

// One writer run: the settings to apply, the format, and the golden file to compare with. The
// golden name also becomes the test name, so it must differ from row to row.
struct GoldenCase {
  const char* config;
  TExportType type;
  bool detailed;
  const char* golden;
  // The one notice expected besides the clipboard's success message.
  const char* notice = nullptr;
};

// The fixture's check mark has no Windows-1252 character.
constexpr char kExcelNotice[] =
    "1 cell holds characters a Microsoft Excel file cannot store; they were written as \"?\".";
// The same check mark is reported with this format's name. Rows without a notice expect the export
// to pass without such a message.
constexpr char kDifNotice[] =
    "1 cell holds characters a Data Interchange Format (DIF) file cannot store; they were "
    "written as \"?\".";

// Any config other than "full" leaves the component as the rig set it up, so "calendar" stands for
// the rig's own settings.
void Configure(TExportStringGrid& c, const std::string& config, bool detailed) {
  if (config == "full") {
    // The quotes, ampersand, tab and tag are characters that have a meaning of their own in some
    // formats, such as HTML markup or tab-delimited text, so the writers must treat them as plain
    // content.
    c.SetTitle("Events & \"more\"");
    c.SetHeader({"Line one", "Tab\there <i>"});
    c.SetFooter({"Total: %.0f items", "", ""});
    c.HTML_Options.Include(THTML_Option::htDisplayTitle).Include(THTML_Option::htShowGridLines);
  }
  // The flag is added to the options already set, so the other options stay in force.
  if (detailed) c.SetOptions(c.Options().Include(TExportOption::DetailedMode));
}

std::string GoldenPath(const std::string& name) {
  // The path points into the source tree, so an update run rewrites the golden files themselves
  // and not copies in a build directory.
  return std::string(VELLORA_SOURCE_DIR) + "/tests/export/golden/" + name;
}

void CheckGolden(const std::string& name, const std::string& bytes) {
  // The variable counts as soon as it is set, whatever its value. The run then writes the file and
  // compares nothing.
  if (std::getenv("VELLORA_UPDATE_GOLDEN") != nullptr) {
    // Binary mode keeps line ends as the writer produced them; text mode would change them on
    // Windows.
    std::ofstream(GoldenPath(name), std::ios::binary) << bytes;
    return;
  }
  std::string want = ReadFileBytes(GoldenPath(name));
  // An empty golden file is treated like a missing one, so a writer that produces nothing cannot
  // pass by matching it.
  ASSERT_FALSE(want.empty()) << "missing golden file " << name;
  EXPECT_EQ(bytes, want) << "output differs from golden file " << name;
}

class WriterGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(WriterGolden, BytesMatch) {
  const GoldenCase& gc = GetParam();
  TExportRig rig;
  Configure(rig.component, gc.config, gc.detailed);
  std::string bytes;
  // A clipboard export yields no file, so its bytes are taken from the text the host received; the
  // other formats return theirs through the rig.
  if (gc.type == TExportType::xClipboard) {
    rig.component.ExportType = gc.type;
    ASSERT_TRUE(rig.component.DoExport());
    ASSERT_TRUE(rig.host.Clipboard.has_value());
    bytes = *rig.host.Clipboard;
  } else {
    bytes = rig.Export(gc.type);
  }
  std::vector<std::string> messages, want;
  for (const auto& m : rig.host.Messages) messages.push_back(m.Text);
  if (gc.notice != nullptr) want.push_back(gc.notice);
  if (gc.type == TExportType::xClipboard) want.push_back("Successfully Exported to Clipboard");
  // The whole list is compared, so an unexpected message fails the test just as a missing one
  // does.
  EXPECT_EQ(messages, want);
  CheckGolden(gc.golden, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Fixture, WriterGolden,
    ::testing::Values(
        GoldenCase{"calendar", TExportType::xHTML, false, "calendar.htm"},
        GoldenCase{"calendar", TExportType::xMicrosoft_Word, false, "calendar.doc"},
        GoldenCase{"calendar", TExportType::xMicrosoft_Excel, false, "calendar.xls", kExcelNotice},
        GoldenCase{"calendar", TExportType::xText, false, "calendar.txt"},
        GoldenCase{"calendar", TExportType::xText_Comma_Delimited, false, "calendar.csv"},
        GoldenCase{"calendar", TExportType::xText_Tab_Delimited, false, "calendar.tab.txt"},
        GoldenCase{"calendar", TExportType::xDIF, false, "calendar.dif", kDifNotice},
        GoldenCase{"calendar", TExportType::xSYLK, false, "calendar.slk"},
        GoldenCase{"calendar", TExportType::xClipboard, false, "calendar.clip.txt"},
        GoldenCase{"full", TExportType::xHTML, false, "full.htm"},
        GoldenCase{"full", TExportType::xRichText, false, "full.rtf"},
        GoldenCase{"full", TExportType::xMicrosoft_Excel, false, "full.xls", kExcelNotice},
        GoldenCase{"full", TExportType::xText, false, "full.txt"},
        GoldenCase{"full", TExportType::xText, true, "full.detailed.txt"},
        GoldenCase{"full", TExportType::xDIF, false, "full.dif", kDifNotice},
        GoldenCase{"full", TExportType::xClipboard, true, "full.detailed.clip.txt"}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "calendar.tab.txt" becomes
      // "calendar_tab_txt".
      std::string n = info.param.golden;
      for (char& ch : n)
        if (ch == '.') ch = '_';
      return n;
    });

}  // namespace
}  // namespace vellora::exporter::testing
