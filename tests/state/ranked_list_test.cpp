/*
 * Checks RankedList against a std::set model. Random inserts, erases and pop_back calls run in
 * alternating growing and shrinking phases, with sizes compared after every step and a random
 * window read through visit compared every 500 steps. Fixed sequences then drain, refill and thin
 * a middle range after assign_sorted.
 */
#include "state/ranked_list.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <vector>

namespace state {
namespace {

// Collects up to count elements starting at rank from through visit. A window running past the end
// comes back short, and one starting at size comes back empty.
std::vector<int> contents(const RankedList<int, std::less<int>>& list, size_t from, size_t count) {
  std::vector<int> out;
  list.visit(from, count, [&](int v) { out.push_back(v); });
  return out;
}

// Against std::set through random insertions and removals that grow the list to
// thousands of elements (splitting blocks) and shrink it again (merging them).
TEST(RankedList, StaysSortedAndReachesAnyPosition) {
  std::mt19937_64 rng(11);
  RankedList<int, std::less<int>> list;
  std::set<int> model;
  for (int step = 0; step < 60'000; ++step) {
    // The phases alternate every 3000 steps. Inserts happen only in even phases, so odd phases
    // shrink the list through erase and pop_back.
    const bool growing = (step / 3000) % 2 == 0;
    const int v = int(rng() % 3000);
    switch (rng() % 8) {
      case 0:
        if (!model.empty()) {
          EXPECT_EQ(list.back(), *model.rbegin());
          list.pop_back();
          model.erase(std::prev(model.end()));
        }
        break;
      case 1:
      case 2:
      case 3:
        // Only values new to the model are inserted, so the list never holds duplicates.
        if (growing && model.insert(v).second) list.insert(v);
        break;
      default: ASSERT_EQ(list.erase(v), model.erase(v) == 1) << v; break;
    }
    ASSERT_EQ(list.size(), model.size());
    if (step % 500 == 0 && !model.empty()) {
      const size_t from = rng() % model.size();
      const size_t count = rng() % 300;
      std::vector<int> want;
      for (auto it = std::next(model.begin(), ptrdiff_t(from)); it != model.end() && want.size() < count; ++it)
        want.push_back(*it);
      ASSERT_EQ(contents(list, from, count), want) << "step " << step;
    }
  }
  EXPECT_EQ(contents(list, 0, list.size()), std::vector<int>(model.begin(), model.end()));

  // A block in the middle drained, merged into its neighbour, then refilled.
  std::vector<int> all;
  for (int v = 0; v < 5000; v += 2) all.push_back(v);
  list.assign_sorted(all);
  model = std::set<int>(all.begin(), all.end());
  for (int v = 2000; v < 2400; v += 2) {
    ASSERT_TRUE(list.erase(v));
    model.erase(v);
  }
  for (int v = 2001; v < 2400; v += 4) {
    list.insert(v);
    model.insert(v);
  }
  // Odd values from 1901 in steps of 8 hit both inserted values and absent ones, whose erase must
  // return false.
  for (int v = 1901; v < 2600; v += 8) {
    ASSERT_EQ(list.erase(v), model.erase(v) == 1) << v;
  }
  EXPECT_EQ(contents(list, 0, list.size()), std::vector<int>(model.begin(), model.end()));

  list.assign_sorted({1, 2, 3});
  EXPECT_EQ(contents(list, 0, 10), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(contents(list, 3, 10), std::vector<int>{});
  EXPECT_FALSE(list.erase(7));
}

}  // namespace
}  // namespace state
