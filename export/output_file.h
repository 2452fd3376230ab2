// An output file of the export: a file descriptor with a write buffer,
// whose every write, flush and close is checked. A failure throws
// EExportIOError naming the file and the system's reason, so an export is
// never reported as a success when its bytes did not reach the file.
//
// Owned by one writer (or by the temporary-file store until handed out);
// not copyable, movable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vellora::exporter {

class TOutputFile {
 public:
  TOutputFile() = default;
  // Takes ownership of an open descriptor.
  TOutputFile(int fd, std::string path);
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;
  TOutputFile(TOutputFile&& other) noexcept;
  TOutputFile& operator=(TOutputFile&& other) noexcept;

  // A new file for the path the user named: the bytes go to a temporary
  // file beside it (created exclusively, never through a link), which Close
  // renames to path, replacing the file there whole; Abandon (and the
  // destructor) removes it, so a failed or stopped export never leaves a
  // partial file and an existing file stays as it was. Throws
  // EExportIOError when path is a folder or a file the user may not write,
  // or the temporary file cannot be made.
  static TOutputFile Create(const std::string& path);

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

  // Appends bytes. Requires IsOpen().
  void Write(std::string_view bytes);
  // Overwrites bytes at an absolute offset already written (the spreadsheet
  // writer's dimensions record). Requires offset + size <= Size().
  void WriteAt(std::uint64_t offset, std::string_view bytes);
  std::uint64_t Size() const { return flushed_ + buffer_.size(); }
  // Reads back everything written so far (the DIF work file).
  std::string ReadAll();
  // Flushes and closes (and, for Create, puts the file in place); throws
  // when any step fails, leaving nothing at path that was not there.
  // Closing a closed file does nothing.
  void Close();
  // Closes without reporting (cleanup after a failure already reported);
  // for Create the temporary file is removed.
  void Abandon() noexcept;

 private:
  void Flush();
  [[noreturn]] void Fail(const char* what, int err);

  int fd_ = -1;
  std::string path_;
  std::string temp_path_;  // Create's temporary file until Close or Abandon
  std::string buffer_;
  std::uint64_t flushed_ = 0;
};

}  // namespace vellora::exporter
