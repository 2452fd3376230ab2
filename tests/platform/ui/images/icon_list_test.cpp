// The icon list and its file icon.dt1: what is written reads back pixel for
// pixel; every kind of bad file is ignored for the reason it is bad; the
// built-in lists are whole; drawing shows the background colour through
// transparent parts.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <filesystem>
#include <functional>

#include "platform/ui/icon_list.h"
#include "tests/platform/os/temp_dir.h"
#include "tests/platform/ui/images/picture_samples.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_paths.h"

namespace vellora::ui {
namespace {

namespace fs = std::filesystem;
using os::testing::TempDir;
using test_support::TScopedEnv;
using testing::FileBytes;
using testing::WriteBytes;

// Value for VELLORA_ICON_DIR in the tests below: while it is set, IconFolder answers this folder
// and the built-in lists are made from its pictures.
std::string SourceIconDir() {
  return std::string(VELLORA_SOURCE_DIR) + "/resources/icons";
}

// A 32 x 32 image whose every pixel differs from its neighbours', alpha
// included, so a swapped channel, row or image shows.
QImage Pattern(int seed) {
  QImage image(32, 32, QImage::Format_ARGB32);
  for (int y = 0; y < 32; ++y) {
    // The format is not premultiplied, so a pixel keeps its colour even where its alpha is 0, and
    // a list that lost colours under low alpha would compare unequal.
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < 32; ++x) {
      const unsigned v = static_cast<unsigned>(seed * 7919 + y * 131 + x * 17);
      // Each channel takes other bits of v. For seed 0, pixel (1, 0) has v = 17, giving red 17,
      // green 17 >> 3 = 2, blue 17 >> 5 = 0 and alpha 1.
      row[x] = qRgba(v & 0xFF, (v >> 3) & 0xFF, (v >> 5) & 0xFF, (x + y * 3 + seed) & 0xFF);
    }
  }
  return image;
}

// Image i is Pattern(i), so a test can tell from a picture which position it came from.
TIconList SampleList(int count, TColorRef background = clSilver) {
  TIconList list(32, 32, background);
  for (int i = 0; i < count; ++i) list.Add(Pattern(i));
  return list;
}

// Bare names in the order the iterator gives them, which is unspecified. The callers expect one
// entry or none; a test expecting more would have to sort first.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Little-endian, low byte first: 1025 = 0x0401 is stored as 01 04. The vector is not grown, so at
// + 1 must lie inside it.
void PutU16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Same byte order as PutU16: 0x12345678 becomes 78 56 34 12.
void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A changed header is given a matching checksum, so the check of that
// header field itself has to refuse it.
void FixCrc(std::vector<std::uint8_t>& b) {
  // The last four bytes hold the checksum of everything before them. Call this after every other
  // change, a resize included, because both the place and the value depend on the final size. The
  // vector must hold at least four bytes.
  PutU32(b, b.size() - 4, IconFileChecksum(std::span(b).first(b.size() - 4)));
}

TEST(IconFileTest, WrittenListReadsBackPixelForPixel) {
  TempDir dir;
  const std::string path = dir.File(kIconFileName);
  const TIconList list = SampleList(3, clSilver);
  WriteIconFile(list, path);
  // Header, pixels at four bytes each, checksum: 20 + 12288 + 4 = 12312 bytes.
  EXPECT_EQ(fs::file_size(path), 20u + 3u * 32 * 32 * 4 + 4);

  std::string why;
  std::optional<TIconList> back = ReadIconFile(path, &why);
  ASSERT_TRUE(back.has_value()) << why;
  EXPECT_EQ(back->Count(), 3);
  EXPECT_EQ(back->Width(), 32);
  EXPECT_EQ(back->BkColor(), clSilver);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back->Image(i), list.Image(i)) << "image " << i;
  }

  // Rewriting replaces the file whole, keeps its permissions and leaves
  // nothing else beside it.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  // The second list is shorter (4120 bytes) and has another background, so bytes left over from
  // the first file would show in the size check or the colour.
  WriteIconFile(SampleList(1, clWhite), path);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  back = ReadIconFile(path);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Count(), 1);
  EXPECT_EQ(back->BkColor(), clWhite);
  // A temporary file forgotten by either write would appear here as a second entry.
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{kIconFileName});
}

TEST(IconFileTest, BadFilesAreIgnoredForTheirReason) {
  const std::vector<std::uint8_t> good = EncodeIconFile(SampleList(3));
  // If the undamaged bytes did not decode, the refusals below would prove nothing about the
  // damage.
  ASSERT_TRUE(DecodeIconFile(good).has_value());
  const std::size_t image_bytes = 32 * 32 * 4;

  struct TCase {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* reason;  // a part of the reason given
  };
  // The reasons also pin the order of the checks. The cases that change the length leave the
  // checksum wrong too, yet must be told as a file size error; a count of 1025 no longer fits the
  // length either, yet must be told as a count error.
  const TCase cases[] = {
      {"empty", [](auto& b) { b.clear(); }, "too short"},
      {"foreign stream",
       [](auto& b) {
         // The array's closing zero is copied as well, 19 bytes in all. The length stays right and
         // the old checksum no longer matches, so the expected reason shows that the leading bytes
         // are judged before the checksum.
         const char kStream[] = "TPF0\x0bTImageList\x02IL";
         std::copy(std::begin(kStream), std::end(kStream), b.begin());
       },
       "not an icon file"},
      {"truncated by one byte", [](auto& b) { b.pop_back(); }, "file size"},
      {"truncated in the pixels", [&](auto& b) { b.resize(20 + image_bytes + 7); }, "file size"},
      {"a byte too many", [](auto& b) { b.push_back(0); }, "file size"},
      {"pixel changed", [](auto& b) { b[20 + 100] ^= 0x01; }, "checksum"},
      {"checksum changed", [](auto& b) { b.back() ^= 0x80; }, "checksum"},
      {"version 2", [](auto& b) { PutU16(b, 8, 2), FixCrc(b); }, "version"},
      {"count beyond the images", [](auto& b) { PutU16(b, 10, 4), FixCrc(b); }, "file size"},
      {"count over the limit", [](auto& b) { PutU16(b, 10, 1025), FixCrc(b); }, "1025 icons"},
      {"16 x 16 icons",
       [&](auto& b) {
         PutU16(b, 12, 16);
         PutU16(b, 14, 16);
         // Three icons of 16 x 16 need 20 + 3072 + 4 = 3096 bytes. With the length and then the
         // checksum made to agree, the icon size is the one thing left to refuse.
         b.resize(20 + 3 * 16 * 16 * 4 + 4);
         FixCrc(b);
       },
       "16 x 16"},
      {"zero width", [](auto& b) { PutU16(b, 12, 0), FixCrc(b); }, "0 x 32"},
      {"not a colour", [](auto& b) { PutU32(b, 16, 0x12345678), FixCrc(b); }, "not a colour"},
  };
  TempDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so damage does not add up from one case to the next.
    std::vector<std::uint8_t> bytes = good;
    c.damage(bytes);
    std::string why;
    EXPECT_FALSE(DecodeIconFile(bytes, &why).has_value());
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    const std::string path = dir.File(kIconFileName);
    WriteBytes(path, bytes);
    // The same bytes must be refused through a file as well, here without asking for the reason,
    // which is optional.
    EXPECT_FALSE(ReadIconFile(path).has_value());
  }
  // A file larger than any sound one is refused before it is read.
  const std::string huge = dir.File("huge.dt1");
  // The comma expression writes the file first, since resize_file needs an existing one, and then
  // stretches it to 20 + 1025 * 4096 + 4 = 4198424 bytes, the length that 1025 icons would take.
  fs::resize_file((WriteBytes(huge, good), huge), 20 + 1025 * image_bytes + 4);
  std::string why;
  EXPECT_FALSE(ReadIconFile(huge, &why).has_value());
  EXPECT_NE(why.find("too large"), std::string::npos) << why;
  EXPECT_FALSE(ReadIconFile(dir.File("missing.dt1"), &why).has_value());
  // The message has to name the file. Since why still held the text of the case before, this also
  // shows that it is replaced.
  EXPECT_NE(why.find("missing.dt1"), std::string::npos) << why;
}

TEST(IconFileTest, OnlyListsOf32PixelIconsAreWritten) {
  TempDir dir;
  // Add scales the 32-pixel pattern to 20 x 20, so the list itself is valid and the refusal comes
  // from the file format, which takes 32-pixel icons.
  TIconList moons(20, 20);
  moons.Add(Pattern(0));
  EXPECT_THROW(WriteIconFile(moons, dir.File(kIconFileName)), EImageFileError);
  EXPECT_TRUE(FolderEntries(dir.path()).empty());
}

TEST(IconFileTest, AFailedWriteReportsAndLeavesNothing) {
  TempDir dir;
  fs::create_directory(dir.File("icon.dt1"));  // a folder in the file's place
  EXPECT_THROW(WriteIconFile(SampleList(1), dir.File("icon.dt1")), EImageFileError);
  // Missing parent folders are reported, not created; the listing below would show a new "no"
  // folder.
  EXPECT_THROW(WriteIconFile(SampleList(1), dir.File("no/such/folder/icon.dt1")), EImageFileError);
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"icon.dt1"});
  EXPECT_TRUE(fs::is_directory(dir.File("icon.dt1")));
}

TEST(IconFileTest, EventIconsComeFromASoundFileOfAllIconsElseBuiltIn) {
  TScopedEnv icons("VELLORA_ICON_DIR", SourceIconDir());
  // Loaded while the variable points at the source pictures, as reference for both halves of the
  // test.
  const TIconList built_in = BuiltInEventIcons();
  TempDir dir;
  const std::string path = dir.File(kIconFileName);

  TIconList changed = built_in;
  // One icon is changed so that image 1 tells the two sources apart: Pattern(42) comes from the
  // file, anything equal to built_in.Image(1) from the fallback.
  changed.Replace(1, Pattern(42));
  WriteIconFile(changed, path);
  EXPECT_EQ(LoadEventIcons(path).Image(1), Pattern(42));

  // The cases run in order on one path: the first removes the file written above, and the next two
  // each put a new one there. The file with three icons is sound in itself and is passed over for
  // its count alone.
  struct TCase {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"no file", [&] { fs::remove(path); }},
      {"too few icons", [&] { WriteIconFile(SampleList(3), path); }},
      {"damaged",
       [&] {
         // Nine bytes, less than the 20-byte header, so there is no complete header to read.
         WriteBytes(path, {'V', 'L', 'I', 'C', 'O', 'N', 'S', 0, 1});
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    const TIconList loaded = LoadEventIcons(path);
    // Stops the test before Image(1) is asked of a list that may be too short.
    ASSERT_EQ(loaded.Count(), TIconList::kEventIconCount);
    EXPECT_EQ(loaded.Image(1), built_in.Image(1));
  }
}

TEST(BuiltInIconsTest, ListsAreWholeAndEveryPictureIsItsOwn) {
  TScopedEnv icons("VELLORA_ICON_DIR", SourceIconDir());
  const struct {
    TIconList list;
    int count;
    int side;
  } lists[] = {
      {BuiltInEventIcons(), TIconList::kEventIconCount, 32},
      {BuiltInMoonIcons(), TIconList::kMoonIconCount, 20},
  };
  for (const auto& l : lists) {
    ASSERT_EQ(l.list.Count(), l.count);
    for (int i = 0; i < l.count; ++i) {
      SCOPED_TRACE("image " + std::to_string(i));
      const QImage& image = l.list.Image(i);
      EXPECT_EQ(image.size(), QSize(l.side, l.side));
      EXPECT_EQ(image.format(), QImage::Format_ARGB32);
      int opaque = 0;
      for (int y = 0; y < l.side; ++y) {
        for (int x = 0; x < l.side; ++x) opaque += qAlpha(image.pixel(x, y)) == 255;
      }
      // More fully opaque pixels than one row holds: at least 33 for an event icon, 21 for a moon.
      // A blank icon, which a missing picture leaves in the event list, counts 0 and fails.
      EXPECT_GT(opaque, l.side) << "hardly anything drawn";
      // Comparing with the earlier images alone still covers each pair once.
      for (int j = 0; j < i; ++j) EXPECT_NE(image, l.list.Image(j)) << "same as image " << j;
    }
  }
  // Event icons are transparent around the drawing, so a grey day's cell
  // shows through; the moon symbols carry their cell's colour, white for
  // the first four, silver for the next four, white for the note mark.
  const TIconList& events = lists[0].list;
  // The corner pixel stands for the area around the drawing.
  for (int i = 0; i < events.Count(); ++i) EXPECT_EQ(qAlpha(events.Image(i).pixel(0, 0)), 0);
  const TIconList& moons = lists[1].list;
  for (int i = 0; i < moons.Count(); ++i) {
    // Both constants serve as image indexes: silver runs from kMoonOnGray up to, but not
    // including, kNoteMark.
    const QRgb want =
        i >= kMoonOnGray && i < kNoteMark ? qRgb(0xC0, 0xC0, 0xC0) : qRgb(255, 255, 255);
    EXPECT_EQ(moons.Image(i).pixel(0, 0), want) << "moon image " << i;
  }
}

TEST(BuiltInIconsTest, PicturesBuiltIntoTheProgramAreTheSourceOnes) {
  // This test program carries the resource file, as the calendar does, and
  // has no installed folder beside it.
  std::optional<TScopedEnv> unset;
  // The override is made just when the variable is set, and the optional keeps it alive to the end
  // of the test instead of the end of the if.
  if (std::getenv("VELLORA_ICON_DIR") != nullptr) unset.emplace("VELLORA_ICON_DIR", "");
  // The ":/" prefix is Qt's path into compiled-in resources. Without this check the test could
  // compare the source folder with itself.
  ASSERT_EQ(IconFolder(), ":/icons");
  // These lists must be loaded before the next override, because the folder is looked up when a
  // list is built.
  const TIconList events = BuiltInEventIcons();
  const TIconList moons = BuiltInMoonIcons();
  TScopedEnv source("VELLORA_ICON_DIR", SourceIconDir());
  ASSERT_EQ(IconFolder(), SourceIconDir());
  const TIconList source_events = BuiltInEventIcons();
  const TIconList source_moons = BuiltInMoonIcons();
  for (int i = 0; i < TIconList::kEventIconCount; ++i) {
    EXPECT_EQ(events.Image(i), source_events.Image(i)) << "event icon " << i;
  }
  for (int i = 0; i < TIconList::kMoonIconCount; ++i) {
    EXPECT_EQ(moons.Image(i), source_moons.Image(i)) << "moon icon " << i;
  }
}

TEST(BuiltInIconsTest, MissingPicturesLeaveBlankIconsInPlace) {
  TempDir empty;
  TScopedEnv icons("VELLORA_ICON_DIR", empty.path());
  const TIconList events = BuiltInEventIcons();
  // A missing picture must not shorten the list, or the icons after it would move to other
  // indexes.
  ASSERT_EQ(events.Count(), TIconList::kEventIconCount);
  EXPECT_EQ(qAlpha(events.Image(5).pixel(16, 16)), 0);
  EXPECT_EQ(BuiltInMoonIcons().Count(), TIconList::kMoonIconCount);
}

TEST(IconListTest, EditingKeepsOrderAndSize) {
  TIconList list;
  list.Add(Pattern(0));
  // The pixels of this image are never set, so just its size and format are checked before Replace
  // puts a known picture in its place.
  list.Add(QImage(64, 48, QImage::Format_RGB888));  // scaled to the list's size
  list.Add(Pattern(2));
  EXPECT_EQ(list.Image(1).size(), QSize(32, 32));
  EXPECT_EQ(list.Image(1).format(), QImage::Format_ARGB32);

  list.Replace(1, Pattern(1));
  // The later icons move down by one: patterns 0, 1, 2 become 1, 2 at indexes 0 and 1.
  list.Delete(0);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Image(0), Pattern(1));
  EXPECT_EQ(list.Image(1), Pattern(2));

  // With two icons left, 2 is the first index past the end.
  EXPECT_THROW(list.Image(2), std::out_of_range);
  EXPECT_THROW(list.Replace(-1, Pattern(0)), std::out_of_range);
  EXPECT_THROW(list.Delete(2), std::out_of_range);
  EXPECT_THROW(list.Add(QImage()), std::invalid_argument);
  EXPECT_THROW(TIconList(0, 32), std::invalid_argument);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(IconListTest, DrawingShowsTheBackgroundThroughTransparentParts) {
  QImage icon(32, 32, QImage::Format_ARGB32);
  icon.fill(Qt::transparent);
  icon.setPixel(1, 1, qRgba(255, 0, 0, 255));  // opaque red
  icon.setPixel(2, 2, qRgba(0, 0, 255, 128));  // half blue
  TIconList list(32, 32, clSilver);
  list.Add(icon);

  QImage canvas(40, 40, QImage::Format_RGB32);
  // Black differs from the silver background, so a canvas showing through where the background
  // belongs would be seen.
  canvas.fill(Qt::black);
  {
    // The block ends the painter before the canvas is read.
    QPainter painter(&canvas);
    // Icon pixel (x, y) lands on canvas pixel (x + 4, y + 4), so the red one at (1, 1) is looked
    // for at (5, 5).
    list.Draw(painter, 4, 4, 0);
  }
  EXPECT_EQ(canvas.pixel(3, 3), qRgb(0, 0, 0));           // outside: untouched
  EXPECT_EQ(canvas.pixel(4, 4), qRgb(0xC0, 0xC0, 0xC0));  // transparent: background
  EXPECT_EQ(canvas.pixel(5, 5), qRgb(255, 0, 0));
  const QRgb half = canvas.pixel(6, 6);
  // Alpha 128 over silver 192: red is 192 * 127 / 255, about 96 = 0x60, and blue is 128 + 96 = 224
  // = 0xE0. The margin of 2 allows for rounding.
  EXPECT_NEAR(qRed(half), 0x60, 2);
  EXPECT_NEAR(qBlue(half), 0xE0, 2);

  // The icon was added under silver. White here shows that the background is applied at drawing
  // time and not mixed into the stored picture.
  list.SetBkColor(clWhite);
  const QImage drawn = list.ImageOnBackground(0);
  EXPECT_EQ(drawn.pixel(0, 0), qRgb(255, 255, 255));
  EXPECT_EQ(drawn.pixel(1, 1), qRgb(255, 0, 0));
}

}  // namespace
}  // namespace vellora::ui
