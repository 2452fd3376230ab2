/*
 * Collects output in memory and passes it to a replacement file in large blocks. flushed_ is the
 * file offset at which buffer_ begins, so the two together describe all content written so far.
 * Flush moves the buffer into the file, and Close flushes and then commits; until that commit,
 * Abandon or destruction drops the new content.
 */
#include "export/output_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "export/export_types.h"

namespace vellora::exporter {
namespace {

constexpr std::size_t kFlushAt = 64 * 1024;

// Runs a step of the file, turning its failure into the export's own.
template <typename Step>
auto Checked(Step step) -> decltype(step()) {
  try {
    return step();
  } catch (const os::EWholeFileError& e) {
    throw EExportIOError(e.what());
  }
}

}  // namespace

TOutputFile::TOutputFile(os::TReplacementFile file) : file_(std::move(file)) {}

TOutputFile::~TOutputFile() {
  Abandon();
}

TOutputFile::TOutputFile(TOutputFile&& other) noexcept
    : file_(std::move(other.file_)),
      buffer_(std::move(other.buffer_)),
      flushed_(std::exchange(other.flushed_, 0)) {}

TOutputFile& TOutputFile::operator=(TOutputFile&& other) noexcept {
  if (this != &other) {
    // An open file held by the target is dropped uncommitted before the new one is taken over.
    Abandon();
    file_ = std::move(other.file_);
    buffer_ = std::move(other.buffer_);
    flushed_ = std::exchange(other.flushed_, 0);
  }
  return *this;
}

TOutputFile TOutputFile::Create(const std::string& path) {
  return TOutputFile(
      Checked([&] { return os::TReplacementFile::Begin(path, os::TTargetKind::UserFile); }));
}

void TOutputFile::Fail(const char* what, int err) {
  throw EExportIOError(std::string(what) + " \"" + Path() + "\": " + std::strerror(err));
}

void TOutputFile::Write(std::string_view bytes) {
  if (!IsOpen()) Fail("Write to closed file", EBADF);
  buffer_.append(bytes);
  if (buffer_.size() >= kFlushAt) Flush();
}

void TOutputFile::Flush() {
  if (buffer_.empty()) return;
  // A failed write drops the file (its content is lost anyway).
  Checked([&] { file_.WriteAt(flushed_, buffer_); });
  // Advanced only after the write succeeded, because it is also the offset of the next block.
  flushed_ += buffer_.size();
  buffer_.clear();
}

void TOutputFile::WriteAt(std::uint64_t offset, std::string_view bytes) {
  if (!IsOpen()) Fail("Write to closed file", EBADF);
  if (offset + bytes.size() > Size()) Fail("Write beyond the end of", EINVAL);
  // The range is still entirely in memory: with flushed_ at 65536, offset 65540 is buffer position
  // 4.
  if (offset >= flushed_) {
    buffer_.replace(static_cast<std::size_t>(offset - flushed_), bytes.size(), bytes);
    return;
  }
  // The range starts in the file but may run on into the buffer, so the buffer is written out
  // first and one write can cover it all.
  Flush();
  Checked([&] { file_.WriteAt(offset, bytes); });
}

std::string TOutputFile::ReadAll() {
  if (!IsOpen()) Fail("Read from closed file", EBADF);
  Flush();
  std::string out(static_cast<std::size_t>(flushed_), '\0');
  std::size_t done = 0;
  while (done < out.size()) {
    const std::size_t n = Checked([&] {
      return file_.ReadAt(done, reinterpret_cast<std::uint8_t*>(out.data()) + done,
                          out.size() - done);
    });
    // A read may return fewer bytes than asked for, hence the loop; zero bytes would make it run
    // forever.
    if (n == 0) Fail("Short read of", EIO);
    done += n;
  }
  return out;
}

void TOutputFile::Close() {
  if (!IsOpen()) return;
  try {
    Flush();
    Checked([&] { file_.Commit(); });
  } catch (...) {
    Abandon();
    throw;
  }
}

void TOutputFile::Abandon() noexcept {
  file_.Abandon();
  buffer_.clear();
}

}  // namespace vellora::exporter
