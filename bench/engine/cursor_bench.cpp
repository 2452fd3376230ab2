// Cost of one cursor step on the event table: reading every row in order
// through the data file (primary and "By Date" index, physical order of a
// table without primary key), exclusive, shared with and without strict
// change detection, under a filter on Type with the record number asked
// at every row, and the same filtered scan through the table component.
// Prints microseconds per row read and, for the data file, the file layer's
// calls per row (locks included). A benchmark, not a test: nothing here
// asserts a time.
//
// usage: cursor_bench [N ...]        (default 1000 10000)
// CURSOR_BENCH_ONLY=text runs only the scans whose name contains text
// (the table is still filled), CURSOR_BENCH_REPEAT=k each k times (the
// time is the mean), e.g. for a profiler.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/kovrin_table.h"
#include "platform/os/fault_injection.h"
#include "tools/harness/engine_table.h"

namespace vellora::harness {
namespace {

struct Row {
  double us_per_row = 0;
  double layer_per_row = 0;
  std::size_t rows = 0;
};

Row Time(const std::function<std::size_t()>& body) {
  os::ResetIoCallCounts();
  const auto t0 = std::chrono::steady_clock::now();
  const std::size_t rows = body();
  const auto t1 = std::chrono::steady_clock::now();
  Row r;
  r.rows = rows;
  const double n = static_cast<double>(rows == 0 ? 1 : rows);
  r.us_per_row = std::chrono::duration<double, std::micro>(t1 - t0).count() / n;
  r.layer_per_row = static_cast<double>(os::IoCalls().Total()) / n;
  return r;
}

bool Wanted(const std::string& what) {
  const char* only = std::getenv("CURSOR_BENCH_ONLY");
  return only == nullptr || what.find(only) != std::string::npos;
}

void Print(const std::string& what, std::size_t n, const Row& r) {
  std::printf("%-44s %7zu %7zu %10.3f %10.2f\n", what.c_str(), n, r.rows, r.us_per_row,
              r.layer_per_row);
}

void Run(const std::string& what, std::size_t n, const std::function<std::size_t()>& body) {
  if (!Wanted(what)) return;
  const char* repeat = std::getenv("CURSOR_BENCH_REPEAT");
  const int k = std::max(1, repeat == nullptr ? 1 : std::atoi(repeat));
  Print(what, n, Time([&] {
          std::size_t rows = 0;
          for (int i = 0; i < k; ++i) rows += body();
          return rows;
        }));
}

// Every row of the current order, forward; with_number asks the record
// number at each row as the dataset does.
std::size_t ScanFile(engine::TDataFile& f, bool with_number) {
  std::vector<std::uint8_t> b(f.RecordBufferSize(), 0);
  std::size_t rows = 0;
  std::uint64_t sum = 0;
  f.GotoFirst();
  while (f.ReadNext(b) == 0) {
    ++rows;
    if (with_number) sum += f.GetRecordNumber();
  }
  if (with_number && sum == 0 && rows != 0) std::printf("(record numbers all 0)\n");
  return rows;
}

void RunFile(const std::string& path, std::size_t n, bool no_primary_key) {
  struct Mode {
    const char* name;
    EngineOpenOptions options;
  };
  const Mode modes[] = {
      {"exclusive", {.exclusive = true, .strict = false}},
      {"shared", {.exclusive = false, .strict = false}},
      {"shared strict", {.exclusive = false, .strict = true}},
  };
  for (const Mode& m : modes) {
    EngineOpenOptions o = m.options;
    o.no_primary_key = no_primary_key;
    EngineTable t(path, o);
    engine::TDataFile& f = t.File();
    const std::string order = no_primary_key ? "physical" : "primary";
    Run(order + ", " + m.name, n, [&] { return ScanFile(f, false); });
    if (!no_primary_key) {
      f.SelectIndex("By Date");
      Run(std::string("By Date, ") + m.name, n, [&] { return ScanFile(f, false); });
      f.SelectIndex("");
    }
    engine::TFilter* filter = f.AddFilter(
        [&t](std::uint32_t, std::span<const std::uint8_t> record, std::uint32_t) {
          const std::vector<std::uint8_t> b(record.begin(), record.end());
          return t.TypeOf(b) == "Main";
        },
        0);
    engine::CheckEngineError(f.ActivateFilter(filter));
    Run(order + " Type='Main' + RecNo, " + m.name, n, [&] { return ScanFile(f, true); });
    if (!no_primary_key) {
      f.SelectIndex("By Date");
      Run(std::string("By Date Type='Main' + RecNo, ") + m.name, n,
          [&] { return ScanFile(f, true); });
    }
  }
}

void RunTable(const std::string& folder, std::size_t n, bool exclusive) {
  engine::TKovrinTable t;
  t.SetDatabaseName(folder);
  t.SetTableName("event.dat");
  t.SetExclusive(exclusive);
  t.Open();
  t.SetFilter("(Type = 'Main')");
  t.SetFilteredValue(true);
  const char* what =
      exclusive ? "table component Type='Main', exclusive" : "table component Type='Main', shared";
  Run(what, n, [&] {
    std::size_t rows = 0;
    for (t.First(); !t.Eof(); t.Next()) ++rows;
    return rows;
  });
  t.Close();
}

int Main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {1000, 10000};
  char pattern[] = "/tmp/vellora-cursor-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 2;
  const std::string root = pattern;
  std::printf("%-44s %7s %7s %10s %10s\n", "scan", "N", "rows", "us/row", "layer/row");
  int status = 0;
  try {
    for (std::size_t n : sizes) {
      for (bool no_primary_key : {false, true}) {
        const std::string folder =
            root + "/" + std::to_string(n) + (no_primary_key ? "-nopk" : "-pk");
        std::filesystem::create_directories(folder);
        const std::string path = folder + "/event";
        EngineTable::Create(path, no_primary_key);
        {
          EngineTable t(path,
                        {.exclusive = true, .strict = false, .no_primary_key = no_primary_key});
          for (std::size_t i = 0; i < n; ++i) t.Insert(MakeEventRow(i));
        }
        RunFile(path, n, no_primary_key);
        if (!no_primary_key) {
          RunTable(folder, n, true);
          RunTable(folder, n, false);
        }
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  std::filesystem::remove_all(root);
  return status;
}

}  // namespace
}  // namespace vellora::harness

int main(int argc, char** argv) {
  return vellora::harness::Main(argc, argv);
}
