#include "platform/db/database_error.h"

namespace vellora::db {

EDatabaseError::EDatabaseError(const std::string& message) : std::runtime_error(message) {}

EDatabaseError::~EDatabaseError() = default;

void DatabaseErrorFmt(const std::string& message, const std::string& arg) {
  std::string text = message;
  if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, arg);
  throw EDatabaseError(text);
}

EAbort::EAbort() : std::runtime_error("Operation aborted") {}

EAbort::~EAbort() = default;

void Abort() {
  throw EAbort();
}

}  // namespace vellora::db
