// Fuzzes the reader of old event files (event.db): every record is either
// read or counted as skipped, and what is read fits the event table's
// fields: a category 1..12, a date of the calendar's range, an 8-digit date
// string that gives the sort number, and UTF-8 texts within their sizes.
#include <cmath>
#include <cstdint>
#include <span>

#include "app/units/calendar_tables.h"
#include "app/units/old_format.h"
#include "fuzz/app/fuzz_check.h"
#include "platform/rtl/text_encoding.h"

using namespace vellora;
using app::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr const char* kName = "old_events_fuzz";
  const auto parsed = app::ParseOldEvents(std::span<const std::uint8_t>(data, size));
  const std::size_t records = (size + app::kOldEventRecordSize - 1) / app::kOldEventRecordSize;
  Check(parsed.items.size() + static_cast<std::size_t>(parsed.skipped) == records, kName,
        "records lost or counted twice");
  for (const app::TOldEvent& e : parsed.items) {
    Check(e.Category >= 1 && e.Category <= 12, kName, "category out of range");
    Check(std::isfinite(e.EventDate) && e.EventDate >= rtl::kMinDateTime &&
              e.EventDate <= rtl::kMaxDateTime + 1,
          kName, "date out of range");
    Check(e.DateStr.size() == 8 && e.SortNum == std::stoi(e.DateStr) + (e.Category == 7 ? 7 : 0),
          kName, "date string or sort number");
    Check(rtl::IsValidUtf8(e.Title) && e.Title.size() <= app::kTitleFieldSize, kName, "title");
    Check(rtl::IsValidUtf8(e.DayStr) && e.DayStr.size() <= app::kDayStrFieldSize, kName,
          "day string");
    Check(rtl::IsValidUtf8(e.FontName) && e.FontName.size() <= app::kFontNameFieldSize, kName,
          "font name");
    Check(e.YearInt >= -32768 && e.YearInt <= 32767 && e.MonthInt >= -32768 &&
              e.MonthInt <= 32767 && e.FontSize >= -32768 && e.FontSize <= 32767,
          kName, "small integer out of range");
  }
  return 0;
}
