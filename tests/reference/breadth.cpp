/*
 * Computes the summary's breadth figures in one pass over every row of the symbol map, then sorts
 * and keeps the top three of each list. The pass counts priced, rising, falling and high-of-day
 * rows. It adds each sector's changes into an exact sum and collects pointers to priced and
 * breaking rows. Afterwards sector averages are formed and all three lists are stably sorted, so
 * ties keep the order in which the map yielded them.
 */
#include "reference/breadth.hpp"

#include <boost/unordered/unordered_flat_map.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "state/exact_sum.hpp"
#include "state/row_order.hpp"

namespace reference {

using state::SymbolRow;

// The returned leaders and breaks point into map's rows, so the result is only usable while those
// rows stay in place and unchanged.
state::Breadth breadth_of(const state::SymbolMap& map) {
  state::Breadth b;
  struct Group {
    std::string_view name;
    state::ExactSum sum;
    uint64_t count = 0;
  };
  std::vector<Group> groups;  // in order of first appearance
  // Sector name to its index in groups; the keys view the rows' own sector strings rather than
  // copies.
  boost::unordered_flat_map<std::string_view, size_t> group_of;
  std::vector<const SymbolRow*> priced, breaking;

  for (const auto& [sym, row] : map) {
    // A row counts as priced only with a last price above 0; zero or negative prices are left out
    // of the leaders.
    if (row.last > 0) {
      ++b.priced;
      priced.push_back(&row);
    }
    // Only rows with a change reach up/down and the sectors: a change of exactly 0 counts as
    // neither, and a sector row without a change joins no group.
    if (row.chg) {
      if (*row.chg > 0) ++b.up;
      if (*row.chg < 0) ++b.down;
      if (row.sector) {
        // A new sector gets the next index. For example, sectors A, B, A give indices 0 and 1, and
        // the second A reuses 0.
        auto [it, fresh] = group_of.try_emplace(*row.sector, groups.size());
        if (fresh) groups.push_back(Group{*row.sector, {}, 0});
        groups[it->second].sum.add(*row.chg);
        ++groups[it->second].count;
      }
    }
    if (row.hodc != 0) {
      ++b.hod_count;
      breaking.push_back(&row);
    }
  }

  std::vector<state::SectorMove> moves;
  // Every group is created on a row it then counts, so count is at least 1 and the average never
  // divides by zero.
  for (const Group& g : groups) moves.push_back({g.name, g.sum.value() / double(g.count)});
  using state::largest_first;
  // Sectors order by the magnitude of their average through largest_first; stable_sort keeps
  // first-appearance order among equal magnitudes.
  std::stable_sort(moves.begin(), moves.end(), [](const state::SectorMove& x, const state::SectorMove& y) {
    return largest_first(std::fabs(x.avg)) < largest_first(std::fabs(y.avg));
  });
  std::stable_sort(priced.begin(), priced.end(), [](const SymbolRow* x, const SymbolRow* y) {
    return largest_first(x->dvol) < largest_first(y->dvol);
  });
  // Higher hodc first; equal counts keep map order.
  std::stable_sort(breaking.begin(), breaking.end(),
                   [](const SymbolRow* x, const SymbolRow* y) { return x->hodc > y->hodc; });
  // At most three of each list, fewer when fewer exist.
  for (size_t i = 0; i < 3 && i < moves.size(); ++i) b.sectors.push_back(moves[i]);
  for (size_t i = 0; i < 3 && i < priced.size(); ++i) b.leaders.push_back(priced[i]);
  for (size_t i = 0; i < 3 && i < breaking.size(); ++i) b.breaks.push_back(breaking[i]);
  return b;
}

}  // namespace reference
