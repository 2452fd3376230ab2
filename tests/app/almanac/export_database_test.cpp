// File > Export Database end to end: the calendar's events through the
// choice window, the save dialog and the writers into real files, an empty
// calendar, and a folder that cannot be written; the refresh runs again
// however the export ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/units/refresh_guard.h"
#include "app/windows/export_database.h"
#include "export/ui/export_windows.h"
#include "export/ui/qt_export_host.h"
#include "platform/rtl/date_time.h"
#include "tests/export/interop_json.h"
#include "tests/platform/os/folder_snapshot.h"
#include "tests/platform/ui/support/fake_dialog_service.h"
#include "tests/platform/ui/support/test_application.h"
#include "tests/support/test_paths.h"

namespace vellora::app {
namespace {

using exporter::TExportType;

std::vector<TEventRow> SomeRows() {
  std::vector<TEventRow> rows(3);
  const char* titles[] = {"Dentist", "Birthday of Anna", "Team <meeting> & lunch"};
  for (std::size_t i = 0; i < rows.size(); ++i)
    rows[i].Cells = {"Mar 0" + std::to_string(i + 1), "10:00 am", "", "One Time", titles[i]};
  return rows;
}

// Answers the choice window, once it is up, with type to a file.
void ChooseOnShow(const std::string& type_name, int* choice_windows) {
  QTimer::singleShot(0, [type_name, choice_windows] {
    auto* form = qobject_cast<exporter::TExportChoiceForm*>(QApplication::activeModalWidget());
    if (form == nullptr) return;
    ++*choice_windows;
    form->ExportTypeComboBox->setCurrentText(QString::fromStdString(type_name));
    form->ExportTypeComboBoxChange();
    if (form->FileRadioButton->isEnabled()) form->FileRadioButton->click();
    form->OKBtn->click();
  });
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class ExportDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::TestApplication();
    ASSERT_TRUE(dir_.isValid());
  }
  ui::FakeDialogService dialogs_;
  ui::DialogSeam::Override use_{dialogs_};
  QTemporaryDir dir_;
  std::vector<std::string> opened_;
  exporter::TQtExportHost host_{nullptr,
                                [](TExportType) { return std::optional<exporter::TViewer>(); },
                                [this](const std::string& p) {
                                  opened_.push_back(p);
                                  return true;
                                },
                                dir_.path().toStdString()};
};

TEST_F(ExportDatabase, EachFormatIntoAFile) {
  struct Case {
    const char* type;
    const char* ext;
    const char* expect;  // a text the file must hold
  };
  const Case cases[] = {{"HTML", "htm", "Team &lt;meeting&gt; &amp; lunch"},
                        {"Microsoft Word", "doc", "Birthday of Anna"},
                        {"Microsoft Excel", "xls", "Birthday of Anna"},
                        {"Text", "txt", "Team <meeting> & lunch"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string path = dir_.path().toStdString() + "/events." + c.ext;
    dialogs_.AnswerFile(path);
    int choice_windows = 0;
    ChooseOnShow(c.type, &choice_windows);
    EXPECT_TRUE(ExportEventRows(SomeRows(), host_, rtl::UsFormatSettings()));
    EXPECT_EQ(choice_windows, 1);
    EXPECT_NE(FileText(path).find(c.expect), std::string::npos);
    EXPECT_EQ(RefreshPauseCount(), 0);
    if (std::string(c.ext) == "xls") {
      const std::string check = std::string(VELLORA_PYTHON) + " " + VELLORA_SOURCE_DIR +
                                "/tests/export/interop_check.py biff '" + path + "'";
      EXPECT_EQ(std::system(check.c_str()), 0);
    }
  }
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(dialogs_.Texts().empty());
}

// Runs the export interop checker; its findings go to the test's output.
int InteropCheck(const std::string& mode, const std::string& args) {
  const std::string cmd = std::string(VELLORA_PYTHON) + " " + VELLORA_SOURCE_DIR +
                          "/tests/export/interop_check.py " + mode + " " + args;
  return std::system(cmd.c_str());
}

// The four outputs read back by outside readers: html5lib (the page, and
// the Word file as LibreOffice converts it), xlrd (the sheet) and the
// fixed-width layout check (the text).
TEST_F(ExportDatabase, OutsideReadersGetTheEventTable) {
  using exporter::testing::JsonRows;
  using exporter::testing::JsonString;
  std::vector<TEventRow> events = SomeRows();
  events[1].Cells[4] = "Caf\xC3\xA9 with Anna";
  std::vector<std::vector<std::string>> table = {
      {"Item", "       DATE", "   TIME", "", "  CATEGORY", "  CAPTION"}};
  for (std::size_t i = 0; i < events.size(); ++i) {
    table.push_back({std::to_string(i + 1)});
    for (const auto& cell : events[i].Cells) table.back().push_back(cell);
  }
  const std::string dir = dir_.path().toStdString();
  const std::string json = dir + "/events.json";
  auto write_json = [&](const std::string& extra) {
    std::ofstream(json) << "{\"rows\": " << JsonRows(table) << extra << "}";
  };
  auto export_as = [&](const char* type, const std::string& path) {
    dialogs_.AnswerFile(path);
    int choice_windows = 0;
    ChooseOnShow(type, &choice_windows);
    EXPECT_TRUE(ExportEventRows(events, host_, rtl::UsFormatSettings())) << type;
  };
  export_as("HTML", dir + "/events.htm");
  export_as("Microsoft Word", dir + "/events.doc");
  export_as("Microsoft Excel", dir + "/events.xls");
  export_as("Text", dir + "/events.txt");

  write_json("");
  EXPECT_EQ(InteropCheck("html", json + " " + dir + "/events.htm"), 0);
  ASSERT_EQ(std::system("command -v soffice >/dev/null"), 0)
      << "LibreOffice (libreoffice-calc-nogui) is missing";
  const std::string convert =
      "LC_ALL=C.UTF-8 timeout 300 soffice --headless --norestore --nolockcheck "
      "-env:UserInstallation=file://" +
      dir + "/lo-profile --convert-to 'html:HTML (StarWriter)' --outdir " + dir + "/lo " + dir +
      "/events.doc >/dev/null 2>&1";
  ASSERT_EQ(std::system(convert.c_str()), 0);
  EXPECT_EQ(InteropCheck("html", json + " " + dir + "/lo/events.html"), 0);

  // The sheet: time stamp in row 0, captions (XF 8) in row 2, data from
  // row 3 (XF 1) with the item numbers as numbers; the empty column holds
  // no text to compare.
  std::string cells = "[";
  for (std::size_t r = 0; r < table.size(); ++r)
    for (std::size_t c = 0; c < table[r].size(); ++c) {
      if (c == 3) continue;
      const bool number = r > 0 && c == 0;
      cells += std::string(cells.size() > 1 ? "," : "") + "[" + std::to_string(r + 2) + "," +
               std::to_string(c) + "," +
               (number ? "\"number\"," + table[r][c] : "\"text\"," + JsonString(table[r][c])) +
               "," + (r == 0 ? "8" : "1") + "]";
    }
  write_json(", \"cells\": " + cells + "]");
  EXPECT_EQ(InteropCheck("xlrd", json + " " + dir + "/events.xls"), 0);
  EXPECT_EQ(InteropCheck("biff", dir + "/events.xls"), 0);

  // The text: the calendar's column widths, the Item column as wide as its caption.
  const std::vector<int> widths = {4, 20, 10, 1, 20, 30};
  std::string caption_line;
  for (std::size_t c = 0; c < widths.size(); ++c)
    caption_line += (c ? " " : "") + table[0][c] +
                    std::string(static_cast<std::size_t>(widths[c]) - table[0][c].size(), ' ');
  write_json(", \"caption_line\": " + JsonString(caption_line) +
             ", \"widths\": [4, 20, 10, 1, 20, 30]");
  EXPECT_EQ(InteropCheck("fixed", json + " " + dir + "/events.txt"), 0);
}

TEST_F(ExportDatabase, EmptyCalendarSaysSo) {
  dialogs_.Answer(ui::mrOk);
  EXPECT_FALSE(ExportEventRows({}, host_, rtl::UsFormatSettings()));
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{"There is no Data to Export."});
  EXPECT_EQ(RefreshPauseCount(), 0);
}

// Events the sheet cannot hold whole: the window tells once, after the
// file is written, how many cells changed and how, and the sheet holds
// what it says.
TEST_F(ExportDatabase, TextsTheSheetCannotHoldAreToldOnce) {
  std::vector<TEventRow> events = SomeRows();
  events[0].Cells[4] = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D party";  // Hebrew
  events[1].Cells[4] = std::string(300, 'x');
  events[2].Cells[4] = "Lunch \xF0\x9F\x8D\x95 at Cafe\xCC\x81";  // emoji, e + accent
  const std::string dir = dir_.path().toStdString();
  dialogs_.AnswerFile(dir + "/events.xls");
  dialogs_.Answer(ui::mrOk);
  int choice_windows = 0;
  ChooseOnShow("Microsoft Excel", &choice_windows);
  EXPECT_TRUE(ExportEventRows(events, host_, rtl::UsFormatSettings()));
  ASSERT_EQ(dialogs_.Requests().size(), 2u);  // the save dialog, then the notice
  EXPECT_EQ(dialogs_.Requests()[1].type, ui::mtWarning);
  EXPECT_EQ(dialogs_.Requests()[1].text,
            "2 cells hold characters a Microsoft Excel file cannot store; they were written as "
            "\"?\".\r\n1 cell was cut to 255 characters, the most a Microsoft Excel cell holds.");
  EXPECT_EQ(RefreshPauseCount(), 0);
  std::ofstream(dir + "/events.json")
      << "{\"rows\": [], \"cells\": [[3,5,\"text\",\"???? party\",1],[4,5,\"text\","
      << exporter::testing::JsonString(std::string(255, 'x'))
      << ",1],[5,5,\"text\",\"Lunch ? at Caf\\u00e9\",1]]}";
  EXPECT_EQ(InteropCheck("xlrd", dir + "/events.json " + dir + "/events.xls"), 0);
}

TEST_F(ExportDatabase, UnwritableFolderIsShownAndTheRefreshResumes) {
  // A folder the user may not write to; as root, which may write anywhere,
  // a "folder" that is a plain file fails the same way.
  std::string folder = dir_.path().toStdString() + "/locked";
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(
      folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  if (std::ofstream(folder + "/probe").good()) {
    folder = dir_.path().toStdString() + "/plain-file";
    std::ofstream(folder) << "x";
  }
  dialogs_.AnswerFile(folder + "/events.xls");
  dialogs_.Answer(ui::mrOk);
  int choice_windows = 0;
  ChooseOnShow("Microsoft Excel", &choice_windows);
  EXPECT_FALSE(ExportEventRows(SomeRows(), host_, rtl::UsFormatSettings()));
  ASSERT_EQ(dialogs_.Requests().size(), 2u);  // the save dialog, then the error
  EXPECT_EQ(dialogs_.Requests()[1].type, ui::mtError);
  EXPECT_NE(dialogs_.Requests()[1].text.find("events.xls"), std::string::npos);
  EXPECT_EQ(RefreshPauseCount(), 0);
  std::filesystem::permissions(dir_.path().toStdString() + "/locked",
                               std::filesystem::perms::owner_all);
}

// The calendar's four formats, through its own windows, to names another
// user of a shared folder may have prepared: a FIFO or a link to one is
// refused with a message naming it and nothing hangs; a link is replaced,
// never written through; a private file stays private.
TEST_F(ExportDatabase, APlantedNameIsRefusedOrReplacedNeverWrittenThrough) {
  const vellora::testing::THangDeadline deadline;
  struct Case {
    const char* what;
    const char* refusal;  // nullptr: written
  };
  const Case cases[] = {
      {"fifo", "it is a FIFO, not a regular file"},
      {"link to fifo", "it is a link to a FIFO, which is not written to"},
      {"link to file", nullptr},
      {"private file", nullptr},
  };
  const std::string folder = dir_.path().toStdString() + "/shared";
  for (const char* type : {"HTML", "Microsoft Word", "Microsoft Excel", "Text"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(type) + ", " + c.what);
      std::filesystem::remove_all(folder);
      std::filesystem::create_directory(folder);
      const std::string target = folder + "/events.out";
      const std::string victim = folder + "/bashrc";
      std::ofstream(victim) << "export PATH";
      const std::string kind = c.what;
      if (kind == "fifo") ::mkfifo(target.c_str(), 0666);
      if (kind == "link to fifo") {
        ::mkfifo((folder + "/pipe").c_str(), 0666);
        ::symlink((folder + "/pipe").c_str(), target.c_str());
      }
      if (kind == "link to file") ::symlink(victim.c_str(), target.c_str());
      if (kind == "private file") {
        std::ofstream(target) << "old";
        ::chmod(target.c_str(), 0600);
      }
      ui::FakeDialogService dialogs;
      ui::DialogSeam::Override use(dialogs);
      dialogs.AnswerFile(target);
      if (c.refusal != nullptr) dialogs.Answer(ui::mrOk);
      int choice_windows = 0;
      ChooseOnShow(type, &choice_windows);
      EXPECT_EQ(ExportEventRows(SomeRows(), host_, rtl::UsFormatSettings()), c.refusal == nullptr);
      EXPECT_EQ(FileText(victim), "export PATH");
      EXPECT_EQ(RefreshPauseCount(), 0);
      if (c.refusal != nullptr) {
        ASSERT_EQ(dialogs.Requests().size(), 2u);
        EXPECT_EQ(dialogs.Requests()[1].type, ui::mtError);
        EXPECT_EQ(dialogs.Requests()[1].text, "Cannot write \"" + target + "\": " + c.refusal);
        continue;
      }
      struct stat st {};
      ASSERT_EQ(::lstat(target.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      if (kind == "private file") {
        EXPECT_EQ(st.st_mode & 0777, 0600u);
      }
      EXPECT_NE(FileText(target).find("Birthday of Anna"), std::string::npos);
    }
  }
}

// View on Screen: the desktop's viewer starts after the command has
// returned and reads the file then. A viewer that reads it a second later
// still finds it whole; the file goes with the window that exported it.
TEST_F(ExportDatabase, ViewOnScreenLeavesTheFileForTheViewer) {
  const std::string copy = dir_.path().toStdString() + "/what-the-viewer-read.txt";
  std::vector<std::string> viewed;
  auto viewers = [](TExportType) {
    return std::optional<exporter::TViewer>(exporter::TViewer{"viewer.desktop", QIcon()});
  };
  auto late_viewer = [&](const std::string& path) {
    viewed.push_back(path);
    return QProcess::startDetached(
        "/bin/sh", {"-c", "sleep 1; cat \"$0\" > \"$1.part\" && mv \"$1.part\" \"$1\"",
                    QString::fromStdString(path), QString::fromStdString(copy)});
  };
  TEventCache events(1);
  events[0].Title = "Dentist Dr Lee";
  events[0].Category = 8;
  events[0].EventDate = rtl::EncodeDate(2026, 3, 11);
  events[0].YearInt = 2026;
  events[0].MonthInt = 3;
  auto owner = std::make_unique<QWidget>();
  QTimer::singleShot(0, [] {
    auto* form = qobject_cast<exporter::TExportChoiceForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    form->ExportTypeComboBox->setCurrentText("Text");
    form->ExportTypeComboBoxChange();
    ASSERT_TRUE(form->ViewRadioButton->isEnabled());
    form->ViewRadioButton->click();
    form->OKBtn->click();
  });
  EXPECT_TRUE(
      app::ExportDatabase(events, rtl::UsFormatSettings(), owner.get(), viewers, late_viewer));
  ASSERT_EQ(viewed.size(), 1u);
  QElapsedTimer waited;
  waited.start();
  while (!std::filesystem::exists(copy) && waited.elapsed() < 10000) QThread::msleep(50);
  EXPECT_NE(FileText(copy).find("Dentist Dr Lee"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(viewed[0]));
  owner.reset();
  EXPECT_FALSE(std::filesystem::exists(viewed[0]));
}

}  // namespace
}  // namespace vellora::app
