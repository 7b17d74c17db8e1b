#include "state/tabs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "state/search.hpp"

namespace state {

bool no_filter(const SymbolRow&) { return true; }
bool gainers_filter(const SymbolRow& row) { return row.chg && *row.chg > 0.0; }
bool losers_filter(const SymbolRow& row) { return row.chg && *row.chg < 0.0; }
bool hod_filter(const SymbolRow& row) { return row.hodc != 0; }

const std::array<TabDef, 8> TABS = {{
    {"1:Volume", no_filter, SortKey::kVol, false, false},
    {"2:Gainers", gainers_filter, SortKey::kChg, false, false},
    {"3:Losers", losers_filter, SortKey::kChg, true, false},
    {"4:Gaps", no_filter, SortKey::kGap, false, true},
    {"5:Active", no_filter, SortKey::kTc, false, false},
    {"6:HOD", hod_filter, SortKey::kHodc, false, false},
    {"7:Vol/Min", no_filter, SortKey::kVpm, false, false},
    {"8:All", no_filter, SortKey::kSym, true, false},
}};

namespace {

std::weak_ordering compare_floats(std::optional<double> a, std::optional<double> b, bool absolute) {
  double x = a.value_or(0.0);
  double y = b.value_or(0.0);
  if (absolute) {
    x = std::fabs(x);
    y = std::fabs(y);
  }
  if (x < y) return std::weak_ordering::less;
  if (x > y) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;  // equal, or not ordered (NaN)
}

// The sort value of a chg/gap: as compare_floats sees it, except NaN, which would make
// "equal to everything" non-transitive, counts as an absent value.
double float_key(std::optional<double> v, bool absolute) {
  double x = v.value_or(0.0);
  if (std::isnan(x)) x = 0.0;
  return absolute ? std::fabs(x) : x;
}

template <class Row>
bool row_matches(const Row& row, const SearchNeedle& needle) {
  if (needle.empty()) return true;
  if (needle.in_bytes(row.sym)) return true;
  return row.name && needle.in_upper_case_of(*row.name);
}

// get_rows' comparison: compare_rows with a NaN chg/gap counted as absent.
bool sorts_before(const SymbolRow& a, const SymbolRow& b, const TabDef& def) {
  if (def.sort_key == SortKey::kChg || def.sort_key == SortKey::kGap) {
    const auto member = def.sort_key == SortKey::kChg ? &SymbolRow::chg : &SymbolRow::gap;
    const double x = float_key(a.*member, def.absolute), y = float_key(b.*member, def.absolute);
    return def.ascending ? x < y : y < x;
  }
  return compare_rows(a, b, def) < 0;
}

}  // namespace

std::weak_ordering compare_rows(const SymbolRow& a, const SymbolRow& b, const TabDef& tab) {
  std::weak_ordering r = std::weak_ordering::equivalent;
  switch (tab.sort_key) {
    case SortKey::kVol: r = a.vol <=> b.vol; break;
    case SortKey::kChg: r = compare_floats(a.chg, b.chg, tab.absolute); break;
    case SortKey::kGap: r = compare_floats(a.gap, b.gap, tab.absolute); break;
    case SortKey::kTc: r = a.tc <=> b.tc; break;
    case SortKey::kHodc: r = a.hodc <=> b.hodc; break;
    case SortKey::kVpm: r = a.vpm <=> b.vpm; break;
    // char_traits<char> compares as unsigned char: byte order, shorter prefix first.
    case SortKey::kSym: r = std::string_view(a.sym) <=> std::string_view(b.sym); break;
  }
  return tab.ascending ? r : 0 <=> r;
}

bool tab_admits(const TabDef& tab, const SymbolRow& row) { return tab.filter(row) && row.last > 0.0; }

RankedRow ranked_row(const SymbolRow& row, const TabDef& tab) {
  uint64_t key = 0;
  switch (tab.sort_key) {
    case SortKey::kVol: key = order_bits(row.vol); break;
    case SortKey::kChg: key = order_bits(float_key(row.chg, tab.absolute)); break;
    case SortKey::kGap: key = order_bits(float_key(row.gap, tab.absolute)); break;
    case SortKey::kTc: key = order_bits(row.tc); break;
    case SortKey::kHodc: key = row.hodc; break;
    case SortKey::kVpm: key = order_bits(row.vpm); break;
    case SortKey::kSym: key = text_prefix(row.sym); break;
  }
  return {tab.ascending ? key : ~key, &row};
}

RankedRowOrder ranked_order(const TabDef& tab) {
  using Ties = RankedRowOrder::Ties;
  if (tab.sort_key != SortKey::kSym) return {Ties::kMapOrder};
  return {tab.ascending ? Ties::kSymbolUp : Ties::kSymbolDown};
}

bool matches_search(const SymbolRow& row, std::string_view upper_search) {
  return row_matches(row, SearchNeedle(upper_search));
}

bool matches_search(const AhRow& row, std::string_view upper_search) {
  return row_matches(row, SearchNeedle(upper_search));
}

std::vector<SymbolRow> get_rows(const App& app) {
  // Only tabs 0..7 have rows here; an out-of-range tab yields nothing rather than
  // reading past the table.
  if (app.tab >= TABS.size()) return {};
  const TabDef& def = TABS[app.tab];
  const std::string upper_search = upper_case(app.search);
  const SearchNeedle needle(upper_search);
  std::vector<SymbolRow> rows;
  for (const auto& [sym, row] : app.symbol_map) {
    if (tab_admits(def, row) && row_matches(row, needle)) rows.push_back(row);
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [&def](const SymbolRow& a, const SymbolRow& b) { return sorts_before(a, b, def); });
  if (rows.size() > app.max_rows) rows.resize(size_t(app.max_rows));
  return rows;
}

std::vector<AhRow> ah_visible_rows(const App& app) {
  const std::string upper_search = upper_case(app.search);
  const SearchNeedle needle(upper_search);
  std::vector<AhRow> rows;
  for (const AhRow& row : app.ah_rows) {
    if (row_matches(row, needle)) rows.push_back(row);
  }
  return rows;
}

uint64_t total_rows(const App& app) {
  if (app.tab == AH_TAB) return ah_visible_rows(app).size();
  return get_rows(app).size();
}

}  // namespace state
