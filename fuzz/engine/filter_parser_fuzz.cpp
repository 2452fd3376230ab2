// Fuzz target: the filter parser on arbitrary text against a dataset with a
// field of every type. The first byte picks the filter options. A text the
// parser accepts must give an image that the reader takes back and the
// evaluator can run; refusals must be the parser's or the run-time
// library's own errors.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/engine_error.h"
#include "engine/expr_image.h"
#include "engine/filter_parser.h"
#include "platform/db/database_error.h"
#include "platform/rtl/convert_error.h"
#include "tests/engine/expr_test_support.h"

namespace {

using namespace vellora;

// Fills every field from a few bytes of the input, nulls included.
class Reader : public engine::TExprFieldReader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  void ReadField(engine::TExprNode& node) override {
    node.Value.fill(0);
    for (std::size_t i = 0; i < 16 && size_ > 0; ++i) node.Value[i] = data_[(pos_++) % size_];
    if (node.DataType == engine::kFldString) node.Value[node.Size > 0 ? node.Size - 1 : 0] = 0;
    node.Null = (node.Value[0] & 3) == 0;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  db::TFilterOptions options;
  if (data[0] & 1) options = options | db::TFilterOption::foCaseInsensitive;
  if (data[0] & 2) options = options | db::TFilterOption::foNoPartialCompare;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  static const engine::testing::FakeDataSet dataset;
  std::vector<std::uint8_t> image;
  try {
    engine::TExprParser parser(dataset, text, options);
    image = parser.FilterData();
  } catch (const db::EDatabaseError&) {
    return 0;
  } catch (const rtl::EConvertError&) {
    return 0;
  }
  const std::size_t total = static_cast<std::size_t>(image[2] | image[3] << 8);
  if (image.size() > engine::kMaxImageSize || image.size() != total) std::abort();
  // The parser's own image must read back and evaluate without error.
  engine::TExprTree tree = engine::ReadExprImage(image, dataset);
  Reader reader(data, size);
  engine::TExprNode result;
  try {
    engine::EvaluateNode(*tree, result, 0, 0, &reader);
  } catch (const engine::EKovrinEngineError& e) {
    // Only a record's BCD value outside the currency range may fail.
    if (e.ErrorCode() != engine::kErrAboveMaximum && e.ErrorCode() != engine::kErrBelowMinimum)
      std::abort();
  }
  return 0;
}
