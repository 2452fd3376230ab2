/*
 * Turns a packed binary table of cities into records and finds the file that holds it.
 * CityFilePath picks the path, ReadCityFile loads that file under a size cap, and ParseCityData
 * cuts the bytes into fixed-size records, dropping those with impossible coordinates.
 */
#include "app/city_list.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "app/globals.h"
#include "app/paths.h"
#include "platform/rtl/text_encoding.h"
#include "platform/ui/image_file.h"

namespace vellora::app {

namespace {

// Assembles the value low byte first whatever the host's byte order; the caller must keep at + 3
// inside the span.
float SingleAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  const std::uint32_t bits = static_cast<std::uint32_t>(bytes[at]) |
                             static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                             static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                             static_cast<std::uint32_t>(bytes[at + 3]) << 24;
  return std::bit_cast<float>(bits);
}

}  // namespace

std::vector<TCityRec> ParseCityData(std::span<const std::uint8_t> bytes) {
  std::vector<TCityRec> cities;
  cities.reserve(bytes.size() / kCityRecordSize);
  for (std::size_t at = 0; at + kCityRecordSize <= bytes.size(); at += kCityRecordSize) {
    TCityRec city;
    city.Lat = SingleAt(bytes, at + 24);
    city.Lon = SingleAt(bytes, at + 28);
    // NaN compares false with any limit, so the range tests alone would let it through.
    if (!std::isfinite(city.Lat) || !std::isfinite(city.Lon) || std::fabs(city.Lat) > 90.0f ||
        std::fabs(city.Lon) > 180.0f)
      continue;
    // The record's first byte is the name's length; a larger count than kCityNameMax is cut to it.
    const std::size_t length = std::min<std::size_t>(bytes[at], kCityNameMax);
    city.Name = rtl::DecodeUtf8OrWindows1252(
        std::string_view(reinterpret_cast<const char*>(bytes.data() + at + 1), length));
    cities.push_back(std::move(city));
  }
  return cities;
}

std::vector<TCityRec> ReadCityFile(const std::string& path, std::string* error) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still goes on to the read, while a
  // missing file gives an empty list without an error text.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return {};
  try {
    return ParseCityData(ui::ReadWholeFile(path, kMaxCityFileSize));
  } catch (const ui::EImageFileError& e) {
    if (error != nullptr) *error = e.what();
    return {};
  }
}

std::string CityFilePath() {
  const std::string own = JoinPath(Globals().ProgramFolder, "city.dat");
  std::error_code ec;
  if (!Globals().ProgramFolder.empty() && std::filesystem::is_regular_file(own, ec)) return own;
  return VELLORA_CITY_FILE;
}

}  // namespace vellora::app
