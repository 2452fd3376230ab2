// Fuzzes the reader of old gray-day files (gray.dat): every day read is a
// whole day from January 1900 to December 2099, at most one cut record is
// counted, and the days of a full file come out month by month.
#include <cmath>
#include <cstdint>
#include <span>

#include "app/units/old_format.h"
#include "fuzz/app/fuzz_check.h"
#include "platform/rtl/date_time.h"

using namespace vellora;
using app::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr const char* kName = "old_gray_fuzz";
  const auto parsed = app::ParseOldGray(std::span<const std::uint8_t>(data, size));
  Check(parsed.skipped <= 1, kName, "more than one cut record");
  const rtl::TDateTime first = rtl::EncodeDate(1900, 1, 1);
  const rtl::TDateTime last = rtl::EncodeDate(2099, 12, 31);
  int previous_month = 0;
  for (rtl::TDateTime day : parsed.items) {
    Check(day >= first && day <= last && day == std::floor(day), kName, "day out of range");
    int y = 0, m = 0, d = 0;
    rtl::DecodeDate(day, y, m, d);
    const int month = (y - 1900) * 12 + m;
    Check(month >= previous_month, kName, "months out of order");
    previous_month = month;
  }
  return 0;
}
