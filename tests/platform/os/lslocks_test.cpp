// The system's own lock listing (lslocks) sees the locks of the file layer
// as open-file-description locks at exactly the offsets asked for.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/os/file.h"
#include "tests/platform/os/peer_process.h"
#include "tests/platform/os/temp_dir.h"

namespace vellora::os {
namespace {

// "TYPE MODE START END" of every lock lslocks lists on the file at path.
std::set<std::string> ListedLocks(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  const std::string device =
      std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  std::set<std::string> locks;
  FILE* pipe = popen("lslocks --raw --noheadings -o TYPE,MODE,START,END,INODE,MAJ:MIN", "r");
  if (pipe == nullptr) return {};
  char line[512];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream in(line);
    std::string type, mode, start, end, inode, majmin;
    in >> type >> mode >> start >> end >> inode >> majmin;
    if (inode == std::to_string(st.st_ino) && majmin == device) {
      locks.insert(type + " " + mode + " " + start + " " + end);
    }
  }
  EXPECT_EQ(pclose(pipe), 0);
  return locks;
}

TEST(Lslocks, ShowsOurLocksAsOpenFileDescriptionLocks) {
  testing::TempDir dir;
  const std::string data = dir.File("event.dat");
  const std::string index = dir.File("event.idx");
  std::ofstream(data) << "d";
  std::ofstream(index) << "i";

  testing::PeerProcess peer({VELLORA_OS_LOCK_PEER});
  ASSERT_EQ(peer.Ask("open " + data + " shared"), "ok 0 0 0");
  ASSERT_EQ(peer.Ask("lock 2147483647 1"), "granted");          // header byte
  ASSERT_EQ(peer.Ask("lock 2047483645 100000001"), "granted");  // table lock
  ASSERT_EQ(peer.Ask("lock 6442450944 10"), "granted");         // beyond 4 GiB
  OsFile ours = OsFile::Open(index, {.exclusive = true});
  ASSERT_TRUE(ours.Lock(0x7FFF0000, 0xFFFF).Ok());  // index write region

  EXPECT_EQ(ListedLocks(data), (std::set<std::string>{
                                   "OFDLCK READ 4294967296 4294967296",
                                   "OFDLCK WRITE 2147483647 2147483647",
                                   "OFDLCK WRITE 2047483645 2147483645",
                                   "OFDLCK WRITE 6442450944 6442450953",
                               }));
  EXPECT_EQ(ListedLocks(index), (std::set<std::string>{
                                    "OFDLCK WRITE 4294967296 4294967296",
                                    "OFDLCK WRITE 2147418112 2147483646",
                                }));
  ours.Close();
  peer.Kill();
  EXPECT_TRUE(ListedLocks(data).empty());
  EXPECT_TRUE(ListedLocks(index).empty());
}

}  // namespace
}  // namespace vellora::os
