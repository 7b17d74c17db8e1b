/*
 * Builds the active tab's list afresh from the App. Symbol tabs filter, search, rank and cap the
 * whole symbol map, while the after-hours tab only searches its own feed list. total_rows measures
 * whichever list the active tab shows by building it in full.
 */
#include "reference/rows.hpp"

#include <algorithm>
#include <string>

#include "state/search.hpp"
#include "state/tabs.hpp"

namespace reference {

using state::AhRow;
using state::SymbolRow;

std::vector<SymbolRow> get_rows(const state::App& app) {
  if (app.tab == state::AH_TAB) return {};
  const state::TabDef& def = state::tab_def(app.tab);
  const std::string upper_search = state::upper_case(app.search);
  // The search is upper-cased once, and the needle is told whether that result is all upper-case
  // ASCII.
  const state::SearchNeedle needle(upper_search, state::is_upper_ascii(upper_search));
  std::vector<SymbolRow> rows;
  for (const auto& [sym, row] : app.symbol_map) {
    if (state::tab_admits(def, row) && state::matches_search(row, needle)) rows.push_back(row);
  }
  const state::RankedRowOrder order = state::ranked_order(def);
  // Rows that neither outranks keep the map's iteration order.
  std::stable_sort(rows.begin(), rows.end(), [&](const SymbolRow& a, const SymbolRow& b) {
    return order.outranks(state::ranked_row(a, def), state::ranked_row(b, def));
  });
  // Capping after the sort keeps the top-ranked rows: for example, 250 matches with max_rows 100
  // keep ranks 1 to 100.
  if (rows.size() > app.max_rows) rows.resize(size_t(app.max_rows));
  return rows;
}

std::vector<AhRow> ah_visible_rows(const state::App& app) {
  const std::string upper_search = state::upper_case(app.search);
  const state::SearchNeedle needle(upper_search, state::is_upper_ascii(upper_search));
  std::vector<AhRow> rows;
  for (const AhRow& row : app.ah_rows) {
    if (state::matches_search(row, needle)) rows.push_back(row);
  }
  return rows;
}

uint64_t total_rows(const state::App& app) {
  // Builds the full list just to count it.
  if (app.tab == state::AH_TAB) return ah_visible_rows(app).size();
  return get_rows(app).size();
}

}  // namespace reference
