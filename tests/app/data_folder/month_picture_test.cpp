// The month picture: its size, the JPEG as ImageMagick and libjpeg's own
// tools read it, the 24-bit bitmap, and the mail through a stand-in mail
// program on PATH (and without one).
#include "app/windows/month_picture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPalette>
#include <QProcess>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

#include "tests/app/startup/startup_test_support.h"
#include "tests/platform/os/folder_snapshot.h"
#include "tests/platform/ui/support/fake_dialog_service.h"
#include "tests/platform/ui/support/test_application.h"

namespace vellora::app {
namespace {

namespace fs = std::filesystem;

std::string RunTool(const QString& program, const QStringList& args, int* status = nullptr) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(30000);
  if (status != nullptr) *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return p.readAllStandardOutput().toStdString();
}

class MonthPictureTest : public testing::FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    ui::TestApplication();
    area_ = std::make_unique<QWidget>();
    area_->setAutoFillBackground(true);
    QPalette palette = area_->palette();
    palette.setColor(QPalette::Window, QColor(30, 120, 200));
    area_->setPalette(palette);
    area_->resize(320, 210);
  }
  void TearDown() override {
    area_.reset();
    FolderTest::TearDown();
  }
  std::unique_ptr<QWidget> area_;
};

TEST_F(MonthPictureTest, PictureIsTheAreaBelowTheToolbarAtOneToOne) {
  QWidget toolbar(area_.get());
  toolbar.setAutoFillBackground(true);
  QPalette palette = toolbar.palette();
  palette.setColor(QPalette::Window, Qt::red);
  toolbar.setPalette(palette);
  toolbar.setGeometry(0, 0, 320, 40);
  const QImage image = GrabMonthPicture(area_.get(), toolbar.height());
  EXPECT_EQ(image.size(), QSize(320, 170));
  EXPECT_EQ(image.pixelColor(160, 0), QColor(30, 120, 200));
  EXPECT_EQ(image.pixelColor(319, 169), QColor(30, 120, 200));
}

TEST_F(MonthPictureTest, JpegIsQuality90WithDefaultSamplingAndReplacesAnOldFile) {
  const std::string path = Path("month.jpg");
  std::ofstream(path) << "old";
  ui::FakeDialogService dialogs;
  ui::DialogSeam::Override use(dialogs);
  dialogs.AnswerFile(path, 0);
  SaveAsBitmap1Click(MonthAreaPicture(area_.get()));
  const ui::TFileRequest& asked = dialogs.Requests().at(0).file;
  EXPECT_EQ(asked.caption, "Select Folder and Enter Bitmap Name");
  EXPECT_EQ(asked.help_context, 50);
  EXPECT_EQ(RunTool("identify",
                    {"-format", "%Q %[jpeg:sampling-factor] %wx%h", QString::fromStdString(path)}),
            "90 2x2,1x1,1x1 320x210");
  int status = 0;
  RunTool("djpeg", {"-outfile", "/dev/null", QString::fromStdString(path)}, &status);
  EXPECT_EQ(status, 0);
  // Nothing but the picture beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("")), fs::directory_iterator{}), 1);
}

TEST_F(MonthPictureTest, BitmapIs24Bit) {
  const std::string path = Path("month.bmp");
  ui::FakeDialogService dialogs;
  ui::DialogSeam::Override use(dialogs);
  dialogs.AnswerFile(path, 1);
  SaveAsBitmap1Click(MonthAreaPicture(area_.get()));
  std::ifstream in(path, std::ios::binary);
  std::string header(30, '\0');
  in.read(header.data(), 30);
  ASSERT_EQ(header.substr(0, 2), "BM");
  EXPECT_EQ(static_cast<unsigned char>(header[28]), 24);
  EXPECT_EQ(RunTool("identify", {"-format", "%wx%h", QString::fromStdString(path)}), "320x210");
}

std::string Head(const std::string& path, std::size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string head(n, '\0');
  in.read(head.data(), static_cast<std::streamsize>(n));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

// The format follows the name's extension where it names one; a name
// without one gets the filter's.
TEST_F(MonthPictureTest, TheNamesExtensionChoosesTheFormat) {
  struct Case {
    const char* typed;
    int filter;  // 0 JPEG, 1 bitmap
    const char* written;
    const char* magic;
  };
  const Case cases[] = {
      {"m2.bmp", 0, "m2.bmp", "BM"},
      {"m3.jpg", 1, "m3.jpg", "\xFF\xD8"},
      {"m4.JPEG", 1, "m4.JPEG", "\xFF\xD8"},
      {"m5.BMP", 0, "m5.BMP", "BM"},
      {"m6", 1, "m6.bmp", "BM"},
      {"m7", 0, "m7.jpg", "\xFF\xD8"},
      {"m8.png", 1, "m8.png", "BM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ui::FakeDialogService dialogs;
    ui::DialogSeam::Override use(dialogs);
    dialogs.AnswerFile(Path(c.typed), c.filter);
    SaveAsBitmap1Click(MonthAreaPicture(area_.get()));
    EXPECT_EQ(Head(Path(c.written), 2), c.magic);
    if (std::string(c.typed) != c.written) {
      EXPECT_FALSE(fs::exists(Path(c.typed)));
    }
  }
}

// Both formats against what may stand at the chosen name: a link another
// user planted (to the victim's own file) is replaced, never written
// through; a FIFO, a link to one, a folder or a device is refused with a
// message naming the file, and nothing hangs; a private file keeps its
// mode.
TEST_F(MonthPictureTest, APlantedNameIsNeverWrittenThrough) {
  const vellora::testing::THangDeadline deadline;
  struct Case {
    const char* what;
    std::function<void(const std::string& target, const std::string& victim)> before;
    const char* refusal;  // nullptr: written
    mode_t mode;          // of the written picture; 0: a new file's
  };
  const Case cases[] = {
      {"a link to the user's own file",
       [](const std::string& t, const std::string& v) { ::symlink(v.c_str(), t.c_str()); }, nullptr,
       0},
      {"a private picture",
       [](const std::string& t, const std::string&) {
         std::ofstream(t) << "old";
         ::chmod(t.c_str(), 0600);
       },
       nullptr, 0600},
      {"a FIFO", [](const std::string& t, const std::string&) { ::mkfifo(t.c_str(), 0666); },
       "it is a FIFO, not a regular file", 0},
      {"a link to a FIFO",
       [this](const std::string& t, const std::string&) {
         ::mkfifo(Path("fifo").c_str(), 0666);
         ::symlink(Path("fifo").c_str(), t.c_str());
       },
       "it is a link to a FIFO, which is not written to", 0},
      {"a folder", [](const std::string& t, const std::string&) { fs::create_directory(t); },
       "it is a folder, not a regular file", 0},
      {"a link to a device",
       [](const std::string& t, const std::string&) { ::symlink("/dev/null", t.c_str()); },
       "it is a link to a device, which is not written to", 0},
  };
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (const char* ext : {"bmp", "jpg"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(ext) + ": " + c.what);
      fs::remove_all(Path("pictures"));
      fs::remove(Path("fifo"));
      fs::create_directory(Path("pictures"));
      const std::string target = Path("pictures/month.") + ext;
      const std::string victim = Path("pictures/bashrc");
      std::ofstream(victim) << "export PATH";
      c.before(target, victim);
      ui::FakeDialogService dialogs;
      ui::DialogSeam::Override use(dialogs);
      dialogs.AnswerFile(target, std::string(ext) == "bmp" ? 1 : 0);
      if (c.refusal != nullptr) dialogs.Answer(ui::mrOk);
      SaveAsBitmap1Click(MonthAreaPicture(area_.get()));
      std::ifstream in(victim);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "export PATH");
      if (c.refusal == nullptr) {
        struct stat st {};
        ASSERT_EQ(::lstat(target.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, c.mode != 0 ? c.mode : (0666 & ~mask));
        EXPECT_EQ(Head(target, 2), std::string(ext) == "bmp" ? "BM" : "\xFF\xD8");
        EXPECT_EQ(dialogs.Requests().size(), 1u);
      } else {
        ASSERT_EQ(dialogs.Requests().size(), 2u);
        EXPECT_EQ(dialogs.Requests()[1].type, ui::mtError);
        EXPECT_EQ(dialogs.Requests()[1].text, "Cannot write \"" + target + "\": " + c.refusal);
      }
      // Nothing else appeared beside it.
      std::set<std::string> names;
      for (const auto& e : fs::directory_iterator(Path("pictures")))
        names.insert(e.path().filename().string());
      EXPECT_EQ(names, (std::set<std::string>{"bashrc", "month." + std::string(ext)}));
    }
  }
}

class MailTest : public MonthPictureTest {
 protected:
  void SetUp() override {
    MonthPictureTest::SetUp();
    old_path_ = getenv("PATH");
    fs::create_directories(Path("bin"));
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    MonthPictureTest::TearDown();
  }
  std::string old_path_;
};

TEST_F(MailTest, MailProgramGetsSubjectAndAPrivatePicture) {
  const std::string script = Path("bin/xdg-email");
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << Path("args")
                        << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  setenv("PATH", (Path("bin") + ":" + old_path_).c_str(), 1);
  ui::FakeDialogService dialogs;
  ui::DialogSeam::Override use(dialogs);
  SendCalendarbyEMail1Click(MonthAreaPicture(area_.get()), "December 2026");
  EXPECT_TRUE(dialogs.Requests().empty());
  std::ifstream in(Path("args"));
  const std::string args{std::istreambuf_iterator<char>(in), {}};
  const std::string picture = MailPictureFolder() + "/calendar.jpg";
  EXPECT_NE(args.find("December 2026 Calendar\n"), std::string::npos) << args;
  EXPECT_NE(args.find(picture + "\n"), std::string::npos) << args;
  struct stat st {};
  ASSERT_EQ(stat(MailPictureFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(picture));  // the mail program may read it later

  // The next mail drops the previous picture.
  const std::string first_folder = MailPictureFolder();
  SendCalendarbyEMail1Click(MonthAreaPicture(area_.get()), "January 2027");
  EXPECT_FALSE(fs::exists(first_folder));
  // Gone at exit at the latest (the exit calls this).
  const std::string second_folder = MailPictureFolder();
  ASSERT_TRUE(fs::exists(second_folder));
  DropMailPicture();
  EXPECT_FALSE(fs::exists(second_folder));
  EXPECT_EQ(MailPictureFolder(), "");
}

TEST_F(MailTest, WithoutAMailProgramTheErrorNamesMinusOne) {
  setenv("PATH", Path("bin").c_str(), 1);
  ui::FakeDialogService dialogs;
  ui::DialogSeam::Override use(dialogs);
  dialogs.Answer(ui::mrOk);
  SendCalendarbyEMail1Click(MonthAreaPicture(area_.get()), "December 2026");
  ASSERT_EQ(dialogs.Requests().size(), 1u);
  EXPECT_EQ(dialogs.Requests()[0].text,
            "Error sending mail (-1): the mail helper xdg-email could not be started.");
  EXPECT_EQ(dialogs.Requests()[0].type, ui::mtError);
  // No mail program has the picture: its folder is gone at once.
  EXPECT_EQ(MailPictureFolder(), "");
}

}  // namespace
}  // namespace vellora::app
