// Exceptions raised by the astronomy layer.
//
// EConvertError reports a calendar date that does not exist (bad year,
// month or day, or a day lost in the 1582 calendar change).
// E_OutOfAlgorithmRange reports a moon phase or a date for which the phase
// algorithms give no instant. Both carry the text shown to the user; any
// caller may catch them as std::runtime_error.
#pragma once

#include <stdexcept>

namespace vellora::astro {

class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class E_OutOfAlgorithmRange : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vellora::astro
