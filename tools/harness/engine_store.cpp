#include "tools/harness/engine_store.h"

#include <stdexcept>

namespace vellora::harness {

std::vector<EngineMode> EngineModes() {
  return {{"engine exclusive", true, false, false},
          {"engine shared strict", false, true, false},
          {"engine strict per-step", false, true, false, false},
          {"engine shared flush", false, true, true}};
}

bool EngineAvailable() {
  return false;
}

std::unique_ptr<TableStore> OpenEngineStore(const std::string& /*path*/, bool /*create*/,
                                            const EngineMode& /*mode*/) {
  throw std::logic_error("the engine's record operations are not built yet");
}

}  // namespace vellora::harness
