// The engine beside SQLite on the same calendar-shaped work: append N rows
// with both indexes, look rows up by primary key and by "By Date", scan a
// month by range, scan everything under a Type filter, change a field that
// is in no index, delete, and a four-process mixed load. Prints per
// operation the time, the system calls (from /proc/self/io and, for the
// engine, the file layer's own counters including locks) and the bytes
// written, then the time ratios of the stores compared. A benchmark, not a
// test: nothing here asserts a time.
//
// usage: table_bench [--only=TEXT ...] [N ...]    (default N: 1000 10000)
//   --only runs just the stores whose name contains one of the texts.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_error.h"
#include "platform/os/fault_injection.h"
#include "tools/harness/engine_store.h"
#include "tools/harness/sqlite_store.h"

namespace vellora::harness {
namespace {

struct ProcIo {
  std::uint64_t syscr = 0, syscw = 0, wchar = 0;
};

ProcIo ReadProcIo() {
  ProcIo io;
  std::ifstream in("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (in >> key >> value) {
    if (key == "syscr:") io.syscr = value;
    if (key == "syscw:") io.syscw = value;
    if (key == "wchar:") io.wchar = value;
  }
  return io;
}

struct Config {
  std::string name;
  bool multi_process;
  std::function<std::unique_ptr<TableStore>(const std::string& dir, bool create)> open;
};

struct Result {
  double us_per_op = 0;
  double syscalls_per_op = 0;      // read and write calls seen by the kernel
  double layer_calls_per_op = -1;  // the engine's file layer, locks included
  double bytes_written_per_op = 0;
};

template <typename Body>
Result Measure(std::size_t ops, Body body) {
  os::ResetIoCallCounts();
  const ProcIo before = ReadProcIo();
  const auto t0 = std::chrono::steady_clock::now();
  body();
  const auto t1 = std::chrono::steady_clock::now();
  const ProcIo after = ReadProcIo();
  const os::IoCallCounts layer = os::IoCalls();
  Result r;
  const double n = static_cast<double>(ops == 0 ? 1 : ops);
  r.us_per_op = std::chrono::duration<double, std::micro>(t1 - t0).count() / n;
  // Reading /proc/self/io itself costs a few read calls; they are not the
  // store's.
  r.syscalls_per_op =
      static_cast<double>((after.syscr - before.syscr - 2) + (after.syscw - before.syscw)) / n;
  r.layer_calls_per_op = static_cast<double>(layer.Total()) / n;
  r.bytes_written_per_op = static_cast<double>(after.wchar - before.wchar) / n;
  return r;
}

using Table = std::map<std::string, std::map<std::size_t, std::map<std::string, Result>>>;

void RunOne(const Config& config, std::size_t n, const std::string& root, Table& table) {
  std::string dir = root + "/" + std::to_string(n) + "-" + config.name;
  for (char& c : dir) {
    if (c == '(' || c == ')' || c == ' ') c = '_';
  }
  std::filesystem::create_directories(dir);
  std::vector<std::int32_t> ids;
  ids.reserve(n);
  std::mt19937_64 rng(n);
  {
    std::unique_ptr<TableStore> store = config.open(dir, true);
    table["append"][n][config.name] = Measure(n, [&] {
      for (std::size_t i = 0; i < n; ++i) ids.push_back(store->Insert(MakeEventRow(i)));
    });
  }
  std::unique_ptr<TableStore> store = config.open(dir, false);
  const std::size_t probes = std::min<std::size_t>(n, 2000);
  auto some_id = [&] { return ids[rng() % ids.size()]; };
  table["find by key"][n][config.name] = Measure(probes, [&] {
    EventRow row;
    for (std::size_t i = 0; i < probes; ++i) {
      if (!store->FindById(some_id(), &row)) throw std::runtime_error("row missing");
    }
  });
  table["find by date"][n][config.name] = Measure(probes, [&] {
    for (std::size_t i = 0; i < probes; ++i) store->FindByDate(MakeEventRow(rng() % n).sortnum);
  });
  const std::size_t months = 50;
  table["month range"][n][config.name] = Measure(months, [&] {
    for (std::size_t i = 0; i < months; ++i) {
      const auto [lo, hi] = MonthOf(MakeEventRow(rng() % n).sortnum);
      store->ScanRange(lo, hi);
    }
  });
  const std::size_t scans = n >= 100000 ? 2 : 5;
  table["scan Type='Main'"][n][config.name] = Measure(scans, [&] {
    for (std::size_t i = 0; i < scans; ++i) store->ScanType("Main");
  });
  table["modify non-key"][n][config.name] = Measure(probes, [&] {
    for (std::size_t i = 0; i < probes; ++i) {
      store->ModifyTitle(some_id(), "changed " + std::to_string(i));
    }
  });
  const std::size_t deletes = probes / 2;
  table["delete"][n][config.name] = Measure(deletes, [&] {
    for (std::size_t i = 0; i < deletes; ++i) {
      const std::size_t at = rng() % ids.size();
      store->Delete(ids[at]);
      ids[at] = ids.back();
      ids.pop_back();
    }
  });
  if (!config.multi_process) return;
  store.reset();
  // Four processes, each 500 mixed operations: lookups, changes, inserts.
  const std::size_t per_worker = 500;
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<pid_t> workers;
  for (int w = 0; w < 4; ++w) {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      int status = 0;
      try {
        std::unique_ptr<TableStore> mine = config.open(dir, false);
        std::mt19937_64 local(static_cast<std::uint64_t>(w) * 7919 + n);
        for (std::size_t i = 0; i < per_worker; ++i) {
          const std::int32_t id = ids[local() % ids.size()];
          try {
            switch (local() % 4) {
              case 0:
                mine->FindById(id, nullptr);
                break;
              case 1:
                mine->FindByDate(MakeEventRow(local() % n).sortnum);
                break;
              case 2:
                mine->ModifyTitle(id, "worker " + std::to_string(w));
                break;
              default:
                mine->Insert(MakeEventRow(n + w * per_worker + i));
                break;
            }
          } catch (const engine::EKovrinEngineError& e) {
            // A record another worker holds is an answer of the lock
            // protocol, not a failure of the run.
            if (e.ErrorCode() != 0x2812 && e.ErrorCode() != 0x2801) throw;
          }
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "worker %d: %s\n", w, e.what());
        status = 1;
      }
      _exit(status);
    }
    workers.push_back(pid);
  }
  bool failed = false;
  for (pid_t pid : workers) {
    int status = 0;
    waitpid(pid, &status, 0);
    failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  }
  const auto t1 = std::chrono::steady_clock::now();
  Result r;
  r.us_per_op = std::chrono::duration<double, std::micro>(t1 - t0).count() /
                static_cast<double>(4 * per_worker);
  r.syscalls_per_op = -1;
  r.bytes_written_per_op = -1;
  if (failed) r.us_per_op = -1;
  table["4 processes mixed"][n][config.name] = r;
}

void Print(const Table& table, const std::vector<Config>& configs,
           const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::printf("%-18s %7s %-22s %11s %10s %10s %12s\n", "operation", "N", "store", "us/op", "sys/op",
              "layer/op", "bytes w/op");
  for (const auto& [op, by_n] : table) {
    for (const auto& [n, by_store] : by_n) {
      for (const Config& c : configs) {
        auto it = by_store.find(c.name);
        if (it == by_store.end()) continue;
        const Result& r = it->second;
        std::printf("%-18s %7zu %-22s %11.2f %10.1f %10.1f %12.0f\n", op.c_str(), n, c.name.c_str(),
                    r.us_per_op, r.syscalls_per_op, r.layer_calls_per_op, r.bytes_written_per_op);
      }
    }
  }
  std::printf("\nratios (engine time / SQLite time; below 1 means the engine is faster)\n");
  for (const auto& [engine, sqlite] : pairs) {
    std::printf("%s vs %s\n", engine.c_str(), sqlite.c_str());
    for (const auto& [op, by_n] : table) {
      for (const auto& [n, by_store] : by_n) {
        auto a = by_store.find(engine);
        auto b = by_store.find(sqlite);
        if (a == by_store.end() || b == by_store.end() || b->second.us_per_op <= 0) continue;
        std::printf("  %-18s %7zu %8.2f\n", op.c_str(), n,
                    a->second.us_per_op / b->second.us_per_op);
      }
    }
  }
}

int Main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--only=")) {
      only.push_back(arg.substr(7));
    } else {
      sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    }
  }
  if (sizes.empty()) sizes = {1000, 10000};
  char pattern[] = "/tmp/vellora-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 2;
  const std::string root = pattern;
  std::vector<Config> configs = {
      {"sqlite(OFF)", true,
       [](const std::string& dir, bool create) {
         return std::make_unique<SqliteStore>(dir + "/event.db", create, "OFF");
       }},
      {"sqlite(FULL)", true,
       [](const std::string& dir, bool create) {
         return std::make_unique<SqliteStore>(dir + "/event.db", create, "FULL");
       }},
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const EngineMode& mode : EngineModes()) {
    if (!EngineAvailable()) break;
    configs.push_back({mode.name, !mode.exclusive, [mode](const std::string& dir, bool create) {
                         return OpenEngineStore(dir + "/event", create, mode);
                       }});
    pairs.emplace_back(mode.name, mode.force_flush ? "sqlite(FULL)" : "sqlite(OFF)");
  }
  if (!EngineAvailable()) std::printf("engine store not built yet: SQLite only\n\n");
  if (!only.empty()) {
    std::erase_if(configs, [&](const Config& c) {
      return std::none_of(only.begin(), only.end(), [&](const std::string& o) {
        return c.name.find(o) != std::string::npos;
      });
    });
  }
  Table table;
  int status = 0;
  for (std::size_t n : sizes) {
    for (const Config& c : configs) {
      try {
        RunOne(c, n, root, table);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s at N=%zu: %s\n", c.name.c_str(), n, e.what());
        status = 1;
      }
    }
  }
  Print(table, configs, pairs);
  std::filesystem::remove_all(root);
  return status;
}

}  // namespace
}  // namespace vellora::harness

int main(int argc, char** argv) {
  return vellora::harness::Main(argc, argv);
}
