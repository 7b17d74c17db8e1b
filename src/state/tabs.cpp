/*
 * Defines the eight symbol tabs as a filter, a sort member and a direction, and turns a row into
 * its place on a tab. tab_admits decides whether a row is listed, ranked_row builds the row's
 * integer key, and ranked_order chooses how rows with equal keys are ordered.
 */
#include "state/tabs.hpp"

#include <cmath>
#include <optional>

namespace state {

bool no_filter(const SymbolRow&) { return true; }
// A row without a chg is neither a gainer nor a loser, and a chg of exactly 0.0 is in neither tab.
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

// The key of a chg or gap: absent and NaN count as 0.0.
uint64_t float_key(std::optional<double> v, bool absolute) {
  double x = v.value_or(0.0);
  if (std::isnan(x)) x = 0.0;
  // With `absolute`, gaps of -3.0 and +2.0 key as 3.0 and 2.0, so the descending Gaps tab lists
  // the -3.0 gap first.
  return order_bits(absolute ? std::fabs(x) : x);
}

}  // namespace

bool tab_admits(const TabDef& tab, const SymbolRow& row) { return tab.filter(row) && row.last > 0.0; }

RankedRow ranked_row(const SymbolRow& row, const TabDef& tab) {
  uint64_t key = 0;
  switch (tab.sort_key) {
    case SortKey::kVol: key = order_bits(row.vol); break;
    case SortKey::kChg: key = float_key(row.chg, tab.absolute); break;
    case SortKey::kGap: key = float_key(row.gap, tab.absolute); break;
    case SortKey::kTc: key = order_bits(row.tc); break;
    case SortKey::kHodc: key = row.hodc; break;
    case SortKey::kVpm: key = order_bits(row.vpm); break;
    case SortKey::kSym: key = text_prefix(row.sym); break;
  }
  // Complementing reverses unsigned order, so on a descending tab a larger value gets the smaller
  // key: ~9 sorts before ~5.
  return {tab.ascending ? key : ~key, &row};
}

RankedRowOrder ranked_order(const TabDef& tab) {
  using Ties = RankedRowOrder::Ties;
  if (tab.sort_key != SortKey::kSym) return {Ties::kMapOrder};
  return {tab.ascending ? Ties::kSymbolUp : Ties::kSymbolDown};
}

}  // namespace state
