// Crash test: a scripted workload of about 300 record operations on a
// shared table, run once to count its write calls and then, for every k, in
// a child process killed right before its k-th write (pwrite or ftruncate,
// through the file layer's fault seam). After each kill:
//  * the table opens, and then the independent checker and the journal
//    replay accept its files as they are; or it refuses with 0x2301;
//  * a repair of a copy runs, a verify of the result finds nothing, the
//    repaired copy opens, and the checker and the replay accept it.
// The replay wants every acknowledged operation present and the one in
// flight whole, absent, or so but for its memo (kept as before, or lost).
//
// usage: table_crash DIR [K_FROM K_TO [STEP]]   exit 0 when every k holds
// Failed runs are kept as DIR/failed-K (as killed) and DIR/failed-K-repaired.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_error.h"
#include "engine/kovrin_table.h"
#include "platform/os/fault_injection.h"
#include "tests/support/test_paths.h"
#include "tools/harness/engine_table.h"
#include "tools/harness/journal.h"

namespace vellora::harness {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kInitialRows = 20;
constexpr std::size_t kScriptOps = 300;

struct Owned {
  std::int32_t id;
  EventRow row;
};

// The table every run starts from, with its rows journaled.
void MakeTemplate(const std::string& dir) {
  fs::create_directories(dir);
  EngineTable::Create(dir + "/event");
  EngineTable table(dir + "/event", {.exclusive = true});
  Journal journal(dir + "/journal.jsonl");
  for (std::size_t i = 0; i < kInitialRows; ++i) {
    const EventRow r = MakeEventRow(i, i % 3 == 0 ? 0 : 700);
    const std::int32_t id = table.Insert(r);
    journal.Write("{\"op\": \"insert\", \"id\": " + std::to_string(id) +
                  ", \"row\": " + RowJson(r, true) + "}");
  }
}

// The scripted workload; dies at write k when k > 0. Gives the number of
// write calls it made.
std::uint64_t RunScript(const std::string& dir, std::uint64_t k) {
  EngineTable table(dir + "/event", {.exclusive = false, .strict = true});
  Journal journal(dir + "/journal.jsonl");
  std::vector<Owned> rows;
  {
    // The rows of the template, read back in primary order.
    table.SelectIndex("");
    table.Scan([&](std::vector<std::uint8_t>& b) {
      EventRow r = table.Read(b, true);
      rows.push_back({r.recnum, r});
    });
  }
  std::mt19937_64 rng(4242);
  // Arming resets the write counter, so the count run and the killed runs
  // count from the same point.
  os::SetIoFaults({.fail_write_at = k, .kill_at_write = k > 0});
  for (std::size_t i = 0; i < kScriptOps; ++i) {
    const unsigned choice = static_cast<unsigned>(rng() % 100);
    if (choice < 35 || rows.empty()) {
      const EventRow r = MakeEventRow(1000 + i, rng() % 3 == 0 ? 0 : 1 + rng() % 2500);
      journal.Write(
          "{\"op\": \"begin\", \"do\": {\"op\": \"insert\", \"row\": " + RowJson(r, true) + "}}");
      const std::int32_t id = table.Insert(r);
      journal.Write("{\"op\": \"insert\", \"id\": " + std::to_string(id) +
                    ", \"row\": " + RowJson(r, true) + "}");
      rows.push_back({id, r});
    } else if (choice < 80) {
      Owned& o = rows[rng() % rows.size()];
      EventRow r = o.row;
      std::string changed;
      bool memo = false;
      if (choice < 50) {
        r.title = "changed " + std::to_string(i);
        changed = "{\"title\": " + JsonString(r.title) + "}";
      } else if (choice < 60) {
        r.sortnum = MakeEventRow(rng()).sortnum;
        changed = "{\"sortnum\": " + std::to_string(r.sortnum) + "}";
      } else {
        r.memo = MakeEventRow(rng(), rng() % 2 ? 0 : rng() % 4000).memo;
        memo = true;
        changed = "{\"Note\": " + MemoJson(r.memo) + "}";
      }
      const std::string op =
          "{\"op\": \"modify\", \"id\": " + std::to_string(o.id) + ", \"row\": " + changed + "}";
      journal.Write("{\"op\": \"begin\", \"do\": " + op + "}");
      if (!table.Find(o.id, o.row.sortnum)) throw std::runtime_error("row lost while running");
      table.ModifyCurrent(r, memo);
      journal.Write(op);
      o.row = r;
    } else {
      const std::size_t at = rng() % rows.size();
      const std::string op = "{\"op\": \"delete\", \"id\": " + std::to_string(rows[at].id) + "}";
      journal.Write("{\"op\": \"begin\", \"do\": " + op + "}");
      if (!table.Find(rows[at].id, rows[at].row.sortnum)) {
        throw std::runtime_error("row lost while running");
      }
      table.DeleteCurrent();
      journal.Write(op);
      rows[at] = rows.back();
      rows.pop_back();
    }
  }
  return os::WriteCallCount();
}

void CopyFiles(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    fs::copy_file(entry.path(), to + "/" + entry.path().filename().string());
  }
}

// Runs the script in a child; gives its wait status and (count run) the
// number of writes through a pipe.
int RunChild(const std::string& dir, std::uint64_t k, std::uint64_t* writes) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(fds[0]);
    int status = 0;
    try {
      const std::uint64_t n = RunScript(dir, k);
      if (write(fds[1], &n, sizeof n) != sizeof n) status = 3;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "script: %s\n", e.what());
      status = 1;
    }
    std::_Exit(status);
  }
  close(fds[1]);
  std::uint64_t n = 0;
  if (read(fds[0], &n, sizeof n) == sizeof n && writes != nullptr) *writes = n;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// 0 when the table opens, else the engine code it refuses with.
engine::TErrorCode OpenOutcome(const std::string& dir) {
  try {
    EngineTable table(dir + "/event", {.exclusive = false, .strict = true});
  } catch (const engine::EKovrinEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// Repairs the table in dir in place, then verifies it; gives what went
// wrong, empty when the repair ran and the verify found nothing.
std::string RepairAndVerify(const std::string& dir) {
  auto run = [&](bool verify_only, std::vector<std::string>& log) -> std::string {
    engine::TDataFile handle;
    handle.SetFileName(dir + "/event");
    handle.SetExclusive(true);
    handle.LogCallback = [&log](std::string_view line) { log.emplace_back(line); };
    try {
      const engine::TRepairResult result = engine::RunTableRepair(handle, verify_only);
      if (result == engine::TRepairResult::kNotFixed) return std::string("repair: not fixed");
      if (verify_only && result != engine::TRepairResult::kClean) {
        return std::string("verify after repair finds damage") +
               (log.empty() ? std::string() : ": " + log.front());
      }
    } catch (const engine::EKovrinEngineError& e) {
      return std::string(verify_only ? "verify" : "repair") + " fails with " +
             std::to_string(e.ErrorCode());
    }
    return {};
  };
  std::vector<std::string> repair_log, verify_log;
  std::string problem = run(false, repair_log);
  if (problem.empty()) problem = run(true, verify_log);
  if (problem.empty() && !verify_log.empty()) {
    problem = "verify after repair: " + verify_log.front();
  }
  return problem;
}

// The first lines of a checker's report, for the failure line.
std::string FirstLines(const std::string& path) {
  std::ifstream in(path);
  std::string out, line;
  for (int i = 0; i < 3 && std::getline(in, line); ++i) out += (i ? " | " : "") + line;
  return out;
}

int Replay(const std::string& dir) {
  const std::string command = std::string(VELLORA_PYTHON) + " " + VELLORA_SOURCE_DIR +
                              "/tools/check/journal_replay.py " + dir + "/event " + dir +
                              "/journal.jsonl > " + dir + "/replay.txt 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

int Main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [K_FROM K_TO [STEP]]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  fs::remove_all(dir);
  MakeTemplate(dir + "/template");
  std::uint64_t total = 0;
  CopyFiles(dir + "/template", dir + "/count");
  const int status = RunChild(dir + "/count", 0, &total);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || total == 0) {
    std::fprintf(stderr, "the workload itself fails\n");
    return 1;
  }
  if (Replay(dir + "/count") != 0) {
    std::fprintf(stderr, "the workload's own result does not replay (see %s/count/replay.txt)\n",
                 dir.c_str());
    return 1;
  }
  std::uint64_t from = 1, to = total, step = 1;
  if (argc >= 4) {
    from = std::strtoull(argv[2], nullptr, 10);
    to = std::min<std::uint64_t>(total, std::strtoull(argv[3], nullptr, 10));
  }
  if (argc >= 5) step = std::max<std::uint64_t>(1, std::strtoull(argv[4], nullptr, 10));
  std::printf("workload: %zu operations, %llu write calls; killing at k = %llu..%llu step %llu\n",
              kScriptOps, static_cast<unsigned long long>(total),
              static_cast<unsigned long long>(from), static_cast<unsigned long long>(to),
              static_cast<unsigned long long>(step));
  std::size_t runs = 0, opened = 0, refused = 0, bad = 0, repaired = 0;
  for (std::uint64_t k = from; k <= to; k += step) {
    const std::string run = dir + "/run";
    CopyFiles(dir + "/template", run);
    const int s = RunChild(run, k, nullptr);
    ++runs;
    std::string problem;
    if (!WIFSIGNALED(s)) problem = "the child was not killed";
    const engine::TErrorCode open = OpenOutcome(run);
    if (open == 0) {
      ++opened;
    } else if (open == 0x2301) {
      ++refused;
    } else if (problem.empty()) {
      problem = "open fails with " + std::to_string(open);
    }
    // Repair works on a copy, so the killed run's own files stay as the
    // kill left them for a look when something fails.
    const std::string fixed = run + "-repaired";
    CopyFiles(run, fixed);
    if (problem.empty()) problem = RepairAndVerify(fixed);
    if (problem.empty() && OpenOutcome(fixed) != 0) problem = "the repaired copy does not open";
    if (problem.empty() && Replay(fixed) != 0) {
      problem = "replay after repair: " + FirstLines(fixed + "/replay.txt");
    }
    if (problem.empty()) ++repaired;
    // A table that opens must be one the calendar can trust as it is.
    if (problem.empty() && open == 0 && Replay(run) != 0) {
      problem = "opens, but does not replay: " + FirstLines(run + "/replay.txt");
    }
    if (!problem.empty()) {
      ++bad;
      std::printf("k=%llu: %s\n", static_cast<unsigned long long>(k), problem.c_str());
      std::fflush(stdout);
      const std::string kept = dir + "/failed-" + std::to_string(k);
      fs::remove_all(kept);
      fs::remove_all(kept + "-repaired");
      fs::rename(run, kept);
      fs::rename(fixed, kept + "-repaired");
    }
  }
  std::printf("%zu runs: %zu opened, %zu refused with 0x2301, %zu repaired, %zu failed\n", runs,
              opened, refused, repaired, bad);
  return bad == 0 ? 0 : 1;
}

}  // namespace
}  // namespace vellora::harness

int main(int argc, char** argv) {
  return vellora::harness::Main(argc, argv);
}
