// TSystemList: growth steps, limits and the engine's quicksort.
#include "engine/system_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vellora::engine {
namespace {

TEST(SystemList, GrowSteps) {
  // The table pins three step sizes: 4 for small lists (8 to 12), 16 for middle ones (9 to 25),
  // and a quarter of the capacity for larger ones, rounded down (65 + 16 = 81, 100 + 25 = 125). At
  // 64 the last two agree.
  const std::pair<std::int32_t, std::int32_t> cases[] = {{0, 4},   {8, 12},  {9, 25},
                                                         {64, 80}, {65, 81}, {100, 125}};
  for (auto [from, to] : cases) {
    TSystemList<int> list;
    list.SetCapacity(from);
    list.Grow();
    EXPECT_EQ(list.Capacity(), to) << from;
  }
}

TEST(SystemList, OutOfRangeMessagesLeaveListUnchanged) {
  TSystemList<int> list;
  list.Add(7);
  struct Case {
    void (*op)(TSystemList<int>&);
    const char* message;
  };
  // The lambdas capture nothing, so they convert to the plain function pointer in Case. Capacity 0
  // is refused because the list holds one item; an empty list accepts it, as GrowSteps relies on.
  // All cases share one list, so damage done by a refused call would show in the checks after it.
  const Case cases[] = {
      {[](TSystemList<int>& l) { l.SetCapacity(262141); }, "List capacity out of bounds (262141)"},
      {[](TSystemList<int>& l) { l.SetCapacity(0); }, "List capacity out of bounds (0)"},
      {[](TSystemList<int>& l) { (void)l.Get(-1); }, "List index out of bounds (-1)"},
      {[](TSystemList<int>& l) { (void)l.Get(1); }, "List index out of bounds (1)"},
      {[](TSystemList<int>& l) { l.Insert(2, 0); }, "List index out of bounds (2)"},
      {[](TSystemList<int>& l) { l.Delete(5); }, "List index out of bounds (5)"},
      {[](TSystemList<int>& l) { l.Move(0, 3); }, "List index out of bounds (3)"},
      {[](TSystemList<int>& l) { l.SetCount(262141); }, "List count out of bounds (262141)"},
      {[](TSystemList<int>& l) { l.SetCount(-1); }, "List count out of bounds (-1)"},
  };
  for (const Case& c : cases) {
    try {
      c.op(list);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const EListError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Get(0), 7);
  }
}

TEST(SystemList, AddInsertMoveDeleteAndCount) {
  // unique_ptr can't be copied, so this test compiles only while the list moves its items when
  // adding, inserting, shifting and growing.
  TSystemList<std::unique_ptr<int>> list;
  for (int i = 0; i < 5; ++i) list.Add(std::make_unique<int>(i));
  list.Insert(0, std::make_unique<int>(-1));
  // The target index counts after the item is taken out: with six items, index 5 is the end, so -1
  // comes last.
  list.Move(0, 5);
  std::vector<int> got;
  for (auto& p : list) got.push_back(*p);
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4, -1}));
  list.Delete(0);
  EXPECT_EQ(*list.First(), 1);
  EXPECT_EQ(*list.Last(), -1);
  // Five items are left, so slots 5 to 7 are new and must hold null pointers.
  list.SetCount(8);
  EXPECT_EQ(list.Get(7), nullptr);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
}

TEST(SystemList, CapacityLimitStopsAdd) {
  TSystemList<char> list;
  // Fills the list to its limit in one step, so the next Add has no room to grow. It must throw
  // before it changes the count.
  list.SetCount(kMaxListCapacity);
  EXPECT_THROW(list.Add('x'), EListError);
  EXPECT_EQ(list.Count(), kMaxListCapacity);
}

TEST(SystemList, SortAgreesWithStdSortAndIsDeterministic) {
  std::mt19937 rng(42);
  for (int round = 0; round < 50; ++round) {
    // n can be 0 or 1, so empty and single-item lists get sorted too.
    const int n = static_cast<int>(rng() % 300);
    TSystemList<std::unique_ptr<std::pair<int, int>>> list;
    std::vector<int> keys;
    for (int i = 0; i < n; ++i) {
      const int key = static_cast<int>(rng() % 20);  // many equal keys
      list.Add(std::make_unique<std::pair<int, int>>(key, i));
      keys.push_back(key);
    }
    // Subtraction works as a three-way comparison only because the keys lie between 0 and 19; with
    // arbitrary ints it could overflow.
    auto by_key = [](const auto& a, const auto& b) { return a->first - b->first; };
    list.Sort(by_key);
    std::sort(keys.begin(), keys.end());
    std::vector<int> got;
    for (auto& p : list) got.push_back(p->first);
    EXPECT_EQ(got, keys);
  }
  // Equal items: the order the algorithm leaves them in is fixed.
  TSystemList<std::pair<int, char>> list;
  for (char c : std::string("abcde")) list.Add({1, c});
  list.Add({0, 'z'});
  // A stable sort would give "zabcde". The expected "zdeabc" comes from the swaps of this
  // particular algorithm, so replacing it with a stable one changes the order of equal items and
  // breaks this check.
  list.Sort([](const auto& a, const auto& b) { return a.first - b.first; });
  std::string order;
  for (auto& p : list) order += p.second;
  EXPECT_EQ(order, "zdeabc");
}

}  // namespace
}  // namespace vellora::engine
