// Shared pieces of the notes and alternate-calendar tests: a fresh folder
// with the three tables and its own settings file per test, and the second
// user, which is the table utility (vtable) running in its own process.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "app/units/calendar_tables.h"
#include "platform/rtl/date_time.h"
#include "tests/app/startup/startup_test_support.h"
#include "tests/platform/ui/support/test_application.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_paths.h"

namespace vellora::app::testing {

// The tables made and opened in Folder() for calendar "Main" (US dates),
// the settings in Folder()/config, the program folder Folder()/program/
// (ProgramFolder()); the displayed month is February 2024.
class NotesFolderTest : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    ui::TestApplication();
    config_home_.emplace("XDG_CONFIG_HOME", Folder() + "config");
    std::filesystem::create_directories(Folder() + "program");
    MakeAndOpen(tables_, Folder());
  }
  void TearDown() override {
    tables_.CloseAll();
    config_home_.reset();
    FolderTest::TearDown();
  }
  std::string Table(const char* name) const { return Folder() + name; }
  std::string ProgramFolder() const { return Folder() + "program/"; }

  TCalendarTables tables_;

 private:
  std::optional<test_support::TScopedEnv> config_home_;
};

// Runs the table utility to its end; its exit status, standard output in out.
inline int RunVtable(const QStringList& args, const std::string& input = {},
                     std::string* out = nullptr) {
  QProcess p;
  p.start(VELLORA_VTABLE, args);
  if (!p.waitForStarted()) return -1;
  p.write(input.data(), static_cast<qint64>(input.size()));
  p.closeWriteChannel();
  p.waitForFinished(30000);
  if (out != nullptr) *out = p.readAllStandardOutput().toStdString();
  const std::string err = p.readAllStandardError().toStdString();
  if (!err.empty()) std::cerr << "vtable: " << err;
  return p.exitCode();
}

// Another user's note, appended by the table utility.
inline void OtherUserAppendsNote(const std::string& table, const std::string& calendar,
                                 const std::string& iso_date, const std::string& text) {
  const std::string csv = "Type,NoteDate,Note,Reminder\n" + calendar + "," + iso_date +
                          " 00:00:00," + text + ",false\n";
  ASSERT_EQ(RunVtable({"append", QString::fromStdString(table)}, csv), 0);
}

inline void OtherUserDeletesNote(const std::string& table, int rec_num) {
  ASSERT_EQ(RunVtable({"delete", QString::fromStdString(table), QString::number(rec_num)}), 0);
}

// Another user holding a record lock (editing the record) until destroyed.
class OtherUserEditing {
 public:
  OtherUserEditing(const std::string& table, int rec_num) {
    process_.start(VELLORA_VTABLE,
                   {"lock-record", QString::fromStdString(table), QString::number(rec_num)});
    while (process_.waitForReadyRead(10000)) {
      output_ += process_.readAllStandardOutput().toStdString();
      if (output_.find("locked") != std::string::npos) break;
    }
    EXPECT_NE(output_.find("locked"), std::string::npos)
        << process_.readAllStandardError().toStdString();
  }
  ~OtherUserEditing() {
    process_.write("\n");
    process_.closeWriteChannel();
    process_.waitForFinished(10000);
  }
  OtherUserEditing(const OtherUserEditing&) = delete;
  OtherUserEditing& operator=(const OtherUserEditing&) = delete;

 private:
  QProcess process_;
  std::string output_;
};

}  // namespace vellora::app::testing
