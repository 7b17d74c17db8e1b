#include "state/live_view.hpp"

#include <boost/unordered/unordered_flat_set.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "state/breadth_index.hpp"
#include "state/row_order.hpp"
#include "state/row_prefetch.hpp"
#include "state/search.hpp"
#include "state/tabs.hpp"
#include "state/top_ranking.hpp"

namespace state {
namespace {

constexpr size_t kPrefetchAhead = 8;

}  // namespace

struct LiveView::Impl {
  explicit Impl(size_t spare) : spare(spare), selection(spare) {}

  size_t spare;
  std::shared_ptr<BreadthIndex> breadth;  // nothing until the first sync

  // ---- The search, as last seen ----
  std::string search;       // App.search
  std::string upper;        // upper_case(search)
  bool upper_ascii = true;  // is_upper_ascii(upper)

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

  // ---- The steps of a sync ----

  // What changed in the rows: a new table, or every row taken in anew, or the noted rows
  // one by one.
  void take_rows(App& app) {
    Changes& changes = app.changes;
    if (!breadth || changes.all_rows || changes.breadth) {
      // The old figures go back to the feed task, to be freed outside the lock.
      if (breadth) changes.breadth_to_free = std::move(breadth);
      selection_tab.reset();
    }
    if (!changes.all_rows && changes.breadth) breadth = std::move(changes.breadth);  // taken in by the feed task
    if (!breadth || changes.all_rows) {
      breadth = std::make_shared<BreadthIndex>(spare);
      breadth->build(app.symbol_map);
    } else if (!changes.rows.empty()) {
      take_noted_rows(changes.rows);
      breadth->finish_rows(app.symbol_map);
    }
    if (changes.ah_rows) ah_valid = false;
  }

  // Each noted row once, into the figures and the active tab's list.
  void take_noted_rows(const std::vector<Changes::Row>& rows) {
    const SearchNeedle n = needle();
    seen.clear();
    for (size_t i = 0; i < rows.size(); ++i) {
      // The feed task wrote the rows on another core: asking for them some notes ahead
      // overlaps the waits for their cache lines (row_prefetch.hpp).
      if (i + kPrefetchAhead < rows.size()) prefetch_row<RowUse::kRead>(rows[i + kPrefetchAhead].row);
      const Changes::Row& c = rows[i];
      // A row changed twice since the last look: its first note holds what was counted.
      if (!seen.insert(c.row).second) continue;
      const SymbolRow* before = c.before ? &*c.before : nullptr;
      breadth->take_row(before, c.row);
      take_row(before, c.row, n);
    }
  }

  // The notes read go back to the feed task, which frees them outside the lock.
  static void hand_back_notes(Changes& changes) {
    changes.breadth.reset();
    move_notes(changes.rows, changes.rows_to_free);
    changes.all_rows = false;
    changes.ah_rows = false;
  }

  enum class SearchChange { kSame, kLonger, kOther };

  // The search: a longer one (typed on) narrows what is listed, anything else starts
  // over. upper_case(s + t) is upper_case(s) + upper_case(t): the root locale's mapping
  // looks at no context.
  SearchChange take_search(App& app) {
    const size_t kept = std::min(app.changes.search_kept, app.search.size());
    app.changes.search_kept = SIZE_MAX;
    if (kept < search.size()) {
      search = app.search;
      upper = upper_case(search);
      upper_ascii = is_upper_ascii(upper);
      return SearchChange::kOther;
    }
    if (app.search.size() == search.size()) return SearchChange::kSame;
    const std::string_view more = std::string_view(app.search).substr(search.size());
    const std::string more_upper = upper_case(more);
    search.append(more);
    upper += more_upper;
    upper_ascii = upper_ascii && is_upper_ascii(more_upper);
    return SearchChange::kLonger;
  }

  // The active tab's list, for the tab and search now held.
  void take_tab(const App& app, SearchChange search_change) {
    tab = app.tab;
    max_rows = app.max_rows;
    list_symbols(app.symbol_map, search_change);
    list_after_hours(app, search_change);
  }

  void list_symbols(const SymbolMap& map, SearchChange search_change) {
    if (tab == AH_TAB) {
      // Not kept up to date while no symbol tab shows.
      if (selection_tab) {
        selection = TopRanking(spare);
        selection_tab.reset();
      }
      return;
    }
    if (selection_tab != tab || search_change == SearchChange::kOther)
      rebuild_selection(map);
    else if (search_change == SearchChange::kLonger)
      refine_selection(map);
  }

  void list_after_hours(const App& app, SearchChange search_change) {
    if (tab != AH_TAB) {
      if (search_change != SearchChange::kSame) ah_valid = false;
      return;
    }
    if (!ah_valid || search_change == SearchChange::kOther)
      rebuild_ah(app);
    else if (search_change == SearchChange::kLonger)
      refine_ah();
  }
};

LiveView::LiveView(size_t spare_places) : impl_(std::make_unique<Impl>(spare_places)) {}
LiveView::~LiveView() = default;

void LiveView::sync(App& app) {
  Impl& v = *impl_;
  v.take_rows(app);  // against the tab and search the view holds
  Impl::hand_back_notes(app.changes);
  const Impl::SearchChange search = v.take_search(app);
  v.take_tab(app, search);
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
