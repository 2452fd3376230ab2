// A checked replacement for printf-style formatting.
//
// Format takes the directive text and a list of typed arguments. Directives:
// "%" [index ":"] ["-"] [width] ["." precision] type, where type is
//   d  signed integer (precision = minimum digits)      u  unsigned integer
//   x  hexadecimal integer (upper case)                  s  string (precision = max bytes)
//   f  fixed float (precision default 2)                 g  general float (15 digits)
//   e  scientific float (precision = digits, default 15) n  fixed with thousand groups
//   m  currency amount                                   %% a literal percent sign
// A float directive also takes an integer; every other mismatch, a missing
// argument, or a malformed directive throws EConvertError. The directive
// text is interpreted only by this code, never handed to the C library, so
// text read from a property, setting or file is safe to pass. Width and
// precision count bytes; a precision never cuts a UTF-8 character. Any caller.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/rtl/currency.h"
#include "platform/rtl/format_settings.h"

namespace vellora::rtl {

class FormatArg {
 public:
  template <typename T>
  requires(std::is_integral_v<T>&& std::is_signed_v<T> && !std::is_same_v<T, char> &&
           !std::is_same_v<T, bool>) FormatArg(T v)
      : value_(static_cast<std::int64_t>(v)) {}
  template <typename T>
  requires(std::is_integral_v<T>&& std::is_unsigned_v<T> && !std::is_same_v<T, bool>) FormatArg(T v)
      : value_(static_cast<std::uint64_t>(v)) {}
  FormatArg(double v) : value_(v) {}
  FormatArg(float v) : value_(static_cast<double>(v)) {}
  FormatArg(Currency v) : value_(v) {}
  FormatArg(std::string_view v) : value_(v) {}
  FormatArg(const std::string& v) : value_(std::string_view(v)) {}
  FormatArg(const char* v) : value_(std::string_view(v)) {}
  FormatArg(char v) = delete;
  FormatArg(bool v) = delete;

  using Value = std::variant<std::int64_t, std::uint64_t, double, Currency, std::string_view>;
  const Value& value() const { return value_; }

 private:
  Value value_;
};

std::string Format(std::string_view directives, std::span<const FormatArg> args,
                   const FormatSettings& fs);
inline std::string Format(std::string_view directives, std::initializer_list<FormatArg> args,
                          const FormatSettings& fs) {
  return Format(directives, std::span<const FormatArg>(args.begin(), args.size()), fs);
}
inline std::string Format(std::string_view directives, std::initializer_list<FormatArg> args) {
  return Format(directives, args, UsFormatSettings());
}

}  // namespace vellora::rtl
