// Helpers that build stored rows of the fake dataset in native form.
#pragma once

#include <cstring>
#include <optional>
#include <string>

#include "tests/platform/db/fake_dataset.h"

namespace vellora::db::testing {

inline std::optional<std::string> Int32(std::int32_t v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}

inline std::optional<std::string> Text(const std::string& v, int size) {
  std::string s(static_cast<std::size_t>(size) + 1, '\0');
  std::memcpy(s.data(), v.data(), std::min<std::size_t>(v.size(), static_cast<std::size_t>(size)));
  return s;
}

// The standard fake table: ID, Parent, Name (string 10, required), Note
// (memo), with rows (1, 10, "a"), (2, 10, "b"), (3, 20, "c").
inline std::vector<FakeColumn> StandardColumns() {
  return {{"ID", TFieldType::ftInteger, 0, false},
          {"Parent", TFieldType::ftInteger, 0, false},
          {"Name", TFieldType::ftString, 10, true},
          {"Note", TFieldType::ftMemo, 0, false}};
}

inline void AddStandardRows(FakeDataSet& ds) {
  ds.AddRow({Int32(1), Int32(10), Text("a", 10), std::string("memo a")});
  ds.AddRow({Int32(2), Int32(10), Text("b", 10), std::nullopt});
  ds.AddRow({Int32(3), Int32(20), Text("c", 10), std::nullopt});
}

}  // namespace vellora::db::testing
