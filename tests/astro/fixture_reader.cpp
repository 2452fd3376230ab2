/*
 * Loads the reference CSV files that the phase and rise/set tests compare against. Each public
 * reader passes a file name to one shared parser, checks the column count of every row and
 * converts the text by column position, so a change of column order in a file must be matched
 * here. An unopenable file, a row of the wrong width or an unreadable number throws, and no
 * partial result is returned.
 */
#include "tests/astro/fixture_reader.h"
#include "tests/support/test_paths.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vellora::astro::testing {
namespace {

std::vector<std::vector<std::string>> ReadCsv(const std::string& name) {
  const std::string path = std::string(VELLORA_SOURCE_DIR) + "/tests/astro/fixture/" + name;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (char c : line) {
      // Quotes only switch the state and are dropped, so "a,b",3 gives the two fields a,b and 3.
      if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        fields.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    // No comma follows the last field; a line ending in a comma gets an empty one here and keeps
    // its column count.
    fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

// "370.5;1008" gives {370.5, 1008}; empty text gives an empty list, which the tests take as no
// such event that day.
std::vector<double> Minutes(const std::string& text) {
  std::vector<double> out;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ';')) {
    if (!item.empty()) out.push_back(std::stod(item));
  }
  return out;
}

}  // namespace

std::vector<TPhaseCase> ReadPhaseFixture() {
  std::vector<TPhaseCase> out;
  for (const auto& r : ReadCsv("phases.csv")) {
    // The fourth column must be present but is not stored.
    if (r.size() != 4) throw std::runtime_error("bad phases.csv row");
    out.push_back({std::stoi(r[0]), std::stod(r[1]), r[2]});
  }
  return out;
}

std::vector<TPhaseCase> ReadPhaseUtFixture() {
  std::vector<TPhaseCase> out;
  for (const auto& r : ReadCsv("phases_ut.csv")) {
    if (r.size() != 3) throw std::runtime_error("bad phases_ut.csv row");
    out.push_back({std::stoi(r[0]), std::stod(r[1]), r[2]});
  }
  return out;
}

std::vector<TZoneDayCase> ReadZoneDayFixture() {
  std::vector<TZoneDayCase> out;
  for (const auto& r : ReadCsv("zone_days.csv")) {
    // The length check keeps the fixed date offsets below in range: "2026-03-29" splits into 2026,
    // 3 and 29.
    if (r.size() != 13 || r[4].size() != 10) throw std::runtime_error("bad zone_days.csv row");
    TZoneDayCase c;
    c.city = r[0];
    c.lat = std::stof(r[1]);
    c.lonEast = std::stof(r[2]);
    c.zone = r[3];
    c.year = std::stoi(r[4].substr(0, 4));
    c.month = std::stoi(r[4].substr(5, 2));
    c.day = std::stoi(r[4].substr(8, 2));
    c.sun = r[5] == "sun";
    c.start = std::stold(r[6]);
    c.end = std::stold(r[7]);
    c.offsetStart = std::stoi(r[8]);
    c.offsetEnd = std::stoi(r[9]);
    // std::stold throws on empty text; the 0 is never used while both offsets are equal, because
    // OffsetAt tests that first.
    c.change = r[10].empty() ? 0.0L : std::stold(r[10]);
    c.rises = Minutes(r[11]);
    c.sets = Minutes(r[12]);
    out.push_back(c);
  }
  return out;
}

std::vector<TRiseSetCase> ReadRiseSetFixture() {
  std::vector<TRiseSetCase> out;
  for (const auto& r : ReadCsv("rise_set.csv")) {
    if (r.size() != 8 || r[4].size() != 10) throw std::runtime_error("bad rise_set.csv row");
    TRiseSetCase c;
    c.city = r[0];
    c.lat = std::stof(r[1]);
    c.lonEast = std::stof(r[2]);
    // Opposite in sign to the zone-day offsets: Eastern Standard Time is 300 here, not -300.
    c.bias = std::stoi(r[3]);
    c.year = std::stoi(r[4].substr(0, 4));
    c.month = std::stoi(r[4].substr(5, 2));
    c.day = std::stoi(r[4].substr(8, 2));
    c.sun = r[5] == "sun";
    c.rises = Minutes(r[6]);
    c.sets = Minutes(r[7]);
    out.push_back(c);
  }
  return out;
}

}  // namespace vellora::astro::testing
