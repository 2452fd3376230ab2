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

// "TYPE MODE START END" of every lock lslocks lists on the file. lslocks
// can stumble over a process of a parallel test that exits while it reads
// the system's lock table; such a listing is taken again.
inline std::multiset<std::string> ListedLocks(const std::string& path, std::string* raw = nullptr) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  const std::string device =
      std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  for (int attempt = 0;; ++attempt) {
    std::multiset<std::string> locks;
    std::string text;
    FILE* pipe = popen("lslocks --raw --noheadings -o TYPE,MODE,START,END,INODE,MAJ:MIN", "r");
    if (pipe == nullptr) return {};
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
    const int status = pclose(pipe);
    if (status == 0 || attempt == 4) {
      EXPECT_EQ(status, 0) << "lslocks failed";
      if (raw != nullptr) *raw += text;
      return locks;
    }
  }
}

}  // namespace vellora::os::testing
