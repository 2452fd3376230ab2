// Feeds arbitrary text to every parser and formatter of the run-time layer
// and checks what each promises: no crash, no failure other than
// EConvertError, parsed values inside their ranges, dates that print and
// parse back, and UTF-8 helpers whose output is valid UTF-8.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/rtl/convert_error.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_date_time.h"
#include "platform/rtl/format_number.h"
#include "platform/rtl/parse_date_time.h"
#include "platform/rtl/parse_number.h"
#include "platform/rtl/text_encoding.h"

using namespace vellora::rtl;

namespace {

FormatSettings Pick(std::uint8_t selector) {
  FormatSettings fs;
  switch (selector % 3) {
    case 1:
      fs.decimal_separator = ',';
      fs.thousand_separator = '.';
      fs.date_separator = '.';
      fs.short_date_format = "d.M.yyyy";
      break;
    case 2:
      fs.date_separator = '-';
      fs.short_date_format = "yyyy-mm-dd";
      break;
    default:
      break;
  }
  return fs;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const FormatSettings fs = Pick(data[0]);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  double d = 0;
  if (TryStrToFloat(text, d, fs)) Check(std::isfinite(d));
  std::int64_t i64 = 0;
  (void)TryStrToInt64(text, i64);
  Currency c;
  (void)TryStrToCurr(text, c, fs);
  TDateTime dt = 0;
  if (TryStrToDate(text, dt, fs, 2026)) {
    Check(StrToDate(DateToStr(dt, fs), fs, 2026) == dt);
  }
  if (TryStrToDateTime(text, dt, fs, 2026)) Check(std::isfinite(dt));
  (void)TryStrToTime(text, dt, fs);

  // The input as a directive or mask text: only EConvertError may escape.
  try {
    (void)Format(text, {1, -2.5, "s", 7u}, fs);
  } catch (const EConvertError&) {
  }
  (void)FormatDateTime(text.substr(0, 64), 46373.6789, fs);
  (void)FormatFloat(text.substr(0, 64), -1234.5678, fs);
  (void)FormatCurr(text.substr(0, 64), Currency::Min(), fs);

  Check(IsValidUtf8(DecodeUtf8OrWindows1252(text)));
  const std::string_view cut = Utf8Prefix(text, size / 2);
  Check(cut.size() <= size / 2);
  if (IsValidUtf8(text)) Check(IsValidUtf8(cut));
  const std::string encoded = EncodeWindows1252(text);
  Check(encoded.size() <= text.size());
  // Bytes the code page leaves undefined are never written.
  for (char c : encoded) Check(!IsUndefinedWindows1252(static_cast<unsigned char>(c)));
  return 0;
}
