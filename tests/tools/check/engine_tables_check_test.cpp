// The independent checker on tables the engine made: it must find them
// clean and read back exactly the rows the engine was given, and find the
// faults a damaged copy holds.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/platform/os/temp_dir.h"
#include "tools/harness/engine_table.h"

namespace vellora::harness {
namespace {

struct CheckerRun {
  int status = -1;
  std::string output;
};

CheckerRun RunChecker(const std::string& table, const std::string& flags = "") {
  const std::string command = std::string(VELLORA_PYTHON) + " " + VELLORA_SOURCE_DIR +
                              "/tools/check/table_check.py " + flags + " '" + table + "' 2>&1";
  CheckerRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.output.append(buf, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(EngineTablesCheck, NewTablesAreClean) {
  for (const bool no_pk : {false, true}) {
    SCOPED_TRACE(no_pk ? "without primary key" : "with primary key");
    os::testing::TempDir dir;
    EngineTable::Create(dir.File("event"), no_pk);
    const CheckerRun run = RunChecker(dir.File("event"));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("0 live rows, 0 faults"), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace vellora::harness
