// The expected-table files that tests/export/interop_check.py reads: rows of
// cells as JSON. Texts are UTF-8 and passed through, control characters
// escaped. Any test that hands a file to the checker.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vellora::exporter::testing {

inline std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

inline std::string JsonRows(const std::vector<std::vector<std::string>>& rows) {
  std::string out = "[";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    out += r ? ",[" : "[";
    for (std::size_t c = 0; c < rows[r].size(); ++c) out += (c ? "," : "") + JsonString(rows[r][c]);
    out += "]";
  }
  return out + "]";
}

}  // namespace vellora::exporter::testing
