// The dataset framework's database error: the exception that component-level
// failures (sessions, databases, datasets, the filter parser) raise with a
// fixed text. Engine failures below the component layer are raised as the
// engine's own error instead.
//
// Contract: what() is exactly the text given at construction.
// Who may call: anything at or above platform/db that reports a failure of
// the dataset framework or of a component built on it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vellora::db {

class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const std::string& message);
  ~EDatabaseError() override;
};

// The message with its first "%s" (if any) replaced by arg. Message texts
// are fixed constants; arg is inserted as plain text, never as a format.
std::string FormatDatabaseMessage(std::string_view message, std::string_view arg);

// Raises EDatabaseError with FormatDatabaseMessage(message, arg).
[[noreturn]] void DatabaseErrorFmt(const std::string& message, const std::string& arg);

// The silent exception: an operation stopped on purpose (an error handler
// answered daAbort, or a Before... event gave up). Callers that show errors
// to the user show nothing for it.
class EAbort : public std::runtime_error {
 public:
  EAbort();
  ~EAbort() override;
};

// Raises EAbort.
[[noreturn]] void Abort();

}  // namespace vellora::db
