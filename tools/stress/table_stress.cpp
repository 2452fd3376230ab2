// Several processes on one table: each worker runs a random mix of tagged
// inserts with memos, key and non-key changes, memos growing and shrinking,
// deletes, table locks held for a while, lock probes, ordered scans that
// check order and the worker's own rows, lookups of its own rows, and
// increments of one shared counter under a record lock. Every acknowledged
// operation goes to the worker's journal; the only engine errors allowed
// are 0x2812, 0x2801 and a bracket lock that others held through its whole
// retry limit (0x2809 on a slow disk or an overloaded machine; counted as
// busy: the operation did not happen, as for the other two). At the end the independent checker
// replays the journals against the files (tools/check/journal_replay.py).
//
// usage: table_stress DIR WORKERS OPS strict|loose [nopk] [perstep] [SEED]
// perstep: scans take one read bracket per step instead of read batches
// (for comparing how long writers wait for readers).
// Exit status 0 when every worker finished and the replay holds. To narrow
// a finding, STRESS_ONLY=digits keeps the operations whose choice (0..99)
// divided by ten is one of the digits (0-2 insert, 3 title, 4 key, 5 memo,
// 6 delete and table lock, 7 probes and scans, 8 lookups, 9 counter).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_error.h"
#include "engine/read_batch.h"
#include "tests/support/test_paths.h"
#include "tools/harness/engine_table.h"
#include "tools/harness/journal.h"

namespace vellora::harness {
namespace {

constexpr std::int32_t kCounterSortnum = 19991231;

struct Owned {
  std::int32_t id;
  EventRow row;
};

struct WorkerCounts {
  std::uint64_t done = 0, record_busy = 0, table_busy = 0, folder_busy = 0;
};

std::string TableOf(const std::string& dir) {
  return dir + "/stress";
}

bool SameRow(const EventRow& a, const EventRow& b, bool with_memo) {
  return a.sortnum == b.sortnum && a.type == b.type && a.title == b.title &&
         (!with_memo || a.memo == b.memo);
}

class Worker {
 public:
  Worker(const std::string& dir, int number, bool strict, bool no_pk, bool batched,
         std::uint64_t seed, std::int32_t counter_id)
      : number_(number),
        counter_id_(counter_id),
        rng_(seed * 1000003 + static_cast<std::uint64_t>(number)),
        table_(TableOf(dir), {.exclusive = false,
                              .strict = strict,
                              .no_primary_key = no_pk,
                              .batch_reads = batched}),
        journal_(dir + "/journal-" + std::to_string(number) + ".jsonl") {
    table_.File().LockRetryCount = 15;
    table_.File().LockWaitTime = 20;
  }

  // How long this worker's write brackets waited for readers, and what its
  // scans' read batches did, for the parent's summary.
  void ReportWaits(const std::string& dir) {
    const engine::TDataFile::TWriteWaits& w = table_.File().WriteWaits();
    const engine::TReadBatchStats& b = table_.BatchStats();
    std::ofstream out(dir + "/waits-" + std::to_string(number_) + ".txt");
    out << w.Brackets << ' ' << w.Waited << ' ' << w.Longest.count() << ' ' << w.Total.count();
    for (const std::uint64_t h : w.Histogram) out << ' ' << h;
    out << ' ' << b.Brackets << ' ' << b.Steps << ' ' << b.WriterYields << ' '
        << b.LongestHold.count() << '\n';
  }

  WorkerCounts Run(std::size_t ops) {
    for (std::size_t i = 0; i < ops; ++i) {
      try {
        Step(i);
        ++counts_.done;
      } catch (const engine::EKovrinEngineError& e) {
        table_.File().UnlockAllRecords();
        if (e.ErrorCode() == 0x2812) {
          ++counts_.record_busy;
        } else if (e.ErrorCode() == 0x2801) {
          ++counts_.table_busy;
        } else if (engine::IsLockWaitExpired(e)) {
          ++counts_.folder_busy;
        } else {
          Fault("engine error " + std::to_string(e.ErrorCode()) + ": " + e.what());
        }
      }
    }
    return counts_;
  }

 private:
  [[noreturn]] void Fault(const std::string& text) {
    journal_.Write("{\"op\": \"fault\", \"text\": " + JsonString(text) + "}");
    std::fprintf(stderr, "worker %d: %s\n", number_, text.c_str());
    std::_Exit(1);
  }

  EventRow NewRow(std::size_t i) {
    EventRow r = MakeEventRow(rng_(), rng_() % 4 == 0 ? 0 : 1 + rng_() % 3000);
    r.title = "w" + std::to_string(number_) + "s" + std::to_string(i);
    return r;
  }

  Owned& Pick() { return mine_[rng_() % mine_.size()]; }

  void Step(std::size_t i) {
    unsigned choice = static_cast<unsigned>(rng_() % 100);
    if (const char* only = std::getenv("STRESS_ONLY")) {
      const std::string allowed = only;
      while (allowed.find(std::to_string(choice / 10)) == std::string::npos) {
        choice = static_cast<unsigned>(rng_() % 100);
      }
    }
    if (choice < 30 || mine_.empty()) {
      EventRow r = NewRow(i);
      const std::int32_t id = table_.Insert(r);
      journal_.Write("{\"op\": \"insert\", \"id\": " + std::to_string(id) +
                     ", \"row\": " + RowJson(r, true) + "}");
      mine_.push_back({id, r});
    } else if (choice < 58) {
      Owned& o = Pick();
      EventRow r = o.row;
      bool memo = false;
      std::string changed;
      if (choice < 40) {
        r.title = "w" + std::to_string(number_) + "m" + std::to_string(i);
        changed = "{\"title\": " + JsonString(r.title) + "}";
      } else if (choice < 48) {
        r.sortnum = MakeEventRow(rng_()).sortnum;
        changed = "{\"sortnum\": " + std::to_string(r.sortnum) + "}";
      } else {
        // Memos grow past a block and shrink to nothing.
        const std::size_t size = rng_() % 3 == 0 ? 0 : rng_() % 5000;
        r.memo = MakeEventRow(rng_(), size).memo;
        memo = true;
        changed = "{\"Note\": " + MemoJson(r.memo) + "}";
      }
      if (!table_.Find(o.id, o.row.sortnum)) Fault("own row " + std::to_string(o.id) + " missing");
      table_.ModifyCurrent(r, memo);
      journal_.Write("{\"op\": \"modify\", \"id\": " + std::to_string(o.id) +
                     ", \"row\": " + changed + "}");
      o.row = r;
    } else if (choice < 66) {
      const std::size_t at = rng_() % mine_.size();
      const Owned o = mine_[at];
      if (!table_.Find(o.id, o.row.sortnum)) Fault("own row " + std::to_string(o.id) + " missing");
      table_.DeleteCurrent();
      journal_.Write("{\"op\": \"delete\", \"id\": " + std::to_string(o.id) + "}");
      mine_[at] = mine_.back();
      mine_.pop_back();
    } else if (choice < 69) {
      table_.File().LockTable();
      std::this_thread::sleep_for(std::chrono::milliseconds(5 + rng_() % 20));
      table_.File().UnlockTable();
    } else if (choice < 74) {
      (void)table_.File().IsTableLocked();
      const Owned& o = Pick();
      if (table_.Find(o.id, o.row.sortnum)) (void)table_.File().IsRecordLocked();
    } else if (choice < 79) {
      Scan(choice % 2 == 0);
    } else if (choice < 90) {
      const Owned& o = Pick();
      EventRow got;
      if (!table_.Find(o.id, o.row.sortnum, &got))
        Fault("own row " + std::to_string(o.id) + " not found");
      if (!SameRow(got, o.row, true))
        Fault("own row " + std::to_string(o.id) + " reads back as id " +
              std::to_string(got.recnum) + " \"" + got.title + "\" at record " +
              std::to_string(table_.File().GetRecordNumber()) + ", written as \"" + o.row.title +
              "\"");
    } else {
      if (!table_.Find(counter_id_, kCounterSortnum)) Fault("counter row not found");
      table_.IncrementCurrent();
      journal_.Write("{\"op\": \"counter\"}");
    }
  }

  // An ordered scan: keys strictly rising (ids on the primary index,
  // sortnum then id on "By Date"), and this worker's rows as it wrote them.
  void Scan(bool by_date) {
    table_.SelectIndex(by_date || table_.NoPrimaryKey() ? "By Date" : "");
    std::int64_t last_sort = INT64_MIN, last_id = INT64_MIN;
    std::size_t own_seen = 0;
    std::set<std::int32_t> seen_ids;
    table_.Scan([&](std::vector<std::uint8_t>& b) {
      const EventRow r = table_.Read(b, false);
      const bool date_order = by_date || table_.NoPrimaryKey();
      const bool rising =
          date_order ? (r.sortnum > last_sort || (r.sortnum == last_sort && r.recnum > last_id))
                     : r.recnum > last_id;
      if (!rising) Fault("scan out of order at id " + std::to_string(r.recnum));
      last_sort = r.sortnum;
      last_id = r.recnum;
      seen_ids.insert(r.recnum);
      for (const Owned& o : mine_) {
        if (o.id == r.recnum) {
          ++own_seen;
          if (!SameRow(r, o.row, false))
            Fault("scan: own row " + std::to_string(o.id) + " changed");
        }
      }
    });
    if (own_seen != mine_.size()) {
      std::string missed;
      for (const Owned& o : mine_) {
        if (seen_ids.count(o.id) == 0) missed += " " + std::to_string(o.id);
      }
      Fault("scan saw " + std::to_string(own_seen) + " of " + std::to_string(mine_.size()) +
            " own rows; missed:" + missed);
    }
  }

  int number_;
  std::int32_t counter_id_;
  std::mt19937_64 rng_;
  EngineTable table_;
  Journal journal_;
  std::vector<Owned> mine_;
  WorkerCounts counts_;
};

// Sums the workers' wait reports. A writer waits for readers only once it
// holds the header byte (writers queue on that byte before); a batch holds
// its bracket at most its hold time plus one step, and the writer's next
// attempt comes up to 3 ms later.
void PrintWaits(const std::string& dir, int workers) {
  std::uint64_t brackets = 0, waited = 0, longest = 0, total = 0, batches = 0, steps = 0,
                yields = 0, hold = 0;
  std::array<std::uint64_t, 5> histogram{};
  for (int w = 1; w <= workers; ++w) {
    std::ifstream in(dir + "/waits-" + std::to_string(w) + ".txt");
    std::uint64_t v[13] = {};
    for (std::uint64_t& x : v) in >> x;
    if (!in) continue;
    brackets += v[0];
    waited += v[1];
    longest = std::max(longest, v[2]);
    total += v[3];
    for (std::size_t i = 0; i < histogram.size(); ++i) histogram[i] += v[4 + i];
    batches += v[9];
    steps += v[10];
    yields += v[11];
    hold = std::max(hold, v[12]);
  }
  std::printf(
      "write brackets: %llu, %llu waited for readers; longest wait %.2f ms, mean %.3f ms; "
      "waits <1 ms %llu, 1-4 ms %llu, 4-8 ms %llu, 8-16 ms %llu, >=16 ms %llu\n",
      static_cast<unsigned long long>(brackets), static_cast<unsigned long long>(waited),
      static_cast<double>(longest) / 1000.0,
      brackets == 0 ? 0.0 : static_cast<double>(total) / 1000.0 / static_cast<double>(brackets),
      static_cast<unsigned long long>(histogram[0]), static_cast<unsigned long long>(histogram[1]),
      static_cast<unsigned long long>(histogram[2]), static_cast<unsigned long long>(histogram[3]),
      static_cast<unsigned long long>(histogram[4]));
  std::printf(
      "scan batches: %llu brackets over %llu steps, %llu waits for a writer first; longest "
      "hold %.2f ms (bound %.1f ms plus one step)\n",
      static_cast<unsigned long long>(batches), static_cast<unsigned long long>(steps),
      static_cast<unsigned long long>(yields), static_cast<double>(hold) / 1000.0,
      static_cast<double>(engine::TReadBatchBounds{}.MaxHold.count()) / 1000.0);
}

int Main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s DIR WORKERS OPS strict|loose [nopk] [perstep] [SEED]\n",
                 argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const int workers = std::atoi(argv[2]);
  const std::size_t ops = std::strtoul(argv[3], nullptr, 10);
  const bool strict = std::string(argv[4]) == "strict";
  bool no_pk = false;
  bool batched = true;
  std::uint64_t seed = 1;
  for (int i = 5; i < argc; ++i) {
    if (std::string(argv[i]) == "nopk") {
      no_pk = true;
    } else if (std::string(argv[i]) == "perstep") {
      batched = false;
    } else {
      seed = std::strtoull(argv[i], nullptr, 10);
    }
  }
  std::filesystem::create_directories(dir);
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::filesystem::remove(entry.path());
  }
  EngineTable::Create(TableOf(dir), no_pk);
  std::int32_t counter_id = 0;
  {
    EngineTable table(TableOf(dir),
                      {.exclusive = false, .strict = strict, .no_primary_key = no_pk});
    EventRow counter = MakeEventRow(0);
    counter.sortnum = kCounterSortnum;
    counter.title = "counter";
    counter.font_color = 0;
    counter_id = table.Insert(counter);
    Journal journal(dir + "/journal-parent.jsonl");
    journal.Write("{\"op\": \"insert\", \"id\": " + std::to_string(counter_id) +
                  ", \"row\": " + RowJson(counter, true) + "}");
    journal.Write("{\"op\": \"counter_row\", \"id\": " + std::to_string(counter_id) +
                  ", \"start\": 0}");
  }
  std::vector<pid_t> pids;
  for (int w = 1; w <= workers; ++w) {
    const pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
      int status = 0;
      try {
        Worker worker(dir, w, strict, no_pk, batched, seed, counter_id);
        const WorkerCounts c = worker.Run(ops);
        worker.ReportWaits(dir);
        std::printf(
            "worker %d: %llu done, %llu record busy (0x2812), %llu table busy (0x2801), "
            "%llu folder busy (0x2809 after every retry)\n",
            w, static_cast<unsigned long long>(c.done),
            static_cast<unsigned long long>(c.record_busy),
            static_cast<unsigned long long>(c.table_busy),
            static_cast<unsigned long long>(c.folder_busy));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "worker %d: %s\n", w, e.what());
        status = 1;
      }
      std::fflush(stdout);
      std::_Exit(status);
    }
    pids.push_back(pid);
  }
  int failed = 0;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  if (failed) std::fprintf(stderr, "%d workers failed\n", failed);
  PrintWaits(dir, workers);
  std::string command = std::string(VELLORA_PYTHON) + " " + VELLORA_SOURCE_DIR +
                        "/tools/check/journal_replay.py " + TableOf(dir);
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".jsonl") command += " " + entry.path().string();
  }
  const int replay = std::system(command.c_str());
  return failed == 0 && replay == 0 ? 0 : 1;
}

}  // namespace
}  // namespace vellora::harness

int main(int argc, char** argv) {
  return vellora::harness::Main(argc, argv);
}
