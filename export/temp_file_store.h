// Temporary files of the export (files opened in a viewer, work files).
// The store makes one private directory (mode 0700, mkdtemp) under the
// temporary folder on first use and creates each file in it exclusively
// with mkstemps, so no file is ever made at a guessable name or opened
// through a link someone planted. Destroying the store deletes the files
// it made and its directory, ignoring failures; nothing else is touched.
//
// Owned by the host for the life of the program; not copyable.
#pragma once

#include <string>
#include <vector>

#include "export/output_file.h"

namespace vellora::exporter {

class TTempFileStore {
 public:
  // base_dir: where the private directory goes; empty means $TMPDIR, or
  // /tmp when that is unset or not absolute.
  explicit TTempFileStore(std::string base_dir = {});
  ~TTempFileStore();
  TTempFileStore(const TTempFileStore&) = delete;
  TTempFileStore& operator=(const TTempFileStore&) = delete;

  // A new empty file "exp<random>.<ext>" opened for reading and writing.
  // Throws EExportIOError when the directory or file cannot be made or ext
  // holds a "/" or a NUL.
  TOutputFile Create(const std::string& ext);

  // The private directory; empty before the first Create.
  const std::string& Directory() const { return dir_; }
  const std::vector<std::string>& Files() const { return files_; }

 private:
  std::string base_dir_;
  std::string dir_;
  std::vector<std::string> files_;
};

}  // namespace vellora::exporter
