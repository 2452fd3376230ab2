// JPEG pictures through libjpeg's compress and decompress objects: the month
// picture is saved and mailed as a JPEG, and a JPEG picture can be imported
// as an event icon.
//
// Contract: writing uses the library's default settings (24-bit colour,
// 2x2 luminance sampling, baseline Huffman coding) at the given quality, and
// puts the file in place atomically: the target holds the old file or the
// whole new one, never a part. Reading accepts baseline and progressive
// files of any size within the limits, in grey, colour (YCbCr or RGB) and
// CMYK/YCCK (Adobe's inverted form, as picture editors write it), and gives
// an RGB888 image. A picture that comes from outside is checked before
// anything is allocated for it: its dimensions against the limits, and its
// scan count as it is read. Damaged data is an error, not a half-grey
// picture; the library never prints and never ends the process. Every
// failure throws EImageFileError with a clear text.
// Who may call: any thread (no shared state); the library's objects live
// only inside one call.
#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/ui/image_file_error.h"

namespace vellora::ui {

// What a picture from outside may demand before it is decoded.
struct TJpegLimits {
  int max_side = 16384;                          // pixels, width and height each
  std::int64_t max_pixels = 64LL * 1024 * 1024;  // width times height
  int max_scans = 1000;                          // progressive files
};

// The JPEG data of image (alpha, if any, is flattened onto white) at
// quality 1..100.
std::vector<std::uint8_t> EncodeJpeg(const QImage& image, int quality = 90);

// Writes image as a JPEG file at path (replacing a file of that name).
void WriteJpeg(const QImage& image, const std::string& path, int quality = 90);

// Decodes a JPEG file into an RGB888 image.
QImage ReadJpeg(const std::string& path, const TJpegLimits& limits = {});
QImage ReadJpegFromMemory(std::span<const std::uint8_t> data, const TJpegLimits& limits = {});

}  // namespace vellora::ui
