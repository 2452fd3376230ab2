// Fuzzes the reader of old notes files (allnotes.dat) under the three date
// orders (chosen by the first byte): every note read has a date of the
// calendar's range with no time, UTF-8 text without the final line end,
// and no more notes are read than the file has header lines.
#include <cmath>
#include <cstdint>
#include <span>

#include "app/units/old_format.h"
#include "fuzz/app/fuzz_check.h"
#include "platform/rtl/text_encoding.h"

using namespace vellora;
using app::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr const char* kName = "old_notes_fuzz";
  if (size == 0) return 0;
  rtl::FormatSettings fs;
  switch (data[0] % 3) {
    case 0:
      break;
    case 1:
      fs.short_date_format = "dd.MM.yyyy";
      fs.date_separator = '.';
      break;
    default:
      fs.short_date_format = "yyyy-MM-dd";
      fs.date_separator = '-';
      break;
  }
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  const auto parsed = app::ParseOldNotes(bytes, fs);
  std::size_t headers = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == 0x9B && (i == 0 || bytes[i - 1] == '\n')) ++headers;
  }
  Check(parsed.items.size() + static_cast<std::size_t>(parsed.skipped) <= headers, kName,
        "more notes than headers");
  for (const app::TOldNote& n : parsed.items) {
    Check(std::isfinite(n.NoteDate) && n.NoteDate >= rtl::kMinDateTime &&
              n.NoteDate <= rtl::kMaxDateTime && n.NoteDate == std::floor(n.NoteDate),
          kName, "note date");
    Check(rtl::IsValidUtf8(n.Note), kName, "note text not UTF-8");
    Check(!n.Note.ends_with("\r\n"), kName, "final line end kept");
  }
  return 0;
}
