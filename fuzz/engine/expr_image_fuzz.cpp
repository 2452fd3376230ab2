// Fuzz target: the expression image reader on arbitrary images. Whatever
// it accepts must evaluate, copy and answer the index question without
// error; everything else must be refused with an engine error.
#include <cstdint>
#include <cstdlib>

#include "engine/engine_error.h"
#include "engine/expr_image.h"
#include "engine/expr_node.h"
#include "tests/engine/expr_test_support.h"

namespace {

using namespace vellora;

class Reader : public engine::TExprFieldReader {
 public:
  void ReadField(engine::TExprNode& node) override {
    node.SetI32(static_cast<std::int32_t>(node.FieldNumber) * 7919);
    node.Null = node.FieldNumber % 3 == 0;
  }
};

class Finder : public engine::TExprIndexFinder {
 public:
  bool FindIndexForField(std::uint16_t field, bool, bool) override { return field % 2 == 1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const engine::testing::FakeDataSet dataset;
  engine::TExprTree tree;
  try {
    tree = engine::ReadExprImage(std::span<const std::uint8_t>(data, size), dataset);
  } catch (const engine::EKovrinEngineError& e) {
    if (e.ErrorCode() != engine::kErrInvalidFilterExpression &&
        e.ErrorCode() != engine::kErrInvalidFieldName)
      std::abort();
    return 0;
  }
  Reader reader;
  engine::TExprNode result;
  try {
    engine::EvaluateNode(*tree, result, 0, 0, &reader);
  } catch (const engine::EKovrinEngineError& e) {
    // Only a stored BCD value outside the currency range may fail.
    if (e.ErrorCode() != engine::kErrAboveMaximum && e.ErrorCode() != engine::kErrBelowMinimum)
      std::abort();
  }
  engine::TExprTree copy = engine::CopyExprTree(tree.get());
  Finder finder;
  engine::ExprIndexLevel(finder, *copy);
  return 0;
}
