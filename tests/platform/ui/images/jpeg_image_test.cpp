// JPEG pictures: what is written reads back; baseline, progressive, grey and
// CMYK files of odd sizes decode with the right colours; damaged files and
// absurd sizes are refused with a message, quietly, without ending the
// process; a failed write leaves no file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QImage>
#include <filesystem>
#include <functional>

#include "platform/ui/jpeg_image.h"
#include "tests/platform/os/temp_dir.h"
#include "tests/platform/ui/images/picture_samples.h"

namespace vellora::ui {
namespace {

namespace fs = std::filesystem;
using os::testing::TempDir;
using testing::ExpectQuadrants;
using testing::FileBytes;
using testing::FixturePath;
using testing::Quadrants;

// The frame header's size fields (height, then width, big-endian) of the
// first SOF0/1/2 marker.
void SetFrameSize(std::vector<std::uint8_t>& jpeg, unsigned width, unsigned height) {
  // Starts behind the two-byte start marker. From the marker's FF, the length takes bytes 2 and 3
  // and the sample precision byte 4, which puts height at 5 and width at 7. The loop bound keeps i
  // + 8 inside the data. A width of 20000 = 0x4E20 is written as 4E 20.
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xC0 && jpeg[i + 1] <= 0xC2) {
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      return;
    }
  }
  FAIL() << "no frame header";
}

// Decoding that fails must say why, and say nothing on the console.
void ExpectRefused(const std::function<QImage()>& decode, const std::string& reason_part) {
  ::testing::internal::CaptureStderr();
  // Stays empty when decode does not throw, so the search for the reason below fails and an
  // accepted picture is reported.
  std::string message;
  try {
    decode();
  } catch (const EImageFileError& e) {
    message = e.what();
  }
  // Capturing must end before the expectations, so that it covers the decoding alone.
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find(reason_part), std::string::npos) << "message: " << message;
  EXPECT_EQ(printed, "");
}

TEST(JpegImageTest, WrittenPictureReadsBack) {
  TempDir dir;
  const std::string path = dir.File("month.jpg");
  WriteJpeg(Quadrants(64, 48), path);
  const QImage back = ReadJpeg(path);
  EXPECT_EQ(back.size(), QSize(64, 48));
  EXPECT_EQ(back.format(), QImage::Format_RGB888);
  ExpectQuadrants(back, 8);

  // A second write replaces the first whole, with nothing left beside it.
  WriteJpeg(Quadrants(20, 10), path);
  // The new picture is smaller than the first, so the size shows which of the two is read.
  EXPECT_EQ(ReadJpeg(path).size(), QSize(20, 10));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(JpegImageTest, OddSizesRoundTrip) {
  // From a single pixel to sizes one past a multiple of 16 (17, 513), where the last block holds
  // one column or row of the picture.
  const QSize sizes[] = {{1, 1}, {17, 1}, {1, 17}, {37, 23}, {513, 9}};
  for (QSize size : sizes) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    const QImage back = ReadJpegFromMemory(EncodeJpeg(Quadrants(size.width(), size.height())));
    EXPECT_EQ(back.size(), size);
  }
  // Colours are checked on this size alone; in pictures one pixel wide or high there are no four
  // separate quadrants to look at.
  ExpectQuadrants(ReadJpegFromMemory(EncodeJpeg(Quadrants(37, 23))), 40);
}

TEST(JpegImageTest, TransparentPartsBecomeWhite) {
  QImage image(16, 16, QImage::Format_ARGB32);
  // Qt::transparent is black with alpha 0, so an encoder that merely dropped the alpha would give
  // black here. The bound of 250 leaves room for JPEG loss.
  image.fill(Qt::transparent);
  const QImage back = ReadJpegFromMemory(EncodeJpeg(image));
  EXPECT_GE(qRed(back.pixel(8, 8)), 250);
  EXPECT_GE(qBlue(back.pixel(8, 8)), 250);
}

TEST(JpegImageTest, FixturesOfEveryKindDecode) {
  const struct {
    const char* file;
    QSize size;
    bool grey;
  } cases[] = {
      {"progressive_37x23.jpg", {37, 23}, false},
      {"gray_17x9.jpg", {17, 9}, true},
      {"cmyk_37x23.jpg", {37, 23}, false},  // YCCK with Adobe's marker
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const QImage image = ReadJpeg(FixturePath(c.file));
    EXPECT_EQ(image.size(), c.size);
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    ExpectQuadrants(image, 40, c.grey);
  }
}

TEST(JpegImageTest, DamagedPicturesAreRefusedQuietly) {
  const std::vector<std::uint8_t> good = FileBytes(FixturePath("progressive_37x23.jpg"));
  // Cut-off data is tried in both codings: the fixture is progressive, this one is baseline.
  const std::vector<std::uint8_t> baseline = EncodeJpeg(Quadrants(64, 64));
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"empty", {}, "Empty input"},
      {"not a JPEG", {'T', 'P', 'F', '0', 1, 2, 3, 4}, "Not a JPEG"},
      {"headers only", {good.begin(), good.begin() + 200}, "Premature end"},
      {"progressive cut short", {good.begin(), good.end() - 300}, "Premature end"},
      {"baseline cut short",
       {baseline.begin(), baseline.begin() + baseline.size() / 2},
       "Premature end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused([&] { return ReadJpegFromMemory(c.bytes); }, c.reason);
  }
  // For a file that cannot be opened the message must name the path.
  ExpectRefused([] { return ReadJpeg("/nonexistent/picture.jpg"); }, "/nonexistent/picture.jpg");
  TempDir dir;
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
  // reader that did not look at the file type first could hang the test.
  ASSERT_EQ(::mkfifo(dir.File("fifo.jpg").c_str(), 0600), 0);
  ExpectRefused([&] { return ReadJpeg(dir.File("fifo.jpg")); }, "not a regular file");
}

TEST(JpegImageTest, AbsurdSizesAreRefusedBeforeDecoding) {
  const std::vector<std::uint8_t> good = FileBytes(FixturePath("progressive_37x23.jpg"));
  const struct {
    // Huge both ways, too long on each side in turn, and 16384 x 8192, which comes to 134217728
    // pixels.
    unsigned width, height;
  } too_large[] = {{20000, 20000}, {16385, 10}, {10, 16385}, {16384, 8192}};
  for (const auto& size : too_large) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    std::vector<std::uint8_t> bytes = good;
    // Just the header lies; the data behind it is still the 37 x 23 picture. The refusal must
    // therefore come from the stated size.
    SetFrameSize(bytes, size.width, size.height);
    ExpectRefused([&] { return ReadJpegFromMemory(bytes); }, "too large");
  }
  // The caller's limits count too: sides, pixels and scans.
  TJpegLimits narrow;
  // One less than the width of 37; the height of 23 would pass.
  narrow.max_side = 36;
  ExpectRefused([&] { return ReadJpegFromMemory(good, narrow); }, "too large");
  TJpegLimits few_pixels;
  // 37 * 23 = 851 pixels, so 850 is one too few.
  few_pixels.max_pixels = 37 * 23 - 1;
  ExpectRefused([&] { return ReadJpegFromMemory(good, few_pixels); }, "too large");
  TJpegLimits few_scans;
  // The fixture is progressive and has more than two scans, so its size passes and the scan count
  // refuses it.
  few_scans.max_scans = 2;
  ExpectRefused([&] { return ReadJpegFromMemory(good, few_scans); }, "too many scans");
  // Limits equal to the picture's own measures accept it, so both are inclusive.
  TJpegLimits exact;
  exact.max_side = 37;
  exact.max_pixels = 37 * 23;
  EXPECT_EQ(ReadJpegFromMemory(good, exact).size(), QSize(37, 23));
}

TEST(JpegImageTest, BadWritesThrowAndLeaveNoFile) {
  TempDir dir;
  EXPECT_THROW(WriteJpeg(Quadrants(8, 8), dir.File("no/such/folder/a.jpg")), EImageFileError);
  EXPECT_THROW(WriteJpeg(QImage(), dir.File("empty.jpg")), EImageFileError);
  // 0 and 101 lie just outside the quality range of 1 to 100.
  EXPECT_THROW(WriteJpeg(Quadrants(8, 8), dir.File("q0.jpg"), 0), EImageFileError);
  EXPECT_THROW(WriteJpeg(Quadrants(8, 8), dir.File("q101.jpg"), 101), EImageFileError);
  // A folder holds the target name, so the finished file cannot take its place.
  fs::create_directory(dir.File("taken.jpg"));
  EXPECT_THROW(WriteJpeg(Quadrants(8, 8), dir.File("taken.jpg")), EImageFileError);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename());
  // The folder made above is all that may remain: no picture, no temporary file and no newly made
  // parent folder.
  EXPECT_EQ(left, std::vector<std::string>{"taken.jpg"});
}

}  // namespace
}  // namespace vellora::ui
