/*
 * Turns the errno of a failed call into an engine code and a readable exception. The public
 * constructor takes its code from MapErrno, while ShareConflictError brings a fixed code and a
 * flag that changes the wording; both end in the private constructor. Several errnos share one
 * code, so the text also keeps the raw number.
 */
#include "platform/os/os_error.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace vellora::os {

std::uint16_t MapErrno(int err) noexcept {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kCodeInvalidPath;
    case EMFILE:
    case ENFILE:
      return kCodeTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EBUSY:
      return kCodeAccessDenied;
    case EBADF:
      return kCodeInvalidHandle;
    case ENOMEM:
      return kCodeNoMemory;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
      return kCodeDevice;
    case EXDEV:
      return kCodeMoved;
    default:
      return kCodeUnknownOs;
  }
}

namespace {

std::string Describe(int err, bool share_conflict, const std::string& operation,
                     const std::string& path) {
  std::string text = operation + " " + path + ": ";
  if (share_conflict) {
    text += "the file is in use by another handle";
  } else {
    text += std::strerror(err);
  }
  text += " (errno " + std::to_string(err) + ")";
  return text;
}

}  // namespace

// The base class is initialised first, so Describe reads operation and path before the members
// below move them away.
EOsError::EOsError(int err, std::uint16_t code, bool share_conflict, std::string operation,
                   std::string path)
    : std::runtime_error(Describe(err, share_conflict, operation, path)),
      errno_(err),
      code_(code),
      share_conflict_(share_conflict),
      operation_(std::move(operation)),
      path_(std::move(path)) {}

EOsError::EOsError(int err, std::string operation, std::string path)
    : EOsError(err, MapErrno(err), false, std::move(operation), std::move(path)) {}

// Bypasses MapErrno, where a lock errno such as EAGAIN would fall to kCodeUnknownOs.
EOsError EOsError::ShareConflictError(int err, std::string operation, std::string path) {
  return EOsError(err, kCodeAccessDenied, true, std::move(operation), std::move(path));
}

}  // namespace vellora::os
