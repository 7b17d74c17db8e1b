// The live view against the literal computations, over long random histories: after every
// message, connection change and key, its figures, list length and rows (ties included)
// equal the reference's: breadth_of, total_rows and get_rows / ah_visible_rows.
#include "state/live_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "reference/breadth.hpp"
#include "reference/rows.hpp"
#include "state/breadth.hpp"
#include "state/tabs.hpp"
#include "support/random_market.hpp"

namespace state {
namespace {

using reference::ah_visible_rows;
using reference::breadth_of;
using reference::get_rows;
using reference::total_rows;
using state_test::RandomMarket;

std::vector<std::string> live_syms(LiveView& view, const App& app) {
  std::vector<std::string> out;
  if (app.tab == AH_TAB) {
    std::vector<const AhRow*> rows;
    view.ah_rows(0, view.total_rows(), rows);
    for (const AhRow* r : rows) out.push_back(r->sym);
  } else {
    std::vector<const SymbolRow*> rows;
    view.symbol_rows(app, 0, view.total_rows(), rows);
    for (const SymbolRow* r : rows) out.push_back(r->sym);
  }
  return out;
}

std::vector<std::string> literal_syms(const App& app) {
  std::vector<std::string> out;
  if (app.tab == AH_TAB) {
    for (const AhRow& r : ah_visible_rows(app)) out.push_back(r.sym);
  } else {
    for (const SymbolRow& r : get_rows(app)) out.push_back(r.sym);
  }
  return out;
}

// Same figures; rows compared by identity (the same stored row), averages bit for bit.
void expect_same(const Breadth& live, const Breadth& literal, const std::string& where) {
  EXPECT_EQ(live.priced, literal.priced) << where;
  EXPECT_EQ(live.up, literal.up) << where;
  EXPECT_EQ(live.down, literal.down) << where;
  EXPECT_EQ(live.hod_count, literal.hod_count) << where;
  ASSERT_EQ(live.sectors.size, literal.sectors.size) << where;
  for (size_t i = 0; i < live.sectors.size; ++i) {
    EXPECT_EQ(live.sectors.items[i].name, literal.sectors.items[i].name) << where << " sector " << i;
    EXPECT_EQ(std::bit_cast<uint64_t>(live.sectors.items[i].avg), std::bit_cast<uint64_t>(literal.sectors.items[i].avg))
        << where << " sector " << i;
  }
  ASSERT_EQ(live.leaders.size, literal.leaders.size) << where;
  for (size_t i = 0; i < live.leaders.size; ++i) EXPECT_EQ(live.leaders.items[i], literal.leaders.items[i]) << where;
  ASSERT_EQ(live.breaks.size, literal.breaks.size) << where;
  for (size_t i = 0; i < live.breaks.size; ++i) EXPECT_EQ(live.breaks.items[i], literal.breaks.items[i]) << where;
}

// 400 histories of 400 steps: 160,000 comparisons of the whole view. Views that keep
// few places of each ranking beyond those shown run short and take their rankings anew
// often; views that keep many seldom do.
TEST(LiveView, EqualsTheLiteralComputationsThroughRandomHistories) {
  for (uint64_t seed = 1; seed <= 400; ++seed) {
    RandomMarket market(seed);
    const uint64_t caps[] = {0, 1, 3, 10, 50, std::numeric_limits<uint64_t>::max()};
    SharedApp shared(caps[market.below(std::size(caps))]);
    App& app = shared.app;
    MessageApplier applier;
    const size_t spares[] = {0, 1, 2, 5, 256};
    LiveView view(spares[seed % std::size(spares)]);
    for (int step = 0; step < 400; ++step) {
      const size_t what = market.below(10);
      if (what < 5) {
        state_test::apply(shared, applier, market.message(app));
      } else if (what == 5) {
        set_connected(app, !app.connected);
      } else if (what < 9) {
        // As the program takes a key: the list's length from the view, synced first.
        view.sync(app);
        EXPECT_EQ(view.total_rows(), total_rows(app));
        (void)handle_key(market.key(), app, uint16_t(market.below(5)), view.total_rows());
      }
      // else: nothing changed; the view is synced all the same. Some steps it is not, so
      // that several messages (a new table and updates to it, say) wait for one sync.
      if (market.chance(0.3)) continue;
      view.sync(app);
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " tab " +
                                std::to_string(int(app.tab)) + " search '" + app.search + "'";
      ASSERT_EQ(view.total_rows(), total_rows(app)) << where;
      ASSERT_EQ(live_syms(view, app), literal_syms(app)) << where;
      expect_same(view.breadth(), breadth_of(app.symbol_map), where);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace state
