/*
 * Supplies city coordinates from two sources: the binary city file and an entry typed by hand. For
 * the file, a path is chosen first, then the bytes are read whole and cut into records, and
 * records with unusable coordinates are dropped. A typed entry passes text checks that yield
 * either a refusal message or signed degrees. The two results differ in sign: longitudes from the
 * file are west positive, those of a custom city east positive.
 */
#include "app/units/city_list.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "app/units/paths.h"
#include "platform/os/whole_file.h"
#include "platform/rtl/text_encoding.h"
#include "platform/ui/resource_folder.h"

namespace vellora::app {

namespace {

// The caller must ensure that four bytes exist from at onward. Assembling them by shifts makes the
// result independent of the machine's byte order: 00 00 20 42 becomes 0x42200000, which is 40.0.
float SingleAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  const std::uint32_t bits = static_cast<std::uint32_t>(bytes[at]) |
                             static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                             static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                             static_cast<std::uint32_t>(bytes[at + 3]) << 24;
  return std::bit_cast<float>(bits);
}

// A whole number of at most three digits; -1 for anything else. Empty
// counts 0.
int WholeDigits(const std::string& text) {
  if (text.empty()) return 0;
  if (text.size() > 3) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Degrees and minutes of one coordinate; an empty text when they are sound.
// A sign before the degrees counts for the whole coordinate: "-5" is the
// other side of the button's hemisphere, as a signed value would be.
std::string CheckCoordinate(const char* what, const std::string& degrees_text,
                            const std::string& minutes_text, int limit, double& value) {
  const bool negative = !degrees_text.empty() && degrees_text[0] == '-';
  const bool signed_text = !degrees_text.empty() && (negative || degrees_text[0] == '+');
  const std::string digits = signed_text ? degrees_text.substr(1) : degrees_text;
  // A lone sign leaves no digits, which WholeDigits would count as 0, so it is turned into -1 and
  // refused below.
  const int degrees = signed_text && digits.empty() ? -1 : WholeDigits(digits);
  if (degrees < 0 || degrees > limit) {
    return std::string(what) + " degrees must be from -" + std::to_string(limit) + " to " +
           std::to_string(limit) + ".";
  }
  const int minutes = WholeDigits(minutes_text);
  if (degrees < limit && (minutes < 0 || minutes > 59)) {
    return std::string(what) + " minutes must be from 0 to 59.";
  }
  value = degrees == limit ? degrees : degrees + minutes / 60.0;
  // Negating after the minutes are added moves both parts the same way: "-5" and "30" give -5.5.
  // Taking the sign from the text also keeps "-0" with "30" at -0.5.
  if (negative) value = -value;
  return {};
}

std::string TrimBlanks(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

}  // namespace

std::string CheckCustomCity(const TCustomCityEntry& entry, TCustomCity& city) {
  if (TrimBlanks(entry.Name).empty()) return "Enter City Name";
  double lat = 0;
  double lon = 0;
  if (std::string why = CheckCoordinate("Latitude", entry.DegLat, entry.MinLat, 90, lat);
      !why.empty())
    return why;
  if (std::string why = CheckCoordinate("Longitude", entry.DegLon, entry.MinLon, 180, lon);
      !why.empty())
    return why;
  city.Name = entry.Name;
  // The button negates an already signed value, so "-5" with South set ends as 5 north.
  city.Lat = entry.South ? -lat : lat;
  city.LonEast = entry.West ? -lon : lon;
  return {};
}

std::vector<TCityRec> ParseCityData(std::span<const std::uint8_t> bytes) {
  std::vector<TCityRec> cities;
  cities.reserve(bytes.size() / kCityRecordSize);
  for (std::size_t at = 0; at + kCityRecordSize <= bytes.size(); at += kCityRecordSize) {
    TCityRec city;
    city.Lat = SingleAt(bytes, at + 24);
    city.Lon = SingleAt(bytes, at + 28);
    // NaN compares false with every limit, so the range tests alone would let it through.
    if (!std::isfinite(city.Lat) || !std::isfinite(city.Lon) || std::fabs(city.Lat) > 90.0f ||
        std::fabs(city.Lon) > 180.0f)
      continue;
    // The cap keeps the name within offsets 1 to 23, short of the latitude at 24.
    const std::size_t length = std::min<std::size_t>(bytes[at], kCityNameMax);
    city.Name = rtl::DecodeUtf8OrWindows1252(
        std::string_view(reinterpret_cast<const char*>(bytes.data() + at + 1), length));
    cities.push_back(std::move(city));
  }
  return cities;
}

std::vector<TCityRec> ReadCityFile(const std::string& path, std::string* error) {
  std::error_code ec;
  // The link itself is examined, so a dangling link goes on to the read instead of passing for a
  // missing file.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return {};
  try {
    return ParseCityData(os::ReadWholeFile(path, kMaxCityFileSize));
  } catch (const os::EWholeFileError& e) {
    if (error != nullptr) *error = e.what();
    return {};
  }
}

std::string CityFilePath(const std::string& program_folder) {
  const std::string own = JoinPath(program_folder, "city.dat");
  std::error_code ec;
  if (!program_folder.empty() && std::filesystem::is_regular_file(own, ec)) return own;
  if (const std::string folder = ui::FindResourceFolder("city"); !folder.empty()) {
    return JoinPath(folder, "city.dat");
  }
  // This last path is not checked for existence; if nothing is there, ReadCityFile gives an empty
  // list.
  return JoinPath(ui::SourceResourceFolder("city"), "city.dat");
}

}  // namespace vellora::app
