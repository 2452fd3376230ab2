// Operating-system failures of the file and lock layer.
//
// Every failing system call of platform/os is reported as an EOsError that
// carries the errno captured right at the failing call, the engine error
// code that errno maps to, the operation and the path. The engine converts
// it into its own engine error; nothing above the engine sees it. A share
// conflict (another handle holds the file in a mode that excludes ours) is
// not an errno of its own: it carries the errno of the failed lock call and
// the access-denied code, and says so through ShareConflict().
//
// Anyone may call MapErrno; EOsError is thrown only by this layer.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vellora::os {

// Engine codes the layer maps operating-system failures to.
inline constexpr std::uint16_t kCodeInvalidPath = 0x2B02;
inline constexpr std::uint16_t kCodeTooManyFiles = 0x2B04;
inline constexpr std::uint16_t kCodeAccessDenied = 0x2B05;
inline constexpr std::uint16_t kCodeInvalidHandle = 0x2B06;
inline constexpr std::uint16_t kCodeNoMemory = 0x2B08;
inline constexpr std::uint16_t kCodeDevice = 0x2B0F;
inline constexpr std::uint16_t kCodeMoved = 0x2B11;
inline constexpr std::uint16_t kCodeUnknownOs = 0x2B27;

// The engine code for an errno value. 0 and unknown values give
// kCodeUnknownOs, whose message shows the errno itself.
std::uint16_t MapErrno(int err) noexcept;

class EOsError : public std::runtime_error {
 public:
  // err is the errno of the failing call; the code is MapErrno(err).
  EOsError(int err, std::string operation, std::string path);
  // A share conflict: err is the lock call's errno, the code is access denied.
  static EOsError ShareConflictError(int err, std::string operation, std::string path);

  int Errno() const noexcept { return errno_; }
  std::uint16_t Code() const noexcept { return code_; }
  bool ShareConflict() const noexcept { return share_conflict_; }
  const std::string& Operation() const noexcept { return operation_; }
  const std::string& Path() const noexcept { return path_; }

 private:
  EOsError(int err, std::uint16_t code, bool share_conflict, std::string operation,
           std::string path);

  int errno_;
  std::uint16_t code_;
  bool share_conflict_;
  std::string operation_;
  std::string path_;
};

}  // namespace vellora::os
