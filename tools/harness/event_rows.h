// Calendar-shaped rows for the benchmark, the stress and the crash
// harnesses: the event table's fields plus a memo, generated from a number
// so that every harness and every store produce the same rows, and a
// CRC-32 the harnesses journal and the table checker prints for memos.
//
// Contract: MakeEventRow is a pure function of its arguments. Who may call:
// the harnesses under tools/, bench/ and fuzz/.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vellora::harness {

struct EventRow {
  std::int32_t recnum = 0;   // logical id, given by the store on insert
  std::int32_t sortnum = 0;  // "By Date" key: yyyymmdd of the event day
  std::string type;          // calendar name: "Main" for about half the rows
  std::int16_t category = 1;
  double event_date = 0;  // TDateTime
  std::string date_str;
  std::int16_t year = 0;
  std::int16_t month = 0;
  std::string day_str;
  bool use_year = false;
  bool show_time = false;
  bool remind = false;
  bool special_monthly = false;
  std::string title;
  std::int16_t font_style = 0;
  std::int16_t font_size = 10;
  std::int32_t font_color = 0;
  std::string font_name = "Arial";
  std::string memo;  // empty: null
};

// Row number i of a set spread over ten years from 2020; memo_bytes 0 gives
// no memo, otherwise a memo of about that many bytes.
EventRow MakeEventRow(std::uint64_t i, std::size_t memo_bytes = 0);

// sortnum bounds of the calendar month holding row i's day.
std::pair<std::int32_t, std::int32_t> MonthOf(std::int32_t sortnum);

std::uint32_t Crc32(std::span<const std::uint8_t> bytes);
inline std::uint32_t Crc32(std::string_view text) {
  return Crc32({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace vellora::harness
