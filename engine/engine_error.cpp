/*
 * Turns a 16-bit engine code and a context of names into message text and throws it as an
 * exception. A failing operation may first record an operating-system number through MapOSError or
 * NoteLockWaitExpired; the raise then adds the names, builds the exception from the context and
 * resets the recorded number and detail. The shared state is the context that ActiveErrorContext
 * picks, so recording and raising must happen under the same current session for the number to
 * arrive. Texts come from a constant table of literal and slot pairs. Component errors bypass all
 * of this and carry only a formatted message.
 */
#include "engine/engine_error.h"

#include <cerrno>
#include <string>

#include "engine/session.h"
#include "platform/os/file.h"

namespace vellora::engine {
namespace {

// Where a raise keeps its context while no session is current (before
// start-up, after shut-down). Keeping one here instead of asking for the
// current session is what stops a raise from raising "not initialized"
// about itself.
TErrorContext& DetachedContext() {
  // A function-local static is built on first use, so a raise during the start-up of other static
  // objects still finds a constructed context.
  static TErrorContext context;
  return context;
}

// Text pieces of one code: the literal parts and which context value goes
// between them.
enum class Slot { kNone, kFile, kField, kIndex, kText, kOS };

// A piece left out of an initializer is zero-filled, which gives kNone and a null literal; that
// null is the end mark the text builder stops at.
struct Piece {
  Slot slot;  // value appended after the literal
  const char* literal;
};

// With four pieces in use, as in 0x2306, no null literal is left and the end of the array stops
// the loop instead. A text that needs a fifth piece needs a larger array.
struct CodeText {
  TErrorCode code;
  Piece pieces[4];
};

// Each entry reads literal, slot, literal, slot, ... until a null literal.
constexpr CodeText kTexts[] = {
    {0x2201, {{Slot::kFile, "Beginning of file encountered in data file "}}},
    {0x2202, {{Slot::kFile, "End of file encountered in data file "}}},
    {0x2204, {{Slot::kIndex, "Key not found in index "}, {Slot::kFile, " of data file "}}},
    {0x2206, {{Slot::kFile, "Record not found in data file "}}},
    {0x2207,
     {{Slot::kFile, "End of blob data in data file "}, {Slot::kNone, " reached prematurely"}}},
    {0x2301, {{Slot::kFile, "Header information corrupt in data file "}}},
    {0x2302, {{Slot::kFile, "Data record buffers corrupt in data file "}}},
    {0x2303, {{Slot::kFile, "BLOB block buffers corrupt in data file "}}},
    {0x2305, {{Slot::kFile, "Index page buffers corrupt in data file "}}},
    {0x2306,
     {{Slot::kField, "The value of the field "},
      {Slot::kText, " in physical record # "},
      {Slot::kFile, " of data file "},
      {Slot::kNone, " cannot be read"}}},
    {0x2401, {{Slot::kFile, "Error reading from data file "}}},
    {0x2402, {{Slot::kFile, "Error writing to data file "}}},
    {0x2404, {{Slot::kFile, "Cannot delete data file "}}},
    {0x2405, {{Slot::kFile, "Error accessing file header information for data file "}}},
    {0x2505, {{Slot::kFile, "Maximum record size exceeded in data file "}}},
    {0x2507,
     {{Slot::kFile, "The data file "}, {Slot::kNone, " is full and cannot contain any more data"}}},
    {0x250A, {{Slot::kFile, "Too many filters defined for data file "}}},
    {0x250F,
     {{Slot::kFile,
       "Maximum or minimum limits on number of indexes or fields in an index exceeded in data "
       "file "}}},
    {0x2514,
     {{Slot::kFile,
       "Maximum or minimum limits on number of fields or field size exceeded in data file "}}},
    {0x2516, {{Slot::kFile, "Too many blobs opened in data file "}}},
    {0x251A,
     {{Slot::kFile, "Too many blob fields or invalid blob block size specified for data file "}}},
    {0x2601, {{Slot::kIndex, "Duplicate key found in index "}, {Slot::kFile, " of data file "}}},
    {0x2602,
     {{Slot::kField, "The value for the field "},
      {Slot::kFile, " in data file "},
      {Slot::kNone, " is below the minimum allowable value"}}},
    {0x2603,
     {{Slot::kField, "The value for the field "},
      {Slot::kFile, " in data file "},
      {Slot::kNone, " is above the maximum allowable value"}}},
    {0x2604,
     {{Slot::kField, "A value must be provided for the field "}, {Slot::kFile, " in data file "}}},
    {0x2701,
     {{Slot::kField, "Invalid field number or name "}, {Slot::kFile, " specified for data file "}}},
    {0x2709,
     {{Slot::kFile, "A primary index is already defined for data file "},
      {Slot::kNone, " and cannot be added again"}}},
    {0x270E, {{Slot::kFile, "Invalid blob offset into data file "}, {Slot::kNone, " specified"}}},
    {0x2710,
     {{Slot::kField, "Invalid field definition specified for the field "},
      {Slot::kFile, " in data file "}}},
    {0x2716,
     {{Slot::kField, "Invalid default, min or max validity check, or expression specified for "},
      {Slot::kFile, " in data file "}}},
    {0x271A,
     {{Slot::kFile, "The secondary index name is missing or not specified for data file "}}},
    {0x271F, {{Slot::kFile, "Password provided for data file "}, {Slot::kNone, " is invalid"}}},
    {0x2726,
     {{Slot::kIndex, "Invalid secondary index name "}, {Slot::kFile, " specified for data file "}}},
    {0x2727,
     {{Slot::kField, "Invalid field number "},
      {Slot::kIndex, " specified in index "},
      {Slot::kFile, " for data file "}}},
    {0x272A,
     {{Slot::kIndex, "Invalid key size specified in index "}, {Slot::kFile, " for data file "}}},
    {0x272B,
     {{Slot::kIndex, "The secondary index "}, {Slot::kFile, " already exists for data file "}}},
    {0x272D, {{Slot::kFile, "Invalid blob length in data file "}}},
    {0x272E, {{Slot::kFile, "Invalid blob handle for data file "}, {Slot::kNone, " specified"}}},
    {0x272F, {{Slot::kFile, "Data file "}, {Slot::kNone, " is already in use"}}},
    {0x2736,
     {{Slot::kField, "Invalid or duplicate field name "},
      {Slot::kFile, " specified for data file "}}},
    {0x2742, {{Slot::kFile, "Invalid filter handle specified for data file "}}},
    {0x2743, {{Slot::kFile, "Invalid filter expression specified for data file "}}},
    {0x2747, {{Slot::kFile, "The primary index cannot be removed from data file "}}},
    {0x2801,
     {{Slot::kFile, "The data file "}, {Slot::kNone, " is already locked by another user"}}},
    {0x2802, {{Slot::kFile, "Cannot unlock data file or record in data file "}}},
    {0x2809, {{Slot::kFile, "General lock failure with data file "}}},
    {0x280D, {{Slot::kFile, "Data file "}, {Slot::kNone, " must be opened exclusively"}}},
    {0x2812, {{Slot::kFile, "Record in data file "}, {Slot::kNone, " is in use by another user"}}},
    {0x2902,
     {{Slot::kFile, "Insufficient rights to data file "},
      {Slot::kNone, ", a password is required"}}},
    {0x2A01, {{Slot::kField, "Invalid blob field "}, {Slot::kFile, " specified for data file "}}},
    {0x2A06, {{Slot::kNone, "KOVRIN engine not initialized"}}},
    {0x2B02, {{Slot::kFile, "Invalid path or file name for data file "}}},
    {0x2B04, {{Slot::kFile, "Too many files open while attempting to open data file "}}},
    {0x2B05, {{Slot::kFile, "Access denied to data file "}}},
    {0x2B06, {{Slot::kFile, "Invalid file handle for data file "}}},
    {0x2B08,
     {{Slot::kNone,
       "There is insufficient operating system memory available for the current operation"}}},
    {0x2B09, {{Slot::kFile, "Invalid length for in-memory data file "}}},
    {0x2B0F, {{Slot::kFile, "Access denied to logical operating system device for data file "}}},
    {0x2B11, {{Slot::kFile, "Data file "}, {Slot::kNone, " has been moved"}}},
    {0x2B27,
     {{Slot::kOS, "An unknown operating system error #"},
      {Slot::kFile, " occurred with data file "}}},
    {0x2EAD, {{Slot::kText, "SQL - "}}},
    {0x2F03, {{Slot::kFile, "Data file "}, {Slot::kNone, " is not the correct version"}}},
    {0x3004,
     {{Slot::kIndex, "Invalid field type specified for index "}, {Slot::kFile, " in data file "}}},
    {0x3E06,
     {{Slot::kFile, "The language driver for data file "},
      {Slot::kNone, " is not available or installed"}}},
};

// Chosen as the fallback before the table is searched, never by its code 0. Any code without a
// table entry, 0 included, therefore still gets a text that names the file.
constexpr CodeText kUnknownText = {0, {{Slot::kFile, "Unknown error occurred with data file "}}};

// An empty name appends nothing, so the literals around it stand alone in the text. The
// operating-system number is the one value that needs converting, and it is written in decimal.
void AppendSlot(std::string& out, Slot slot, const TErrorContext& c) {
  switch (slot) {
    case Slot::kNone:
      break;
    case Slot::kFile:
      out += c.ErrorFileName;
      break;
    case Slot::kField:
      out += c.ErrorFieldName;
      break;
    case Slot::kIndex:
      out += c.ErrorIndexName;
      break;
    case Slot::kText:
      out += c.ErrorText;
      break;
    case Slot::kOS:
      out += std::to_string(c.OSErrorCode);
      break;
  }
}

// Cuts to at most `limit` bytes without leaving half a UTF-8 character.
void CutUtf8(std::string& s, std::size_t limit) {
  // Past this return, s[limit] exists, so the loop below can read it.
  if (s.size() <= limit) return;
  // s[end] is the first byte to be dropped. If it is a continuation byte (10xxxxxx), the cut would
  // split a character, so end moves back to that character's lead byte, which is dropped too. With
  // limit 127 and a three-byte character at bytes 126 to 128, s[127] is a continuation byte and
  // s[126] is not, so 126 bytes remain.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
}

}  // namespace

// Looks the code up from the top of the table and takes the first match, so the entries need no
// sorting, but a second entry for the same code would never be used.
std::string EngineErrorText(TErrorCode code, const TErrorContext& context) {
  const CodeText* entry = &kUnknownText;
  for (const CodeText& t : kTexts) {
    if (t.code == code) {
      entry = &t;
      break;
    }
  }
  std::string out;
  for (const Piece& p : entry->pieces) {
    // The null test must come before the append, since adding a null pointer to a std::string is
    // undefined.
    if (p.literal == nullptr) break;
    out += p.literal;
    AppendSlot(out, p.slot, context);
  }
  // The cut applies to the finished text, so a long file name can push out the literal that
  // follows it, such as " is already in use".
  CutUtf8(out, kMaxErrorTextLength);
  return out;
}

// The code is printed in decimal although the constants are written in hex: 0x2742 appears as
// 10050. Prefix and detail come on top of the text limit, so the whole message can be longer than
// kMaxErrorTextLength.
std::string EngineErrorMessage(TErrorCode code, const TErrorContext& context) {
  std::string message =
      "KOVRIN Engine Error # " + std::to_string(code) + " " + EngineErrorText(code, context);
  // After the text, which is cut to its length: the reason must survive a
  // long path.
  if (!context.OSErrorDetail.empty()) message += " (" + context.OSErrorDetail + ")";
  return message;
}

// Copies everything it needs out of the context, so the exception stays valid when the context is
// overwritten or its session goes away.
EKovrinEngineError::EKovrinEngineError(TErrorCode code, const TErrorContext& context)
    : db::EDatabaseError(EngineErrorMessage(code, context)),
      code_(code),
      os_error_(context.OSErrorCode) {
  // The entry holds the bare text, without the prefix, the decimal code and the operating-system
  // detail that what() shows.
  errors_.push_back(TKovrinError{code, EngineErrorText(code, context)});
}

// For kErrNotInitialized an empty context is used, so names or an operating-system number left
// over from an earlier failure do not show up in that error.
EKovrinEngineError::EKovrinEngineError(TErrorCode code)
    : EKovrinEngineError(code,
                         code == kErrNotInitialized ? TErrorContext{} : ActiveErrorContext()) {}

// Looked up anew on each call, because the answer changes with the current session. A reference
// kept across a session change would point at the old session's context.
TErrorContext& ActiveErrorContext() {
  TFileSession* session = CurrentFileSessionOrNull();
  return session != nullptr ? session->ErrorContext : DetachedContext();
}

// Leaves OSErrorCode and OSErrorDetail alone: RaiseEngineError clears before it raises, and a
// number that MapOSError has just recorded must still reach the exception.
void ClearErrorContext() {
  TErrorContext& c = ActiveErrorContext();
  c.ErrorCode = 0;
  c.ErrorFieldName.clear();
  c.ErrorFileName.clear();
  c.ErrorText.clear();
  c.ErrorIndexName.clear();
}

void SetErrorContext(TErrorCode code, std::string_view file_name, std::string_view field_name,
                     std::string_view index_name, std::string_view text) {
  if (code == kErrNotInitialized) return;
  TErrorContext& c = ActiveErrorContext();
  c.ErrorCode = code;
  c.ErrorFileName.assign(file_name);
  c.ErrorFieldName.assign(field_name);
  c.ErrorIndexName.assign(index_name);
  c.ErrorText.assign(text);
}

// The names must not be views into the active context, because its strings are cleared before they
// are assigned.
void RaiseEngineError(TErrorCode code, std::string_view file_name, std::string_view field_name,
                      std::string_view index_name, std::string_view text) {
  ClearErrorContext();
  SetErrorContext(code, file_name, field_name, index_name, text);
  RaiseEngineErrorCode(code);
}

void RaiseEngineErrorCode(TErrorCode code) {
  // Built before the reset below, since the constructor reads the operating-system number and
  // detail from the context. Resetting them afterwards keeps them from being attached to a later,
  // unrelated failure; the names stay until the next clear or set.
  EKovrinEngineError error(code);
  if (code != kErrNotInitialized) {
    ActiveErrorContext().OSErrorCode = 0;
    ActiveErrorContext().OSErrorDetail.clear();
  }
  throw error;
}

void CheckEngineError(int code) {
  // The cast keeps the low 16 bits, so callers must pass a value that fits TErrorCode.
  if (code != 0) RaiseEngineErrorCode(static_cast<TErrorCode>(code));
}

// The code alone does not tell a busy lock from other lock failures; the EAGAIN that
// NoteLockWaitExpired records does.
bool IsLockWaitExpired(const EKovrinEngineError& error) {
  return error.ErrorCode() == kErrGeneralLockFailure && error.OSErrorCode() == EAGAIN;
}

bool IsLockingUnsupported(const EKovrinEngineError& error) {
  const int os_error = error.OSErrorCode();
  if (error.ErrorCode() == kErrGeneralLockFailure) {
    // EINVAL counts here but not for a failed open below, where it answers false.
    return os_error == ENOLCK || os_error == EOPNOTSUPP || os_error == EINVAL;
  }
  // An open fails so when the file system refuses the share lock.
  return error.ErrorCode() == kErrUnknownOSError && (os_error == ENOLCK || os_error == EOPNOTSUPP);
}

void NoteLockWaitExpired() {
  ActiveErrorContext().OSErrorCode = EAGAIN;
}

// Returns the code without raising, which leaves the caller free to add names through
// RaiseEngineError or to handle the failure itself.
TErrorCode MapOSError(int os_error) {
  ActiveErrorContext().OSErrorCode = static_cast<std::uint16_t>(os_error);
  return os::MapErrno(os_error);
}

// The engine code is the one the exception already carries, not one mapped again from its errno.
TErrorCode MapOSError(const os::EOsError& error) {
  ActiveErrorContext().OSErrorCode = static_cast<std::uint16_t>(error.Errno());
  const std::string what = os::RefusedEntryDetail(error.Errno(), error.Path());
  // Assigned even when there is nothing to tell, so that the detail of an earlier failure is
  // replaced by an empty one.
  ActiveErrorContext().OSErrorDetail = what.empty() ? what : error.Path() + " is " + what;
  return error.Code();
}

std::string FormatComponentMessage(std::string_view message, std::string_view name) {
  return db::FormatDatabaseMessage(message, name);
}

// Throws the base class, so a handler for EKovrinEngineError does not catch it. The error context
// is neither read nor changed.
void RaiseComponentError(std::string_view message, std::string_view name) {
  throw db::EDatabaseError(FormatComponentMessage(message, name));
}

}  // namespace vellora::engine
