/*
 * Generates calendar rows from a number alone, with no clock or random source, so equal arguments
 * give equal rows. MakeEventRow hashes the number with Mix and cuts the hash into bit groups for
 * the fields, while the two date helpers convert between day counts and calendar dates.
 */
#include "tools/harness/event_rows.h"

#include "platform/rtl/crc32.h"

#include <cstdio>

namespace vellora::harness {

namespace {

// Days since 1899-12-30 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(int y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls last. For 2020-01-01 this gives year 2019, era 5, day 306 of the year and a result
  // of 43831.
  y -= m <= 2 ? 1 : 0;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + doe - 719468 + 25569;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468 - 25569;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = static_cast<int>(z - era * 146097);
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y = static_cast<int>(yoe + era * 400) + (m <= 2 ? 1 : 0);
}

// Every step can be undone, so different inputs never give the same hash.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

EventRow MakeEventRow(std::uint64_t i, std::size_t memo_bytes) {
  const std::uint64_t h = Mix(i);
  EventRow r;
  // The offsets 0 to 3649 cover 2020-01-01 to 2029-12-28.
  const std::int64_t day = DaysFromCivil(2020, 1, 1) + static_cast<std::int64_t>(h % 3650);
  int y = 0, m = 0, d = 0;
  CivilFromDays(day, y, m, d);
  r.sortnum = y * 10000 + m * 100 + d;
  r.type = (h >> 20) % 2 == 0 ? "Main" : "Work" + std::to_string((h >> 21) % 4);
  r.category = static_cast<std::int16_t>(1 + (h >> 24) % 12);
  r.event_date = static_cast<double>(day) + static_cast<double>((h >> 28) % 1440) / 1440.0;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", m, d, y % 100);
  r.date_str = buf;
  r.year = static_cast<std::int16_t>(y);
  r.month = static_cast<std::int16_t>(m);
  r.day_str = std::to_string(d);
  r.use_year = (h >> 40) & 1;
  r.show_time = (h >> 41) & 1;
  r.remind = (h >> 42) & 1;
  r.special_monthly = (h >> 43) & 1;
  r.title = "Event " + std::to_string(i) + " at " + std::to_string((h >> 44) % 1000);
  r.font_style = static_cast<std::int16_t>((h >> 50) % 4);
  r.font_size = static_cast<std::int16_t>(8 + (h >> 52) % 8);
  r.font_color = static_cast<std::int32_t>(h & 0xFFFFFF);
  if (memo_bytes > 0) {
    // Length runs from half of memo_bytes to just under one and a half times it: 100 gives 50 to
    // 149. A memo_bytes of 1 gives 0, an empty memo.
    const std::size_t n = memo_bytes / 2 + h % memo_bytes;
    r.memo.reserve(n);
    std::uint64_t x = h;
    while (r.memo.size() < n) {
      x = Mix(x);
      r.memo += "line " + std::to_string(x % 100000) + "\r\n";
    }
    // Cuts the last line so that the memo has exactly n bytes.
    r.memo.resize(n);
  }
  return r;
}

std::pair<std::int32_t, std::int32_t> MonthOf(std::int32_t sortnum) {
  // 20240215 gives 20240201 to 20240231. The upper bound need not be a real date, as it is only
  // compared as a number.
  const std::int32_t first = sortnum / 100 * 100 + 1;
  return {first, first + 30};
}

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) { return rtl::Crc32(bytes); }

}  // namespace vellora::harness
