// Fuzzes the reader of the almanac's city list (city.dat): every city
// handed out has finite coordinates within 90 and 180 degrees and a UTF-8
// name of at most 23 characters, and a trailing partial record changes
// nothing.
#include <cmath>
#include <cstdint>
#include <span>

#include "app/units/city_list.h"
#include "fuzz/app/fuzz_check.h"
#include "platform/rtl/text_encoding.h"

using namespace vellora;
using app::fuzzing::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr const char* kName = "city_list_fuzz";
  const std::span<const std::uint8_t> bytes(data, size);
  const auto cities = app::ParseCityData(bytes);
  Check(cities.size() <= size / app::kCityRecordSize, kName, "more cities than records");
  for (const auto& city : cities) {
    Check(std::isfinite(city.Lat) && std::fabs(city.Lat) <= 90.0f, kName, "latitude out of range");
    Check(std::isfinite(city.Lon) && std::fabs(city.Lon) <= 180.0f, kName,
          "longitude out of range");
    Check(rtl::IsValidUtf8(city.Name), kName, "name is not UTF-8");
    std::size_t chars = 0, pos = 0;
    char32_t cp;
    while (pos < city.Name.size()) {
      rtl::NextCodePoint(city.Name, pos, cp);
      ++chars;
    }
    Check(chars <= app::kCityNameMax, kName, "name longer than a record holds");
  }
  const auto whole = app::ParseCityData(bytes.first(size - size % app::kCityRecordSize));
  Check(whole.size() == cities.size(), kName, "a partial record changed the list");
  for (std::size_t i = 0; i < whole.size() && i < cities.size(); ++i)
    Check(whole[i].Name == cities[i].Name && whole[i].Lat == cities[i].Lat &&
              whole[i].Lon == cities[i].Lon,
          kName, "a partial record changed a city");
  return 0;
}
