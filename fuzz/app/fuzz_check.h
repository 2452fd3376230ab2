// What every converter's fuzz target checks: a failed property aborts with
// the target's name and what went wrong.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vellora::app::fuzzing {

inline void Check(bool ok, const char* target, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "%s: %s\n", target, what.c_str());
  std::abort();
}

}  // namespace vellora::app::fuzzing
