#pragma once
// The nine tabs: eight ordered, filtered views of the scanner rows and the after-hours
// list, with the search that filters all of them.
#include <array>
#include <cstdint>
#include <string_view>

#include "state/app.hpp"
#include "state/row_order.hpp"
#include "state/search.hpp"

namespace state {

enum class SortKey : uint8_t { kVol, kChg, kGap, kTc, kHodc, kVpm, kSym };

using RowFilter = bool (*)(const SymbolRow&);

bool no_filter(const SymbolRow&);
bool gainers_filter(const SymbolRow&);
bool losers_filter(const SymbolRow&);
bool hod_filter(const SymbolRow&);

struct TabDef {
  std::string_view label;
  RowFilter filter;
  SortKey sort_key;
  bool ascending;
  bool absolute;
};

// The symbol tabs, in the order of Tab.
extern const std::array<TabDef, 8> TABS;
inline constexpr Tab AH_TAB = Tab::kAfterHours;
// A symbol tab's definition: `tab` is any but AH_TAB.
inline const TabDef& tab_def(Tab tab) { return TABS[size_t(tab)]; }

// Whether the tab lists the row, search aside: its filter, and a price above 0.
bool tab_admits(const TabDef& tab, const SymbolRow& row);

// The tab's order. A row's place is its sort member as an
// integer key (row_order.hpp) in the tab's direction: an absent chg or gap counts as 0.0,
// and so does a NaN, which has no place among numbers; -0.0 equals 0.0. Rows with equal
// keys keep map order, but on the symbol tab, whose key holds a symbol's first eight
// bytes, they go by the whole symbols (ranked_order). `row` must be held in the App's
// symbol_map for the map order to hold.
RankedRow ranked_row(const SymbolRow& row, const TabDef& tab);
RankedRowOrder ranked_order(const TabDef& tab);

// Whether the search shows the row: `needle`, the search upper-cased, in the symbol's
// bytes or in the name upper-cased. An empty search shows every row. Inline: it runs for
// every row of a search and every changed row.
template <class Row>
[[gnu::always_inline]] inline bool matches_search(const Row& row, const SearchNeedle& needle) {
  return needle.empty() || needle.in_bytes(row.sym) || (row.name && needle.in_upper_case_of(*row.name));
}

}  // namespace state
