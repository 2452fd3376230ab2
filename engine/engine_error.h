// Engine errors: the 16-bit engine error codes, their message texts, the
// exception every engine failure is raised as, and the mapping of
// operating-system errors onto engine codes.
//
// Contract: a failing engine operation calls RaiseEngineError (or
// RaiseEngineErrorCode after setting the context) exactly once; the text is
// built from the code and the error context of the current engine session at
// that moment and never changes afterwards. Raising works in every engine
// state: before EngineInit, after EngineShutdown and for kErrNotInitialized
// itself it builds the text from the values passed and stores them in a
// detached context, so a raise can neither recurse nor touch a freed session.
//
// Who may call: every engine unit. Code outside the engine only catches
// EKovrinEngineError (and reads its message).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/database_error.h"
#include "platform/os/os_error.h"

namespace vellora::engine {

using TErrorCode = std::uint16_t;

// Engine error codes. The names follow the texts of EngineErrorText.
inline constexpr TErrorCode kErrBeginningOfFile = 0x2201;
inline constexpr TErrorCode kErrEndOfFile = 0x2202;
inline constexpr TErrorCode kErrKeyNotFound = 0x2204;
inline constexpr TErrorCode kErrRecordNotFound = 0x2206;
inline constexpr TErrorCode kErrBlobEndPremature = 0x2207;
inline constexpr TErrorCode kErrHeaderCorrupt = 0x2301;
inline constexpr TErrorCode kErrRecordBuffersCorrupt = 0x2302;
inline constexpr TErrorCode kErrBlobBuffersCorrupt = 0x2303;
inline constexpr TErrorCode kErrIndexPagesCorrupt = 0x2305;
// A stored field value that cannot be read as its type (record number in
// the error text slot).
inline constexpr TErrorCode kErrFieldValueCorrupt = 0x2306;
inline constexpr TErrorCode kErrRead = 0x2401;
inline constexpr TErrorCode kErrWrite = 0x2402;
inline constexpr TErrorCode kErrCannotDelete = 0x2404;
inline constexpr TErrorCode kErrHeaderAccess = 0x2405;
inline constexpr TErrorCode kErrMaxRecordSize = 0x2505;
inline constexpr TErrorCode kErrFileFull = 0x2507;
inline constexpr TErrorCode kErrTooManyFilters = 0x250A;
inline constexpr TErrorCode kErrIndexLimits = 0x250F;
inline constexpr TErrorCode kErrFieldLimits = 0x2514;
inline constexpr TErrorCode kErrTooManyBlobs = 0x2516;
inline constexpr TErrorCode kErrBlobDefinition = 0x251A;
inline constexpr TErrorCode kErrDuplicateKey = 0x2601;
inline constexpr TErrorCode kErrBelowMinimum = 0x2602;
inline constexpr TErrorCode kErrAboveMaximum = 0x2603;
inline constexpr TErrorCode kErrValueRequired = 0x2604;
inline constexpr TErrorCode kErrInvalidField = 0x2701;
inline constexpr TErrorCode kErrPrimaryIndexExists = 0x2709;
inline constexpr TErrorCode kErrInvalidBlobOffset = 0x270E;
inline constexpr TErrorCode kErrInvalidFieldDefinition = 0x2710;
inline constexpr TErrorCode kErrInvalidValidityCheck = 0x2716;
inline constexpr TErrorCode kErrIndexNameMissing = 0x271A;
inline constexpr TErrorCode kErrInvalidPassword = 0x271F;
inline constexpr TErrorCode kErrInvalidIndexName = 0x2726;
inline constexpr TErrorCode kErrInvalidIndexField = 0x2727;
inline constexpr TErrorCode kErrInvalidKeySize = 0x272A;
inline constexpr TErrorCode kErrIndexExists = 0x272B;
inline constexpr TErrorCode kErrInvalidBlobLength = 0x272D;
inline constexpr TErrorCode kErrInvalidBlobHandle = 0x272E;
inline constexpr TErrorCode kErrFileInUse = 0x272F;
inline constexpr TErrorCode kErrInvalidFieldName = 0x2736;
inline constexpr TErrorCode kErrInvalidFilterHandle = 0x2742;
inline constexpr TErrorCode kErrInvalidFilterExpression = 0x2743;
inline constexpr TErrorCode kErrPrimaryIndexRequired = 0x2747;
inline constexpr TErrorCode kErrFileLocked = 0x2801;
inline constexpr TErrorCode kErrCannotUnlock = 0x2802;
inline constexpr TErrorCode kErrGeneralLockFailure = 0x2809;
inline constexpr TErrorCode kErrMustBeExclusive = 0x280D;
inline constexpr TErrorCode kErrRecordInUse = 0x2812;
inline constexpr TErrorCode kErrPasswordRequired = 0x2902;
inline constexpr TErrorCode kErrInvalidBlobField = 0x2A01;
inline constexpr TErrorCode kErrNotInitialized = 0x2A06;
inline constexpr TErrorCode kErrInvalidPath = 0x2B02;
inline constexpr TErrorCode kErrTooManyFiles = 0x2B04;
inline constexpr TErrorCode kErrAccessDenied = 0x2B05;
inline constexpr TErrorCode kErrInvalidHandle = 0x2B06;
inline constexpr TErrorCode kErrOutOfMemory = 0x2B08;
inline constexpr TErrorCode kErrInvalidMemoryLength = 0x2B09;
inline constexpr TErrorCode kErrDeviceAccessDenied = 0x2B0F;
inline constexpr TErrorCode kErrFileMoved = 0x2B11;
inline constexpr TErrorCode kErrUnknownOSError = 0x2B27;
inline constexpr TErrorCode kErrSql = 0x2EAD;
inline constexpr TErrorCode kErrWrongVersion = 0x2F03;
inline constexpr TErrorCode kErrInvalidIndexFieldType = 0x3004;
inline constexpr TErrorCode kErrLanguageDriverMissing = 0x3E06;

// Longest text EngineErrorText produces, in bytes (the message prefix and
// the code are not counted).
inline constexpr std::size_t kMaxErrorTextLength = 127;

// The names a message needs, kept per engine session and overwritten by
// each raise.
struct TErrorContext {
  TErrorCode ErrorCode = 0;
  // Operating-system error number recorded by MapOSError since the last
  // raise; 0 when nothing was recorded.
  std::uint16_t OSErrorCode = 0;
  // What lies at the file's name when that is why the system refused it
  // ("/data/event.dat is a folder"), recorded with OSErrorCode and shown
  // after the message, whole however long the path; "" otherwise.
  std::string OSErrorDetail;
  std::string ErrorFieldName;  // field name, or the field number as text
  std::string ErrorFileName;   // full file name as the failing file holds it
  std::string ErrorText;       // free text, shown only by kErrSql
  std::string ErrorIndexName;  // "Primary" for the primary index
};

// One entry of EKovrinEngineError::Errors.
struct TKovrinError {
  int ErrorCode = 0;
  std::string Message;
};

// The exception of every engine failure. what() is
// "KOVRIN Engine Error # " + code in decimal + " " + EngineErrorText.
// It is a database error of the dataset framework, so one handler catches
// both.
class EKovrinEngineError : public db::EDatabaseError {
 public:
  // Builds the text from the current error context (see file comment).
  explicit EKovrinEngineError(TErrorCode code);
  // Builds the text from the given context; used where no session is
  // involved and by tests.
  EKovrinEngineError(TErrorCode code, const TErrorContext& context);

  TErrorCode ErrorCode() const { return code_; }
  // The operating-system error number recorded with it, 0 when none.
  std::uint16_t OSErrorCode() const { return os_error_; }
  const std::vector<TKovrinError>& Errors() const { return errors_; }

 private:
  TErrorCode code_;
  std::uint16_t os_error_ = 0;
  std::vector<TKovrinError> errors_;
};

// A lock failure (0x2809) because others held the lock through every
// attempt: the folder is busy, and trying again later may succeed.
[[nodiscard]] bool IsLockWaitExpired(const EKovrinEngineError& error);
// A lock failure (0x2809), or an open that failed (0x2B27), because the
// file system refuses byte-range locks (no lock service, or locks not
// supported there).
[[nodiscard]] bool IsLockingUnsupported(const EKovrinEngineError& error);
// Records the error number that a lock wait gives up with, for the next
// 0x2809 to carry.
void NoteLockWaitExpired();

// The text of a code with the context filled in, cut to
// kMaxErrorTextLength bytes (never inside a UTF-8 character).
std::string EngineErrorText(TErrorCode code, const TErrorContext& context);

// The full message form of an engine error.
std::string EngineErrorMessage(TErrorCode code, const TErrorContext& context);

// The context that raises read and write: the current session's, or a
// detached one while no session is current. Never null.
TErrorContext& ActiveErrorContext();

// Clears code and names of the active context (OSErrorCode stays).
void ClearErrorContext();
// Stores code and names in the active context; stores nothing for
// kErrNotInitialized.
void SetErrorContext(TErrorCode code, std::string_view file_name, std::string_view field_name,
                     std::string_view index_name, std::string_view text);

// Clears the context, stores the given values and raises. Pass empty
// strings for the names the code does not use.
[[noreturn]] void RaiseEngineError(TErrorCode code, std::string_view file_name = {},
                                   std::string_view field_name = {},
                                   std::string_view index_name = {}, std::string_view text = {});
// Raises with the context as it stands; resets OSErrorCode afterwards
// (not for kErrNotInitialized).
[[noreturn]] void RaiseEngineErrorCode(TErrorCode code);
// Raises through RaiseEngineErrorCode when code is not 0.
void CheckEngineError(int code);

// Records an operating-system error number (errno) in the active context
// and answers its engine code.
TErrorCode MapOSError(int os_error);
// The same for a failure reported by platform/os; a share conflict (another
// handle holds the file in an excluding mode) answers access denied.
TErrorCode MapOSError(const os::EOsError& error);

// Fixed messages of the component layer; "%s" stands for the name in
// question (see FormatComponentMessage).
inline constexpr std::string_view kMsgDuplicateDatabaseName = "Database name %s already exists.";
inline constexpr std::string_view kMsgDuplicateSessionName = "Session name %s already exists.";
inline constexpr std::string_view kMsgInvalidSessionName = "Session name %s is not valid.";
inline constexpr std::string_view kMsgDatabaseNameMissing = "Database name is missing.";
inline constexpr std::string_view kMsgInvalidDatabaseName = "Database name %s is not valid.";
inline constexpr std::string_view kMsgSessionNameMissing = "Session name is missing.";
inline constexpr std::string_view kMsgDatabaseOpen =
    "Cannot perform this operation on an open database.";
inline constexpr std::string_view kMsgSessionActive =
    "Cannot perform this operation on an active session.";
inline constexpr std::string_view kMsgAutoSessionActive =
    "Cannot perform this operation on the active auto-session.";
inline constexpr std::string_view kMsgAutoSessionExclusive =
    "The active auto-session can be the only active session.";
inline constexpr std::string_view kMsgAutoSessionExists = "This auto-session already exists.";
inline constexpr std::string_view kMsgHandleCreateError = "Error creating table handle.";
inline constexpr std::string_view kMsgTableNameMissing = "Missing table name.";

// Replaces the first "%s" of a component message with the name.
std::string FormatComponentMessage(std::string_view message, std::string_view name = {});
// Raises db::EDatabaseError with FormatComponentMessage(message, name).
[[noreturn]] void RaiseComponentError(std::string_view message, std::string_view name = {});

}  // namespace vellora::engine
