// Fuzz target: filters of the index file built from arbitrary input. The
// first byte chooses: bit 7 set takes the rest as a packed expression
// image, clear as filter text (bit 0 case-insensitive, bit 1 no partial
// compare) for the parser. Whatever is accepted becomes a filter on two
// copies of one table, one with an index on every field and one with the
// primary index alone; both must select the same records (a BCD value out
// of range may refuse only the copy that evaluates records). Refusals must be
// the parser's, the run-time library's or the image reader's own errors.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_error.h"
#include "engine/filter.h"
#include "engine/filter_parser.h"
#include "engine/index_file.h"
#include "engine/stored_bcd.h"
#include "platform/db/database_error.h"
#include "platform/rtl/convert_error.h"
#include "tests/engine/expr_test_support.h"
#include "tests/engine/filter_test_support.h"

namespace {

using namespace vellora;
using engine::testing::TCell;
using engine::testing::TFilterTable;

const engine::testing::FakeDataSet& DataSet() {
  static const engine::testing::FakeDataSet dataset;
  return dataset;
}

std::vector<engine::testing::TColumn> Columns() {
  std::vector<engine::testing::TColumn> cols;
  for (const auto& f : DataSet().Fields()) {
    engine::testing::TColumn c;
    c.Name = f.Name;
    engine::testing::EngineTypeOf(f, c.Type, c.Size);
    c.Decimals = f.DataType == db::TFieldType::ftBCD ? static_cast<std::uint8_t>(f.Size) : 0;
    cols.push_back(c);
  }
  cols.push_back({"RecordKey", engine::kFldInteger, 4, 0});
  return cols;
}

std::vector<engine::testing::TIndexSpec> Indexes() {
  std::vector<engine::testing::TIndexSpec> specs;
  const auto cols = Columns();
  for (std::size_t i = 0; i + 1 < cols.size(); ++i) {
    if (cols[i].Type == engine::kFldBlob) continue;
    const auto field = static_cast<std::uint16_t>(i + 1);
    specs.push_back({"X" + std::to_string(i), {field}});
    if (cols[i].Type == engine::kFldString)
      specs.push_back({"C" + std::to_string(i), {field}, false, true});
  }
  return specs;
}

// Values of every type from a fixed sequence, nulls included.
TCell Value(const engine::testing::TColumn& c, std::uint32_t& seed) {
  seed = seed * 1103515245u + 12345u;
  const std::uint32_t r = seed >> 8;
  if (r % 5 == 0) return std::nullopt;
  static const std::int32_t kInts[] = {INT32_MIN, -70000, -2, 0, 1, 2, 5, 65535, INT32_MAX};
  static const double kDoubles[] = {-1e300, -2.5, -0.0, 0.0, 0.25, 2.0, 86400000.0, 1e300};
  static const char* const kTexts[] = {"a", "A", "ab", "aB", "b", "B", "abc", "zz", "*", "'"};
  const std::uint32_t pick = r / 5;
  switch (c.Type) {
    case engine::kFldString:
      return engine::testing::StoredText(kTexts[pick % 10], c.Size);
    case engine::kFldBoolean:
      return engine::testing::Stored<std::uint16_t>(pick % 2);
    case engine::kFldSmallInt:
      return engine::testing::Stored<std::int16_t>(static_cast<std::int16_t>(kInts[pick % 9]));
    case engine::kFldWord:
      return engine::testing::Stored<std::uint16_t>(static_cast<std::uint16_t>(kInts[pick % 9]));
    case engine::kFldFloat:
    case engine::kFldDateTime:
      return engine::testing::Stored(kDoubles[pick % 8]);
    case engine::kFldBcd:
      return engine::testing::Stored(engine::CurrencyToStoredBCD(
          c.Decimals, rtl::Currency{std::int64_t{kInts[pick % 9]} * 137}));
    default:
      return engine::testing::Stored(kInts[pick % 9]);
  }
}

struct Tables {
  TFilterTable indexed{Columns(), {static_cast<std::uint16_t>(Columns().size())}, Indexes()};
  TFilterTable plain{Columns(), {static_cast<std::uint16_t>(Columns().size())}};
  Tables() {
    const auto cols = Columns();
    std::uint32_t seed = 1;
    for (std::int32_t n = 1; n <= 40; ++n) {
      std::vector<TCell> cells;
      for (std::size_t i = 0; i + 1 < cols.size(); ++i) cells.push_back(Value(cols[i], seed));
      cells.push_back(engine::testing::Stored(n));
      indexed.Append(cells);
      plain.Append(cells);
    }
    for (std::uint32_t n : {3u, 17u, 29u}) {
      indexed.Delete(n);
      plain.Delete(n);
    }
  }
};

bool Expected(const engine::EKovrinEngineError& e) {
  const auto code = e.ErrorCode();
  return code == engine::kErrInvalidFilterExpression || code == engine::kErrInvalidFieldName ||
         code == engine::kErrAboveMaximum || code == engine::kErrBelowMinimum;
}

struct Outcome {
  std::set<std::int64_t> visible;
  engine::TErrorCode code = 0;  // the refusal, 0 when built
};

// The visible records of one copy, or the engine error that refused it.
Outcome Run(TFilterTable& t, std::span<const std::uint8_t> image) {
  engine::TIndexFile& f = *t.File;
  Outcome out;
  try {
    engine::TFilter* filter = f.CreateFilter(image);
    // The file refusing a filter it has just made is a fault of its own.
    if (f.ActivateFilter(filter) != 0) std::abort();
    f.RefreshFilter(filter);
    f.CombineFilters();
    for (std::int64_t n = 0; f.CombinedBitmap()->Next(n);) out.visible.insert(n);
    if (out.visible.size() != f.GetRecordCount()) std::abort();
  } catch (const engine::EKovrinEngineError& e) {
    if (!Expected(e)) std::abort();
    out.code = e.ErrorCode();
  }
  (void)f.RemoveFilter(nullptr);  // every filter: nothing to refuse
  return out;
}

// A BCD value out of range fails only where records are evaluated, so a
// copy that answers through an index may build where the other fails.
bool EvaluationError(engine::TErrorCode code) {
  return code == engine::kErrAboveMaximum || code == engine::kErrBelowMinimum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static Tables tables;
  std::vector<std::uint8_t> image;
  if (data[0] & 0x80) {
    image.assign(data + 1, data + size);
  } else {
    db::TFilterOptions options;
    if (data[0] & 1) options = options | db::TFilterOption::foCaseInsensitive;
    if (data[0] & 2) options = options | db::TFilterOption::foNoPartialCompare;
    try {
      engine::TExprParser parser(
          DataSet(), std::string(reinterpret_cast<const char*>(data + 1), size - 1), options);
      image = parser.FilterData();
    } catch (const db::EDatabaseError&) {
      return 0;
    } catch (const rtl::EConvertError&) {
      return 0;
    }
  }
  const Outcome a = Run(tables.indexed, image);
  const Outcome b = Run(tables.plain, image);
  if (EvaluationError(a.code) || EvaluationError(b.code)) return 0;
  if (a.code != b.code || a.visible != b.visible) std::abort();
  return 0;
}
