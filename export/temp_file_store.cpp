/*
 * Hands out temporary files from one directory that is made on the first request. Create remembers
 * the directory and records each path; the destructor works from those records alone.
 */
#include "export/temp_file_store.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "export/export_types.h"

namespace vellora::exporter {

TTempFileStore::TTempFileStore(std::string base_dir) : base_dir_(std::move(base_dir)) {
  if (base_dir_.empty()) {
    const char* env = std::getenv("TMPDIR");
    base_dir_ = (env != nullptr && env[0] == '/') ? env : "/tmp";
  }
}

TTempFileStore::~TTempFileStore() {
  // Files go first, since rmdir removes only an empty directory.
  for (const auto& f : files_) ::unlink(f.c_str());
  if (!dir_.empty()) ::rmdir(dir_.c_str());
}

TOutputFile TTempFileStore::Create(const std::string& ext) {
  // A slash would point the name into another directory, and a NUL would end the C path before the
  // suffix.
  if (ext.find('/') != std::string::npos || ext.find('\0') != std::string::npos)
    throw EExportIOError("Invalid temporary file extension \"" + ext + "\"");
  if (dir_.empty()) {
    std::string templ = base_dir_;
    if (templ.empty() || templ.back() != '/') templ += '/';
    templ += "vellora-export-XXXXXX";
    // mkdtemp makes the directory with mode 0700.
    if (::mkdtemp(templ.data()) == nullptr) {
      // Saved at once, because building the message may change errno.
      int err = errno;
      throw EExportIOError("Cannot create a temporary folder in \"" + base_dir_ +
                           "\": " + std::strerror(err));
    }
    // Set only on success, so a failed attempt is tried afresh by the next Create.
    dir_ = templ;
  }
  // For "csv" the suffix is ".csv", and its length 4 tells mkostemps where the six X end.
  std::string suffix = ext.empty() ? std::string() : "." + ext;
  std::string templ = dir_ + "/expXXXXXX" + suffix;
  // O_EXCL creation under a random name: never an existing file or link.
  int fd = ::mkostemps(templ.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    throw EExportIOError("Cannot create a temporary file in \"" + dir_ +
                         "\": " + std::strerror(err));
  }
  // Recorded before the handover, so the file is deleted even if adopting it throws.
  files_.push_back(templ);
  // A full temporary folder is named as such, not as the user's drive.
  return TOutputFile(os::TReplacementFile::AdoptTemporary(fd, templ, base_dir_));
}

}  // namespace vellora::exporter
