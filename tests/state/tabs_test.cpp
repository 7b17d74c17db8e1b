/*
 * Checks how the state layer turns an App's scanner and after-hours rows into the rows each tab
 * shows: the tab's filter, the search match on symbol and upper-cased name, the sort key, and the
 * cap given to App's constructor. Each test fills an App through the row_fixture helpers, sets
 * `tab` and `search`, and reads the result through the reference functions get_rows, total_rows
 * and ah_visible_rows. Symbol tabs drop unpriced rows and stop at the cap. The after-hours tab
 * keeps every row in feed order, filtered only by the search.
 */
#include "state/tabs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "reference/rows.hpp"
#include "row_fixture.hpp"

namespace state {
namespace {

using state_test::ah_row;
using state_test::app_with_rows;
using state_test::insert;
using state_test::symbol_row;
using state_test::syms;
using Syms = std::vector<std::string>;
using reference::ah_visible_rows;
using reference::get_rows;
using reference::total_rows;

// A NaN key is used to check that filters and sorts treat it like an absent value.
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

TEST(Tabs, FreshRecordHasNoRowsAnywhere) {
  App app(50);
  // The bound is inclusive so that Tab(TABS.size()), the after-hours tab, is checked as well as
  // the eight symbol tabs.
  for (size_t i = 0; i <= TABS.size(); ++i) {
    app.tab = Tab(i);
    EXPECT_EQ(total_rows(app), 0u) << i;
    EXPECT_TRUE(get_rows(app).empty()) << i;
  }
  EXPECT_TRUE(ah_visible_rows(app).empty());
}

TEST(Tabs, FiltersTestOneMemberEach) {
  struct Case {
    std::optional<double> chg;
    uint32_t hodc;
    bool gainer, loser, hod;
  };
  // A change of 0.0 or -0.0 is neither a gain nor a loss, and NaN counts as neither. Any nonzero
  // hodc, such as 1 or 7, passes the HOD filter.
  const Case cases[] = {
      {std::nullopt, 0, false, false, false}, {0.0, 0, false, false, false}, {-0.0, 1, false, false, true},
      {0.01, 0, true, false, false},          {-0.01, 7, false, true, true}, {kNotANumber, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SymbolRow r = symbol_row("X");
    r.chg = c.chg;
    r.hodc = c.hodc;
    EXPECT_TRUE(no_filter(r));
    // value_or(-999) only labels a failing case whose change is absent; it is not a value the
    // filters see.
    EXPECT_EQ(gainers_filter(r), c.gainer) << c.chg.value_or(-999);
    EXPECT_EQ(losers_filter(r), c.loser) << c.chg.value_or(-999);
    EXPECT_EQ(hod_filter(r), c.hod) << c.hodc;
  }
}

// One search table, checked for scanner rows and after-hours entries alike.
TEST(Tabs, SearchMatchesSymbolBytesOrUpperCasedName) {
  struct Case {
    const char* sym;
    std::optional<std::string> name;
    const char* search;
    bool match;
  };
  const Case cases[] = {
      {"AAPL", std::nullopt, "aa", true},
      {"MSFT", "Aardvark Inc", "aa", true},
      {"aapl", std::nullopt, "aa", false},  // the symbol is not case-folded
      {"aapl", std::nullopt, "", true},
      {"ABC", "Acme", "cm", true},          // anywhere in the name, not only a prefix
      {"XABCX", std::nullopt, "bc", true},  // anywhere in the symbol
      {"ABC", "Acme", "acmex", false},
      {"XYZ", "Straße AG", "SS", true},      // full mapping of a non-ASCII name
      {"XYZ", "Straße AG", "straße", true},  // ...and of the search
      {"XYZ", "Bass Ltd", "ß", true},        // a non-ASCII search may match an ASCII name
      {"XYZ", "Acme", "é", false},           // ASCII names never contain non-ASCII
      {"XYZ", "Société Générale", "été g", true},
      {"XYZ", "Société", "ete", false},
      {"XYZ", "ﬁnance", "fin", true},      // one character upper-cases to two
      {"XYZ", "istanbul", "ı", true},      // root locale: dotless i upper-cases to I
      {"XYZ", "ISTANBUL", "İ", false},     // ...and no Turkish rules apply
      {"ÉTÉ", std::nullopt, "été", true},  // symbol bytes against the upper-cased search
      {"XYZ", "", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sym) + " / " + c.name.value_or("<none>") + " / " + c.search);
    const std::string upper = upper_case(c.search);
    // matches_search takes the search already upper-cased, with the is_upper_ascii flag computed
    // once, so each case builds the needle the way the row lists do from App.search.
    const SearchNeedle needle(upper, is_upper_ascii(upper));
    SymbolRow s = symbol_row(c.sym);
    s.name = c.name;
    AhRow a = ah_row(c.sym);
    a.name = c.name;
    EXPECT_EQ(matches_search(s, needle), c.match);
    EXPECT_EQ(matches_search(a, needle), c.match);

    // The same through the row lists, which upper-case App.search themselves.
    App app(50);
    app.search = c.search;
    insert(app, s);
    app.ah_rows.push_back(a);
    // The All tab has no filter, so the search alone decides whether the one symbol row shows.
    app.tab = Tab::kAll;
    EXPECT_EQ(get_rows(app).size(), c.match ? 1u : 0u);
    EXPECT_EQ(total_rows(app), c.match ? 1u : 0u);
    EXPECT_EQ(ah_visible_rows(app).size(), c.match ? 1u : 0u);
    // Under AH_TAB, total_rows counts after-hours rows, so the after-hours entry's match is
    // counted here.
    app.tab = AH_TAB;
    EXPECT_EQ(total_rows(app), c.match ? 1u : 0u);
  }
}

TEST(Tabs, UnpricedRowsStayOutOfSymbolTabsButNotAfterHours) {
  App app(50);
  // Each unpriced row gets keys that would pass every filter (chg 5 for Gainers, hodc 3 for HOD),
  // so only the last price can keep it out. The symbols come out as U0 to U3 from the growing map
  // size.
  for (double last : {0.0, -0.0, -1.0, kNotANumber}) {
    SymbolRow r = symbol_row("U" + std::to_string(app.symbol_map.size()), last);
    r.chg = 5.0;
    r.gap = 9.0;
    r.hodc = 3;
    r.vol = 1'000'000;
    insert(app, r);
  }
  insert(app, symbol_row("P"));
  app.ah_rows = {ah_row("Z", 0.0), ah_row("Y", 2.0)};
  for (size_t i = 0; i < TABS.size(); ++i) {
    app.tab = Tab(i);
    const auto rows = get_rows(app);
    // Tabs whose filter P fails show nothing, so this only asserts that no unpriced row appears
    // anywhere.
    for (const auto& r : rows) EXPECT_EQ(r.sym, "P") << TABS[i].label;
  }
  app.tab = AH_TAB;
  // Z has last 0.0 yet still shows, in feed order before Y.
  EXPECT_EQ(syms(ah_visible_rows(app)), (Syms{"Z", "Y"}));
  EXPECT_EQ(total_rows(app), 2u);
}

// Each tab's label, filter and order, on rows whose keys all differ: the tabs listed as
// label and symbols, one line each.
TEST(Tabs, EachTabOrdersByItsKey) {
  // Every key differs between rows, so each tab's order is fully determined by its own key.
  App app(50);
  auto add = [&](const char* sym, int64_t vol, std::optional<double> chg, std::optional<double> gap, int64_t tc,
                 uint32_t hodc, int64_t vpm) {
    SymbolRow r = symbol_row(sym);
    r.vol = vol;
    r.chg = chg;
    r.gap = gap;
    r.tc = tc;
    r.hodc = hodc;
    r.vpm = vpm;
    insert(app, r);
  };
  add("B", 300, 2.0, -7.5, 10, 0, -5);
  // hodc 4,000,000,000 is above INT32_MAX, so a signed comparison would rank AB last in HOD rather
  // than first. A vol of -4 puts AB last in Volume.
  add("AB", -4, -1.5, 6.0, 30, 4'000'000'000u, 100);
  // ABC's vol of 9e9 does not fit 32 bits and tops Volume; its absent chg keeps it out of Gainers
  // and Losers.
  add("ABC", 9'000'000'000, std::nullopt, std::nullopt, 20, 2, 0);
  add("a", 0, 0.0, 0.5, -1, 1, 7);
  add("Z", 5, -3.0, -1.0, 40, 0, 8);
  std::string listing;
  for (size_t i = 0; i < TABS.size(); ++i) {
    app.tab = Tab(i);
    const auto rows = get_rows(app);
    EXPECT_EQ(total_rows(app), rows.size()) << TABS[i].label;
    // Pads each label to ten characters, so "1:Volume" (eight characters) gets two spaces before
    // the colon.
    listing += std::string(TABS[i].label) + std::string(10 - TABS[i].label.size(), ' ') + ':';
    for (const auto& r : rows) listing += " " + r.sym;
    listing += '\n';
  }
  EXPECT_EQ(listing,
            "1:Volume  : ABC B Z a AB\n"
            "2:Gainers : B\n"
            "3:Losers  : Z AB\n"
            "4:Gaps    : B AB Z a ABC\n"  // |-7.5| > 6.0 > |-1.0| > 0.5 > absent (0)
            "5:Active  : Z AB ABC B a\n"
            "6:HOD     : AB ABC a\n"  // hodc compared unsigned: 4e9 is the largest
            "7:Vol/Min : AB Z a ABC B\n"
            "8:All     : AB ABC B Z a\n");
  EXPECT_EQ(size_t(AH_TAB), TABS.size());  // the ninth tab, after the eight above
}

TEST(Tabs, GapsAndChangesCountAbsentAsZero) {
  App app(50);
  SymbolRow minus = symbol_row("M");
  minus.gap = -7.5;
  SymbolRow plus = symbol_row("P");
  plus.gap = 6.0;
  SymbolRow none = symbol_row("N");
  app.tab = Tab::kGaps;
  // The rows go in opposite to the expected order, so the result comes from the key and not from
  // insertion.
  insert(app, none);
  insert(app, plus);
  insert(app, minus);
  EXPECT_EQ(syms(get_rows(app)), (Syms{"M", "P", "N"}));

  const TabDef& gaps = tab_def(Tab::kGaps);
  SymbolRow zero = symbol_row("O");
  zero.gap = -0.0;
  // An absent gap and -0.0 give the same key, so absent counts as zero.
  EXPECT_EQ(ranked_row(none, gaps).key, ranked_row(zero, gaps).key);
  // Rows sort ascending by key, so -7.5 (magnitude 7.5) gets a smaller key than 6.0 and comes
  // first.
  EXPECT_LT(ranked_row(minus, gaps).key, ranked_row(plus, gaps).key);
  const TabDef& losers = tab_def(Tab::kLosers);
  SymbolRow down = symbol_row("D");
  down.chg = -0.5;
  // In Losers, a change of -0.5 ranks ahead of an absent change, which counts as 0.
  EXPECT_LT(ranked_row(down, losers).key, ranked_row(none, losers).key);
}

TEST(Tabs, AllTabIsByteOrder) {
  App app(50);
  app.tab = Tab::kAll;
  for (const char* s : {"b", "ABC", "É", "B", "ab", "AB", "Z", "a", "A"}) insert(app, symbol_row(s));
  // Plain byte comparison puts upper case before lower case. É comes last because its UTF-8 lead
  // byte is above every ASCII byte.
  EXPECT_EQ(syms(get_rows(app)), (Syms{"A", "AB", "ABC", "B", "Z", "a", "ab", "b", "É"}));
}

TEST(Tabs, SymbolTabsAreCappedAfterHoursIsNot) {
  // 80 symbol rows with a cap of 50, as the expected sizes show, plus 80 after-hours rows that the
  // cap does not touch.
  App app = app_with_rows(80, 50);
  for (int i = 0; i < 80; ++i) app.ah_rows.push_back(ah_row("H" + std::to_string(i)));
  app.tab = Tab::kVolume;
  EXPECT_EQ(get_rows(app).size(), 50u);
  EXPECT_EQ(total_rows(app), 50u);
  app.tab = AH_TAB;
  EXPECT_EQ(total_rows(app), 80u);
  EXPECT_EQ(ah_visible_rows(app).size(), 80u);

  // A cap of 0 shows nothing, even on the unfiltered All tab.
  App none = app_with_rows(80, 0);
  none.tab = Tab::kAll;
  EXPECT_TRUE(get_rows(none).empty());
  EXPECT_EQ(total_rows(none), 0u);

  // The largest cap shows all 80 rows.
  App all = app_with_rows(80, std::numeric_limits<uint64_t>::max());
  all.tab = Tab::kAll;
  EXPECT_EQ(get_rows(all).size(), 80u);
  EXPECT_EQ(total_rows(all), 80u);
}

TEST(Tabs, AfterHoursKeepsFeedOrderUnderSearch) {
  // A cap of 1 with three matching after-hours rows shows that the cap does not apply to them.
  App app(1);
  app.ah_rows = {ah_row("ZZ"), ah_row("AB"), ah_row("QQ"), ah_row("XAB")};
  app.ah_rows[2].name = "Abba Corp";
  app.search = "ab";
  // QQ matches through its name "Abba Corp", XAB by a substring, and ZZ drops out. The survivors
  // keep feed order instead of being sorted.
  EXPECT_EQ(syms(ah_visible_rows(app)), (Syms{"AB", "QQ", "XAB"}));
  app.tab = AH_TAB;
  EXPECT_EQ(total_rows(app), 3u);
}

// A NaN key is no part of the feed, but must not break the sort: it orders as an
// absent value (0.0), the cap holds, and every row comes back once.
TEST(Tabs, NotANumberKeysSortAsAbsent) {
  for (uint64_t cap : {uint64_t(50), std::numeric_limits<uint64_t>::max()}) {
    App app(cap);
    App as_absent(cap);
    // 600 rows cycle through four kinds by i % 4: kind 0 has a NaN gap, kind 1 a NaN change, and
    // the rest finite values.
    for (int i = 0; i < 600; ++i) {
      SymbolRow r = symbol_row("R" + std::to_string(i));
      const int kind = i % 4;
      r.gap = kind == 0 ? std::optional<double>(kNotANumber) : std::optional<double>((i % 7) - 3.0);
      // Negating the NaN sets its sign bit, so NaNs of both signs are sorted.
      r.chg = kind == 1 ? std::optional<double>(-kNotANumber) : std::optional<double>((i % 5) - 2.0);
      insert(app, r);
      if (kind == 0) r.gap.reset();
      if (kind == 1) r.chg.reset();
      insert(as_absent, r);
    }
    // Same keys inserted in the same order: both maps iterate alike.
    ASSERT_TRUE(std::equal(app.symbol_map.begin(), app.symbol_map.end(), as_absent.symbol_map.begin(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }));
    for (size_t i = 0; i < TABS.size(); ++i) {
      app.tab = as_absent.tab = Tab(i);
      const auto rows = get_rows(app);
      EXPECT_EQ(syms(rows), syms(get_rows(as_absent))) << TABS[i].label;
      EXPECT_EQ(rows.size(), total_rows(app)) << TABS[i].label;
      // Only the unfiltered tabs must reach the cap. With cap 50 they show 50 rows; with the
      // largest cap they show all 600.
      if (TABS[i].filter == no_filter) {  // every row is shown
        EXPECT_EQ(rows.size(), std::min<uint64_t>(cap, 600));
      }
    }
  }
}

}  // namespace
}  // namespace state
