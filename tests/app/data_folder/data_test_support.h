// Shared pieces of the data-folder tests: a data folder, a program folder
// and a backup folder per test, their own settings and home, the commands'
// host over tables opened in the data folder, and byte-wise comparison of
// folders with cmp.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/windows/data_commands.h"
#include "tests/app/startup/startup_test_support.h"
#include "tests/platform/ui/support/test_application.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_paths.h"

namespace vellora::app::testing {

class DataTest : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    ui::TestApplication();
    for (const char* name : {"data", "program", "backup", "config", "home"}) {
      std::filesystem::create_directories(Path(name));
    }
    config_home_.emplace("XDG_CONFIG_HOME", Path("config"));
    home_.emplace("HOME", Path("home"));
    data_ = Path("data");
    stored_ = data_;
    MakeAndOpen(tables_, data_);
    host_.tables = &tables_;
    host_.database_path = &data_;
    host_.stored_database_path = &stored_;
    host_.program_folder = Path("program");
    host_.reload_events = [this] { ++reloads_; };
    host_.redisplay = [this] { ++redisplays_; };
    host_.set_caption = [this](const std::string& caption) { caption_ = caption; };
  }
  void TearDown() override {
    tables_.CloseAll();
    home_.reset();
    config_home_.reset();
    FolderTest::TearDown();
  }
  bool AllActive() {
    return tables_.Table1.Active() && tables_.Table2.Active() && tables_.Table3.Active();
  }

  TCalendarTables tables_;
  std::string data_;
  std::string stored_;
  TDataHost host_;
  int reloads_ = 0;
  int redisplays_ = 0;
  std::string caption_;

 private:
  std::optional<test_support::TScopedEnv> config_home_;
  std::optional<test_support::TScopedEnv> home_;
};

// Every regular file of folder by name, with its bytes.
inline std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
  }
  return files;
}

// cmp's verdict on two files: true when they are the same bytes.
inline bool SameBytes(const std::string& a, const std::string& b) {
  return QProcess::execute("cmp", {"-s", QString::fromStdString(a), QString::fromStdString(b)}) ==
         0;
}

// Another copy of the program holding one table of a folder open.
class OtherCopyHolding {
 public:
  OtherCopyHolding(const std::string& folder, const char* table) {
    process_.start(VELLORA_TABLE_HOLDER, {QString::fromStdString(folder), table});
    std::string out;
    while (out.find("open") == std::string::npos && process_.waitForReadyRead(10000)) {
      out += process_.readAllStandardOutput().toStdString();
    }
    EXPECT_NE(out.find("open"), std::string::npos) << process_.readAllStandardError().toStdString();
  }
  ~OtherCopyHolding() {
    process_.write("\n");
    process_.closeWriteChannel();
    process_.waitForFinished(10000);
  }
  OtherCopyHolding(const OtherCopyHolding&) = delete;
  OtherCopyHolding& operator=(const OtherCopyHolding&) = delete;

 private:
  QProcess process_;
};

}  // namespace vellora::app::testing
