#pragma once
// The best places of a ranking of rows, as many as are shown and some more: the rankings
// of the live view. A changed row outside the kept places costs one comparison with the
// last of them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "state/app.hpp"
#include "state/ranked_list.hpp"
#include "state/row_order.hpp"

namespace state {

// The best places of a ranking of rows: exactly the first list.size() of them, or all of
// them when `complete`. Every place left out ranks after the last one kept.
struct TopRanking {
  explicit TopRanking(size_t spare) : spare(spare), keep(spare) {}

  RankedList<RankedRow, RankedRowOrder> list;
  bool complete = true;
  size_t spare;  // places kept beyond those asked for
  size_t keep;   // places kept at most

  // Whether a place of the ranking is among those kept.
  bool kept(const RankedRow& p) const { return complete || (!list.empty() && !list.order()(list.back(), p)); }

  // A row moved from old_place (when it was ranked) to new_place (when it is).
  void move(bool was, RankedRow old_place, bool is, RankedRow new_place) {
    if (was && is && old_place.key == new_place.key) return;
    if (was && kept(old_place)) list.erase(old_place);
    if (!is) return;
    if (complete || (!list.empty() && list.order()(new_place, list.back()))) {
      list.insert(new_place);
      if (list.size() > keep) {
        list.pop_back();
        complete = false;
      }
    }
  }

  // Takes the ranking anew from every row: `place(row, out)` gives a row's place, when
  // it has one. Keeps at least `want` places (and the spare).
  template <class Place>
  uint64_t retake(const SymbolMap& map, size_t want, const RankedRowOrder& order, Place&& place) {
    std::vector<RankedRow> all;
    for (const auto& [sym, row] : map) {
      RankedRow p;
      if (place(row, p)) all.push_back(p);
    }
    keep = want + spare;
    complete = all.size() <= keep;
    if (!complete) std::nth_element(all.begin(), all.begin() + ptrdiff_t(keep), all.end(), order);
    const uint64_t count = all.size();
    all.resize(std::min(all.size(), keep));
    std::sort(all.begin(), all.end(), order);
    list = RankedList<RankedRow, RankedRowOrder>(order);
    list.assign_sorted(std::move(all));
    return count;
  }

  // Whether fewer places are kept than the first `want` of the ranking.
  bool short_of(uint64_t want) const { return !complete && list.size() < want; }
};

}  // namespace state
