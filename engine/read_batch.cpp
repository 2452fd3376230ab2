// Batched reads: the scope object, its bounds and the writer hand-off.
#include "engine/read_batch.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "engine/data_file.h"
#include "engine/kovrin_dataset.h"
#include "platform/os/clock.h"

namespace vellora::engine {
namespace {

// The batches of this thread, in the order made.
thread_local std::vector<TReadBatch*> t_batches;

}  // namespace

TReadBatch::TReadBatch(TDataFile& table, TReadBatchBounds bounds) : bounds_(bounds) {
  Attach(table);
}

TReadBatch::TReadBatch(TKovrinDataSet& dataset, TReadBatchBounds bounds) : bounds_(bounds) {
  if (dataset.Handle() != nullptr) Attach(*dataset.Handle());
}

void TReadBatch::Attach(TDataFile& table) {
  // A batch inside another on the same handle leaves the work to it.
  if (table.batch_ != nullptr) return;
  table_ = &table;
  table.batch_ = this;
  t_batches.push_back(this);
  if (table.InReadBracket()) BracketTaken();
}

TReadBatch::~TReadBatch() {
  try {
    End();
  } catch (...) {
    // The locks go with the handle's close at the latest.
  }
}

void TReadBatch::End() {
  if (table_ == nullptr) return;
  TDataFile* table = table_;
  Detach();
  table->EndRead();
}

void TReadBatch::Release() {
  if (table_ != nullptr) table_->EndRead();
}

void TReadBatch::Detach() noexcept {
  if (table_ == nullptr) return;
  table_->batch_ = nullptr;
  table_ = nullptr;
  std::erase(t_batches, this);
}

void TReadBatch::BeforeBracket() {
  // A writer holds the header byte from the start of its write bracket: it
  // is in, or waiting for readers to let go. Its retries come 3 ms apart
  // and would keep missing the short gap between two batches.
  std::uint32_t waited = 0;
  while (waited < kMaxYieldMs && table_->ProbeRegion(kHeaderLockOffset, 1) == TLockOutcome::kBusy) {
    if (waited == 0) ++stats_.WriterYields;
    os::SleepMs(1);
    ++waited;
  }
}

void TReadBatch::BracketTaken() {
  // Counted from the moment the locks are ours: waiting for them (while a
  // writer works) keeps nobody out.
  taken_ = std::chrono::steady_clock::now();
  holding_ = true;
  steps_ = 0;
  ++stats_.Brackets;
}

bool TReadBatch::KeepAfterStep() {
  ++steps_;
  ++stats_.Steps;
  if (steps_ >= bounds_.MaxSteps) return false;
  return std::chrono::steady_clock::now() - taken_ < bounds_.MaxHold;
}

void TReadBatch::NoteReleased() {
  if (!holding_) return;
  holding_ = false;
  const auto held = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - taken_);
  stats_.LongestHold = std::max(stats_.LongestHold, held);
}

void ReleaseBatchedReadBrackets() {
  std::exception_ptr failure;
  // A copy: releasing never adds or removes batches, but stay safe.
  const std::vector<TReadBatch*> batches = t_batches;
  for (TReadBatch* b : batches) {
    if (b->table_ == nullptr || !b->table_->InReadBracket()) continue;
    try {
      b->table_->EndRead();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

std::size_t ForEachRecord(TKovrinDataSet& dataset, const std::function<bool()>& each,
                          TReadBatchBounds bounds) {
  TReadBatch batch(dataset, bounds);
  std::size_t visited = 0;
  for (dataset.First(); !dataset.Eof(); dataset.Next()) {
    ++visited;
    if (!each()) break;
  }
  return visited;
}

}  // namespace vellora::engine
