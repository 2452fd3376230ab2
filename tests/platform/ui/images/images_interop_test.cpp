// Our picture files checked by other programs: ImageMagick reads the JPEG we
// write as quality 90 with 2x2 luminance sampling; libjpeg-turbo's djpeg
// decodes it to the same pixels we do; pictures that cjpeg and ImageMagick
// make (progressive, odd-sized, CMYK) decode to their colours; and Python's
// zlib and struct read icon.dt1's checksum and header as we mean them.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/ui/icon_list.h"
#include "platform/ui/jpeg_image.h"
#include "tests/platform/os/temp_dir.h"
#include "tests/platform/ui/images/picture_samples.h"
#include "tests/support/test_paths.h"

namespace vellora::ui {
namespace {

using os::testing::TempDir;
using testing::ExpectQuadrants;
using testing::FileBytes;
using testing::Quadrants;
using testing::WriteBytes;

// An exit code of -1 stands for a program that did not start, ran too long or crashed. The tests
// assert 0 and print err, so the cause shows in the failure.
struct TRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

TRun RunProgram(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  TRun run;
  // The limit is two minutes. On the early return the QProcess destructor kills a program that is
  // still running, so a hung tool does not outlive the test.
  if (!process.waitForStarted() || !process.waitForFinished(120'000)) {
    run.err = "did not run: " + process.errorString().toStdString();
    return run;
  }
  // exitCode means something just after a normal exit; a crash is turned into -1 so that it cannot
  // pass for success.
  run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput().toStdString();
  run.err = process.readAllStandardError().toStdString();
  return run;
}

QString Tool(const char* name) {
  // ImageMagick's own convert, not a wrapper that may stand in for it.
  if (std::string(name) == "convert" && std::filesystem::exists("/usr/bin/convert")) {
    return "/usr/bin/convert";
  }
  // Empty when the program is not on the search path, which REQUIRE_TOOL tests for.
  return QStandardPaths::findExecutable(name);
}

// Declares the variable in the caller's scope, so it cannot be wrapped in a block of its own.
// GTEST_FAIL returns from the function, so use it directly in a test body; a missing tool then
// fails the test and does not skip it.
#define REQUIRE_TOOL(var, name, package) \
  const QString var = Tool(name);        \
  if (var.isEmpty()) GTEST_FAIL() << name << " (" << package << ") is needed"

// A binary PPM (P6, maxval 255) as an RGB888 image.
QImage ParsePpm(const std::string& data) {
  std::size_t at = 0;
  // Skips white space, then takes everything up to the next. Each call moves at forward, so the
  // order of the calls below is the order of the header: magic, width, height, maxval. At the end
  // of the data it gives an empty string.
  auto token = [&] {
    while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) ++at;
    std::size_t start = at;
    while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at]))) ++at;
    return data.substr(start, at - start);
  };
  if (token() != "P6") return {};
  const int w = std::stoi(token());
  const int h = std::stoi(token());
  if (token() != "255") return {};
  ++at;  // the one white-space character before the pixels
  // The pixels must fill the rest exactly; output cut short or with extra bytes gives a null
  // image, which the caller's size check catches.
  if (data.size() - at != static_cast<std::size_t>(w) * h * 3) return {};
  QImage image(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y) {
    // Copied row by row because QImage pads each line to four bytes: at width 203 a row has 609
    // bytes of pixels but takes 612 in the image.
    std::memcpy(image.scanLine(y), data.data() + at + static_cast<std::size_t>(y) * w * 3,
                static_cast<std::size_t>(w) * 3);
  }
  return image;
}

// The largest gap in any colour channel of any pixel, alpha left out. Walks the size of a, so b
// must be at least as large.
int LargestDifference(const QImage& a, const QImage& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q))});
    }
  }
  return worst;
}

TEST(ImagesInteropTest, JpegIsQuality90WithDefaultSampling) {
  REQUIRE_TOOL(identify, "identify", "imagemagick");
  TempDir dir;
  const std::string path = dir.File("month.jpg");
  // Neither side is a multiple of the 16-pixel block that 2x2 sampling gives: 203 = 12 * 16 + 11
  // and 151 = 9 * 16 + 7, so the right and bottom blocks are partly filled.
  WriteJpeg(Quadrants(203, 151), path);
  const TRun run =
      RunProgram(identify, {"-format", "%Q %[jpeg:sampling-factor]", QString::fromStdString(path)});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "90 2x2,1x1,1x1");
}

TEST(ImagesInteropTest, DjpegDecodesOurJpegToOurPixels) {
  REQUIRE_TOOL(djpeg, "djpeg", "libjpeg-turbo-progs");
  TempDir dir;
  const std::string path = dir.File("month.jpg");
  WriteJpeg(Quadrants(203, 151), path);
  const TRun run = RunProgram(djpeg, {"-ppm", QString::fromStdString(path)});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");  // no warning about the data
  const QImage theirs = ParsePpm(run.out);
  // Has to stop the test: a null image from ParsePpm would give LargestDifference nothing to
  // compare, and it would return 0.
  ASSERT_EQ(theirs.size(), QSize(203, 151));
  ExpectQuadrants(theirs, 8);
  // One step per channel is allowed, since two decoders may round differently.
  EXPECT_LE(LargestDifference(theirs, ReadJpeg(path)), 1);
}

TEST(ImagesInteropTest, PicturesOfOtherProgramsDecode) {
  REQUIRE_TOOL(cjpeg, "cjpeg", "libjpeg-turbo-progs");
  REQUIRE_TOOL(convert, "convert", "imagemagick");
  TempDir dir;
  const QString ppm = QString::fromStdString(dir.File("q.ppm"));
  // The one source picture for all the cases below, which differ in the program and options that
  // turn it into a JPEG.
  ASSERT_TRUE(Quadrants(45, 31).convertToFormat(QImage::Format_RGB888).save(ppm, "PPM"));
  const auto out = [&](const char* name) { return QString::fromStdString(dir.File(name)); };
  const struct {
    const char* name;
    QString program;
    QStringList args;
    QString output;
    bool grey;
  } cases[] = {
      {"progressive", cjpeg, {"-progressive", "-outfile", out("p.jpg"), ppm}, out("p.jpg"), false},
      {"progressive grey",
       cjpeg,
       {"-progressive", "-grayscale", "-outfile", out("g.jpg"), ppm},
       out("g.jpg"),
       true},
      {"restart markers, no subsampling",
       cjpeg,
       {"-restart", "1", "-sample", "1x1", "-outfile", out("r.jpg"), ppm},
       out("r.jpg"),
       false},
      {"arithmetic coding",
       cjpeg,
       {"-arithmetic", "-outfile", out("a.jpg"), ppm},
       out("a.jpg"),
       false},
      {"CMYK", convert, {ppm, "-colorspace", "CMYK", out("c.jpg")}, out("c.jpg"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TRun run = RunProgram(c.program, c.args);
    // Without this stop, a tool that failed would show up as a reading error of ours.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const QImage image = ReadJpeg(c.output.toStdString());
    EXPECT_EQ(image.size(), QSize(45, 31));
    ExpectQuadrants(image, 40, c.grey);
  }
}

TEST(ImagesInteropTest, PythonReadsTheIconFileAsWeMeanIt) {
  TempDir dir;
  const std::string path = dir.File(kIconFileName);
  TIconList list(32, 32, clSilver);
  QImage icon(32, 32, QImage::Format_ARGB32);
  // Four different bytes, so a swapped channel shows: the pixel is 0x78123456, alpha on top, and
  // lies in the file as 56 34 12 78.
  icon.fill(qRgba(0x12, 0x34, 0x56, 0x78));
  list.Add(icon);
  list.Add(icon);
  WriteIconFile(list, path);
  // The "<" means little-endian without padding, so the format covers 8 + 4 * 2 + 4 = 20 bytes,
  // the whole header. The checksum is taken over all but the last four bytes, as in the C++ code.
  const char* script =
      "import struct, sys, zlib\n"
      "d = open(sys.argv[1], 'rb').read()\n"
      "magic, ver, n, w, h, bk = struct.unpack('<8sHHHHI', d[:20])\n"
      "px = struct.unpack('<I', d[20:24])[0]\n"
      "crc_ok = zlib.crc32(d[:-4]) == struct.unpack('<I', d[-4:])[0]\n"
      "print(magic, ver, n, w, h, hex(bk), hex(px), crc_ok, len(d))\n";
  // With -c the script text is followed by its own arguments, so the path arrives as sys.argv[1].
  const TRun run = RunProgram(VELLORA_PYTHON, {"-c", script, QString::fromStdString(path)});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Two icons make the length 20 + 8192 + 4 = 8216.
  EXPECT_EQ(run.out, "b'VLICONS\\x00' 1 2 32 32 0xc0c0c0 0x78123456 True " +
                         std::to_string(20 + 2 * 32 * 32 * 4 + 4) + "\n");
}

}  // namespace
}  // namespace vellora::ui
