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

  // Creates or empties the file the user named. Throws EExportIOError.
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
  // Flushes and closes; throws when either fails. Closing a closed file
  // does nothing.
  void Close();
  // Closes without reporting (cleanup after a failure already reported).
  void Abandon() noexcept;

 private:
  void Flush();
  [[noreturn]] void Fail(const char* what, int err);

  int fd_ = -1;
  std::string path_;
  std::string buffer_;
  std::uint64_t flushed_ = 0;
};

}  // namespace vellora::exporter
