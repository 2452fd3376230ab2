// The calendar's event table with a memo field, on the engine's TDataFile:
// made, opened and driven record by record for the benchmark, the stress
// workers and the crash test. Rows go in and out as EventRow.
//
// Contract: one EngineTable owns one open TDataFile handle. Every call is
// one engine operation and raises the engine's errors unchanged (the
// harnesses count 0x2812 and 0x2801 as allowed). Who may call: bench/,
// tools/ harnesses and their tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/data_file.h"
#include "engine/read_batch.h"
#include "tools/harness/event_rows.h"

namespace vellora::harness {

struct EngineOpenOptions {
  bool exclusive = false;
  bool strict = true;
  bool force_flush = false;
  // Without a primary key: records in physical order, never reused.
  bool no_primary_key = false;
  // Scans read in batches (one read bracket over many steps); false steps
  // with a bracket each, as before batches.
  bool batch_reads = true;
};

// Field numbers of the table.
enum EventField : std::uint16_t {
  kRecnum = 1,
  kSortnum,
  kType,
  kCategory,
  kEventDate,
  kDateStr,
  kYearInt,
  kMonthInt,
  kDayStr,
  kUseYear,
  kShowTime,
  kRemind,
  kSpecialMonthly,
  kTitle,
  kFontStyle,
  kFontSize,
  kFontColor,
  kFontName,
  kNote
};

class EngineTable {
 public:
  // Creates the three files at path (no extension) and leaves them closed.
  static void Create(const std::string& path, bool no_primary_key = false);
  EngineTable(const std::string& path, const EngineOpenOptions& options);
  ~EngineTable();
  EngineTable(const EngineTable&) = delete;
  EngineTable& operator=(const EngineTable&) = delete;

  engine::TDataFile& File() { return *file_; }
  bool NoPrimaryKey() const { return options_.no_primary_key; }

  // Inserts the row (memo included); gives the logical id.
  std::int32_t Insert(const EventRow& row);
  // Makes the row with this id current; false when absent. A table
  // without primary key finds it among the rows of its day by "By Date",
  // so it needs the row's sortnum too.
  bool Find(std::int32_t id, std::int32_t sortnum, EventRow* out = nullptr);
  // Makes the first row at or after sortnum current by "By Date".
  bool FindDate(std::int32_t sortnum);
  // Rewrites the current row's fields (and memo when with_memo) from row,
  // under a record lock taken here (0x2812 when another holds it).
  void ModifyCurrent(const EventRow& row, bool with_memo);
  void DeleteCurrent();
  // Adds one to the current row's Evtfontcolor under its record lock (read
  // fresh with the lock); gives the new value.
  std::int32_t IncrementCurrent();
  // Visits every row of the current index (or the range) in order, in
  // read batches.
  template <typename Visit>
  std::size_t Scan(Visit visit);
  // What the scans' read batches did, summed.
  const engine::TReadBatchStats& BatchStats() const { return batch_stats_; }
  void SelectIndex(const std::string& name) { file_->SelectIndex(name); }
  void SetDateRange(std::int32_t lo, std::int32_t hi);
  void CancelRange() { file_->CancelRange(); }

  // Buffer conversions.
  std::vector<std::uint8_t> NewBuffer() const;
  void Fill(const EventRow& row, std::vector<std::uint8_t>& buffer) const;
  EventRow Read(std::vector<std::uint8_t>& buffer, bool with_memo);
  // The Type field alone, for scans that test it on every row.
  std::string TypeOf(const std::vector<std::uint8_t>& buffer) const;

 private:
  void WriteMemo(const std::string& memo, std::vector<std::uint8_t>& buffer);

  EngineOpenOptions options_;
  std::unique_ptr<engine::TDataFile> file_;
  std::vector<engine::TFieldDesc> fields_;
  engine::TReadBatchStats batch_stats_;
};

template <typename Visit>
std::size_t EngineTable::Scan(Visit visit) {
  std::vector<std::uint8_t> buffer = NewBuffer();
  std::size_t n = 0;
  // One read bracket per batch of steps, as the calendar's loops read.
  std::optional<engine::TReadBatch> batch;
  if (options_.batch_reads) batch.emplace(*file_);
  file_->GotoFirst();
  while (file_->ReadNext(buffer) == 0) {
    ++n;
    visit(buffer);
  }
  if (!batch) return n;
  batch->End();
  const engine::TReadBatchStats& s = batch->Stats();
  batch_stats_.Brackets += s.Brackets;
  batch_stats_.Steps += s.Steps;
  batch_stats_.WriterYields += s.WriterYields;
  batch_stats_.LongestHold = std::max(batch_stats_.LongestHold, s.LongestHold);
  return n;
}

// The event table's field definitions (with the memo) in field order.
std::vector<engine::TFieldDesc> EventFields();

}  // namespace vellora::harness
