// Batched reads: one read bracket kept across the steps of a reading loop
// on a shared table, instead of one bracket per step.
//
// With strict change detection every cursor step enters the read bracket
// and leaves it again: three locks, three unlocks and three counter probes,
// each a round trip to the server on a network share. A read bracket
// excludes every writer (their write regions cover the read bytes), so the
// records read under one bracket all belong to one committed state; a
// TReadBatch keeps the bracket from one step to the next and lets it go
// after a bounded number of steps or a bounded time, then the next step
// takes it again and runs change detection as before. Nothing else
// changes: a step sees only committed states, a refresh between batches
// puts the cursor back where its last step left it (no record repeated or
// skipped), and every lock is released when the batch ends.
//
// Usage, on an engine handle:
//
//   {
//     TReadBatch batch(table);          // table: an open TDataFile
//     table.GotoFirst();
//     while (table.ReadNext(buffer) == 0) { ... }
//   }                                   // bracket released, throw or not
//
// and on a dataset (the event cache load, the notes filter, Export
// Database, backup):
//
//   ForEachRecord(events, [&] {         // events: an open TKovrinDataSet
//     cache.Add(events.FieldByName("sortnum")->AsInteger());
//     return true;                      // false stops the loop early
//   });
//
// Contract:
//  * The batch is a scope object owned by the reading loop: made on the
//    stack right before the loop, ended when the loop's scope ends (normal
//    end, break, return or exception). It is neither copied nor moved and
//    is never kept across a return to an event loop, a dialog, a message
//    box or a timer: code that waits for the user ends the batch first, or
//    calls ReleaseBatchedReadBrackets() (the application calls it before
//    its event loop blocks). After a release the next step takes the
//    bracket again, with change detection.
//  * Bounds: the bracket is let go at the end of the step that reaches
//    MaxSteps steps or MaxHold time under one bracket. A writer in another
//    process therefore waits for a batch at most about MaxHold plus one
//    step, plus its own 3 ms retry interval.
//  * Before taking the bracket again, a batch looks whether a writer holds
//    the data file's header byte (a write bracket in progress or waiting for
//    readers) and, if so, waits until it is free (at most kMaxYieldMs), so
//    that a stream of batches cannot starve a writer whose retries fall
//    between them.
//  * A write bracket begun by any handle of this process first releases
//    every batch's bracket (a batch must never make its own process's
//    writer wait for the lock retry limit); a record or table lock that
//    has to wait releases the read bracket while it waits.
//  * A batch on a handle that already has one joins it and does nothing
//    itself. Exclusive and read-only-on-disk handles take no locks: the
//    batch changes nothing there. Without strict change detection the
//    batch keeps whatever bracket a cache miss entered.
//  * Destroying the handle before its batch is allowed; the batch then
//    does nothing.
//
// Who may call: code that reads many records of a shared table in one go,
// on the thread that owns the handle. One thread; batches are tracked per
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace vellora::engine {

class TDataFile;
class TKovrinDataSet;

struct TReadBatchBounds {
  // Cursor steps (a dataset record costs about three: read, record number,
  // bookmark) under one bracket.
  std::uint32_t MaxSteps = 1024;
  // Time one bracket may be held, counted from when its locks are taken.
  std::chrono::microseconds MaxHold{2000};
};

// What a batch did, for tests, benchmarks and the stress driver.
struct TReadBatchStats {
  std::uint64_t Brackets = 0;      // read brackets taken under the batch
  std::uint64_t Steps = 0;         // steps that kept a bracket
  std::uint64_t WriterYields = 0;  // times it waited for a writer first
  std::chrono::microseconds LongestHold{0};
};

class TReadBatch {
 public:
  // Longest wait for a writer before taking the bracket again.
  static constexpr std::uint32_t kMaxYieldMs = 100;

  explicit TReadBatch(TDataFile& table, TReadBatchBounds bounds = {});
  // The dataset's engine handle (nothing when the dataset is closed).
  explicit TReadBatch(TKovrinDataSet& dataset, TReadBatchBounds bounds = {});
  // Releases the bracket; a failure to release is swallowed here (call
  // End() to see it).
  ~TReadBatch();
  TReadBatch(const TReadBatch&) = delete;
  TReadBatch& operator=(const TReadBatch&) = delete;

  // Ends the batch now and releases its bracket; raises 0x2809 when a lock
  // cannot be released. Nothing when already ended.
  void End();
  // Lets the bracket go now; the next step takes it again. The batch stays.
  void Release();

  const TReadBatchStats& Stats() const { return stats_; }
  // False for a batch that joined an outer one or was ended.
  bool Active() const { return table_ != nullptr; }

 private:
  friend class TDataFile;
  friend void ReleaseBatchedReadBrackets();

  void Attach(TDataFile& table);
  // Called by the handle: before taking a bracket, once it is taken, and at
  // the end of a step (true: keep the bracket).
  void BeforeBracket();
  void BracketTaken();
  bool KeepAfterStep();
  void NoteReleased();
  void Detach() noexcept;

  TDataFile* table_ = nullptr;
  TReadBatchBounds bounds_;
  TReadBatchStats stats_;
  std::uint32_t steps_ = 0;
  std::chrono::steady_clock::time_point taken_{};
  bool holding_ = false;
};

// Releases the read bracket of every batch of this thread (each takes it
// again at its next step). The application calls it before its event loop
// blocks and before it shows a modal window; write brackets call it first.
// Raises 0x2809 when a lock cannot be released (after trying all).
void ReleaseBatchedReadBrackets();

// Reads every record the dataset shows (its index, range and filters), from
// the first, under a batch: each() runs with the dataset on the record and
// answers whether to go on. Gives the number of records visited. The
// dataset is left on the last record visited (after the last when all
// were). Requires an open dataset in browse state; each() may read fields
// and must not wait for the user (see the contract above).
std::size_t ForEachRecord(TKovrinDataSet& dataset, const std::function<bool()>& each,
                          TReadBatchBounds bounds = {});

}  // namespace vellora::engine
