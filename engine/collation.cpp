/*
 * Orders and maps text by plain byte values, with case handled for ASCII letters alone. The
 * functions that take a locale, apart from the one that packs its id, pass through CheckLanguageId
 * first, so what follows that call may assume language id 0.
 */
#include "engine/collation.h"

#include <algorithm>
#include <cstring>

#include "engine/engine_error.h"
#include "engine/key_bytes.h"
#include "platform/rtl/text_encoding.h"

namespace vellora::engine {
namespace {

std::string_view UpToZero(std::string_view s) {
  const std::size_t z = s.find('\0');
  return z == std::string_view::npos ? s : s.substr(0, z);
}

}  // namespace

// Sort id 1 with language id 0x0409 gives 0x00010409.
std::uint32_t MakeLocaleId(std::uint16_t language_id, std::uint16_t sort_id) {
  return (static_cast<std::uint32_t>(sort_id) << 16) | language_id;
}

void CheckLanguageId(std::uint16_t language_id, std::uint16_t /*sort_id*/) {
  if (language_id != 0) RaiseEngineError(kErrLanguageDriverMissing);
}

int CompareStrings(std::uint16_t language_id, std::uint16_t sort_id, std::string_view first,
                   bool case_insensitive, std::uint8_t length, std::string_view second) {
  CheckLanguageId(language_id, sort_id);
  std::string a(UpToZero(first));
  std::string b(UpToZero(second));
  // Without a length the terminating zero of the shorter string takes part,
  // so "ab" sorts below "abc". The whole of both strings counts, however
  // long they are.
  const std::size_t count = length > 0 ? length : std::max(a.size(), b.size()) + 1;
  // Folding upward also decides where punctuation falls: "a" (0x61) sorts after "_" (0x5F), but
  // folded to "A" (0x41) it sorts before.
  if (case_insensitive) {
    a = rtl::AsciiUpperCase(a);
    b = rtl::AsciiUpperCase(b);
  }
  // Zero padding stands for the bytes after each terminator.
  a.resize(std::max(a.size(), count), '\0');
  // Never shortens a string: with length 3, "abcd" and "abcx" keep their fourth byte, but memcmp
  // stops before it and answers 0.
  b.resize(std::max(b.size(), count), '\0');
  const int r = std::memcmp(a.data(), b.data(), count);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int CompareBytes(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second,
                 std::uint16_t count, bool descending) {
  // Calls the two-span overload, not itself. Clamping keeps first() within each span, whose size
  // it must not exceed.
  const int r = CompareBytes(first.first(std::min<std::size_t>(count, first.size())),
                             second.first(std::min<std::size_t>(count, second.size())));
  return descending ? -r : r;
}

std::string UpperCaseText(std::uint16_t language_id, std::uint16_t sort_id,
                          std::string_view source) {
  CheckLanguageId(language_id, sort_id);
  return rtl::AsciiUpperCase(source);
}

std::string LowerCaseText(std::uint16_t language_id, std::uint16_t sort_id,
                          std::string_view source) {
  CheckLanguageId(language_id, sort_id);
  return rtl::AsciiLowerCase(source);
}

std::array<std::uint8_t, 256> BuildSortTable(std::uint16_t language_id, std::uint16_t sort_id) {
  CheckLanguageId(language_id, sort_id);
  std::array<std::uint8_t, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i);
  return table;
}

}  // namespace vellora::engine
