/*
 * Keeps ordered lists of equally sized pictures, draws them over a background colour, and converts
 * a list of event icons to and from a checksummed binary file. A picture enters a list through one
 * fitting step that settles its size and pixel format, and both drawing and the file encoder rely
 * on that. Reading goes from path to bytes to checked header to list, and a refusal along the way
 * becomes an empty result with an optional reason. Loading the event icons falls back on the
 * built-in pictures when the file gives no usable list. Writing encodes the whole list in memory
 * before the target path is touched.
 */
#include "platform/ui/icon_list.h"

#include "platform/os/whole_file.h"
#include "platform/rtl/crc32.h"
#include "platform/ui/resource_folder.h"

#include <QDir>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <QtDebug>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace vellora::ui {
namespace {

constexpr char kMagic[8] = {'V', 'L', 'I', 'C', 'O', 'N', 'S', '\0'};
constexpr std::uint16_t kVersion = 1;
// The sum follows the field order: magic, version, count, width, height, background, 20 bytes in
// all. The decoder's fixed offsets 8, 10, 12, 14 and 16 and the encoder's order of writes must
// change together with it.
constexpr std::size_t kHeaderSize = 8 + 2 + 2 + 2 + 2 + 4;
constexpr std::size_t kCrcSize = 4;
constexpr int kMaxListSide = 256;
// The largest sound file, so a huge one is refused before it is read.
constexpr std::size_t kMaxIconFileSize =
    kHeaderSize +
    std::size_t{kMaxIconFileCount} * TIconList::kEventIconSize * TIconList::kEventIconSize * 4 +
    kCrcSize;

// The built-in pictures, by index.
constexpr std::array<const char*, TIconList::kEventIconCount> kEventIconFiles = {
    "il_00_anniversary.png",      "il_01_birthday.png",        "il_02_annual_a.png",
    "il_03_annual_b.png",         "il_04_annual_c.png",        "il_05_monthly.png",
    "il_06_four_weeks.png",       "il_07_federal_holiday.png", "il_08_new_year.png",
    "il_09_valentine.png",        "il_10_st_patrick.png",      "il_11_easter.png",
    "il_12_mothers_day.png",      "il_13_flag_day.png",        "il_14_fathers_day.png",
    "il_15_independence_day.png", "il_16_halloween.png",       "il_17_thanksgiving.png",
    "il_18_christmas.png",        "il_19_victoria_day.png",    "il_20_canadian_holiday.png",
    "il_21_september_11.png",
};
// The order must match TMoonIcon, because callers index by position. The grey version of a phase
// is the phase plus kMoonOnGray: kMoonFull (1) + 4 = 5, the grey full moon.
constexpr std::array<const char*, TIconList::kMoonIconCount> kMoonIconFiles = {
    "il2_0_first_quarter.png",     "il2_1_full_moon.png",          "il2_2_last_quarter.png",
    "il2_3_new_moon.png",          "il2_4_first_quarter_gray.png", "il2_5_full_moon_gray.png",
    "il2_6_last_quarter_gray.png", "il2_7_new_moon_gray.png",      "il2_8_note.png",
};

// Low byte first, whatever the machine's own byte order: 0x0120 is stored as 20 01.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Does no bounds check; the caller must know that at + 1 lies inside the span.
std::uint16_t GetU16(std::span<const std::uint8_t> in, std::size_t at) {
  return static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
}

std::uint32_t GetU32(std::span<const std::uint8_t> in, std::size_t at) {
  // Each byte is widened to unsigned before its shift, since a byte of 0x80 or more moved up 24
  // places would not fit a signed int.
  return static_cast<std::uint32_t>(in[at]) | (static_cast<std::uint32_t>(in[at + 1]) << 8) |
         (static_cast<std::uint32_t>(in[at + 2]) << 16) |
         (static_cast<std::uint32_t>(in[at + 3]) << 24);
}

// A plain colour, or a system colour (0x80 in the high byte, its index in
// the low byte).
bool IsColorRef(std::uint32_t v) {
  // 0x00FFFFFF and 0x80000005 pass; 0x01FFFFFF fails on its high byte, and 0x80000100 because its
  // middle bytes are not zero.
  return (v >> 24) == 0 || ((v >> 24) == 0x80 && (v & 0x00FFFF00u) == 0);
}

// Lets a failed check store its reason and return in one statement. A null why is allowed, and why
// stays untouched when decoding succeeds.
std::optional<TIconList> Refuse(std::string* why, const std::string& reason) {
  if (why != nullptr) *why = reason;
  return std::nullopt;
}

TIconList LoadBuiltIn(std::span<const char* const> files, int side) {
  const QString folder = QString::fromStdString(IconFolder());
  TIconList list(side, side, clWhite);
  QStringList missing;
  for (const char* file : files) {
    QImage image(folder + '/' + QString::fromLatin1(file));
    if (image.isNull()) {
      missing << QString::fromLatin1(file);
      // The blank takes the missing picture's position; skipping it would shift each later icon
      // down by one index.
      image = QImage(side, side, QImage::Format_ARGB32);
      image.fill(Qt::transparent);
    }
    list.Add(image);
  }
  // The names are gathered first, so one load gives a single warning however many pictures are
  // missing.
  if (!missing.isEmpty()) {
    qWarning("Icon pictures missing in %s, blank icons take their places: %s",
             qUtf8Printable(folder), qUtf8Printable(missing.join(", ")));
  }
  return list;
}

}  // namespace

std::uint32_t IconFileChecksum(std::span<const std::uint8_t> bytes) {
  return rtl::Crc32(bytes);
}

TIconList::TIconList(int width, int height, TColorRef background)
    : width_(width), height_(height), background_(background) {
  if (width < 1 || height < 1 || width > kMaxListSide || height > kMaxListSide) {
    throw std::invalid_argument("An image list's images are 1 to 256 pixels wide and high");
  }
}

void TIconList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) {
    throw std::out_of_range("Image list index " + std::to_string(index) + " out of range (" +
                            std::to_string(Count()) + " images)");
  }
}

// Gives the form in which images are stored. Proportions are not kept: a 64 x 32 picture is
// squeezed to 32 x 32.
QImage TIconList::Fitted(const QImage& image) const {
  if (image.isNull()) throw std::invalid_argument("An empty picture cannot join an image list");
  QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  if (argb.width() != width_ || argb.height() != height_) {
    // Smooth scaling can return a premultiplied format, so the result is converted again; the
    // encoder reads the raw pixels as plain ARGB.
    argb = argb.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
               .convertToFormat(QImage::Format_ARGB32);
  }
  return argb;
}

// The reference points into the list's own storage, so adding, deleting or clearing images can
// leave it dangling.
const QImage& TIconList::Image(int index) const {
  CheckIndex(index);
  return images_[static_cast<std::size_t>(index)];
}

QImage TIconList::ImageOnBackground(int index) const {
  CheckIndex(index);
  // A new QImage starts with undefined pixels; Draw fills the full rectangle first, so none of
  // them remain.
  QImage out(width_, height_, QImage::Format_RGB32);
  QPainter painter(&out);
  Draw(painter, 0, 0, index);
  return out;
}

void TIconList::Add(const QImage& image) {
  images_.push_back(Fitted(image));
}

void TIconList::Replace(int index, const QImage& image) {
  CheckIndex(index);
  // The index check and the fitting both come before the assignment, so a bad index or a null
  // picture leaves the old image in place.
  images_[static_cast<std::size_t>(index)] = Fitted(image);
}

void TIconList::Delete(int index) {
  CheckIndex(index);
  // Later images move down one index, so indexes held elsewhere beyond this one no longer name the
  // same picture.
  images_.erase(images_.begin() + index);
}

void TIconList::Draw(QPainter& painter, int x, int y, int index) const {
  CheckIndex(index);
  painter.fillRect(x, y, width_, height_, ColorFromRef(background_));
  painter.drawImage(x, y, images_[static_cast<std::size_t>(index)]);
}

std::vector<std::uint8_t> EncodeIconFile(const TIconList& list) {
  if (list.Width() != TIconList::kEventIconSize || list.Height() != TIconList::kEventIconSize) {
    throw EImageFileError("Only 32 x 32 icons are kept in an icon file");
  }
  if (list.Count() > kMaxIconFileCount) {
    throw EImageFileError("An icon file holds at most " + std::to_string(kMaxIconFileCount) +
                          " icons");
  }
  std::vector<std::uint8_t> out;
  out.reserve(kHeaderSize +
              static_cast<std::size_t>(list.Count()) * static_cast<std::size_t>(list.Width()) *
                  static_cast<std::size_t>(list.Height()) * 4 +
              kCrcSize);
  out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
  PutU16(out, kVersion);
  // The count fits 16 bits because the check above limits it to 1024.
  PutU16(out, static_cast<std::uint16_t>(list.Count()));
  PutU16(out, static_cast<std::uint16_t>(list.Width()));
  PutU16(out, static_cast<std::uint16_t>(list.Height()));
  PutU32(out, list.BkColor());
  for (int i = 0; i < list.Count(); ++i) {
    const QImage& image = list.Image(i);
    for (int y = 0; y < image.height(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      // A QRgb is 0xAARRGGBB and goes out low byte first, so opaque red, 0xFFFF0000, is stored as
      // 00 00 FF FF.
      for (int x = 0; x < image.width(); ++x) PutU32(out, row[x]);
    }
  }
  // The checksum is computed before PutU32 appends anything, so it covers the header and pixels
  // but not itself.
  PutU32(out, IconFileChecksum(out));
  return out;
}

std::optional<TIconList> DecodeIconFile(std::span<const std::uint8_t> bytes, std::string* why) {
  // Must come first: it guarantees that the magic comparison and the header reads below stay
  // inside the bytes.
  if (bytes.size() < kHeaderSize + kCrcSize) return Refuse(why, "too short for an icon file");
  if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return Refuse(why, "not an icon file");
  const std::uint16_t version = GetU16(bytes, 8);
  const std::uint16_t count = GetU16(bytes, 10);
  const std::uint16_t width = GetU16(bytes, 12);
  const std::uint16_t height = GetU16(bytes, 14);
  const std::uint32_t background = GetU32(bytes, 16);
  if (version != kVersion) return Refuse(why, "icon file version " + std::to_string(version));
  if (count > kMaxIconFileCount) return Refuse(why, std::to_string(count) + " icons");
  if (width != TIconList::kEventIconSize || height != TIconList::kEventIconSize) {
    return Refuse(why, "icons of " + std::to_string(width) + " x " + std::to_string(height));
  }
  const std::size_t pixels = std::size_t{width} * height;
  // For 22 icons this is 20 + 22 x 1024 x 4 + 4 = 90136 bytes. A count of 0 is accepted too, as a
  // 24-byte file that gives an empty list.
  const std::size_t expected = kHeaderSize + std::size_t{count} * pixels * 4 + kCrcSize;
  if (bytes.size() != expected) {
    return Refuse(why, "file size " + std::to_string(bytes.size()) + ", expected " +
                           std::to_string(expected));
  }
  const std::size_t body = expected - kCrcSize;
  // The exact size is already established, so the four bytes at body are the stored checksum and
  // everything before them is what it covers.
  if (IconFileChecksum(bytes.first(body)) != GetU32(bytes, body))
    return Refuse(why, "checksum mismatch");
  if (!IsColorRef(background)) return Refuse(why, "not a colour: " + std::to_string(background));

  TIconList list(width, height, background);
  std::size_t at = kHeaderSize;
  for (int i = 0; i < count; ++i) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      // The offset runs on across rows and icons and ends exactly at the checksum, so the size
      // check above makes a bounds test per pixel needless.
      for (int x = 0; x < width; ++x, at += 4) row[x] = GetU32(bytes, at);
    }
    // The image already has the list's size and format, so fitting leaves its pixels as they were
    // in the file.
    list.Add(image);
  }
  return list;
}

void WriteIconFile(const TIconList& list, const std::string& path) {
  // Encoding stands outside the try: a list of the wrong size or with too many icons throws its
  // own EImageFileError before any file is written.
  const std::vector<std::uint8_t> bytes = EncodeIconFile(list);
  try {
    os::WriteFileAtomically(path, bytes);
  } catch (const os::EWholeFileError& e) {
    throw EImageFileError(e.what());
  }
}

std::optional<TIconList> ReadIconFile(const std::string& path, std::string* why) {
  std::vector<std::uint8_t> bytes;
  try {
    // The bound is that of a full file, 20 + 1024 x 4096 + 4 = 4194328 bytes. A read error becomes
    // a refusal here, not an exception for the caller.
    bytes = os::ReadWholeFile(path, kMaxIconFileSize, os::TLinks::Refuse);
  } catch (const os::EWholeFileError& e) {
    return Refuse(why, e.what());
  }
  return DecodeIconFile(bytes, why);
}

TIconList LoadEventIcons(const std::string& path) {
  std::optional<TIconList> stored = ReadIconFile(path);
  // The list is taken whole or not at all: a sound file with 21 icons is dropped instead of being
  // topped up from the built-in ones. The reason for a refusal is not asked for here.
  if (stored && stored->Count() == TIconList::kEventIconCount) return std::move(*stored);
  return BuiltInEventIcons();
}

std::string IconFolder() {
  // An empty variable counts as unset. A set one is returned without checking that the folder
  // exists; pictures not found there become blanks in LoadBuiltIn.
  if (const char* env = std::getenv("VELLORA_ICON_DIR"); env != nullptr && *env != '\0') {
    return env;
  }
  if (std::string found = FindResourceFolder("icons"); !found.empty()) return found;
  if (QDir(QStringLiteral(":/icons")).exists()) return ":/icons";
  // The last resort is returned without a test at this point, so a caller gets no sign here that
  // the earlier places failed.
  return SourceResourceFolder("icons");
}

TIconList BuiltInEventIcons() {
  return LoadBuiltIn(kEventIconFiles, TIconList::kEventIconSize);
}

TIconList BuiltInMoonIcons() {
  return LoadBuiltIn(kMoonIconFiles, TIconList::kMoonIconSize);
}

}  // namespace vellora::ui
