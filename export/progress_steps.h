// The arithmetic of the export progress window: about 25 drawn steps
// whatever the number of rows, or a panel text in open-ended mode. The
// window (a Qt widget of the calendar) owns one and asks it at every row.
// Plain value type; any caller.
#pragma once

#include <cstdint>

namespace vellora::exporter {

class TProgressSteps {
 public:
  // expected < 0: open-ended (no bar, a panel text instead).
  explicit TProgressSteps(int expected);

  bool OpenEnded() const { return open_ended_; }
  // Always at least 1, so no count can make a step divide by zero.
  int Divisor() const { return divisor_; }
  int Maximum() const { return maximum_; }
  int Position() const { return position_; }
  // Whether the row count index is one the window reacts to.
  bool IsStep(int index) const { return index % divisor_ == 0; }
  // Advances the bar by one, never past its maximum. Requires IsStep.
  void Advance();

 private:
  bool open_ended_;
  int divisor_;
  int maximum_ = 0;
  int position_ = 0;
};

}  // namespace vellora::exporter
