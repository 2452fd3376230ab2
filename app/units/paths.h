// Folder and path rules of the calendar: the per-user program folder, the
// marker file that lets the tables open writable, and the long path form
// shown in captions.
//
// Contract:
//  * ProgramFolderFor answers $XDG_DATA_HOME/vellora/ (an unset, empty or
//    relative XDG_DATA_HOME means $HOME/.local/share), always ending in "/".
//  * PrepareProgramFolder creates the folder (mode 0700: the user's own)
//    on a first start, with the
//    marker SE.ini; a folder that exists is left as it is, so a user who
//    removed the marker keeps the tables read-only.
//  * GetLongPathName never touches the disk beyond the current directory:
//    Linux has no short names, so it answers the absolute, cleaned path
//    (no "." or ".." parts, no doubled or trailing "/", except the root).
// Who may call: anyone; pure apart from the environment and the disk
// operations each function names.
#pragma once

#include <string>

namespace vellora::app {

// The marker file in the program folder: tables open writable only when
// it exists.
inline constexpr const char* kWritableMarker = "SE.ini";

// The program folder from the two variables (empty: unset).
std::string ProgramFolderFor(const std::string& xdg_data_home, const std::string& home);
// The program folder of this process's environment.
std::string ProgramFolderFromEnvironment();

// Creates folder (and its parents) with SE.ini when folder does not exist.
// Answers true when it created it; raises std::runtime_error naming the
// folder and the reason when it cannot. The folder is the user's alone
// (0700), an existing one of the user's own included (never through a link).
bool PrepareProgramFolder(const std::string& folder);

// True when SE.ini exists in the program folder.
bool TablesWritable(const std::string& program_folder);

// The absolute, cleaned form of path (see the file comment); "" stays "".
std::string GetLongPathName(const std::string& path);

// folder + "/" + name, without doubling a "/" that folder ends in.
std::string JoinPath(const std::string& folder, const std::string& name);

// True when path names an existing directory.
bool FolderExists(const std::string& path);

// Serializes the start of copies of the program that share one program
// folder (making, opening and converting the tables), so that two copies
// started at once never make the same table together. It waits at most
// max_wait_ms for a copy that holds the lock and then goes on without it
// (Held() false): a copy stuck at a dialog must not stop another for good.
class TStartupLock {
 public:
  explicit TStartupLock(const std::string& program_folder, int max_wait_ms = 10000);
  ~TStartupLock();
  TStartupLock(const TStartupLock&) = delete;
  TStartupLock& operator=(const TStartupLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace vellora::app
