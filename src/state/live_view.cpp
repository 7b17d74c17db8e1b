#include "state/live_view.hpp"

#include <boost/unordered/unordered_flat_set.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "state/breadth_index.hpp"
#include "state/row_order.hpp"
#include "state/row_prefetch.hpp"
#include "state/tabs.hpp"
#include "state/top_ranking.hpp"
#include "state/search.hpp"

namespace state {
namespace {

constexpr size_t kPrefetchAhead = 8;

}  // namespace

struct LiveView::Impl {
  explicit Impl(size_t spare) : spare(spare), selection(spare) {}

  size_t spare;
  std::shared_ptr<BreadthIndex> breadth;  // nothing until the first sync

  // ---- The search, as last seen ----
  std::string search;        // App.search
  std::string upper;         // upper_case(search)
  bool upper_ascii = true;   // is_upper_ascii(upper)

  // ---- The active tab's list ----
  Tab tab = Tab::kVolume;
  uint64_t max_rows = 0;
  std::optional<Tab> selection_tab;  // the symbol tab `selection` holds, if any
  TopRanking selection;
  uint64_t listed = 0;  // rows the tab lists, uncapped
  bool ah_valid = false;
  std::vector<const AhRow*> ah_visible;

  boost::unordered_flat_set<const SymbolRow*> seen;  // rows taken in during one sync

  SearchNeedle needle() const { return SearchNeedle(upper, upper_ascii); }

  // One row's change in the active tab's list (see BreadthIndex::take_row).
  void take_row(const SymbolRow* before, const SymbolRow* at, const SearchNeedle& needle) {
    if (!selection_tab) return;
    const SymbolRow& now = *at;
    const TabDef& def = tab_def(*selection_tab);
    const bool now_matches = matches_search(now, needle);
    // The symbol never changes; the name seldom does.
    const bool before_matches =
        before && (needle.empty() || (before->name == now.name ? now_matches : matches_search(*before, needle)));
    RankedRow old_place = before ? ranked_row(*before, def) : RankedRow{};
    old_place.row = at;
    const bool was_listed = before && before_matches && tab_admits(def, *before);
    const bool is_listed = now_matches && tab_admits(def, now);
    listed += uint64_t(is_listed) - uint64_t(was_listed);
    selection.move(was_listed, old_place, is_listed, ranked_row(now, def));
  }

  void rebuild_selection(const SymbolMap& map, size_t want = 0) {
    const TabDef& def = tab_def(tab);
    const SearchNeedle n = needle();
    listed = selection.retake(map, want, ranked_order(def), [&](const SymbolRow& row, RankedRow& p) {
      if (!tab_admits(def, row) || !matches_search(row, n)) return false;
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
      if (matches_search(*p.row, n)) kept.push_back(p);
    });
    listed = kept.size();
    selection.list.assign_sorted(std::move(kept));
  }

  void rebuild_ah(const App& app) {
    const SearchNeedle n = needle();
    ah_visible.clear();
    for (const AhRow& r : app.ah_rows) {
      if (matches_search(r, n)) ah_visible.push_back(&r);
    }
    ah_valid = true;
  }

  void refine_ah() {
    const SearchNeedle n = needle();
    std::erase_if(ah_visible, [&](const AhRow* r) { return !matches_search(*r, n); });
  }
};

LiveView::LiveView(size_t spare_places) : impl_(std::make_unique<Impl>(spare_places)) {}
LiveView::~LiveView() = default;

void LiveView::sync(App& app) {
  Impl& v = *impl_;
  Changes& changes = app.changes;

  // Rows first, against the tab and search the view holds.
  if (!v.breadth || changes.all_rows || changes.breadth) {
    // A new table, or rows to be taken in anew: the view's old figures go back to the
    // feed task to be freed outside the lock.
    if (v.breadth) changes.breadth_to_free = std::move(v.breadth);
    v.selection_tab.reset();
  }
  if (!changes.all_rows && changes.breadth) v.breadth = std::move(changes.breadth);  // taken in by the feed task
  if (!v.breadth || changes.all_rows) {
    v.breadth = std::make_shared<BreadthIndex>(v.spare);
    v.breadth->build(app.symbol_map);
  } else if (!changes.rows.empty()) {
    const SearchNeedle needle = v.needle();
    v.seen.clear();
    const std::vector<Changes::Row>& rows = changes.rows;
    for (size_t i = 0; i < rows.size(); ++i) {
      // Half of a flood's frame cost at 10,000 symbols was this wait (see row_prefetch.hpp).
      if (i + kPrefetchAhead < rows.size()) prefetch_row<RowUse::kRead>(rows[i + kPrefetchAhead].row);
      const Changes::Row& c = rows[i];
      // A row changed twice since the last look: its first note holds what was counted.
      if (!v.seen.insert(c.row).second) continue;
      const SymbolRow* before = c.before ? &*c.before : nullptr;
      v.breadth->take_row(before, c.row);
      v.take_row(before, c.row, needle);
    }
    v.breadth->finish_rows(app.symbol_map);
  }
  changes.breadth.reset();
  // The notes go back to the feed task, which frees them outside the lock.
  move_notes(changes.rows, changes.rows_to_free);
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
  if (v.tab != AH_TAB) {
    if (v.selection_tab != v.tab || reset)
      v.rebuild_selection(app.symbol_map);
    else if (narrowed)
      v.refine_selection(app.symbol_map);
  } else if (v.selection_tab) {
    v.selection = TopRanking(v.spare);  // not kept up to date while no symbol tab shows
    v.selection_tab.reset();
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

Breadth LiveView::breadth() const { return impl_->breadth ? impl_->breadth->figures() : Breadth{}; }

uint64_t LiveView::total_rows() const {
  const Impl& v = *impl_;
  if (v.tab == AH_TAB) return v.ah_visible.size();
  return std::min<uint64_t>(v.listed, v.max_rows);
}

void LiveView::symbol_rows(const App& app, uint64_t from, uint64_t count, std::vector<const SymbolRow*>& out) {
  Impl& v = *impl_;
  const uint64_t total = total_rows();
  if (v.tab == AH_TAB || from >= total) return;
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
