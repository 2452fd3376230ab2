// The almanac's list of cities, city.dat in the program folder: records of
// 32 bytes, no header: a name as a length byte and up to 23 bytes
// (Windows-1252 or UTF-8), the latitude (north positive) and the longitude
// (west positive) as little-endian IEEE singles, in degrees.
//
// Contract: the file is read whole, once per call. A length byte above 23
// is taken as 23, a trailing partial record is ignored, and a record whose
// coordinates are not finite or lie beyond 90 and 180 degrees is skipped,
// so every city handed out has usable coordinates. Names come back as
// UTF-8 with surrounding blanks kept (as stored). A missing file is an
// empty list; so is one that is not a regular file or holds more than
// kMaxCityFileSize bytes, which *error (when given) then names.
// Who may call: the almanac window, tests, the fuzz target; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vellora::app {

inline constexpr std::size_t kCityRecordSize = 32;
inline constexpr std::size_t kCityNameMax = 23;

struct TCityRec {
  std::string Name;
  float Lat = 0;  // degrees, north positive
  float Lon = 0;  // degrees, west positive
};

// A custom city as typed: whole degrees and minutes as digits (an empty
// text counts 0), the degrees with an optional sign; south and west by
// their buttons, a minus sign turning the coordinate to the other side.
struct TCustomCityEntry {
  std::string Name;
  std::string DegLat, MinLat;
  std::string DegLon, MinLon;
  bool South = false;
  bool West = false;
};

struct TCustomCity {
  std::string Name;    // as typed
  double Lat = 0;      // degrees, north positive
  double LonEast = 0;  // degrees, east positive
};

// Checks a custom city. Answers the message that refuses it ("Enter City
// Name" for an empty name; otherwise one naming the field that is out of
// range), or an empty text with city filled. Degrees run from -90 to 90
// (latitude) and -180 to 180 (longitude), minutes from 0 to 59; at 90 or
// 180 degrees the minutes are not counted (the window turns their edit
// off). Nothing is clamped or emptied: a refused entry changes nothing.
std::string CheckCustomCity(const TCustomCityEntry& entry, TCustomCity& city);

std::vector<TCityRec> ParseCityData(std::span<const std::uint8_t> bytes);
inline constexpr std::size_t kMaxCityFileSize = std::size_t{1} << 20;  // 32,768 cities
std::vector<TCityRec> ReadCityFile(const std::string& path, std::string* error = nullptr);
// city.dat in program_folder when the user put one there (an empty folder:
// none), else the list that came with the program (ui/resource_folder.h),
// else the source tree's.
std::string CityFilePath(const std::string& program_folder);

}  // namespace vellora::app
