// The benchmark's store on the engine's table.
#include <optional>

#include "engine/read_batch.h"
#include "tools/harness/engine_store.h"
#include "tools/harness/engine_table.h"

namespace vellora::harness {

namespace {

// Runs the benchmark's operations on one table held open for the store's lifetime. Changes and
// deletes first call Find, then act on the record it made current.
class EngineStore : public TableStore {
 public:
  EngineStore(const std::string& path, const EngineMode& mode)
      : mode_(mode),
        table_(path, {.exclusive = mode.exclusive,
                      .strict = mode.strict,
                      .force_flush = mode.force_flush,
                      .batch_reads = mode.batch_reads}) {}
  std::string Name() const override { return mode_.name; }
  std::int32_t Insert(const EventRow& row) override { return table_.Insert(row); }
  bool FindById(std::int32_t id, EventRow* out) override { return table_.Find(id, 0, out); }
  bool FindByDate(std::int32_t sortnum) override { return table_.FindDate(sortnum); }
  // A reading loop takes one batch over its set-up, its steps and its
  // clean-up, as the calendar's month and event loads do.
  std::size_t ScanRange(std::int32_t lo, std::int32_t hi) override {
    // Declared before the range is set, so it is destroyed on return, after CancelRange has run.
    // It stays empty when the mode turns batches off.
    std::optional<engine::TReadBatch> batch;
    if (mode_.batch_reads) batch.emplace(table_.File());
    table_.SetDateRange(lo, hi);
    const std::size_t n = table_.Scan([](std::vector<std::uint8_t>&) {});
    table_.CancelRange();
    return n;
  }
  std::size_t ScanType(std::string_view type) override {
    std::optional<engine::TReadBatch> batch;
    if (mode_.batch_reads) batch.emplace(table_.File());
    table_.SelectIndex("");
    std::size_t hits = 0;
    // Tests the type of each record the scan hands over, without setting a range or filling an
    // EventRow.
    table_.Scan([&](std::vector<std::uint8_t>& b) {
      if (table_.TypeOf(b) == type) ++hits;
    });
    return hits;
  }
  bool ModifyTitle(std::int32_t id, std::string_view title) override {
    EventRow row;
    // Find fills row with the stored values, so the title is the only field that differs when the
    // row is written back. The false passed to ModifyCurrent marks the memo as unchanged.
    if (!table_.Find(id, 0, &row)) return false;
    row.title = std::string(title);
    table_.ModifyCurrent(row, false);
    return true;
  }
  bool Delete(std::int32_t id) override {
    // A missing id returns here, before DeleteCurrent could act on some other record.
    if (!table_.Find(id, 0)) return false;
    table_.DeleteCurrent();
    return true;
  }

 private:
  EngineMode mode_;
  EngineTable table_;
};

}  // namespace

std::vector<EngineMode> EngineModes() {
  // The third mode repeats the second's settings except for its last value, which the other modes
  // leave at its default.
  return {{"engine exclusive", true, false, false},
          {"engine shared strict", false, true, false},
          {"engine strict per-step", false, true, false, false},
          {"engine shared flush", false, true, true}};
}

std::unique_ptr<TableStore> OpenEngineStore(const std::string& path, bool create,
                                            const EngineMode& mode) {
  // Creation has to come first, since the store's constructor opens the table at the same path.
  if (create) EngineTable::Create(path);
  return std::make_unique<EngineStore>(path, mode);
}

}  // namespace vellora::harness
