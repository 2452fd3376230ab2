// Where the program finds its read-only resources (the city list, the help
// pages, the pictures), wherever the program itself lies.
//
// Contract: FindResourceFolder answers the first of these that is a folder,
// or "" when none is:
//   1. <folder of the running program>/../share/vellora/<name>: an installed
//      copy, under whatever prefix it was installed or moved to;
//   2. <folder of the running program>/resources/<name>: a build, or a copy
//      of it, carrying its resources beside the program (before an older
//      copy installed on the machine);
//   3. <data folder of the configured install prefix>/vellora/<name>.
// Callers keep their own last resort (resources built into the program,
// then SourceResourceFolder: the source tree of a build run where it was
// made). The running program is read from /proc/self/exe.
// Who may call: anyone; reads the disk only.
#pragma once

#include <string>
#include <string_view>

namespace vellora::ui {

// The name of the resource folders ("city", "help", "icons").
std::string FindResourceFolder(std::string_view name);

// <source tree this program was built from>/resources/<name>, whether it
// exists or not.
std::string SourceResourceFolder(std::string_view name);

// As FindResourceFolder, for an explicit program path and install data
// folder (tests).
std::string FindResourceFolderFor(std::string_view name, const std::string& program,
                                  const std::string& install_data_dir);

}  // namespace vellora::ui
