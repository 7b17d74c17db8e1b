/*
 * Keeps the summary panel's breadth figures for one symbol table and updates them row by row.
 * build makes a full pass over the table. After that, each changed row goes through take_row,
 * which adjusts the counts, moves the row within the leaders and high-of-day rankings, and shifts
 * its change between the exact sums of its sector groups, marking those groups dirty. finish_rows
 * must follow each batch: it re-ranks the dirty sectors and retakes a ranking from the table when
 * it holds too few places. figures() assembles a Breadth from this state and caches it until the
 * next build, take_row or finish_rows.
 */
#include "state/breadth_index.hpp"

#include <boost/unordered/unordered_flat_map.hpp>

#include <bit>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/exact_sum.hpp"
#include "state/ranked_list.hpp"
#include "state/row_order.hpp"
#include "state/top_ranking.hpp"

namespace state {
namespace {

RankedRow leader_place(const SymbolRow& r, const SymbolRow* at) { return {largest_first(r.dvol), at}; }
// The complement makes a larger hodc a smaller key. For example, hodc 5 gives 2^64-6 and hodc 2
// gives 2^64-3, so the 5 sorts ahead when keys ascend.
RankedRow break_place(const SymbolRow& r, const SymbolRow* at) { return {~uint64_t(r.hodc), at}; }

}  // namespace

// The sectors' types are members of BreadthIndex::Impl, so they are not in the anonymous
// namespace (GCC warns of that in a unity batch, where this file is included).
namespace breadth_sectors {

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
    // Equal averages fall back to the first member's address. Members are held in address order,
    // which build treats as map order.
    return std::less<const SymbolRow*>()(a.first, b.first);
  }
};

struct SectorGroup {
  std::string name;
  ExactSum sum;
  uint64_t count = 0;
  RankedList<const SymbolRow*, std::less<const SymbolRow*>> members;  // map order
  std::optional<RankedSector> place;                                  // where it stands among the sectors
  bool dirty = false;
};

}  // namespace breadth_sectors

using breadth_sectors::RankedSector;
using breadth_sectors::RankedSectorOrder;
using breadth_sectors::SectorGroup;

struct BreadthIndex::Impl {
  explicit Impl(size_t spare) : leaders(spare), breaks(spare) {}

  uint64_t priced = 0, up = 0, down = 0, hod_count = 0;
  TopRanking leaders;
  TopRanking breaks;
  // Keys view the groups' own names.
  boost::unordered_flat_map<std::string_view, std::unique_ptr<SectorGroup>, std::hash<std::string_view>> groups;
  RankedList<RankedSector, RankedSectorOrder> sectors;
  std::vector<SectorGroup*> dirty_groups;
  // The group each row was counted in, so that a changed row's old sector text need not
  // be read and hashed again.
  boost::unordered_flat_map<const SymbolRow*, SectorGroup*> group_of;
  // The figures as last asked for, until a row changes: most frames change no row.
  std::optional<Breadth> figures;

  SectorGroup& group_for(std::string_view name) {
    auto it = groups.find(name);
    if (it == groups.end()) {
      auto g = std::make_unique<SectorGroup>();
      g->name = std::string(name);
      // The key views the name inside the heap-held group, so it stays valid when the map rehashes
      // and moves its unique_ptr values.
      const std::string_view key = g->name;
      it = groups.emplace(key, std::move(g)).first;
    }
    return *it->second;
  }

  // The dirty flag keeps each group in dirty_groups at most once per batch, however many of its
  // rows change.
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
      // The old place must be erased before a new key is computed, because the list finds entries
      // by key and the sum has since changed.
      if (g->place) sectors.erase(*g->place);
      g->place.reset();
      if (g->count == 0) {
        // Erasing destroys the group. No group_of entry still points to it, since each row counted
        // in it was erased or reassigned when it left.
        groups.erase(std::string_view(g->name));
        continue;
      }
      const SymbolRow* first = nullptr;
      g->members.visit(0, 1, [&](const SymbolRow* r) { first = r; });
      // The key uses the magnitude of the average. For example, a sum of -3.0 over 4 rows keys by
      // 0.75, ranking level with a sector averaging +0.75 before the first-row tie-break.
      g->place = RankedSector{largest_first(std::fabs(g->sum.value() / double(g->count))), first, g};
      sectors.insert(*g->place);
    }
    dirty_groups.clear();
  }

  void take_sector(const SymbolRow* before, const SymbolRow* at) {
    const SymbolRow& now = *at;
    SectorGroup* old_group = nullptr;
    // A row is counted in a group only when it has both chg and sector. group_of gives its old
    // group without hashing the old sector text.
    if (before && before->chg && before->sector) old_group = group_of.find(at)->second;
    SectorGroup* new_group = nullptr;
    if (now.chg && now.sector)
      new_group = old_group && old_group->name == *now.sector ? old_group : &group_for(*now.sector);
    if (old_group == new_group) {
      // Comparing bits rather than using == means an unchanged NaN change touches nothing.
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
};

BreadthIndex::BreadthIndex(size_t spare_places) : impl_(std::make_unique<Impl>(spare_places)) {}
BreadthIndex::~BreadthIndex() = default;

void BreadthIndex::build(const SymbolMap& map) {
  Impl& v = *impl_;
  v.figures.reset();
  v.priced = v.up = v.down = v.hod_count = 0;
  v.groups.clear();
  v.sectors.clear();
  v.dirty_groups.clear();
  v.group_of.clear();
  v.group_of.reserve(map.size());
  // The rows come in map order, so each group's members come sorted.
  boost::unordered_flat_map<SectorGroup*, std::vector<const SymbolRow*>> members;
  for (const auto& [sym, row] : map) {
    v.priced += row.last > 0;
    v.hod_count += row.hodc != 0;
    if (!row.chg) continue;
    v.up += *row.chg > 0;
    v.down += *row.chg < 0;
    if (!row.sector) continue;
    SectorGroup& g = v.group_for(*row.sector);
    g.sum.add(*row.chg);
    ++g.count;
    members[&g].push_back(&row);
    v.touch(g);
    v.group_of.emplace(&row, &g);
  }
  // Each group's rows are collected first and then assigned in one sorted step, rather than
  // inserted one at a time.
  for (auto& [g, rows] : members) g->members.assign_sorted(std::move(rows));
  v.place_sectors();
  v.retake_leaders(map);
  v.retake_breaks(map);
}

void BreadthIndex::take_row(const SymbolRow* before, const SymbolRow* at) {
  Impl& v = *impl_;
  v.figures.reset();
  const SymbolRow& now = *at;
  const bool was_priced = before && before->last > 0, is_priced = now.last > 0;
  // Unsigned wraparound turns the difference into a signed step. If was is 1 and is is 0, this
  // adds 2^64-1, which takes one away.
  v.priced += uint64_t(is_priced) - uint64_t(was_priced);
  // The old place carries `at`, not `before`, because the ranking holds rows by their address in
  // the table, which `before` need not share.
  v.leaders.move(was_priced, before ? leader_place(*before, at) : RankedRow{}, is_priced, leader_place(now, at));

  const bool was_breaking = before && before->hodc != 0, is_breaking = now.hodc != 0;
  v.hod_count += uint64_t(is_breaking) - uint64_t(was_breaking);
  v.breaks.move(was_breaking, before ? break_place(*before, at) : RankedRow{}, is_breaking, break_place(now, at));

  if (before && before->chg) {
    v.up -= *before->chg > 0;
    v.down -= *before->chg < 0;
  }
  if (now.chg) {
    v.up += *now.chg > 0;
    v.down += *now.chg < 0;
  }
  v.take_sector(before, at);
}

void BreadthIndex::finish_rows(const SymbolMap& map) {
  Impl& v = *impl_;
  v.figures.reset();
  v.place_sectors();
  // Rows that fell back may have left fewer places than the summary shows.
  if (v.leaders.short_of(std::min<uint64_t>(3, v.priced))) v.retake_leaders(map);
  if (v.breaks.short_of(std::min<uint64_t>(3, v.hod_count))) v.retake_breaks(map);
}

Breadth BreadthIndex::figures() const {
  Impl& v = *impl_;
  // This const method fills the cache through impl_, whose pointee stays writable. Every build,
  // take_row and finish_rows resets the cache.
  if (v.figures) return *v.figures;
  Breadth& b = v.figures.emplace();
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

}  // namespace state
