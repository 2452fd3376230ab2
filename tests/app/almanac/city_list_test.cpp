// city.dat: records read whole, damaged ones skipped, and the committed
// file holding the default home city.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "app/units/city_list.h"
#include "tests/support/test_paths.h"

namespace vellora::app {
namespace {

void AddRecord(std::vector<std::uint8_t>& out, std::uint8_t length, const std::string& name,
               float lat, float lon) {
  std::uint8_t rec[kCityRecordSize] = {};
  rec[0] = length;
  std::memcpy(rec + 1, name.data(), std::min<std::size_t>(name.size(), 23));
  std::memcpy(rec + 24, &lat, 4);  // the test machine is little-endian, as the file
  std::memcpy(rec + 28, &lon, 4);
  out.insert(out.end(), rec, rec + kCityRecordSize);
}

TEST(CityList, DamagedRecordsAreSkippedOrClamped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<std::uint8_t> data;
  AddRecord(data, 5, "Paris", 48.86f, -2.35f);
  AddRecord(data, 255, std::string(23, 'x'), 10, 10);  // length clamped to 23
  AddRecord(data, 3, "NaN", nan, 0);
  AddRecord(data, 3, "Inf", 0, inf);
  AddRecord(data, 4, "Lat9", 90.5f, 0);
  AddRecord(data, 4, "Lon1", 0, -180.5f);
  AddRecord(data, 4, "Edge", -90, 180);
  data.insert(data.end(), 20, 7);  // trailing partial record
  const std::vector<TCityRec> cities = ParseCityData(data);
  ASSERT_EQ(cities.size(), 3u);
  EXPECT_EQ(cities[0].Name, "Paris");
  EXPECT_FLOAT_EQ(cities[0].Lon, -2.35f);
  EXPECT_EQ(cities[1].Name, std::string(23, 'x'));
  EXPECT_EQ(cities[2].Name, "Edge");
}

TEST(CityList, WindowsNamesBecomeUtf8AndMissingFileIsEmpty) {
  std::vector<std::uint8_t> data;
  AddRecord(data, 6, "Z\xfcrich", 47.37f, -8.54f);
  EXPECT_EQ(ParseCityData(data).at(0).Name, "Z\xc3\xbcrich");
  EXPECT_TRUE(ReadCityFile("/nonexistent/city.dat").empty());
  EXPECT_TRUE(ParseCityData({}).empty());
}

TEST(CityList, CommittedFileHoldsTheDefaultCity) {
  const auto cities = ReadCityFile(std::string(VELLORA_SOURCE_DIR) + "/resources/city/city.dat");
  ASSERT_GT(cities.size(), 400u);
  const auto dc = std::find_if(cities.begin(), cities.end(),
                               [](const TCityRec& c) { return c.Name == "Washington DC"; });
  ASSERT_NE(dc, cities.end());
  EXPECT_NEAR(dc->Lat, 38.88, 1e-4);
  EXPECT_NEAR(dc->Lon, 77.07, 1e-4);  // west positive
  for (const TCityRec& c : cities) EXPECT_LE(c.Name.size(), kCityNameMax) << c.Name;
}

// A city.dat the user put in the program folder is read before the one
// that came with the program; anything else at that name, or no folder,
// leaves the shipped list.
TEST(CityList, TheUsersOwnFileInTheProgramFolderComesFirst) {
  namespace fs = std::filesystem;
  const std::string folder =
      ::testing::TempDir() + "/vellora_city_own_" + std::to_string(::getpid()) + "/";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string shipped = CityFilePath("");
  ASSERT_TRUE(fs::is_regular_file(shipped)) << shipped;
  EXPECT_EQ(CityFilePath(folder), shipped);
  fs::create_directory(folder + "city.dat");
  EXPECT_EQ(CityFilePath(folder), shipped);
  fs::remove(folder + "city.dat");
  std::ofstream(folder + "city.dat") << "own";
  EXPECT_TRUE(fs::equivalent(CityFilePath(folder), folder + "city.dat"));
  fs::remove_all(folder);
}

// A FIFO or a huge file at city.dat is not read: an empty list and a
// message naming the file, at once.
TEST(CityList, AFifoOrAHugeFileIsRefusedWithItsName) {
  const std::string folder = ::testing::TempDir() + "/vellora_city_" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  const std::string fifo = folder + "/fifo.dat";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = folder + "/huge.dat";
  std::filesystem::resize_file((std::ofstream(huge), huge), kMaxCityFileSize + kCityRecordSize);
  for (const std::string& path : {fifo, huge}) {
    SCOPED_TRACE(path);
    std::string error;
    EXPECT_TRUE(ReadCityFile(path, &error).empty());
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
  std::string error;
  EXPECT_TRUE(ReadCityFile(folder + "/missing.dat", &error).empty());
  EXPECT_EQ(error, "");
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vellora::app
