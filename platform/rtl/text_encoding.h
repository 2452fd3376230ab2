// UTF-8 and Windows-1252 text helpers, and ASCII case folding.
//
// Text is UTF-8 everywhere in the program. Bytes that arrive from old files
// may be Windows-1252; DecodeUtf8OrWindows1252 turns either into UTF-8.
// Writers of Windows-1252 formats use EncodeWindows1252. Size limits count
// bytes and are met with Utf8Prefix, which never splits a character.
// Validation is strict: no overlong forms, no surrogates, nothing above
// U+10FFFF. All functions are pure and never throw; any caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vellora::rtl {

bool IsValidUtf8(std::string_view text);

// Decodes the code point at `pos` and advances past it. An invalid or cut
// sequence yields false and advances by one byte.
bool NextCodePoint(std::string_view text, std::size_t& pos, char32_t& code_point);
void AppendUtf8(std::string& out, char32_t code_point);

// Windows-1252 byte -> code point. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the
// same number, so reading old bytes never loses one.
char32_t Windows1252ToCodePoint(std::uint8_t byte);
// Whether code_point is one of those five C1 controls: no character, only
// the trace of a byte the code page leaves undefined.
bool IsUndefinedWindows1252(char32_t code_point);
// Code point -> Windows-1252 byte, or -1 when the code page lacks it. The
// five undefined bytes are never produced: strict readers decode files with
// the code page itself, and one such byte spoils the file (or reads back as
// a private-use character).
int CodePointToWindows1252(char32_t code_point);

// `bytes` itself when it is valid UTF-8, else each byte read as Windows-1252.
std::string DecodeUtf8OrWindows1252(std::string_view bytes);
// UTF-8 -> Windows-1252. A letter followed by a combining accent is first
// composed into the one character the code page has for the pair (e and
// U+0301 give 0xE9), as canonical composition would; characters the code
// page lacks, and bytes that are not valid UTF-8, become `replacement`, and
// `*replaced` (when given) receives how many did.
std::string EncodeWindows1252(std::string_view utf8, char replacement = '?',
                              std::size_t* replaced = nullptr);

// Length of the longest prefix of at most `max_bytes` bytes that ends on a
// character boundary (an invalid byte counts as a character of its own).
std::size_t Utf8PrefixLength(std::string_view text, std::size_t max_bytes);
std::string_view Utf8Prefix(std::string_view text, std::size_t max_bytes);

// Case mapping of the ASCII letters a-z only; other bytes stay as they are.
char AsciiUpper(char c);
char AsciiLower(char c);
std::string AsciiUpperCase(std::string_view text);
std::string AsciiLowerCase(std::string_view text);
// Byte-wise comparison after folding ASCII letters to upper case: <0, 0, >0.
int AsciiCompareText(std::string_view a, std::string_view b);
bool AsciiSameText(std::string_view a, std::string_view b);

}  // namespace vellora::rtl
