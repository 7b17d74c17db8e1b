// The tabs' lists (the reference, reference/rows.hpp, which orders rows by their integer
// keys) against the tabs' order stated plainly on the members' values: copy every
// matching row in map order, stable sort, cut to max_rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "reference/rows.hpp"
#include "row_fixture.hpp"
#include "state/tabs.hpp"

namespace state {
namespace {

// A chg or gap as the tabs order it: absent and NaN count as 0.0.
double plain_float(std::optional<double> v, bool absolute) {
  double x = v.value_or(0.0);
  if (std::isnan(x)) x = 0.0;
  return absolute ? std::fabs(x) : x;
}

// a before b in the tab: its member compared as a value, the symbol tab by byte order.
bool plainly_before(const SymbolRow& a, const SymbolRow& b, const TabDef& tab) {
  const auto before = [&](const auto& x, const auto& y) { return tab.ascending ? x < y : y < x; };
  switch (tab.sort_key) {
    case SortKey::kVol: return before(a.vol, b.vol);
    case SortKey::kChg: return before(plain_float(a.chg, tab.absolute), plain_float(b.chg, tab.absolute));
    case SortKey::kGap: return before(plain_float(a.gap, tab.absolute), plain_float(b.gap, tab.absolute));
    case SortKey::kTc: return before(a.tc, b.tc);
    case SortKey::kHodc: return before(a.hodc, b.hodc);
    case SortKey::kVpm: return before(a.vpm, b.vpm);
    case SortKey::kSym: return before(std::string_view(a.sym), std::string_view(b.sym));
  }
  return false;
}

std::vector<SymbolRow> literal_rows(const App& app) {
  const TabDef& def = tab_def(app.tab);
  const std::string upper = upper_case(app.search);
  const SearchNeedle needle(upper, is_upper_ascii(upper));
  std::vector<SymbolRow> rows;
  for (const auto& [sym, row] : app.symbol_map) {
    if (def.filter(row) && row.last > 0.0 && matches_search(row, needle)) rows.push_back(row);
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const SymbolRow& a, const SymbolRow& b) { return plainly_before(a, b, def); });
  if (rows.size() > app.max_rows) rows.resize(size_t(app.max_rows));
  return rows;
}

// Few distinct values per member, so most keys tie and the tie order is what is tested.
App random_app(std::mt19937_64& rng, size_t n) {
  const std::optional<double> floats[] = {std::nullopt, 0.0, -0.0, 1.0, -1.0, 2.5, -2.5};
  const std::optional<std::string> names[] = {std::nullopt, "Acme Inc", "Straße AG", "Société Bass", "abc", ""};
  const double lasts[] = {1.0, 1.0, 1.0, 0.0, -1.0, 12.5};
  const char letters[] = "ABSab";
  App app(0);
  while (app.symbol_map.size() < n) {
    SymbolRow r;
    const size_t len = 1 + rng() % 4;
    for (size_t i = 0; i < len; ++i) r.sym += letters[rng() % 5];
    r.name = names[rng() % std::size(names)];
    r.last = lasts[rng() % std::size(lasts)];
    r.chg = floats[rng() % std::size(floats)];
    r.gap = floats[rng() % std::size(floats)];
    r.vol = int64_t(rng() % 3) - 1;
    r.tc = int64_t(rng() % 4);
    r.hodc = uint32_t(rng() % 3);
    r.vpm = rng() % 2 ? std::numeric_limits<int64_t>::min() : int64_t(rng() % 2);
    state_test::insert(app, std::move(r));
  }
  return app;
}

TEST(RowsProperty, SelectionEqualsLiteralAlgorithm) {
  std::mt19937_64 rng(20240611);
  const char* searches[] = {"", "a", "A", "b", "ss", "ß", "é", "AB", "inc", "zz"};
  for (int round = 0; round < 60; ++round) {
    App app = random_app(rng, 1 + rng() % 300);
    const uint64_t n = app.symbol_map.size();
    const uint64_t caps[] = {0, 1, 2, 7, n / 2, n - 1, n, n + 1, 1 + rng() % n, std::numeric_limits<uint64_t>::max()};
    for (uint64_t cap : caps) {
      app.max_rows = cap;
      app.search = searches[rng() % std::size(searches)];
      for (size_t i = 0; i < TABS.size(); ++i) {
        app.tab = Tab(i);
        const auto expected = literal_rows(app);
        ASSERT_EQ(reference::get_rows(app), expected)
            << TABS[i].label << " cap " << cap << " search '" << app.search << "' rows " << n;
        ASSERT_EQ(reference::total_rows(app), expected.size());
      }
    }
  }
}

}  // namespace
}  // namespace state
