// The work the benchmark measures, as one interface with a store per
// implementation (the engine, SQLite), so both run the same calls.
//
// Contract: every call is one autonomous operation (its own transaction or
// write bracket); ids are the logical ids the store handed out on Insert.
// Failures throw. Who may call: bench/ and the harnesses under tools/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/harness/event_rows.h"

namespace vellora::harness {

class TableStore {
 public:
  virtual ~TableStore() = default;
  virtual std::string Name() const = 0;
  // Appends a row with both indexes kept; gives its logical id.
  virtual std::int32_t Insert(const EventRow& row) = 0;
  // Looks the row up by its primary key; false when absent.
  virtual bool FindById(std::int32_t id, EventRow* out) = 0;
  // Positions on the first row whose sortnum is at least the given one by
  // the "By Date" index; false when there is none.
  virtual bool FindByDate(std::int32_t sortnum) = 0;
  // Visits the rows with lo <= sortnum <= hi in "By Date" order.
  virtual std::size_t ScanRange(std::int32_t lo, std::int32_t hi) = 0;
  // Visits every row and counts those of the calendar type.
  virtual std::size_t ScanType(std::string_view type) = 0;
  // Changes a field that is in no index.
  virtual bool ModifyTitle(std::int32_t id, std::string_view title) = 0;
  virtual bool Delete(std::int32_t id) = 0;
};

}  // namespace vellora::harness
