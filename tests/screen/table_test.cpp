/*
 * Checks the table band drawn by reference::render_table. The band is a bordered box holding the
 * tab bar, a blank line, the column header, the visible rows and a footer of key hints ending in a
 * position counter. Tests fill a state::App, using symbol_map for the regular tabs and ah_rows for
 * the after-hours tab. Each renders into a fresh buffer through table_screen. It then compares
 * whole screens, or uses looks, row_text and fg_map to compare each cell's text, foreground and
 * background. The cases cover cell formats and colours, the row window under scroll, stripes, the
 * active tab and search indicators, narrow bands and the band's bounds.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "reference/frame.hpp"
#include "screen_support.hpp"
#include "state/app.hpp"
#include "state/tabs.hpp"
#include "support/buffer_text.hpp"

namespace screen {
namespace {

using namespace screen_test;
using namespace tui::colors;

// Gives the table the whole buffer as its band.
tui::Buffer table_screen(const state::App& app, uint16_t width, uint16_t height) {
  tui::Buffer buf(width, height);
  reference::render_table(app, buf, buf.area());
  return buf;
}

feed::SymbolRow worked_symbol_row() {
  feed::SymbolRow r;
  r.sym = "ABCD";
  r.last = 189.5;
  r.chg = 2.345;
  r.vol = 1234567;
  r.rvol = 2.5;
  r.hod = 190.25;
  r.hodc = 3;
  r.dvol = 234000000;
  r.vpm = 12345;
  return r;
}

TEST(Table, WorkedSymbolRow) {
  state::App app(50);
  feed::SymbolRow second = sym_row("EF", 0.5);  // lower volume: second in "1:Volume"
  second.vol = 10;
  // Both rows go straight into symbol_map, and the tab's ordering decides where they are drawn.
  app.symbol_map.emplace("ABCD", worked_symbol_row());
  app.symbol_map.emplace("EF", second);

  // Height 9 leaves seven inner lines: tab bar, blank, header, the two rows, one empty line and
  // the footer. The footer's "1/2" is the first shown row's position over the list length. EF's
  // last of 0.5 shows with four decimals as 0.5000, while 189.5 shows with two.
  const tui::Buffer buf = table_screen(app, 100, 9);
  EXPECT_EQ(support::screen_text(buf),
            "┌──────────────────────────────────────────────────────────────────────────────────────────────────┐\n"
            "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]          │\n"
            "│                                                                                                  │\n"
            "│ Sym     Last     Chg%     Vol      RVol    Gap%     HOD      HOD#    $Vol     VPM                │\n"
            "│ ABCD     189.50    +2.3%     1.2M    2.5x        -   190.25       3  $234.0M     12K             │\n"
            "│ EF       0.5000        -       10       -        -        -       0       $0       0             │\n"
            "│                                                                                                  │\n"
            "│1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  1/2                           │\n"
            "└──────────────────────────────────────────────────────────────────────────────────────────────────┘");
  // The header spans the width; the second row is striped, its absent members dark gray.
  EXPECT_EQ(looks(buf, 3),
            "│ Sym     Last     Chg%     Vol      RVol    Gap%     HOD      HOD#    $Vol     VPM                │\n"
            " HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH \n"
            "                                                                                                    ");
  // Only the symbol (bold white), the change (green), the relative volume (cyan at 2.5x), the
  // absent gap (dark gray) and the nonzero hodc (yellow) are coloured. Last, volume, HOD, $Vol and
  // VPM stay plain.
  EXPECT_EQ(looks(buf, 4),
            "│ ABCD     189.50    +2.3%     1.2M    2.5x        -   190.25       3  $234.0M     12K             │\n"
            " WWWWWWW          GGGGGGGG          CCCCCCC dddddddd          YYYYYYY                               \n"
            "                                                                                                    ");
  // The second row carries the stripe background across the whole inner width. Its absent change,
  // relative volume and gap are dark gray, and so is its hodc of 0.
  EXPECT_EQ(looks(buf, 5),
            "│ EF       0.5000        -       10       -        -        -       0       $0       0             │\n"
            " WWWWWWW          dddddddd          ddddddd dddddddd          ddddddd                               \n"
            " ================================================================================================== ");
}

// Selects the after-hours list, whose rows come from ah_rows instead of symbol_map. Its columns
// are Last, Chg%, Prev, Vol and $Vol.
TEST(Table, WorkedAfterHoursRow) {
  state::App app(50);
  app.tab = state::AH_TAB;
  app.ah_rows.push_back({"WXYZ", std::nullopt, 0.8125, 0.842, -3.5, 850, 690.5});
  app.ah_rows.push_back({"LONGSYMBOL", "Long", 0.0, 2.0, 0.0, 2500, 2500.0});

  // Width 60 cuts both the tab bar and the footer at the right border. In the expected text a last
  // of 0.0 shows "-", 0.842 shows four decimals, and 2500 shows as 2K.
  const tui::Buffer buf = table_screen(app, 60, 9);
  // A symbol longer than six characters is cut by its column; a zero last price is
  // listed (no price test after hours).
  EXPECT_EQ(support::screen_text(buf),
            "┌──────────────────────────────────────────────────────────┐\n"
            "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:H│\n"
            "│                                                          │\n"
            "│ Sym     Last     Chg%     Prev     Vol      $Vol         │\n"
            "│ WXYZ     0.8125    -3.5%   0.8420      850     $690      │\n"
            "│ LONGSY        -    +0.0%     2.00       2K      $2K      │\n"
            "│                                                          │\n"
            "│1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear│\n"
            "└──────────────────────────────────────────────────────────┘");
  // On the after-hours tab the header is bold underlined cyan ('A'), where the symbol tabs use
  // bold underlined white ('H').
  EXPECT_EQ(looks(buf, 3),
            "│ Sym     Last     Chg%     Prev     Vol      $Vol         │\n"
            " AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA \n"
            "                                                            ");
  // After-hours rows colour just three columns: the symbol, the change (red here, for −3.5) and
  // Prev in dark gray.
  EXPECT_EQ(looks(buf, 4),
            "│ WXYZ     0.8125    -3.5%   0.8420      850     $690      │\n"
            " WWWWWWW          RRRRRRRR dddddddd                         \n"
            "                                                            ");
  // A change of 0.0 shows white. The second shown row is striped, as in the symbol tabs.
  EXPECT_EQ(looks(buf, 5),
            "│ LONGSY        -    +0.0%     2.00       2K      $2K      │\n"
            " WWWWWWW          wwwwwwww dddddddd                         \n"
            " ========================================================== ");
}

// The expected rows show that a change of −0.04 keeps its sign as −0.0% in red, and 0.04 shows
// +0.0% in green. Only an exact zero, positive or negative, shows +0.0% in white. Relative volume
// 1.99 prints as 2.0x yet stays white, while 2.0 and 7.25 are cyan, so the cyan test uses the
// value rather than the printed text. The gap follows the change's rules.
TEST(Table, ChangeAndRelativeVolumeColours) {
  // "8:All" orders by symbol, so the rows come out A, B, C, D, E.
  state::App app(50);
  app.tab = state::Tab::kAll;
  // Each case sets only the members whose colours are checked. The price keeps sym_row's default
  // of 10.
  const struct {
    const char* sym;
    std::optional<double> chg, rvol, gap;
    uint32_t hodc;
  } cases[] = {
      {"A", -0.04, 2.0, -0.04, 1},
      {"B", 0.04, 1.99, 0.04, 0},
      {"C", 0.0, 0.0, 0.0, 0},
      {"D", -0.0, 7.25, -0.0, 0},
      {"E", std::nullopt, std::nullopt, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    feed::SymbolRow r = sym_row(c.sym);
    r.chg = c.chg;
    r.rvol = c.rvol;
    r.gap = c.gap;
    r.hodc = c.hodc;
    app.symbol_map.emplace(c.sym, r);
  }
  // Height 12 gives room for all five rows, which land on buffer rows 4 to 8.
  const tui::Buffer buf = table_screen(app, 100, 12);
  // A change rounding to zero shows +0.0% in white whatever its sign; relative volume is
  // cyan from 2.0x; the gap follows the change's rules; new highs in yellow.
  std::string rows;
  // Joins each data row's text with its foreground map for a single comparison.
  for (uint16_t y = 4; y < 9; ++y) rows += row_text(buf, y) + "\n" + fg_map(buf, y) + "\n";
  EXPECT_EQ(rows,
            "│ A         10.00    -0.0%        0    2.0x    -0.0%        -       1       $0       0             │\n"
            " WWWWWWW          RRRRRRRR          CCCCCCC RRRRRRRR          YYYYYYY                               \n"
            "│ B         10.00    +0.0%        0    2.0x    +0.0%        -       0       $0       0             │\n"
            " WWWWWWW          GGGGGGGG          wwwwwww GGGGGGGG          ddddddd                               \n"
            "│ C         10.00    +0.0%        0    0.0x    +0.0%        -       0       $0       0             │\n"
            " WWWWWWW          wwwwwwww          wwwwwww wwwwwwww          ddddddd                               \n"
            "│ D         10.00    +0.0%        0    7.2x    +0.0%        -       0       $0       0             │\n"
            " WWWWWWW          wwwwwwww          CCCCCCC wwwwwwww          ddddddd                               \n"
            "│ E         10.00        -        0       -        -        -       0       $0       0             │\n"
            " WWWWWWW          dddddddd          ddddddd dddddddd          ddddddd                               \n");
}

// One windowing case: the buffer height, the number of rows to create, the scroll to set and the
// expected screen.
struct LayoutCase {
  uint16_t height;
  uint64_t rows;
  uint64_t scroll;
  std::string screen;
};

// Each case makes rows S0 … S(n−1) with change 10 − i and price 100 − i, so Gainers shows them in
// index order. In the expected screens, a scroll of 9 or UINT64_MAX with three rows shows only S2,
// with the footer at 3/3. An empty list shows 0/0.
TEST(Table, RowWindowAndMinimumHeight) {
  // Rows S0, S1, S2 in "2:Gainers" order (largest change first).
  const LayoutCase cases[] = {
      // Inner height 3: border only.
      {5, 3, 0,
       "┌──────────────────────────────────────────────────────────────────────────────────────────────────┐\n"
       "│                                                                                                  │\n"
       "│                                                                                                  │\n"
       "│                                                                                                  │\n"
       "└──────────────────────────────────────────────────────────────────────────────────────────────────┘"},
      // Inner height 4: tab bar, blank, header alone, footer.
      {6, 3, 0,
       "┌──────────────────────────────────────────────────────────────────────────────────────────────────┐\n"
       "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]          │\n"
       "│                                                                                                  │\n"
       "│ Sym     Last     Chg%     Vol      RVol    Gap%     HOD      HOD#    $Vol     VPM                │\n"
       "│1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  1/3                           │\n"
       "└──────────────────────────────────────────────────────────────────────────────────────────────────┘"},
      // Room for two rows: the first two.
      {8, 3, 0,
       "┌──────────────────────────────────────────────────────────────────────────────────────────────────┐\n"
       "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]          │\n"
       "│                                                                                                  │\n"
       "│ Sym     Last     Chg%     Vol      RVol    Gap%     HOD      HOD#    $Vol     VPM                │\n"
       "│ S0       100.00   +10.0%        0       -        -        -       0       $0       0             │\n"
       "│ S1        99.00    +9.0%        0       -        -        -       0       $0       0             │\n"
       "│1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  1/3                           │\n"
       "└──────────────────────────────────────────────────────────────────────────────────────────────────┘"},
      // Scrolled by one.
      {8, 3, 1,
       "┌──────────────────────────────────────────────────────────────────────────────────────────────────┐\n"
       "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]          │\n"
       "│                                                                                                  │\n"
       "│ Sym     Last     Chg%     Vol      RVol    Gap%     HOD      HOD#    $Vol     VPM                │\n"
       "│ S1        99.00    +9.0%        0       -        -        -       0       $0       0             │\n"
       "│ S2        98.00    +8.0%        0       -        -        -       0       $0       0             │\n"
       "│1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  2/3                           │\n"
       "└──────────────────────────────────────────────────────────────────────────────────────────────────┘"},
      // Scroll past the end: the last row alone; the footer shows the length twice.
      {8, 3, 9,
       "┌──────────────────────────────────────────────────────────────────────────────────────────────────┐\n"
       "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]          │\n"
       "│                                                                                                  │\n"
       "│ Sym     Last     Chg%     Vol      RVol    Gap%     HOD      HOD#    $Vol     VPM                │\n"
       "│ S2        98.00    +8.0%        0       -        -        -       0       $0       0             │\n"
       "│                                                                                                  │\n"
       "│1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  3/3                           │\n"
       "└──────────────────────────────────────────────────────────────────────────────────────────────────┘"},
      {8, 3, UINT64_MAX,
       "┌──────────────────────────────────────────────────────────────────────────────────────────────────┐\n"
       "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]          │\n"
       "│                                                                                                  │\n"
       "│ Sym     Last     Chg%     Vol      RVol    Gap%     HOD      HOD#    $Vol     VPM                │\n"
       "│ S2        98.00    +8.0%        0       -        -        -       0       $0       0             │\n"
       "│                                                                                                  │\n"
       "│1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  3/3                           │\n"
       "└──────────────────────────────────────────────────────────────────────────────────────────────────┘"},
      // Empty list: header only.
      {8, 0, 4,
       "┌──────────────────────────────────────────────────────────────────────────────────────────────────┐\n"
       "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]          │\n"
       "│                                                                                                  │\n"
       "│ Sym     Last     Chg%     Vol      RVol    Gap%     HOD      HOD#    $Vol     VPM                │\n"
       "│                                                                                                  │\n"
       "│                                                                                                  │\n"
       "│1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  0/0                           │\n"
       "└──────────────────────────────────────────────────────────────────────────────────────────────────┘"},
  };
  for (const auto& c : cases) {
    state::App app(50);
    app.tab = state::Tab::kGainers;
    // The scroll is set directly rather than through handle_key, so any out-of-range value reaches
    // the renderer unchanged.
    app.scroll = c.scroll;
    for (uint64_t i = 0; i < c.rows; ++i) {
      feed::SymbolRow r = sym_row(fmt::format("S{}", i), 100.0 - double(i));
      r.chg = 10.0 - double(i);
      app.symbol_map.emplace(r.sym, r);
    }
    EXPECT_EQ(support::screen_text(table_screen(app, 100, c.height)), c.screen)
        << "height " << c.height << " scroll " << c.scroll;
  }
}

// The stripe goes on every second shown row, counted from the first row on screen rather than by
// list index. With scroll 1, B is drawn unstriped and C striped.
TEST(Table, StripesCountFromTheFirstRowShown) {
  state::App app(50);
  app.tab = state::Tab::kAll;
  for (const char* s : {"A", "B", "C", "D"}) app.symbol_map.emplace(s, sym_row(s));
  // Reuses one App and changes only the scroll between the two passes.
  for (uint64_t scroll : {0u, 1u}) {
    app.scroll = scroll;
    // Height 10 leaves eight inner lines: tab bar, blank, header, four rows (buffer rows 4 to 7)
    // and the footer on row 8.
    const tui::Buffer buf = table_screen(app, 100, 10);  // room for four rows
    // Four rows are shown at scroll 0 and three at scroll 1.
    for (uint64_t pos = 0; pos < 4 - scroll; ++pos) {
      const auto y = uint16_t(4 + pos);
      // Column 2, just past the leading space, holds the symbol's letter. 'A' + scroll + pos gives
      // A to D at scroll 0 and B to D at scroll 1.
      EXPECT_EQ(cells_text(buf, y, 2, 1), std::string(1, char('A' + scroll + pos)));
      const tui::Color bg = pos % 2 ? tui::Color::rgb(20, 20, 28) : tui::Color{};
      // Columns 1 to 98 are the inner width of a 100-wide box.
      for (uint16_t x = 1; x < 99; ++x)
        ASSERT_EQ(look(buf, x, y).bg, bg) << "scroll " << scroll << " pos " << pos << " x " << x;
    }
    // Below the last row nothing is striped.
    for (uint16_t x = 1; x < 99; ++x) EXPECT_EQ(look(buf, x, 8 - scroll).bg, tui::Color{});
  }
}

// The active tab is bold black on white, or on cyan for the after-hours tab, and the other tabs
// are dark gray. In search mode, "Search: " plus the text and "_" follows in yellow. A search text
// on the after-hours tab outside search mode shows as "Filter: " in cyan.
TEST(Table, TabBarActiveTabAndIndicators) {
  const struct {
    state::Tab tab;
    bool search_mode;
    const char* search;
    std::string looks;  // the tab bar's row, with its foreground and background maps
  } cases[] = {
      {state::Tab::kVolume, false, "",
       "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]                              │\n"
       " kkkkkkkkkk ddddddddddd dddddddddd dddddddd dddddddddd ddddddd ddddddddddd ddddddd dddddd                               \n"
       " WWWWWWWWWW                                                                                                             "},
      {state::Tab::kVolPerMin, false, "",
       "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]                              │\n"
       " dddddddddd ddddddddddd dddddddddd dddddddd dddddddddd ddddddd kkkkkkkkkkk ddddddd dddddd                               \n"
       "                                                               WWWWWWWWWWW                                              "},
      {state::AH_TAB, false, "",
       "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]                              │\n"
       " dddddddddd ddddddddddd dddddddddd dddddddd dddddddddd ddddddd ddddddddddd ddddddd kkkkkk                               \n"
       "                                                                                   CCCCCC                               "},
      {state::Tab::kLosers, true, "",
       "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]  Search: _                   │\n"
       " dddddddddd ddddddddddd kkkkkkkkkk dddddddd dddddddddd ddddddd ddddddddddd ddddddd dddddd  YYYYYYYYY                    \n"
       "                        WWWWWWWWWW                                                                                      "},
      // The search as typed, not upper-cased.
      {state::Tab::kGaps, true, "nvé",
       "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]  Search: nvé_                │\n"
       " dddddddddd ddddddddddd dddddddddd kkkkkkkk dddddddddd ddddddd ddddddddddd ddddddd dddddd  YYYYYYYYYYYY                 \n"
       "                                   WWWWWWWW                                                                             "},
      {state::AH_TAB, false, "AB",
       "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]  Filter: AB                  │\n"
       " dddddddddd ddddddddddd dddddddddd dddddddd dddddddddd ddddddd ddddddddddd ddddddd kkkkkk  CCCCCCCCCC                   \n"
       "                                                                                   CCCCCC                               "},
  };
  // Each case starts from a fresh App, so no tab or search text carries over between cases.
  for (const auto& c : cases) {
    state::App app(50);
    app.tab = c.tab;
    app.search_mode = c.search_mode;
    app.search = c.search;
    // Width 120 leaves room after the 88-column bar for the two spaces and the indicator.
    const tui::Buffer buf = table_screen(app, 120, 8);
    EXPECT_EQ(looks(buf, 1), c.looks) << "tab " << int(c.tab) << " search " << c.search;
  }
}

// The bar is 88 columns wide. Width 89 leaves 87 inner columns and drops the closing bracket of
// "[9:AH]". Width 60 leaves 58 and cuts inside "[6:HOD]". Width 90 leaves exactly 88, so the bar
// fills the row.
TEST(Table, TabBarCutInANarrowBand) {
  state::App app(50);
  app.search = "AB";
  const struct {
    uint16_t width;
    std::string bar;
  } cases[] = {
      {89, "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH│"},
      {60, "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:H│"},
      // The whole bar fits, and the indicator is cut after its two spaces.
      {90, "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]│"},
  };
  // Only row 1, the tab bar, is compared. Height 8 is enough for the bar to be drawn.
  for (const auto& c : cases) EXPECT_EQ(row_text(table_screen(app, c.width, 8), 1), c.bar) << c.width;
}

// The search "ab" matches ignoring case, in the symbol (ABC, XAB) or in the second member's text
// ("Crab Cakes" for QQQ). XYZ is left out, and the footer's "1/3" counts only the three matches.
// With a cap of 1, all three are still listed.
TEST(Table, AfterHoursSearchListsAndCountsMatchesOnly) {
  state::App app(1);  // the cap does not apply after hours
  app.tab = state::AH_TAB;
  app.search = "ab";
  app.ah_rows = {{"ABC", {}, 1, 1, 1, 1, 1},
                 {"XYZ", {}, 1, 1, 1, 1, 1},
                 {"XAB", {}, 1, 1, 1, 1, 1},
                 {"QQQ", "Crab Cakes", 1, 1, 1, 1, 1}};
  EXPECT_EQ(support::screen_text(table_screen(app, 80, 10)),
            "┌──────────────────────────────────────────────────────────────────────────────┐\n"
            "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:A│\n"
            "│                                                                              │\n"
            "│ Sym     Last     Chg%     Prev     Vol      $Vol                             │\n"
            "│ ABC        1.00    +1.0%     1.00        1       $1                          │\n"
            "│ XAB        1.00    +1.0%     1.00        1       $1                          │\n"
            "│ QQQ        1.00    +1.0%     1.00        1       $1                          │\n"
            "│                                                                              │\n"
            "│1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  1/3       │\n"
            "└──────────────────────────────────────────────────────────────────────────────┘");
}

// The band covers buffer rows 3 to 8. Rows above and below it must stay blank after rendering.
TEST(Table, NothingOutsideTheBand) {
  state::App app(50);
  app.symbol_map.emplace("A", sym_row("A"));
  tui::Buffer buf(100, 12);
  reference::render_table(app, buf, tui::Rect{0, 3, 100, 6});
  for (uint16_t y : {0, 1, 2, 9, 10, 11}) EXPECT_EQ(row_text(buf, y), std::string(100, ' ')) << y;
  // With a zero-height band at row 11 nothing is drawn, not even a border, so the row stays blank.
  reference::render_table(app, buf, tui::Rect{0, 11, 100, 0});  // a band of height 0 shows nothing
  EXPECT_EQ(row_text(buf, 11), std::string(100, ' '));
}

}  // namespace
}  // namespace screen
