// The benchmark's work on the engine's own table: the calendar's event
// table (with a memo) made and driven through TDataFile.
//
// Contract: OpenEngineStore creates (or opens) the table named by its path
// without extension in the mode given; each call is one record operation.
// Who may call: bench/ and the harnesses under tools/.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/harness/table_store.h"

namespace vellora::harness {

struct EngineMode {
  std::string name;
  bool exclusive = false;
  bool strict = true;        // StrictChangeDetection
  bool force_flush = false;  // ForceBufferFlush
  bool batch_reads = true;   // scans in read batches
};

// Exclusive; shared with strict change detection (scans batched, and one
// bracket per step as before batches); shared with a flush.
std::vector<EngineMode> EngineModes();
std::unique_ptr<TableStore> OpenEngineStore(const std::string& path, bool create,
                                            const EngineMode& mode);

}  // namespace vellora::harness
