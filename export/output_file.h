// An output file of the export: a file with a write buffer, whose every
// write, flush and close is checked. A failure throws EExportIOError naming
// the file and the system's reason (a full temporary folder is named as
// such), so an export is never reported as a success when its bytes did
// not reach the file.
//
// Owned by one writer (or by the temporary-file store until handed out);
// not copyable, movable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/whole_file.h"

namespace vellora::exporter {

class TOutputFile {
 public:
  TOutputFile() = default;
  // Takes ownership of a file being written.
  explicit TOutputFile(os::TReplacementFile file);
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;
  TOutputFile(TOutputFile&& other) noexcept;
  TOutputFile& operator=(TOutputFile&& other) noexcept;

  // A new file for the path the user named (os::TReplacementFile of a user
  // file): Close puts it in place whole; Abandon (and the destructor) drops
  // it, so a failed or stopped export never leaves a partial file and an
  // existing file stays as it was. Throws EExportIOError, before anything
  // is written, when path is a folder, a FIFO, a device, a link to one of
  // them or a file the user may not write, or no file can be made for it.
  static TOutputFile Create(const std::string& path);

  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& Path() const { return file_.Path(); }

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
  // for Create the new content is dropped.
  void Abandon() noexcept;

 private:
  void Flush();
  [[noreturn]] void Fail(const char* what, int err);

  os::TReplacementFile file_;
  std::string buffer_;
  std::uint64_t flushed_ = 0;
};

}  // namespace vellora::exporter
