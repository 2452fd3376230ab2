// The system's own lock listing (lslocks) of one file, for tests that
// check which byte ranges are locked.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace vellora::os::testing {

// One listing of the file's locks; false when lslocks itself failed.
inline bool ListLocksOnce(const std::string& path, std::multiset<std::string>& locks,
                          std::string& text);

// "TYPE MODE START END" of every lock lslocks lists on the file. The
// system's lock table is read in page-sized pieces, so while parallel tests
// take and drop locks a listing can skip or repeat entries of a file whose
// locks do not change; and lslocks can stumble over a process that exits
// while it reads. The listing is therefore taken until two in a row agree.
inline std::multiset<std::string> ListedLocks(const std::string& path, std::string* raw = nullptr) {
  std::multiset<std::string> previous;
  std::string previous_text;
  bool have_previous = false;
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::multiset<std::string> locks;
    std::string text;
    if (!ListLocksOnce(path, locks, text)) continue;
    if (have_previous && locks == previous) {
      if (raw != nullptr) *raw += text;
      return locks;
    }
    previous = std::move(locks);
    previous_text = std::move(text);
    have_previous = true;
  }
  ADD_FAILURE() << "lslocks gave no two equal listings of " << path;
  if (raw != nullptr) *raw += previous_text;
  return previous;
}

inline bool ListLocksOnce(const std::string& path, std::multiset<std::string>& locks,
                          std::string& text) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return true;  // no file, no locks
  const std::string device =
      std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  FILE* pipe = popen("lslocks --raw --noheadings -o TYPE,MODE,START,END,INODE,MAJ:MIN", "r");
  if (pipe == nullptr) return false;
  char line[512];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream in(line);
    std::string type, mode, start, end, inode, majmin;
    in >> type >> mode >> start >> end >> inode >> majmin;
    if (inode == std::to_string(st.st_ino) && majmin == device) {
      locks.insert(type + " " + mode + " " + start + " " + end);
      text += path.substr(path.rfind('/') + 1) + ": " + line;
    }
  }
  return pclose(pipe) == 0;
}

}  // namespace vellora::os::testing
