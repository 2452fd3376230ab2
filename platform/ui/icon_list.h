// Image lists: ordered lists of equally sized images drawn on a background
// colour. The calendar has two: the event icons (22 images of 32 x 32, in
// the day cells, the event grid and the holiday list) and the moon symbols
// (8 phase symbols and the note mark, 20 x 20).
//
// Contract: every image of a list has the list's size and is kept as ARGB
// (Format_ARGB32, not premultiplied); an image of another size is scaled to
// it when added. Transparent parts show the background colour when drawn,
// so the same icon serves a white cell and a silver (grey-day) one. Indexes
// out of range throw std::out_of_range.
//
// The event icons the user changed are kept in the file icon.dt1, in a
// format of our own, all little-endian:
//   "VLICONS\0" (8 bytes), version u16 = 1, count u16 (at most 1024),
//   width u16 = 32, height u16 = 32, background COLORREF u32,
//   count x height x width pixels u32 0xAARRGGBB (row by row),
//   CRC-32 (IEEE) u32 of everything before it.
// A file that is not exactly that (foreign, truncated, too long, other
// sizes, a bad checksum) is not used: reading answers nothing, and the
// program keeps its built-in icons. Writing replaces the file atomically.
// Who may call: the GUI thread (drawing); reading and writing any thread.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/ui/colors.h"
#include "platform/ui/image_file_error.h"

class QPainter;

namespace vellora::ui {

class TIconList {
 public:
  static constexpr int kEventIconSize = 32;
  static constexpr int kEventIconCount = 22;
  static constexpr int kMoonIconSize = 20;
  static constexpr int kMoonIconCount = 9;

  // Requires 1 <= width, height <= 256 (else std::invalid_argument).
  explicit TIconList(int width = kEventIconSize, int height = kEventIconSize,
                     TColorRef background = clWhite);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Count() const { return static_cast<int>(images_.size()); }

  TColorRef BkColor() const { return background_; }
  void SetBkColor(TColorRef color) { background_ = color; }

  // The stored image (ARGB32, the list's size).
  const QImage& Image(int index) const;
  // The image as drawn: opaque, on the background colour.
  QImage ImageOnBackground(int index) const;

  // Appends, or replaces the image at index; image must not be null (else
  // std::invalid_argument).
  void Add(const QImage& image);
  void Replace(int index, const QImage& image);
  void Delete(int index);
  void Clear() { images_.clear(); }

  // Fills the list's rectangle at (x, y) with the background colour and
  // draws the image over it.
  void Draw(QPainter& painter, int x, int y, int index) const;

 private:
  void CheckIndex(int index) const;
  QImage Fitted(const QImage& image) const;

  int width_;
  int height_;
  TColorRef background_;
  std::vector<QImage> images_;
};

// Indexes into the moon-symbol list: the four phases on a white cell, the
// same four on a grey (silver) cell from kMoonOnGray on, and the note mark.
enum TMoonIcon : int {
  kMoonFirstQuarter = 0,
  kMoonFull = 1,
  kMoonLastQuarter = 2,
  kMoonNew = 3,
  kMoonOnGray = 4,
  kNoteMark = 8,
};

inline constexpr char kIconFileName[] = "icon.dt1";
inline constexpr int kMaxIconFileCount = 1024;

// The icon.dt1 image of list. Requires a 32 x 32 list of at most
// kMaxIconFileCount images (else EImageFileError).
std::vector<std::uint8_t> EncodeIconFile(const TIconList& list);
// The list held by bytes, or nothing when they are not a sound icon file
// (why, when given, gets the reason).
[[nodiscard]] std::optional<TIconList> DecodeIconFile(std::span<const std::uint8_t> bytes,
                                                      std::string* why = nullptr);

// The file's checksum: CRC-32 (IEEE 802.3, as zlib's crc32) of bytes.
std::uint32_t IconFileChecksum(std::span<const std::uint8_t> bytes);

// Writes list to path atomically; throws EImageFileError.
void WriteIconFile(const TIconList& list, const std::string& path);
// The list in the file at path, or nothing when it is missing, unreadable
// or not a sound icon file.
[[nodiscard]] std::optional<TIconList> ReadIconFile(const std::string& path,
                                                    std::string* why = nullptr);

// The event icons to use: those of the icon file at path when it is sound
// and holds all kEventIconCount of them, else the built-in ones.
TIconList LoadEventIcons(const std::string& path);

// The folder the built-in pictures are read from: $VELLORA_ICON_DIR when
// set; else share/vellora/icons beside the installed program; else the
// pictures built into the program (Qt resource path ":/icons"), when they
// are; else the source tree's resources/icons.
std::string IconFolder();

// The built-in lists, read from IconFolder(). A picture that cannot be read
// leaves a transparent image in its place (and a warning in the log), so
// indexes stay valid.
TIconList BuiltInEventIcons();
TIconList BuiltInMoonIcons();

}  // namespace vellora::ui
