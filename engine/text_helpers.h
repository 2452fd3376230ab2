// Text helpers of the engine: padding and trimming of short strings, the
// LIKE pattern match, and the pieces of file and memory-file names.
//
// Contract: pure functions of their arguments, no state. Path helpers
// accept both '/' and '\' as separators. Names that the engine stores are
// short strings of at most kMaxShortString bytes; a longer name is refused
// with 0x2B02 (CheckShortName), never cut into another name.
//
// Who may call: any engine unit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellora::engine {

inline constexpr std::size_t kMaxShortString = 255;

// Raises 0x2B02 (invalid path or file name) naming `name` when it is longer
// than kMaxShortString bytes.
void CheckShortName(std::string_view name);

// Adds `c` at the start (PadLeft) or end (PadRight) until the text is
// `length` bytes long; a longer text comes back unchanged.
std::string PadLeft(std::string_view text, std::size_t length, char c);
std::string PadRight(std::string_view text, std::size_t length, char c);
// The text n times.
std::string ReplicateText(std::string_view text, std::size_t n);
// The first n bytes (the whole text when shorter).
std::string LeftText(std::string_view text, std::size_t n);
// 1-based position of the last occurrence of pattern in text; 0 when none
// (and for an empty pattern).
std::size_t LastPos(std::string_view pattern, std::string_view text);

// Remove every `c` at both ends / the start / the end.
std::string TrimChar(std::string_view text, char c);
std::string TrimLeftChar(std::string_view text, char c);
std::string TrimRightChar(std::string_view text, char c);
// Cuts trailing blanks of a zero-terminated string in place.
void TrimTrailingBlanks(char* text);

// True for a separator of either platform.
constexpr bool IsPathSeparator(char c) {
  return c == '/' || c == '\\';
}
// Drops everything from the last '.' when it comes after the last separator.
std::string RemoveExtension(std::string_view name);
// Trims blanks at both ends and appends '/' when the result is not empty
// and does not already end in a separator.
std::string AddTrailingBackslash(std::string_view path);
// True for an empty name and for one holding ':' or a separator: such a
// database name is taken as a folder.
bool IsDirectoryName(std::string_view name);
// The part after the last separator, without its extension, trimmed of
// blanks: the name a memory file is known by. Empty when nothing is left.
std::string MemoryFileBaseName(std::string_view name);
// Memory-file and table names compare after trimming blanks, ASCII
// letters folded (tables use byte collation).
bool SameFileName(std::string_view a, std::string_view b);

// 'A'-'Z', 'a'-'z' and the bytes 0x81 to 0xFE.
constexpr bool IsLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x81 && c <= 0xFE);
}

// LIKE match, case-sensitive byte by byte; '%' any run, '_' one byte.
// Both sides end at their first zero byte. Quirks kept on purpose: an
// empty text matches only an empty pattern or exactly "%" (so not "%%"),
// and a trailing "%%" needs at least one byte left to match. Runs in
// O(len(text) * len(pattern)) time.
bool LikeMatch(std::string_view text, std::string_view pattern);

}  // namespace vellora::engine
