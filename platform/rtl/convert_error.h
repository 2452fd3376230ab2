// The failure of a text or value conversion.
//
// Every parse, format and encode/decode helper of platform/rtl reports bad
// input by throwing EConvertError with a text fit to show to the user; the
// Try forms report the same failures by returning false instead. Callers
// anywhere in the program may catch it.
#pragma once

#include <stdexcept>
#include <string>

namespace vellora::rtl {

class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace vellora::rtl
