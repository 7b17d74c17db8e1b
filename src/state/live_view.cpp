#include "state/live_view.hpp"

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "state/exact_sum.hpp"
#include "state/ranked_list.hpp"
#include "state/row_order.hpp"
#include "state/tabs.hpp"
#include "state/upper.hpp"

namespace state {
namespace {

constexpr uint64_t kNoTab = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kLast = std::numeric_limits<uint64_t>::max();

// Largest first, a NaN after every number (see breadth.hpp).
uint64_t largest_first(double x) { return std::isnan(x) ? kLast : ~order_bits(x); }

struct SectorGroup;

// A sector's place: its average's size, then its first row in map order.
struct RankedSector {
  uint64_t key;
  const SymbolRow* first;
  SectorGroup* group;
};
struct RankedSectorOrder {
  bool operator()(const RankedSector& a, const RankedSector& b) const {
    if (a.key != b.key) return a.key < b.key;
    return std::less<const SymbolRow*>()(a.first, b.first);
  }
};

struct SectorGroup {
  std::string name;
  ExactSum sum;
  uint64_t count = 0;
  RankedList<const SymbolRow*, std::less<const SymbolRow*>> members;  // map order
  std::optional<RankedSector> place;  // where it stands among the sectors
  bool dirty = false;
};

}  // namespace

struct LiveView::Impl {
  bool built = false;

  // ---- Breadth ----
  uint64_t priced = 0, up = 0, down = 0, hod_count = 0;
  RankedList<RankedRow, RankedRowOrder> leaders;
  RankedList<RankedRow, RankedRowOrder> breaks;
  boost::unordered_flat_map<std::string_view, std::unique_ptr<SectorGroup>> groups;  // keys view group names
  RankedList<RankedSector, RankedSectorOrder> sectors;
  std::vector<SectorGroup*> dirty_groups;

  // ---- The search, as last seen ----
  std::string search;        // App.search
  std::string upper;         // upper_case(search)
  bool upper_ascii = true;   // is_upper_ascii(upper)

  // ---- The active tab's list ----
  uint64_t tab = 0;
  uint64_t max_rows = 0;
  uint64_t selection_tab = kNoTab;  // the symbol tab `selection` holds, if any
  RankedList<RankedRow, RankedRowOrder> selection;
  bool ah_valid = false;
  std::vector<const AhRow*> ah_visible;

  boost::unordered_flat_set<const SymbolRow*> seen;  // rows taken in during one sync

  SearchNeedle needle() const { return SearchNeedle(upper, upper_ascii); }

  static RankedRow leader_place(const SymbolRow& r, const SymbolRow* at) { return {largest_first(r.dvol), at}; }
  static RankedRow break_place(const SymbolRow& r, const SymbolRow* at) { return {~uint64_t(r.hodc), at}; }

  SectorGroup& group_for(std::string_view name) {
    auto it = groups.find(name);
    if (it == groups.end()) {
      auto g = std::make_unique<SectorGroup>();
      g->name = std::string(name);
      const std::string_view key = g->name;
      it = groups.emplace(key, std::move(g)).first;
    }
    return *it->second;
  }

  void touch(SectorGroup& g) {
    if (!g.dirty) {
      g.dirty = true;
      dirty_groups.push_back(&g);
    }
  }

  // Moves each touched sector to its new place; an emptied one goes.
  void place_sectors() {
    for (SectorGroup* g : dirty_groups) {
      g->dirty = false;
      if (g->place) sectors.erase(*g->place);
      g->place.reset();
      if (g->count == 0) {
        groups.erase(std::string_view(g->name));
        continue;
      }
      const SymbolRow* first = nullptr;
      g->members.visit(0, 1, [&](const SymbolRow* r) { first = r; });
      g->place = RankedSector{largest_first(std::fabs(g->sum.value() / double(g->count))), first, g};
      sectors.insert(*g->place);
    }
    dirty_groups.clear();
  }

  // One row's change: `before` is what the view counted for the row at `at` (nothing
  // when it is new), `at` holds it now.
  void take_row(const SymbolRow* before, const SymbolRow* at, const SearchNeedle& needle) {
    const SymbolRow& now = *at;
    auto move_in = [&](RankedList<RankedRow, RankedRowOrder>& list, bool was, RankedRow old_place, bool is,
                       RankedRow new_place) {
      if (was && is && old_place.key == new_place.key) return;
      if (was) list.erase(old_place);
      if (is) list.insert(new_place);
    };

    const bool was_priced = before && before->last > 0, is_priced = now.last > 0;
    priced += uint64_t(is_priced) - uint64_t(was_priced);
    move_in(leaders, was_priced, before ? leader_place(*before, at) : RankedRow{}, is_priced, leader_place(now, at));

    const bool was_breaking = before && before->hodc != 0, is_breaking = now.hodc != 0;
    hod_count += uint64_t(is_breaking) - uint64_t(was_breaking);
    move_in(breaks, was_breaking, before ? break_place(*before, at) : RankedRow{}, is_breaking, break_place(now, at));

    if (before && before->chg) {
      up -= *before->chg > 0;
      down -= *before->chg < 0;
    }
    if (now.chg) {
      up += *now.chg > 0;
      down += *now.chg < 0;
    }
    SectorGroup* old_group = before && before->chg && before->sector ? &group_for(*before->sector) : nullptr;
    SectorGroup* new_group = now.chg && now.sector ? &group_for(*now.sector) : nullptr;
    if (old_group) {
      old_group->sum.subtract(*before->chg);
      --old_group->count;
      touch(*old_group);
    }
    if (new_group) {
      new_group->sum.add(*now.chg);
      ++new_group->count;
      touch(*new_group);
    }
    if (old_group != new_group) {
      if (old_group) old_group->members.erase(at);
      if (new_group) new_group->members.insert(at);
    }

    if (selection_tab != kNoTab) {
      const TabDef& def = TABS[selection_tab];
      const auto listed = [&](const SymbolRow& r) {
        return tab_admits(def, r) && (needle.empty() || needle.in_bytes(r.sym) ||
                                       (r.name && needle.in_upper_case_of(*r.name)));
      };
      RankedRow old_place = before ? ranked_row(*before, def) : RankedRow{};
      old_place.row = at;
      move_in(selection, before && listed(*before), old_place, listed(now), ranked_row(now, def));
    }
  }

  void rebuild_breadth(const SymbolMap& map) {
    priced = up = down = hod_count = 0;
    groups.clear();
    sectors.clear();
    dirty_groups.clear();
    std::vector<RankedRow> leader_places, break_places;
    for (const auto& [sym, row] : map) {
      if (row.last > 0) {
        ++priced;
        leader_places.push_back(leader_place(row, &row));
      }
      if (row.chg) {
        up += *row.chg > 0;
        down += *row.chg < 0;
        if (row.sector) {
          SectorGroup& g = group_for(*row.sector);
          g.sum.add(*row.chg);
          ++g.count;
          g.members.insert(&row);
          touch(g);
        }
      }
      if (row.hodc != 0) {
        ++hod_count;
        break_places.push_back(break_place(row, &row));
      }
    }
    leaders.assign(std::move(leader_places));
    breaks.assign(std::move(break_places));
    place_sectors();
  }

  void rebuild_selection(const SymbolMap& map) {
    const TabDef& def = TABS[tab];
    const SearchNeedle n = needle();
    std::vector<RankedRow> places;
    for (const auto& [sym, row] : map) {
      if (!tab_admits(def, row)) continue;
      if (!n.empty() && !n.in_bytes(row.sym) && !(row.name && n.in_upper_case_of(*row.name))) continue;
      places.push_back(ranked_row(row, def));
    }
    selection = RankedList<RankedRow, RankedRowOrder>(ranked_order(def));
    selection.assign(std::move(places));
    selection_tab = tab;
  }

  // A longer search keeps a subset of the rows: those still matching.
  void refine_selection() {
    const SearchNeedle n = needle();
    std::vector<RankedRow> kept;
    selection.visit(0, selection.size(), [&](const RankedRow& p) {
      const SymbolRow& r = *p.row;
      if (n.in_bytes(r.sym) || (r.name && n.in_upper_case_of(*r.name))) kept.push_back(p);
    });
    selection.assign(std::move(kept));
  }

  void rebuild_ah(const App& app) {
    const SearchNeedle n = needle();
    ah_visible.clear();
    for (const AhRow& r : app.ah_rows) {
      if (n.empty() || n.in_bytes(r.sym) || (r.name && n.in_upper_case_of(*r.name))) ah_visible.push_back(&r);
    }
    ah_valid = true;
  }

  void refine_ah() {
    const SearchNeedle n = needle();
    std::erase_if(ah_visible, [&](const AhRow* r) {
      return !(n.in_bytes(r->sym) || (r->name && n.in_upper_case_of(*r->name)));
    });
  }
};

LiveView::LiveView() : impl_(std::make_unique<Impl>()) {}
LiveView::~LiveView() = default;

void LiveView::sync(App& app) {
  Impl& v = *impl_;
  Changes& changes = app.changes;

  // Rows first, against the tab and search the view holds.
  if (!v.built || changes.all_rows) {
    v.rebuild_breadth(app.symbol_map);
    v.selection_tab = kNoTab;
    v.built = true;
  } else if (!changes.rows.empty()) {
    const SearchNeedle needle = v.needle();
    v.seen.clear();
    for (const Changes::Row& c : changes.rows) {
      // A row changed twice since the last look: its first note holds what was counted.
      if (!v.seen.insert(c.row).second) continue;
      v.take_row(c.before ? &*c.before : nullptr, c.row, needle);
    }
    v.place_sectors();
  }
  changes.rows.clear();
  changes.all_rows = false;
  if (changes.ah_rows) v.ah_valid = false;
  changes.ah_rows = false;

  // Then the search: a longer one (typed on) narrows what is listed, anything else
  // starts over. upper_case(s + t) is upper_case(s) + upper_case(t): the root locale's
  // mapping looks at no context.
  bool narrowed = false, reset = false;
  const size_t kept = std::min(changes.search_kept, app.search.size());
  if (kept >= v.search.size()) {
    if (app.search.size() > v.search.size()) {
      const std::string_view more = std::string_view(app.search).substr(v.search.size());
      const std::string more_upper = upper_case(more);
      v.search.append(more);
      v.upper += more_upper;
      v.upper_ascii = v.upper_ascii && is_upper_ascii(more_upper);
      narrowed = true;
    }
  } else {
    v.search = app.search;
    v.upper = upper_case(v.search);
    v.upper_ascii = is_upper_ascii(v.upper);
    reset = true;
  }
  changes.search_kept = SIZE_MAX;

  v.tab = app.tab;
  v.max_rows = app.max_rows;
  if (v.tab < TABS.size()) {
    if (v.selection_tab != v.tab || reset)
      v.rebuild_selection(app.symbol_map);
    else if (narrowed)
      v.refine_selection();
  } else if (v.selection_tab != kNoTab) {
    v.selection.clear();  // not kept up to date while no symbol tab shows
    v.selection_tab = kNoTab;
  }
  if (v.tab == AH_TAB) {
    if (!v.ah_valid || reset)
      v.rebuild_ah(app);
    else if (narrowed)
      v.refine_ah();
  } else if (v.ah_valid && (reset || narrowed)) {
    v.ah_valid = false;
  }
}

Breadth LiveView::breadth() const {
  const Impl& v = *impl_;
  Breadth b;
  b.priced = v.priced;
  b.up = v.up;
  b.down = v.down;
  b.hod_count = v.hod_count;
  v.sectors.visit(0, 3, [&](const RankedSector& s) {
    b.sectors.push_back({s.group->name, s.group->sum.value() / double(s.group->count)});
  });
  v.leaders.visit(0, 3, [&](const RankedRow& p) { b.leaders.push_back(p.row); });
  v.breaks.visit(0, 3, [&](const RankedRow& p) { b.breaks.push_back(p.row); });
  return b;
}

uint64_t LiveView::total_rows() const {
  const Impl& v = *impl_;
  if (v.tab == AH_TAB) return v.ah_visible.size();
  if (v.tab >= TABS.size()) return 0;
  return std::min<uint64_t>(v.selection.size(), v.max_rows);
}

void LiveView::symbol_rows(uint64_t from, uint64_t count, std::vector<const SymbolRow*>& out) const {
  const uint64_t total = total_rows();
  if (impl_->tab >= TABS.size() || from >= total) return;
  count = std::min(count, total - from);
  impl_->selection.visit(size_t(from), size_t(count), [&](const RankedRow& p) { out.push_back(p.row); });
}

void LiveView::ah_rows(uint64_t from, uint64_t count, std::vector<const AhRow*>& out) const {
  const Impl& v = *impl_;
  if (v.tab != AH_TAB || from >= v.ah_visible.size()) return;
  const uint64_t end = std::min<uint64_t>(v.ah_visible.size(), from + count);
  for (uint64_t i = from; i < end; ++i) out.push_back(v.ah_visible[size_t(i)]);
}

}  // namespace state
