/*
 * Builds database error texts and throws the framework's two exceptions.
 */
#include "platform/db/database_error.h"

namespace vellora::db {

EDatabaseError::EDatabaseError(const std::string& message) : std::runtime_error(message) {}

EDatabaseError::~EDatabaseError() = default;

std::string FormatDatabaseMessage(std::string_view message, std::string_view arg) {
  std::string text(message);
  // Only the first placeholder is filled: "%s in %s" with "A" gives "A in %s". Without a
  // placeholder, arg is dropped.
  if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, arg);
  return text;
}

void DatabaseErrorFmt(const std::string& message, const std::string& arg) {
  throw EDatabaseError(FormatDatabaseMessage(message, arg));
}

EAbort::EAbort() : std::runtime_error("Operation aborted") {}

EAbort::~EAbort() = default;

void Abort() {
  throw EAbort();
}

}  // namespace vellora::db
