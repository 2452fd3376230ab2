// Shared pieces of the start-up tests: a fresh folder per test, tables made
// and opened in it, and the old data files built byte by byte.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/units/calendar_tables.h"

namespace vellora::app::testing {

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("vellora_startup_" + std::to_string(getpid()) + "_" + name);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // The folder, ending in "/" as the program folder does.
  std::string Folder() const { return folder_.string() + "/"; }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  // Makes the three tables in folder and opens them writable.
  void MakeAndOpen(TCalendarTables& tables, const std::string& folder,
                   const rtl::FormatSettings& fs = rtl::UsFormatSettings(),
                   const std::string& calendar = "Main") {
    for (TCalendarTable which :
         {TCalendarTable::Event, TCalendarTable::Notes, TCalendarTable::Gray}) {
      MakeCalendarTable(tables.Table(which), which, folder);
      TCalendarOpenOptions o;
      o.folder = folder;
      o.calendar_name = calendar;
      o.format_settings = fs;
      OpenCalendarTable(tables.Table(which), which, o);
    }
  }

 private:
  std::filesystem::path folder_;
};

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// Records of the table from its first record on, as "field=value" of the
// named fields joined by "|", one string per record.
inline std::vector<std::string> Rows(engine::TKovrinTable& t,
                                     const std::vector<std::string>& fields) {
  std::vector<std::string> rows;
  for (t.First(); !t.Eof(); t.Next()) {
    std::string row;
    for (const std::string& f : fields) {
      if (!row.empty()) row += '|';
      row += t.FieldByName(f).AsString();
    }
    rows.push_back(row);
  }
  return rows;
}

// One old event record of 152 bytes, little-endian, as the older edition
// wrote it.
struct OldEventBytes {
  std::vector<std::uint8_t> b = std::vector<std::uint8_t>(152, 0);
  void Int32(std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i)
      b[at + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
  }
  void Double(std::size_t at, double v) {
    const auto u = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
  }
  // A length byte and the characters; length may claim more than given.
  void Short(std::size_t at, const std::string& s, int length = -1) {
    b[at] = static_cast<std::uint8_t>(length < 0 ? s.size() : static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < s.size(); ++i) b[at + 1 + i] = static_cast<std::uint8_t>(s[i]);
  }
};

}  // namespace vellora::app::testing
