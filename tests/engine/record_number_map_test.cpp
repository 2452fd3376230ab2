// The record cache's number lookup against a standard map: long random
// runs of puts and erases over a few hot numbers (so that probe runs
// collide, wrap around the table and are cut by deletions) and runs of
// consecutive numbers as multi-record reads make them.
#include "engine/record_number_map.h"

#include <cstdint>
#include <random>
#include <unordered_map>

#include <gtest/gtest.h>

namespace vellora::engine {
namespace {

TEST(RecordNumberMap, AgreesWithAStandardMapThroughPutsAndErases) {
  struct Case {
    const char* what;
    std::uint32_t lowest;
    std::uint32_t span;  // numbers drawn from lowest .. lowest + span - 1
  };
  const Case cases[] = {
      {"few hot numbers", 1, 40},
      {"consecutive runs", 100000, 700},
      {"top of the range", 0xFFFFFFFFu - 300, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(c.span);
    TRecordNumberMap<int> map;
    std::unordered_map<std::uint32_t, int*> model;
    std::vector<int> values(c.span);
    for (int step = 0; step < 20000; ++step) {
      const std::uint32_t n = c.lowest + rng() % c.span;
      int* value = &values[n - c.lowest];
      if (rng() % 3 == 0) {
        map.Erase(n);
        model.erase(n);
      } else {
        map.Put(n, value);
        model[n] = value;
      }
      if (step % 500 == 0) {
        for (std::uint32_t m = c.lowest; m - c.lowest < c.span; ++m) {
          const auto it = model.find(m);
          ASSERT_EQ(map.Find(m), it == model.end() ? nullptr : it->second) << m;
        }
      }
    }
    EXPECT_EQ(map.Size(), model.size());
    map.Clear();
    EXPECT_EQ(map.Find(c.lowest), nullptr);
    EXPECT_EQ(map.Size(), 0u);
  }
}

}  // namespace
}  // namespace vellora::engine
