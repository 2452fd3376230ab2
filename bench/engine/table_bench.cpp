// The engine beside SQLite on the same calendar-shaped work: append N rows
// with both indexes, look rows up by primary key and by "By Date", scan a
// month by range, scan everything under a Type filter, change a field that
// is in no index, delete, and a four-process mixed load. Prints per
// operation the time, the system calls (from /proc/self/io and, for the
// engine, the file layer's own counters including locks) and the bytes
// written, then the time ratios of the stores compared. A benchmark, not a
// test: nothing here asserts a time.
//
// With --latency every store runs a second time on a simulated network:
// each read, write and lock call of the engine's file layer and of
// SQLite's unix VFS (its system calls, replaced through the VFS) first
// waits the given time. The table is then built without the wait and the
// operations are measured with it (fewer of each, see Counts).
//
// usage: table_bench [--only=TEXT ...] [--latency[=MS]] [--latency-only[=MS]]
//                    [--format-caches | --caches=BYTES[,PAGES]] [N ...]
//   (default N: 1000 10000; default latency 0.2 ms)
//   --only runs just the stores whose name contains one of the texts.
//   --format-caches gives the engine the file format's cache sizes (128 KB of
//   records, 31 pages per index) instead of its larger defaults;
//   --caches=BYTES[,PAGES] sets the record cache bytes and pages per index.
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

#include "engine/cache_sizes.h"
#include "engine/engine_error.h"
#include "platform/os/fault_injection.h"
#include "tools/harness/engine_store.h"
#include "tools/harness/sqlite_calls.h"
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
  double syscalls_per_op = 0;  // read and write calls seen by the kernel
  // The store's own file calls: the engine's file layer, or SQLite's
  // system calls through the shim; the lock calls among them.
  double file_calls_per_op = -1;
  double reads_per_op = -1;
  double locks_per_op = -1;
  double bytes_written_per_op = 0;
};

// How many of each operation a run measures: the table of N rows, then
// fewer operations on a simulated network, whose calls are slow.
struct Counts {
  std::size_t appends;  // 0: the N rows that build the table
  std::size_t probes;
  std::size_t months;
  std::size_t scans;
  std::size_t per_worker;
};

Counts CountsFor(std::size_t n, bool latency) {
  if (latency) return {500, std::min<std::size_t>(n, 300), 20, n >= 100000 ? 1u : 2u, 100};
  return {0, std::min<std::size_t>(n, 2000), 50, n >= 100000 ? 2u : 5u, 500};
}

template <typename Body>
Result Measure(std::size_t ops, Body body) {
  os::ResetIoCallCounts();
  ResetSqliteCallCounts();
  const ProcIo before = ReadProcIo();
  const auto t0 = std::chrono::steady_clock::now();
  body();
  const auto t1 = std::chrono::steady_clock::now();
  const ProcIo after = ReadProcIo();
  const os::IoCallCounts layer = os::IoCalls();
  const SqliteCallCounts sqlite = SqliteCalls();
  Result r;
  const double n = static_cast<double>(ops == 0 ? 1 : ops);
  r.us_per_op = std::chrono::duration<double, std::micro>(t1 - t0).count() / n;
  // Reading /proc/self/io itself costs a few read calls; they are not the
  // store's.
  r.syscalls_per_op =
      static_cast<double>((after.syscr - before.syscr - 2) + (after.syscw - before.syscw)) / n;
  // Only one of the two counted anything.
  const bool engine = layer.Total() >= sqlite.Total();
  r.file_calls_per_op = static_cast<double>(engine ? layer.Total() : sqlite.Total()) / n;
  r.reads_per_op = static_cast<double>(engine ? layer.reads : sqlite.reads) / n;
  r.locks_per_op = static_cast<double>(engine ? layer.locks : sqlite.locks) / n;
  r.bytes_written_per_op = static_cast<double>(after.wchar - before.wchar) / n;
  return r;
}

using Table = std::map<std::string, std::map<std::size_t, std::map<std::string, Result>>>;

void RunOne(const Config& config, std::size_t n, const std::string& root, Table& table,
            std::chrono::nanoseconds latency) {
  const bool on_network = latency.count() > 0;
  const Counts counts = CountsFor(n, on_network);
  const std::string name = config.name + (on_network ? " @net" : "");
  std::string dir = root + "/" + std::to_string(n) + "-" + name;
  for (char& c : dir) {
    if (c == '(' || c == ')' || c == ' ') c = '_';
  }
  std::filesystem::create_directories(dir);
  std::vector<std::int32_t> ids;
  ids.reserve(n);
  std::mt19937_64 rng(n);
  os::SetCallLatency(std::chrono::nanoseconds(0));
  {
    std::unique_ptr<TableStore> store = config.open(dir, true);
    const Result built = Measure(n, [&] {
      for (std::size_t i = 0; i < n; ++i) ids.push_back(store->Insert(MakeEventRow(i)));
    });
    if (counts.appends == 0) table["append"][n][name] = built;
  }
  os::SetCallLatency(latency);
  std::unique_ptr<TableStore> store = config.open(dir, false);
  if (counts.appends != 0) {
    table["append"][n][name] = Measure(counts.appends, [&] {
      for (std::size_t i = 0; i < counts.appends; ++i) {
        ids.push_back(store->Insert(MakeEventRow(n + i)));
      }
    });
  }
  const std::size_t probes = counts.probes;
  auto some_id = [&] { return ids[rng() % ids.size()]; };
  table["find by key"][n][name] = Measure(probes, [&] {
    EventRow row;
    for (std::size_t i = 0; i < probes; ++i) {
      if (!store->FindById(some_id(), &row)) throw std::runtime_error("row missing");
    }
  });
  table["find by date"][n][name] = Measure(probes, [&] {
    for (std::size_t i = 0; i < probes; ++i) store->FindByDate(MakeEventRow(rng() % n).sortnum);
  });
  const std::size_t months = counts.months;
  table["month range"][n][name] = Measure(months, [&] {
    for (std::size_t i = 0; i < months; ++i) {
      const auto [lo, hi] = MonthOf(MakeEventRow(rng() % n).sortnum);
      store->ScanRange(lo, hi);
    }
  });
  const std::size_t scans = counts.scans;
  table["scan Type='Main'"][n][name] = Measure(scans, [&] {
    for (std::size_t i = 0; i < scans; ++i) store->ScanType("Main");
  });
  table["modify non-key"][n][name] = Measure(probes, [&] {
    for (std::size_t i = 0; i < probes; ++i) {
      store->ModifyTitle(some_id(), "changed " + std::to_string(i));
    }
  });
  const std::size_t deletes = probes / 2;
  table["delete"][n][name] = Measure(deletes, [&] {
    for (std::size_t i = 0; i < deletes; ++i) {
      const std::size_t at = rng() % ids.size();
      store->Delete(ids[at]);
      ids[at] = ids.back();
      ids.pop_back();
    }
  });
  if (!config.multi_process) {
    os::SetCallLatency(std::chrono::nanoseconds(0));
    return;
  }
  store.reset();
  // Four processes, each 500 mixed operations: lookups, changes, inserts.
  const std::size_t per_worker = counts.per_worker;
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
  table["4 processes mixed"][n][name] = r;
  os::SetCallLatency(std::chrono::nanoseconds(0));
}

void Print(const Table& table, const std::vector<std::string>& stores,
           const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::printf("%-18s %7s %-28s %11s %9s %9s %9s %9s %12s\n", "operation", "N", "store", "us/op",
              "sys/op", "calls/op", "reads/op", "locks/op", "bytes w/op");
  for (const auto& [op, by_n] : table) {
    for (const auto& [n, by_store] : by_n) {
      for (const std::string& store : stores) {
        auto it = by_store.find(store);
        if (it == by_store.end()) continue;
        const Result& r = it->second;
        std::printf("%-18s %7zu %-28s %11.2f %9.2f %9.3f %9.3f %9.3f %12.0f\n", op.c_str(), n,
                    store.c_str(), r.us_per_op, r.syscalls_per_op, r.file_calls_per_op,
                    r.reads_per_op, r.locks_per_op, r.bytes_written_per_op);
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
  std::vector<std::chrono::nanoseconds> latencies = {std::chrono::nanoseconds(0)};
  auto latency_of = [](const std::string& arg) {
    const std::size_t eq = arg.find('=');
    const double ms = eq == std::string::npos ? 0.2 : std::strtod(arg.c_str() + eq + 1, nullptr);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(ms * 1e6));
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--only=")) {
      only.push_back(arg.substr(7));
    } else if (arg == "--format-caches") {
      engine::EngineCacheSizes() = engine::TScopedCacheSizes::Minimum();
    } else if (arg.starts_with("--caches=")) {
      char* end = nullptr;
      engine::EngineCacheSizes().RecordBytes = std::strtoul(arg.c_str() + 9, &end, 10);
      if (*end == ',') engine::EngineCacheSizes().IndexPages = std::strtoul(end + 1, nullptr, 10);
    } else if (arg.starts_with("--latency-only")) {
      latencies = {latency_of(arg)};
    } else if (arg.starts_with("--latency")) {
      latencies = {std::chrono::nanoseconds(0), latency_of(arg)};
    } else {
      sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    }
  }
  if (!InstallSqliteCallShim()) {
    std::fprintf(stderr, "SQLite's system calls cannot be replaced: no counts or latency\n");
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
      {"sqlite journal(OFF)", true,
       [](const std::string& dir, bool create) {
         return std::make_unique<SqliteStore>(dir + "/event.db", create, "OFF", "DELETE");
       }},
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const EngineMode& mode : EngineModes()) {
    configs.push_back({mode.name, !mode.exclusive, [mode](const std::string& dir, bool create) {
                         return OpenEngineStore(dir + "/event", create, mode);
                       }});
    pairs.emplace_back(mode.name, mode.force_flush ? "sqlite(FULL)" : "sqlite(OFF)");
    if (!mode.force_flush) pairs.emplace_back(mode.name, "sqlite journal(OFF)");
  }
  if (!only.empty()) {
    std::erase_if(configs, [&](const Config& c) {
      return std::none_of(only.begin(), only.end(), [&](const std::string& o) {
        return c.name.find(o) != std::string::npos;
      });
    });
  }
  Table table;
  int status = 0;
  std::vector<std::string> stores;
  std::vector<std::pair<std::string, std::string>> all_pairs;
  for (const std::chrono::nanoseconds latency : latencies) {
    const std::string suffix = latency.count() > 0 ? " @net" : "";
    for (const Config& c : configs) stores.push_back(c.name + suffix);
    for (const auto& [a, b] : pairs) all_pairs.emplace_back(a + suffix, b + suffix);
  }
  for (std::size_t n : sizes) {
    for (const std::chrono::nanoseconds latency : latencies) {
      for (const Config& c : configs) {
        try {
          RunOne(c, n, root, table, latency);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "%s at N=%zu: %s\n", c.name.c_str(), n, e.what());
          status = 1;
        }
        os::SetCallLatency(std::chrono::nanoseconds(0));
      }
    }
  }
  if (latencies.back().count() > 0) {
    std::printf("simulated network: %.3f ms before each read, write and lock call\n\n",
                static_cast<double>(latencies.back().count()) / 1e6);
  }
  Print(table, stores, all_pairs);
  std::filesystem::remove_all(root);
  return status;
}

}  // namespace
}  // namespace vellora::harness

int main(int argc, char** argv) {
  return vellora::harness::Main(argc, argv);
}
