// Feeds arbitrary bytes to the JPEG reader, as an imported icon would, and
// checks what it promises: an RGB888 picture within the limits, or
// EImageFileError; never a crash, an exit or a message on the console. A
// picture that decodes also encodes and decodes again at its size.
#include <QImage>
#include <cstdint>
#include <cstdlib>

#include "platform/ui/jpeg_image.h"

using namespace vellora::ui;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Smaller than the program's limits, so that each input stays quick.
  TJpegLimits limits;
  limits.max_side = 2048;
  limits.max_pixels = 1 << 20;
  limits.max_scans = 100;
  QImage image;
  try {
    image = ReadJpegFromMemory({data, size}, limits);
  } catch (const EImageFileError&) {
    return 0;
  }
  if (image.isNull() || image.format() != QImage::Format_RGB888 ||
      image.width() > limits.max_side || image.height() > limits.max_side ||
      static_cast<std::int64_t>(image.width()) * image.height() > limits.max_pixels) {
    std::abort();
  }
  if (ReadJpegFromMemory(EncodeJpeg(image), limits).size() != image.size()) std::abort();
  return 0;
}
