#include "platform/ui/jpeg_image.h"

#include "platform/os/whole_file.h"

#include <QColor>
#include <QPainter>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace vellora::ui {
namespace {

// A whole file is read into memory before it is decoded; nothing within the
// pixel limits comes near this.
constexpr std::size_t kMaxJpegFileSize = 256u * 1024 * 1024;

// libjpeg reports a fatal error through error_exit, which must not return.
// Ours formats the message into the manager and longjmps back to the call
// that set the jump; the library's objects are then only destroyed. Every
// frame between the setjmp and the longjmp is the library's (C) or ours
// without live objects that have destructors, so nothing is skipped.
struct TErrorManager {
  jpeg_error_mgr pub;  // first, so the library's pointer is ours too
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

TErrorManager& ErrorsOf(j_common_ptr cinfo) {
  return *reinterpret_cast<TErrorManager*>(cinfo->err);
}

[[noreturn]] void FailWith(j_common_ptr cinfo, const char* text) {
  TErrorManager& err = ErrorsOf(cinfo);
  std::snprintf(err.message, sizeof err.message, "%s", text);
  std::longjmp(err.jump, 1);
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  TErrorManager& err = ErrorsOf(cinfo);
  (*cinfo->err->format_message)(cinfo, err.message);
  std::longjmp(err.jump, 1);
}

// The library prints its warnings and traces to stderr by default; a
// program with a window has no one reading that.
void OutputMessage(j_common_ptr) {}

// Warnings (level -1) mostly mean damaged data: the library would go on and
// fill the rest of the picture with grey. A damaged picture is refused
// instead. A few warnings concern only metadata or stray bytes between
// segments, and leave the picture whole.
void EmitMessage(j_common_ptr cinfo, int msg_level) {
  if (msg_level >= 0) return;  // trace output
  switch (cinfo->err->msg_code) {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_JFIF_MAJOR:
    case JWRN_ADOBE_XFORM:
    case JWRN_BOGUS_ICC:
      ++cinfo->err->num_warnings;
      return;
    default:
      ErrorExit(cinfo);
  }
}

void InstallErrorManager(TErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.output_message = OutputMessage;
  err.pub.emit_message = EmitMessage;
  err.message[0] = '\0';
}

// A progressive file may hold any number of scans, each a pass over the
// whole picture; a crafted one with thousands of tiny scans would keep the
// decoder busy for minutes. Real encoders write about ten.
struct TScanLimit {
  jpeg_progress_mgr pub;  // first, as above
  int max_scans;
};

void CheckScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  const auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  const auto* limit = reinterpret_cast<const TScanLimit*>(cinfo->progress);
  if (dinfo->input_scan_number > limit->max_scans) {
    FailWith(cinfo, "the picture has too many scans");
  }
}

// The decompress object and what lives beside it; destroyed whether the
// decode ended normally or by longjmp.
struct TDecoder {
  jpeg_decompress_struct cinfo{};
  TErrorManager err{};
  TScanLimit scans{};
  bool created = false;
  TDecoder() = default;
  TDecoder(const TDecoder&) = delete;
  TDecoder& operator=(const TDecoder&) = delete;
  ~TDecoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// CMYK as picture editors store it in JPEG (with Adobe's marker) is
// inverted: each byte is 255 minus the ink. Without the marker the bytes
// are the ink itself.
void CmykToRgb(const JSAMPLE* cmyk, uchar* rgb, int width, bool inverted) {
  for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    int k = inverted ? cmyk[3] : 255 - cmyk[3];
    for (int i = 0; i < 3; ++i) {
      int c = inverted ? cmyk[i] : 255 - cmyk[i];
      rgb[i] = static_cast<uchar>((c * k + 127) / 255);
    }
  }
}

// Decodes data into out. Returns false after a failure, with the reason in
// d.err.message. No object with a destructor is alive in this frame while a
// library function runs: the longjmp lands in this frame's setjmp.
bool Decode(TDecoder& d, std::span<const std::uint8_t> data, const TJpegLimits& limits, QImage& out,
            std::vector<JSAMPLE>& cmyk_row) {
  InstallErrorManager(d.err);
  d.cinfo.err = &d.err.pub;
  if (setjmp(d.err.jump) != 0) return false;
  d.created = true;
  jpeg_create_decompress(&d.cinfo);
  // The library refuses more than this for its own buffers (progressive
  // coefficients mainly), within the pixel limit.
  d.cinfo.mem->max_memory_to_use = static_cast<long>(limits.max_pixels * 8 + (64L << 20));
  d.scans.pub.progress_monitor = CheckScans;
  d.scans.max_scans = limits.max_scans;
  d.cinfo.progress = &d.scans.pub;
  jpeg_mem_src(&d.cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&d.cinfo, TRUE);

  const std::int64_t width = d.cinfo.image_width;
  const std::int64_t height = d.cinfo.image_height;
  if (width > limits.max_side || height > limits.max_side || width * height > limits.max_pixels) {
    std::snprintf(d.err.message, sizeof d.err.message,
                  "the picture is too large (%lld x %lld pixels)", static_cast<long long>(width),
                  static_cast<long long>(height));
    return false;
  }
  const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
  d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&d.cinfo);

  const int w = static_cast<int>(d.cinfo.output_width);
  const int h = static_cast<int>(d.cinfo.output_height);
  out = QImage(w, h, QImage::Format_RGB888);
  if (out.isNull()) {
    std::snprintf(d.err.message, sizeof d.err.message, "not enough memory for the picture");
    return false;
  }
  if (cmyk) cmyk_row.resize(static_cast<std::size_t>(w) * 4);
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    const int y = static_cast<int>(d.cinfo.output_scanline);
    JSAMPROW row = cmyk ? cmyk_row.data() : out.scanLine(y);
    if (jpeg_read_scanlines(&d.cinfo, &row, 1) != 1) {
      std::snprintf(d.err.message, sizeof d.err.message, "the picture data ends early");
      return false;
    }
    if (cmyk) CmykToRgb(cmyk_row.data(), out.scanLine(y), w, d.cinfo.saw_Adobe_marker);
  }
  jpeg_finish_decompress(&d.cinfo);
  return true;
}

QImage DecodeOrThrow(std::span<const std::uint8_t> data, const TJpegLimits& limits,
                     const std::string& what) {
  TDecoder decoder;
  QImage image;
  std::vector<JSAMPLE> cmyk_row;
  if (!Decode(decoder, data, limits, image, cmyk_row)) {
    throw EImageFileError("Cannot read " + what + ": " + decoder.err.message);
  }
  return image;
}

// Compressed data collects in a vector, a chunk at a time. The vector's
// growth may throw; that is caught here and turned into the library's own
// error path, so no C++ exception crosses the library's frames.
struct TVectorDestination {
  jpeg_destination_mgr pub;  // first, as above
  std::vector<std::uint8_t>* out;
  JOCTET chunk[64 * 1024];
};

void AppendChunk(j_compress_ptr cinfo, std::size_t count) {
  auto* dest = reinterpret_cast<TVectorDestination*>(cinfo->dest);
  bool stored = false;
  try {
    dest->out->insert(dest->out->end(), dest->chunk, dest->chunk + count);
    stored = true;
  } catch (...) {
  }
  if (!stored) FailWith(reinterpret_cast<j_common_ptr>(cinfo), "not enough memory");
  dest->pub.next_output_byte = dest->chunk;
  dest->pub.free_in_buffer = sizeof dest->chunk;
}

void InitDestination(j_compress_ptr cinfo) {
  AppendChunk(cinfo, 0);
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  // The library calls this with the whole chunk full, whatever the fields say.
  AppendChunk(cinfo, sizeof TVectorDestination::chunk);
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TVectorDestination*>(cinfo->dest);
  AppendChunk(cinfo, sizeof dest->chunk - dest->pub.free_in_buffer);
}

struct TEncoder {
  jpeg_compress_struct cinfo{};
  TErrorManager err{};
  TVectorDestination dest{};
  std::vector<std::uint8_t> bytes;
  bool created = false;
  TEncoder() = default;
  TEncoder(const TEncoder&) = delete;
  TEncoder& operator=(const TEncoder&) = delete;
  ~TEncoder() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

// Compresses rgb (RGB888) into e.bytes; false with the reason in
// e.err.message. The same rule about objects in this frame holds as in
// Decode.
bool Encode(TEncoder& e, QImage& rgb, int quality) {
  InstallErrorManager(e.err);
  e.cinfo.err = &e.err.pub;
  if (setjmp(e.err.jump) != 0) return false;
  e.created = true;
  jpeg_create_compress(&e.cinfo);
  e.dest.out = &e.bytes;
  e.dest.pub.init_destination = InitDestination;
  e.dest.pub.empty_output_buffer = EmptyOutputBuffer;
  e.dest.pub.term_destination = TermDestination;
  e.cinfo.dest = &e.dest.pub;
  e.cinfo.image_width = static_cast<JDIMENSION>(rgb.width());
  e.cinfo.image_height = static_cast<JDIMENSION>(rgb.height());
  e.cinfo.input_components = 3;
  e.cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&e.cinfo);
  jpeg_set_quality(&e.cinfo, quality, TRUE);
  jpeg_start_compress(&e.cinfo, TRUE);
  while (e.cinfo.next_scanline < e.cinfo.image_height) {
    JSAMPROW row = rgb.scanLine(static_cast<int>(e.cinfo.next_scanline));
    jpeg_write_scanlines(&e.cinfo, &row, 1);
  }
  jpeg_finish_compress(&e.cinfo);
  return true;
}

QImage ToRgb888(const QImage& image) {
  if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_RGB888);
  QImage flat(image.size(), QImage::Format_RGB32);
  flat.fill(QColor(Qt::white));
  {
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
  }
  return flat.convertToFormat(QImage::Format_RGB888);
}

}  // namespace

std::vector<std::uint8_t> EncodeJpeg(const QImage& image, int quality) {
  if (image.isNull()) throw EImageFileError("Cannot make a JPEG picture of an empty image");
  if (quality < 1 || quality > 100) {
    throw EImageFileError("Cannot make a JPEG picture at quality " + std::to_string(quality) +
                          " (1 to 100)");
  }
  QImage rgb = ToRgb888(image);
  if (rgb.isNull()) throw EImageFileError("Cannot make a JPEG picture: not enough memory");
  TEncoder encoder;
  if (!Encode(encoder, rgb, quality)) {
    throw EImageFileError(std::string("Cannot make a JPEG picture: ") + encoder.err.message);
  }
  return std::move(encoder.bytes);
}

void WriteJpeg(const QImage& image, const std::string& path, int quality) {
  std::vector<std::uint8_t> bytes = EncodeJpeg(image, quality);
  try {
    os::WriteFileAtomically(path, bytes);
  } catch (const os::EWholeFileError& e) {
    throw EImageFileError(e.what());
  }
}

QImage ReadJpeg(const std::string& path, const TJpegLimits& limits) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = os::ReadWholeFile(path, kMaxJpegFileSize);
  } catch (const os::EWholeFileError& e) {
    throw EImageFileError(e.what());
  }
  return DecodeOrThrow(bytes, limits, "the JPEG picture \"" + path + "\"");
}

QImage ReadJpegFromMemory(std::span<const std::uint8_t> data, const TJpegLimits& limits) {
  return DecodeOrThrow(data, limits, "the JPEG picture");
}

}  // namespace vellora::ui
