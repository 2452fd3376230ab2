// The page recording, the page store and the printer device, headless.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTransform>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>

#include "platform/print/page_printer.h"
#include "platform/print/page_recording.h"
#include "platform/print/print_service.h"
#include "tests/platform/os/folder_snapshot.h"
#include "tests/platform/print/support/fake_print_service.h"
#include "tests/platform/ui/support/test_application.h"

namespace vellora::print {
namespace {

// Qt needs a GUI application object before fonts can be measured or drawn, so SetUp calls
// TestApplication ahead of each test body.
class PrintTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::TestApplication(); }
};

// Font, Align, PenWidth and Brush act like pen settings. TextOut, Line and Rectangle each store
// the values of that moment with the new item, and items stay in call order. Changing a field
// later must not alter what is already recorded.
TEST_F(PrintTest, RecordingKeepsTheStateInForceForEachItem) {
  TPageRecording page(11520, 15840);
  page.Font.Size = 20;
  page.Font.Bold = true;
  page.Align = THAlign::Center;
  page.TextOut(5760, 720, "MAY 2024");
  page.PenWidth = 80;
  page.Line(900, 1200, 10620, 1200);
  page.Brush = ui::clSilver;
  page.Rectangle(0, 0, 100, 50);
  ASSERT_EQ(page.Items().size(), 3u);
  const auto& text = std::get<TTextItem>(page.Items()[0]);
  EXPECT_EQ(text.Text, "MAY 2024");
  EXPECT_EQ(text.Font.Size, 20);
  EXPECT_TRUE(text.Font.Bold);
  EXPECT_EQ(text.Align, THAlign::Center);
  // No brush was set when the text was recorded. The silver assigned before Rectangle must not
  // reach back and give the text a background.
  EXPECT_FALSE(text.Background);
  EXPECT_EQ(std::get<TLineItem>(page.Items()[1]).Width, 80);
  const auto& rect = std::get<TRectItem>(page.Items()[2]);
  EXPECT_EQ(rect.Fill, ui::clSilver);
  EXPECT_EQ(rect.Rect, QRect(0, 0, 100, 50));
}

TEST_F(PrintTest, FontSizeIsItsHeightInPageUnits) {
  // 1440 units to the inch: a point is 20 units, so widths scale with size
  // and with the unit.
  TPageFont font;
  font.Size = 10;
  const int w10 = PageTextWidth(font, 1440, "Wednesday");
  font.Size = 20;
  const int w20 = PageTextWidth(font, 1440, "Wednesday");
  // The tolerance of 2 units here and below absorbs the rounding of widths to whole units.
  EXPECT_NEAR(w20, 2 * w10, 2);
  EXPECT_NEAR(PageTextWidth(font, 720, "Wednesday"), w20 / 2, 2);
  EXPECT_GT(PageTextHeight(font, 1440), 400);  // 20 points = 400 twips em
  // A line's height holds ascent and descent, so it may exceed the 400-unit em, but not by 30
  // percent (520).
  EXPECT_LT(PageTextHeight(font, 1440), 520);
}

// The scale of 0.1 takes 1440 units to 144 pixels. The line at y 720 lands on row 72 and its
// 20-unit pen becomes 2 pixels thick, so row 72 is black while row 60, well above it, stays white.
TEST_F(PrintTest, PlayMapsUnitsThroughTheTransform) {
  TPageRecording page(1440, 1440);
  page.PenWidth = 20;
  page.Line(0, 720, 1440, 720);  // half an inch down
  QImage image(144, 144, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  page.Play(painter, QTransform::fromScale(0.1, 0.1));
  painter.end();
  EXPECT_EQ(image.pixelColor(70, 72), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(70, 60), QColor(Qt::white));
}

// Whole-inch pages of a paper: fractions of an inch are dropped.
TEST_F(PrintTest, PagesAreWholeInchesOfThePaper) {
  // A4 shows the truncation: about 8.27 by 11.69 inches gives 8 by 11, not 8 by 12. Orientation 1
  // is landscape and swaps the two sides.
  struct Case {
    QPageSize::PageSizeId paper;
    std::uint8_t orientation;
    int width, height;
  } cases[] = {
      {QPageSize::Letter, 0, 8, 11}, {QPageSize::A4, 0, 8, 11}, {QPageSize::Legal, 0, 8, 14},
      {QPageSize::Letter, 1, 11, 8}, {QPageSize::A4, 1, 11, 8},
  };
  for (const Case& c : cases) {
    FakePrintService printing{QPageSize(c.paper)};
    // The order of these locals matters. The override has to be in force before TQVPrinter is
    // built, and pages is destroyed first, while the fake printer still exists, because its end
    // gives the printer's orientation back.
    PrintSeam::Override use(printing);
    TQVPrinter pages;
    pages.SetOrientation(c.orientation);
    EXPECT_EQ(pages.LogPixelsX, 600);
    EXPECT_EQ(pages.PageWidthInches, c.width) << c.paper;
    EXPECT_EQ(pages.PageHeightInches, c.height) << c.paper;
    pages.Clear();
    // Canvas sizes are in 1440ths of an inch whatever the printer's resolution: 8 inches give
    // 11520 units, 11 give 15840. The canvas can be asked for only after Clear has opened page 1.
    EXPECT_EQ(pages.PageCanvas(1)->Width(), c.width * 1440);
    EXPECT_EQ(pages.PageCanvas(1)->Height(), c.height * 1440);
  }
}

// Follows the store from empty to recording, to finished, and back to recording. Pages count from
// 1. PageCanvas answers only while recording and PageMetafile only after Finish; outside that, or
// for a number out of range, they give null.
TEST_F(PrintTest, PageStoreStates) {
  FakePrintService printing;
  PrintSeam::Override use(printing);
  TQVPrinter pages;
  EXPECT_EQ(pages.PageCount(), 0);
  pages.SetOrientation(0);
  pages.Clear();
  EXPECT_EQ(pages.PageCount(), 1);
  EXPECT_EQ(pages.CurrentPage, 1);
  EXPECT_FALSE(pages.PageCanvas(1)->Brush);
  EXPECT_EQ(pages.PageCanvas(1)->Font, TPageFont{});
  EXPECT_EQ(pages.PageMetafile(1), nullptr);  // not finished
  EXPECT_EQ(pages.PageCanvas(2), nullptr);
  EXPECT_EQ(pages.PageCanvas(0), nullptr);
  EXPECT_EQ(pages.NewPage(), 2);
  pages.Finish();
  // Once finished, the store takes no more pages: NewPage returns 0, which is no valid page
  // number, and the count stays at 2.
  EXPECT_EQ(pages.NewPage(), 0);
  EXPECT_EQ(pages.PageCount(), 2);
  EXPECT_EQ(pages.PageCanvas(1), nullptr);
  EXPECT_NE(pages.PageMetafile(2), nullptr);
  // Clear drops both finished pages and opens a fresh page 1, so drawing can start over on the
  // same object.
  pages.Clear();
  EXPECT_EQ(pages.PageCount(), 1);
  EXPECT_FALSE(pages.Finished);
  // Clear empties the pages but does not reset this count.
  EXPECT_EQ(pages.DrawCount(), 2);
}

// Finish is left out on purpose, so page 1 has no metafile to replay and PrintPages must return
// with no job open.
TEST_F(PrintTest, PrintingUnfinishedPagesDoesNothing) {
  FakePrintService printing;
  PrintSeam::Override use(printing);
  TQVPrinter pages;
  pages.SetOrientation(0);
  pages.Clear();
  pages.PrintPages(1, 1);
  EXPECT_FALSE(printing.Printer().Printing());
}

TEST_F(PrintTest, OrientationIsGivenBackAfterPrintAndAtTheEnd) {
  FakePrintService printing;
  PrintSeam::Override use(printing);
  const std::string pdf = ::testing::TempDir() + "/orientation.pdf";
  printing.Printer().SetOutputFileName(pdf);
  {
    TQVPrinter pages;
    pages.SetOrientation(1);
    EXPECT_EQ(printing.Printer().Orientation(), poLandscape);
    pages.Clear();
    pages.Finish();
    printing.Printer().SetOrientation(poPortrait);  // as a print dialog may
    pages.PrintPages(1, 1);
    EXPECT_EQ(printing.Printer().Orientation(), poPortrait);
    // Sets landscape by hand once more, so the portrait read after the block can come only from
    // the destruction of pages.
    printing.Printer().SetOrientation(poLandscape);
  }
  EXPECT_EQ(printing.Printer().Orientation(), poPortrait);
}

// The job is never ended. The exception unwinds past TPrintJob, and its destructor has to abandon
// the output and release the printer.
TEST_F(PrintTest, AnAbortedJobLeavesNoFileAndNoJob) {
  FakePrintService printing;
  const std::string pdf = ::testing::TempDir() + "/aborted.pdf";
  printing.Printer().SetOutputFileName(pdf);
  try {
    TPrintJob job(printing.Printer());
    job.Canvas().drawText(100, 100, "half");
    throw std::runtime_error("drawing failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(printing.Printer().Printing());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
}

// A printed PDF goes to the name the print dialog gave as any file the
// user names does: a FIFO or a link to one is refused before the job
// starts (nothing hangs), a link is replaced and never written through, a
// private file keeps its mode, and an aborted job leaves the old file as
// it was.
TEST_F(PrintTest, APdfReplacesOnlyARegularFileAndKeepsItsMode) {
  // Opening a FIFO that has no reader can block for good, so the deadline object lives as long as
  // the whole test.
  const vellora::testing::THangDeadline deadline;
  const std::string folder = ::testing::TempDir() + "/pdf-targets";
  struct Case {
    const char* what;
    std::function<void(const std::string& target, const std::string& victim)> before;
    const char* refusal;  // nullptr: printed
    bool abort = false;
  };
  const Case cases[] = {
      {"a private file",
       [](const std::string& t, const std::string&) {
         // The temporary stream closes at the end of this statement, so the old text is on disk
         // before the mode changes.
         std::ofstream(t) << "old";
         ::chmod(t.c_str(), 0600);
       },
       nullptr},
      {"a link to the user's own file",
       [](const std::string& t, const std::string& v) { ::symlink(v.c_str(), t.c_str()); },
       nullptr},
      {"a FIFO", [](const std::string& t, const std::string&) { ::mkfifo(t.c_str(), 0666); },
       "it is a FIFO, not a regular file"},
      {"a link to a FIFO",
       [folder](const std::string& t, const std::string&) {
         ::mkfifo((folder + "/fifo").c_str(), 0666);
         ::symlink((folder + "/fifo").c_str(), t.c_str());
       },
       "it is a link to a FIFO, which is not written to"},
      {"an aborted job over a private file",
       [](const std::string& t, const std::string&) {
         std::ofstream(t) << "old";
         ::chmod(t.c_str(), 0600);
       },
       nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case from an empty folder; a FIFO or link left by the case before would make
    // mkfifo or symlink fail.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string target = folder + "/month.pdf";
    const std::string victim = folder + "/bashrc";
    // The link case points at this file. Its text is compared after the job to prove that nothing
    // was written through the link.
    std::ofstream(victim) << "export PATH";
    c.before(target, victim);
    FakePrintService printing;
    printing.Printer().SetOutputFileName(target);
    try {
      TPrintJob job(printing.Printer());
      // Getting here means the constructor accepted the target, which is a failure for the cases
      // that expect a refusal.
      EXPECT_EQ(c.refusal, nullptr) << "the job started";
      EXPECT_EQ(printing.Printer().OutputFileName(), target);
      job.Canvas().drawText(100, 100, "page");
      if (c.abort) throw std::runtime_error("drawing failed");
      // Only a job that reaches End puts its PDF in place of the target; leaving the block without
      // it aborts the job.
      job.End();
    } catch (const std::runtime_error& e) {
      // The abort and a refusal throw the same exception type, so the case itself decides which
      // message is expected.
      if (c.abort) {
        EXPECT_EQ(std::string(e.what()), "drawing failed");
      } else {
        ASSERT_NE(c.refusal, nullptr) << e.what();
        EXPECT_EQ(std::string(e.what()), "Cannot write \"" + target + "\": " + c.refusal);
      }
    }
    EXPECT_FALSE(printing.Printer().Printing());
    EXPECT_EQ(printing.Printer().OutputFileName(), target);
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "export PATH");
    struct stat st {};
    // lstat looks at the name itself and does not follow links, so a link that was left in place
    // would fail the regular-file check below.
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    // A refused target is still a FIFO or a link to one, and opening it for reading below would
    // block.
    if (c.refusal != nullptr) continue;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    std::ifstream pdf(target, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(pdf), {});
    if (c.abort) {
      EXPECT_EQ(bytes, "old");
    } else {
      EXPECT_TRUE(bytes.starts_with("%PDF-")) << bytes.substr(0, 10);
      // The header alone could come from a cut-off file; the end marker shows that the PDF was
      // written to its end.
      EXPECT_NE(bytes.find("%%EOF"), std::string::npos);
    }
    // Matches both the printed and the aborted private-file case, so the mode must stay 0600
    // whether the file was replaced or kept.
    if (std::string(c.what).find("private") != std::string::npos) {
      EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      names.insert(e.path().filename().string());
    // No working file may stay beside the target, after a finished job or an aborted one.
    EXPECT_EQ(names, (std::set<std::string>{"bashrc", "month.pdf"}));
  }
}

TEST_F(PrintTest, PaintingPaintsMarginsAndPageWithoutDrawingAgain) {
  FakePrintService printing;
  PrintSeam::Override use(printing);
  TQVPrinter pages;
  pages.SetMargins({20, 20, 80, 80});
  pages.ShowMargins = true;
  pages.SetOrientation(0);
  pages.Clear();
  pages.PageCanvas(1)->PenWidth = 40;
  pages.PageCanvas(1)->Line(0, 7200, 11520, 7200);
  pages.Finish();
  // 144 pixels an inch: 20 twips are 2 pixels, 80 are 8.
  QImage box(8 * 144, 11 * 144, QImage::Format_RGB32);
  for (int zoom = 0; zoom < 3; ++zoom) {
    // Green is a colour the page never uses, so a pixel that PaintPage leaves untouched shows up
    // in the checks.
    box.fill(Qt::green);
    QPainter painter(&box);
    pages.PaintPage(painter, 1, box.width(), box.height(), 144);
    painter.end();
  }
  // Three paints replay the one finished recording, so the count does not move.
  EXPECT_EQ(pages.DrawCount(), 1);
  EXPECT_EQ(box.pixelColor(1, 100), QColor(Qt::black));  // margin
  EXPECT_EQ(box.pixelColor(3, 100), QColor(Qt::white));  // page
  EXPECT_EQ(box.pixelColor(box.width() - 10, 100), QColor(Qt::white));
  // The box is 1152 pixels wide and the right margin takes the last 8, from 1144 on: pixel 1142 is
  // page and 1145 is margin.
  EXPECT_EQ(box.pixelColor(box.width() - 7, 100), QColor(Qt::black));
  // 7200 twips are 720 pixels, and the top margin adds 2. The 40-twip pen is 4 pixels thick, so
  // row 722 lies inside the line.
  EXPECT_EQ(box.pixelColor(300, 720 + 2), QColor(Qt::black));  // the line, shifted 2
  // A page that is missing paints white only.
  QImage empty(100, 100, QImage::Format_RGB32);
  empty.fill(Qt::green);
  QPainter painter(&empty);
  pages.PaintPage(painter, 2, 100, 100, 10);
  painter.end();
  EXPECT_EQ(empty.pixelColor(50, 50), QColor(Qt::white));
}

}  // namespace
}  // namespace vellora::print
