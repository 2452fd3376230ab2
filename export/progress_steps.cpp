/*
 * Turns an expected row count into a step width and bar length: 100 rows give divisor 5, maximum
 * 20.
 */
#include "export/progress_steps.h"

#include <algorithm>

namespace vellora::exporter {

TProgressSteps::TProgressSteps(int expected)
    : open_ended_(expected < 0), divisor_(std::max(1, expected / 25 + 1)) {
  if (!open_ended_) maximum_ = expected / divisor_;
}

void TProgressSteps::Advance() {
  position_ = std::min(position_ + 1, maximum_);
}

}  // namespace vellora::exporter
