// Test support for the export: an in-memory grid, the small fixture every
// writer test uses, and a helper that runs one export into a file and
// returns its bytes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "export/scripted_export_host.h"
#include "export/string_grid_source.h"
#include "platform/rtl/format_settings.h"
#include "tests/platform/os/temp_dir.h"

namespace vellora::exporter::testing {

class TTestGrid : public TExportGrid {
 public:
  // rows[0] holds the captions.
  explicit TTestGrid(std::vector<std::vector<std::string>> rows) : rows_(std::move(rows)) {
    widths_.assign(rows_.empty() ? 0 : rows_[0].size(), 64);
    top_ = 1;
    bottom_ = 1;
  }
  int RowCount() const override { return static_cast<int>(rows_.size()); }
  int ColCount() const override { return static_cast<int>(widths_.size()); }
  std::string Cell(int col, int row) const override {
    if (row < 0 || row >= RowCount()) return {};
    const auto& r = rows_[static_cast<std::size_t>(row)];
    return col >= 0 && static_cast<std::size_t>(col) < r.size() ? r[static_cast<std::size_t>(col)]
                                                                : std::string();
  }
  int ColWidth(int col) const override { return widths_[static_cast<std::size_t>(col)]; }
  int SelectionTop() const override { return top_; }
  int SelectionBottom() const override { return bottom_; }

  void SetColWidth(int col, int w) { widths_[static_cast<std::size_t>(col)] = w; }
  void Select(int top, int bottom) {
    top_ = top;
    bottom_ = bottom;
  }

 private:
  std::vector<std::vector<std::string>> rows_;
  std::vector<int> widths_;
  int top_, bottom_;
};

// Two rows by three columns with non-ASCII text (one character outside
// Windows-1252), a double quote, a semicolon, "<b>", a URL and an address.
inline std::vector<std::vector<std::string>> FixtureRows() {
  return {
      {"Date", "Caption", "Note"},
      {"12",
       "Caf\xC3\xA9 \xC2\xAB"
       "No\xC3\xABl\xC2\xBB \xE2\x9C\x93",
       "say \"hi\"; <b>bold</b>"},
      {"3.5", "see http://example.com/a?b=1&c=2 now", "mail ann@example.org."},
  };
}

// Texts some formats cannot hold whole: Hebrew, a right-to-left mark and an
// emoji, an accent written as a letter and a combining mark, 300
// characters, and bytes of an old file that Windows-1252 leaves undefined
// (row 3; the source turns them into "?").
inline const std::string kHebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
inline const std::string kMarkAndEmoji =
    "a\xE2\x80\x8F"
    "b \xF0\x9F\x98\x80";
inline const std::string kDecomposed = "e\xCC\x81t\xC3\xA9";
inline const std::string kLong = std::string(299, 'x') + "y";
inline std::vector<std::vector<std::string>> LossRows() {
  return {{"Name", "Note"},
          {kHebrew, kDecomposed},
          {kLong, kMarkAndEmoji},
          {"a\x81"
           "b\x8D"
           "c",
           "x\xC2\x8F"
           "y\xC2\x90"
           "z\xC2\x9D"}};
}

// The settings the tests use: US conventions, fixed.
inline rtl::FormatSettings TestSettings() {
  return rtl::UsFormatSettings();
}

// A private temporary folder for one test, removed with it.
using TScratchDir = os::testing::TempDir;

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One component over one grid with a scripted host, ready to export into
// a file of the scratch folder.
struct TExportRig {
  TScratchDir dir;
  TScriptedExportHost host{dir.path()};
  TTestGrid grid;
  TExportStringGrid component;

  explicit TExportRig(std::vector<std::vector<std::string>> rows = FixtureRows(),
                      rtl::FormatSettings settings = TestSettings())
      : grid(std::move(rows)), component(host, std::move(settings), &grid) {}

  // Exports to a named file and returns its bytes; fails the test when the
  // export does not succeed.
  std::string Export(TExportType type, const std::string& name = "out") {
    component.ExportType = type;
    component.ViewOnly = false;
    component.ExportFile = dir.File(name);
    std::string path = component.ExportFile;
    EXPECT_TRUE(component.DoExport());
    return ReadFileBytes(path);
  }
};

}  // namespace vellora::exporter::testing
