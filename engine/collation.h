// String order, case mapping and locale checks of a table.
//
// A table names its locale by a 16-bit language id and sort id. Language id
// 0 means no locale: strings compare byte by byte, case-insensitive
// comparison folds the ASCII letters a-z only, and formats are the fixed
// United States ones. This engine has no other locale installed: every
// function taking a language id raises 0x3E06 for any id other than 0, so
// opening or creating such a table is refused (CheckLanguageId).
// Case folding works on copies; the caller's buffers are never changed.
// Any engine unit may call these.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vellora::engine {

// sort id << 16 | language id.
std::uint32_t MakeLocaleId(std::uint16_t language_id, std::uint16_t sort_id);

// Raises 0x3E06 unless the locale is installed (language id 0).
void CheckLanguageId(std::uint16_t language_id, std::uint16_t sort_id);

// Compares two zero-terminated strings (a view ends at its first zero byte
// or at its end; bytes past the end read as zero). With `length` above 0
// exactly that many bytes take part, else the bytes up to and including the
// terminating zero of the longer string. Case-insensitive comparison folds
// ASCII letters to upper case first. Answers -1, 0 or 1.
int CompareStrings(std::uint16_t language_id, std::uint16_t sort_id, std::string_view first,
                   bool case_insensitive, std::uint8_t length, std::string_view second);

// Unsigned comparison of the first `count` bytes, -1, 0 or 1 (0 for count
// 0); `descending` inverts the result. A span shorter than count compares
// as its own bytes followed by nothing, which sorts first.
int CompareBytes(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second,
                 std::uint16_t count, bool descending);

// Copies of `source` with the ASCII letters mapped; other bytes unchanged.
std::string UpperCaseText(std::uint16_t language_id, std::uint16_t sort_id,
                          std::string_view source);
std::string LowerCaseText(std::uint16_t language_id, std::uint16_t sort_id,
                          std::string_view source);

// The byte values 0..255 in collation order: the identity for language id 0.
std::array<std::uint8_t, 256> BuildSortTable(std::uint16_t language_id, std::uint16_t sort_id);

}  // namespace vellora::engine
