// The blob_verify command: exit status and report on a sound and a
// damaged blob file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/engine/blob_test_support.h"
#include "tests/support/test_paths.h"

namespace vellora::engine {
namespace {

// status is the command's exit status, or -1 when it could not be started or did not exit
// normally; out holds its output and its error messages together.
struct CommandRun {
  int status;
  std::string out;
};

// args reaches the shell as it stands, so spaces in it separate arguments. The pipe carries
// standard output only, hence the 2>&1.
CommandRun Command(const std::string& args) {
  const std::string cmd = std::string(test_paths::Program("blob_verify")) + " " + args + " 2>&1";
  CommandRun r{-1, {}};
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) r.out += buf;
  // pclose waits for the command and answers a wait status, from which the exit status has to be
  // taken.
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(BlobVerifyCommand, ReportsSoundAndDamagedFilesByExitStatus) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vellora_blob_verify_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "notes.BLB").string();
  {
    testing::BlobTable t;
    const std::uint32_t ref = t.Put(4, 0, testing::Pattern(1000, 1));
    // The commands and the damage below use this offset as a number, so the test stops if the blob
    // lies elsewhere.
    ASSERT_EQ(ref, 512u);
    // The unnamed stream closes at the end of the statement, so the file is complete before a
    // command reads it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(t.Image().data()),
               static_cast<std::streamsize>(t.Image().size()));
  }
  CommandRun sound = Command("--ref=4:512 " + file);
  EXPECT_EQ(sound.status, 0) << sound.out;
  EXPECT_NE(sound.out.find("3 blocks, 1 chains in 3 blocks, 0 free, 0 unreferenced, 0 findings"),
            std::string::npos)
      << sound.out;

  CommandRun wrong_owner = Command("--ref=5:512 " + file);
  EXPECT_EQ(wrong_owner.status, 1);
  EXPECT_NE(wrong_owner.out.find("record 5, blob at 512: block 512 belongs to record 4"),
            std::string::npos)
      << wrong_owner.out;

  {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    // The link lies 4 bytes into the block at 1024 and is stored low byte first: 0, 2, 0, 0 is 2 *
    // 256 = 512. The chain then runs from 512 to 1024 and back.
    f.seekp(1024 + 4);
    const char loop[4] = {0, 2, 0, 0};  // block 1024 links back to 512
    f.write(loop, 4);
  }
  CommandRun damaged = Command(file);
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.out.find("chain loops back to block 512"), std::string::npos) << damaged.out;

  // Status 1 means findings; 2 means the check could not be made: no file named, a reference
  // without its offset, or a file that does not exist.
  EXPECT_EQ(Command("").status, 2);
  EXPECT_EQ(Command("--ref=4 " + file).status, 2);
  EXPECT_EQ(Command((dir / "missing.BLB").string()).status, 2);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vellora::engine
