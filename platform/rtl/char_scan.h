// Internal to platform/rtl: byte classes and the quoted-text rule shared by
// the parsers and the readers of format strings. Not for use elsewhere.
#pragma once

namespace vellora::rtl::detail {

inline bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Follows quoted text ('...' or "...") through a format read byte by byte.
class QuoteState {
 public:
  // True for a quote mark and for every byte between a pair of them.
  bool Step(char c) {
    if (quote_ != 0) {
      if (c == quote_) quote_ = 0;
      return true;
    }
    if (c == '\'' || c == '"') {
      quote_ = c;
      return true;
    }
    return false;
  }

 private:
  char quote_ = 0;
};

}  // namespace vellora::rtl::detail
