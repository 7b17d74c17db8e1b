#include "state/live_view.hpp"

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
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

// The best places of a ranking of rows: exactly the first list.size() of them, or all of
// them when `complete`. Every place left out ranks after the last one kept.
struct TopRanking {
  explicit TopRanking(size_t spare) : spare(spare), keep(spare) {}

  RankedList<RankedRow, RankedRowOrder> list;
  bool complete = true;
  size_t spare;  // places kept beyond those asked for
  size_t keep;   // places kept at most

  // Whether a place of the ranking is among those kept.
  bool kept(const RankedRow& p) const {
    return complete || (!list.empty() && !list.order()(list.back(), p));
  }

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

}  // namespace

struct LiveView::Impl {
  explicit Impl(size_t spare) : leaders(spare), breaks(spare), selection(spare) {}

  bool built = false;

  // ---- Breadth ----
  uint64_t priced = 0, up = 0, down = 0, hod_count = 0;
  TopRanking leaders;
  TopRanking breaks;
  // Keys view the groups' own names.
  boost::unordered_flat_map<std::string_view, std::unique_ptr<SectorGroup>, std::hash<std::string_view>> groups;
  RankedList<RankedSector, RankedSectorOrder> sectors;
  std::vector<SectorGroup*> dirty_groups;
  boost::unordered_flat_map<const SymbolRow*, SectorGroup*> group_of;  // rows counted in a sector

  // ---- The search, as last seen ----
  std::string search;        // App.search
  std::string upper;         // upper_case(search)
  bool upper_ascii = true;   // is_upper_ascii(upper)

  // ---- The active tab's list ----
  uint64_t tab = 0;
  uint64_t max_rows = 0;
  uint64_t selection_tab = kNoTab;  // the symbol tab `selection` holds, if any
  TopRanking selection;
  uint64_t listed = 0;  // rows the tab lists, uncapped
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
    const bool was_priced = before && before->last > 0, is_priced = now.last > 0;
    priced += uint64_t(is_priced) - uint64_t(was_priced);
    leaders.move(was_priced, before ? leader_place(*before, at) : RankedRow{}, is_priced, leader_place(now, at));

    const bool was_breaking = before && before->hodc != 0, is_breaking = now.hodc != 0;
    hod_count += uint64_t(is_breaking) - uint64_t(was_breaking);
    breaks.move(was_breaking, before ? break_place(*before, at) : RankedRow{}, is_breaking, break_place(now, at));

    if (before && before->chg) {
      up -= *before->chg > 0;
      down -= *before->chg < 0;
    }
    if (now.chg) {
      up += *now.chg > 0;
      down += *now.chg < 0;
    }
    take_sector(before, at);

    if (selection_tab != kNoTab) {
      const TabDef& def = TABS[selection_tab];
      const auto matches = [&](const SymbolRow& r) {
        return needle.empty() || needle.in_bytes(r.sym) || (r.name && needle.in_upper_case_of(*r.name));
      };
      const bool now_matches = matches(now);
      // The symbol never changes; the name seldom does.
      const bool before_matches =
          before && (needle.empty() || (before->name == now.name ? now_matches : matches(*before)));
      RankedRow old_place = before ? ranked_row(*before, def) : RankedRow{};
      old_place.row = at;
      const bool was_listed = before && before_matches && tab_admits(def, *before);
      const bool is_listed = now_matches && tab_admits(def, now);
      listed += uint64_t(is_listed) - uint64_t(was_listed);
      selection.move(was_listed, old_place, is_listed, ranked_row(now, def));
    }
  }

  // The row's part in its sector's sum and count, and the sector's members. The group a
  // row was counted in is remembered by row, so that the old sector's text need not be
  // read and hashed again; the new text is compared with that group's name.
  void take_sector(const SymbolRow* before, const SymbolRow* at) {
    const SymbolRow& now = *at;
    SectorGroup* old_group = nullptr;
    if (before && before->chg && before->sector) {
      const auto it = group_of.find(at);
      old_group = it->second;
    }
    SectorGroup* new_group = nullptr;
    if (now.chg && now.sector)
      new_group = old_group && old_group->name == *now.sector ? old_group : &group_for(*now.sector);
    if (old_group == new_group) {
      if (!old_group || std::bit_cast<uint64_t>(*before->chg) == std::bit_cast<uint64_t>(*now.chg)) return;
      old_group->sum.subtract(*before->chg);
      old_group->sum.add(*now.chg);
      touch(*old_group);
      return;
    }
    if (old_group) {
      old_group->sum.subtract(*before->chg);
      --old_group->count;
      old_group->members.erase(at);
      touch(*old_group);
    }
    if (new_group) {
      new_group->sum.add(*now.chg);
      ++new_group->count;
      new_group->members.insert(at);
      touch(*new_group);
      group_of.insert_or_assign(at, new_group);
    } else {
      group_of.erase(at);
    }
  }

  void rebuild_breadth(const SymbolMap& map) {
    priced = up = down = hod_count = 0;
    groups.clear();
    sectors.clear();
    dirty_groups.clear();
    group_of.clear();
    for (const auto& [sym, row] : map) {
      priced += row.last > 0;
      hod_count += row.hodc != 0;
      if (row.chg) {
        up += *row.chg > 0;
        down += *row.chg < 0;
        if (row.sector) {
          SectorGroup& g = group_for(*row.sector);
          g.sum.add(*row.chg);
          ++g.count;
          g.members.insert(&row);
          touch(g);
          group_of.emplace(&row, &g);
        }
      }
    }
    place_sectors();
    retake_leaders(map);
    retake_breaks(map);
  }

  void retake_leaders(const SymbolMap& map) {
    leaders.retake(map, 3, RankedRowOrder{}, [](const SymbolRow& r, RankedRow& p) {
      p = leader_place(r, &r);
      return r.last > 0;
    });
  }
  void retake_breaks(const SymbolMap& map) {
    breaks.retake(map, 3, RankedRowOrder{}, [](const SymbolRow& r, RankedRow& p) {
      p = break_place(r, &r);
      return r.hodc != 0;
    });
  }

  void rebuild_selection(const SymbolMap& map, size_t want = 0) {
    const TabDef& def = TABS[tab];
    const SearchNeedle n = needle();
    listed = selection.retake(map, want, ranked_order(def), [&](const SymbolRow& row, RankedRow& p) {
      if (!tab_admits(def, row)) return false;
      if (!n.empty() && !n.in_bytes(row.sym) && !(row.name && n.in_upper_case_of(*row.name))) return false;
      p = ranked_row(row, def);
      return true;
    });
    selection_tab = tab;
  }

  // A longer search lists a subset of the rows: the kept places still matching are the
  // best of the new ranking. How many rows it lists is known only when all were kept.
  void refine_selection(const SymbolMap& map) {
    if (!selection.complete) return rebuild_selection(map, selection.keep - selection.spare);
    const SearchNeedle n = needle();
    std::vector<RankedRow> kept;
    selection.list.visit(0, selection.list.size(), [&](const RankedRow& p) {
      const SymbolRow& r = *p.row;
      if (n.in_bytes(r.sym) || (r.name && n.in_upper_case_of(*r.name))) kept.push_back(p);
    });
    listed = kept.size();
    selection.list.assign_sorted(std::move(kept));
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

LiveView::LiveView(size_t spare_places) : impl_(std::make_unique<Impl>(spare_places)) {}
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
    // The changed rows were just written by the feed task on another core: fetching them
    // ahead lets those transfers overlap instead of stalling on each row in turn (their
    // sector texts, one step further, too).
    const std::vector<Changes::Row>& rows = changes.rows;
    constexpr size_t kAhead = 32;
    const auto fetch_row = [&](size_t i) {
      if (i >= rows.size()) return;
      const char* r = reinterpret_cast<const char*>(rows[i].row);
      for (size_t line = 0; line < sizeof(SymbolRow); line += 64) __builtin_prefetch(r + line);
      const char* note = reinterpret_cast<const char*>(&rows[i]);
      for (size_t line = 0; line < sizeof(Changes::Row); line += 64) __builtin_prefetch(note + line);
    };
    const auto fetch_sector = [&](size_t i) {
      if (i >= rows.size()) return;
      const SymbolRow& r = *rows[i].row;
      if (r.sector) __builtin_prefetch(r.sector->data());
      if (rows[i].before && rows[i].before->sector) __builtin_prefetch(rows[i].before->sector->data());
    };
    for (size_t i = 0; i < kAhead; ++i) fetch_row(i);
    for (size_t i = 0; i < rows.size(); ++i) {
      fetch_row(i + kAhead);
      fetch_sector(i + kAhead / 2);
      const Changes::Row& c = rows[i];
      // A row changed twice since the last look: its first note holds what was counted.
      if (!v.seen.insert(c.row).second) continue;
      v.take_row(c.before ? &*c.before : nullptr, c.row, needle);
    }
    v.place_sectors();
    // Rows that fell back may have left fewer places than the summary shows.
    if (v.leaders.short_of(std::min<uint64_t>(3, v.priced))) v.retake_leaders(app.symbol_map);
    if (v.breaks.short_of(std::min<uint64_t>(3, v.hod_count))) v.retake_breaks(app.symbol_map);
  }
  // The notes go back to the feed task, which frees them outside the lock.
  if (changes.spent.empty())
    std::swap(changes.spent, changes.rows);
  else
    std::move(changes.rows.begin(), changes.rows.end(), std::back_inserter(changes.spent));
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
      v.refine_selection(app.symbol_map);
  } else if (v.selection_tab != kNoTab) {
    v.selection = TopRanking(v.selection.spare);  // not kept up to date while no symbol tab shows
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
  v.leaders.list.visit(0, 3, [&](const RankedRow& p) { b.leaders.push_back(p.row); });
  v.breaks.list.visit(0, 3, [&](const RankedRow& p) { b.breaks.push_back(p.row); });
  return b;
}

uint64_t LiveView::total_rows() const {
  const Impl& v = *impl_;
  if (v.tab == AH_TAB) return v.ah_visible.size();
  if (v.tab >= TABS.size()) return 0;
  return std::min<uint64_t>(v.listed, v.max_rows);
}

void LiveView::symbol_rows(const App& app, uint64_t from, uint64_t count, std::vector<const SymbolRow*>& out) {
  Impl& v = *impl_;
  const uint64_t total = total_rows();
  if (v.tab >= TABS.size() || from >= total) return;
  count = std::min(count, total - from);
  if (v.selection.short_of(from + count)) v.rebuild_selection(app.symbol_map, size_t(from + count));
  v.selection.list.visit(size_t(from), size_t(count), [&](const RankedRow& p) { out.push_back(p.row); });
}

void LiveView::ah_rows(uint64_t from, uint64_t count, std::vector<const AhRow*>& out) const {
  const Impl& v = *impl_;
  if (v.tab != AH_TAB || from >= v.ah_visible.size()) return;
  const uint64_t end = std::min<uint64_t>(v.ah_visible.size(), from + count);
  for (uint64_t i = from; i < end; ++i) out.push_back(v.ah_visible[size_t(i)]);
}

}  // namespace state
