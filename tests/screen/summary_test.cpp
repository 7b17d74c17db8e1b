/*
 * Checks the summary band drawn by reference::render_summary: a titled box with four inner lines
 * for connection and breadth, sector averages, dollar-volume leaders and high-of-day breaks. Each
 * test fills a state::App's symbol_map by hand and renders into a fresh buffer. It then compares
 * an inner line's text, or uses text_looks to check the colours of each part. The local helpers
 * build expected box lines, read an inner line back without trailing blanks, and make rows that
 * set only the members a test cares about.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "reference/frame.hpp"
#include "reference/text.hpp"
#include "screen_support.hpp"
#include "state/app.hpp"
#include "support/buffer_text.hpp"

namespace screen {
namespace {

using namespace screen_test;
using namespace tui::colors;

// Pads by display width rather than byte count, since "●", "│" and "▲" take several bytes each.
// The text must be no wider than inner.
std::string boxed(const std::string& text, size_t inner) {
  return "│" + text + std::string(inner - reference::text_width(text), ' ') + "│";
}
// "─" is three bytes in UTF-8, so it is appended n times instead of using std::string(n, c).
std::string dashes(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "─";
  return s;
}

// The default 80×6 gives a top border, the four inner lines and a bottom border.
tui::Buffer render(const state::App& app, uint16_t width = 80, uint16_t height = 6) {
  tui::Buffer buf(width, height);
  reference::render_summary(app, buf, buf.area());
  return buf;
}

// The text of inner line `n` (1 to 4), trailing blanks removed.
std::string line(const tui::Buffer& buf, uint16_t n) {
  // Starts at column 1 and takes width − 2 cells, leaving out both border columns.
  std::string s = cells_text(buf, n, 1, buf.width() - 2);
  // On an all-blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text
  // is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

feed::SymbolRow row(std::string sym, double last, std::optional<double> chg = {},
                    std::optional<std::string> sector = {}, double dvol = 0, uint32_t hodc = 0) {
  feed::SymbolRow r = sym_row(std::move(sym), last);
  r.chg = chg;
  r.sector = std::move(sector);
  r.dvol = dvol;
  r.hodc = hodc;
  return r;
}

// insert_or_assign keys by symbol, so adding the same symbol again replaces the earlier row.
void add(state::App& app, const feed::SymbolRow& r) { app.symbol_map.insert_or_assign(r.sym, r); }

TEST(Summary, EmptyAndDisconnected) {
  const state::App app(50);
  const tui::Buffer buf = render(app);
  EXPECT_EQ(support::screen_text(buf), "┌ Ambertide Scanner " + dashes(59) + "┐\n" +
                                           boxed("● Disconnected  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0", 78) + "\n" +
                                           boxed("Sectors:  no data", 78) + "\n" + boxed("$ Leaders:  no data", 78) +
                                           "\n" + boxed("HOD Breaks:  0 symbols", 78) + "\n" + "└" + dashes(78) + "┘");
  EXPECT_TRUE(text_looks(buf, 1, "●", fg_look(kRed)));
  EXPECT_TRUE(text_looks(buf, 1, " Disconnected  │  0 symbols  │  ", Look{}));
  EXPECT_TRUE(text_looks(buf, 1, "▲ 0", fg_look(kGreen)));
  EXPECT_TRUE(text_looks(buf, 1, "▼ 0", fg_look(kRed)));
  EXPECT_TRUE(text_looks(buf, 1, "─ 0", fg_look(kDarkGray)));
  EXPECT_TRUE(text_looks(buf, 2, "Sectors:  no data", fg_look(kDarkGray)));
  EXPECT_TRUE(text_looks(buf, 3, "$ Leaders:  no data", fg_look(kDarkGray)));
  EXPECT_TRUE(text_looks(buf, 4, "HOD Breaks:  ", fg_look(kDarkGray)));
  EXPECT_TRUE(text_looks(buf, 4, "0 symbols", Look{}));
  EXPECT_TRUE(text_looks(buf, 0, " Ambertide Scanner ", Look{}));
}

// The expected line counts 5 symbols, because only priced rows count. It shows ▲ 2 (1.0 and 0.5)
// and ▼ 1 (−0.04). ─ is the priced rows less ▲ and ▼: 5 − 2 − 1 = 2.
TEST(Summary, BreadthCounts) {
  state::App app(50);
  app.connected = true;
  add(app, row("UP1", 10, 1.0));
  add(app, row("UP2", 10, 0.5));
  // A change of −0.04 counts as down, even though it would round to −0.0%.
  add(app, row("DN", 10, -0.04));
  add(app, row("FLAT", 10, 0.0));
  add(app, row("NOCHG", 10));
  add(app, row("NOPX", 0));  // no price: not counted as priced
  const tui::Buffer buf = render(app);
  EXPECT_EQ(line(buf, 1), "● Connected  │  5 symbols  │  ▲ 2  ▼ 1  ─ 2");
  EXPECT_TRUE(text_looks(buf, 1, "●", fg_look(kGreen)));
  EXPECT_TRUE(text_looks(buf, 1, " Connected  │  5 symbols  │  ", Look{}));
  EXPECT_TRUE(text_looks(buf, 1, "▲ 2", fg_look(kGreen)));
  EXPECT_TRUE(text_looks(buf, 1, "▼ 1", fg_look(kRed)));
  EXPECT_TRUE(text_looks(buf, 1, "─ 2", fg_look(kDarkGray)));
}

TEST(Summary, UnpricedRowsCountEverywhereButPricedAndLeaders) {
  state::App app(50);
  add(app, row("AAA", 0, 1.5, "Tech", 5e6, 4));
  add(app, row("BBB", 0, 1.5, "Tech", 6e6, 0));
  const tui::Buffer buf = render(app);
  // Neither row has a price, so the symbol count is 0. Both rows still count toward ▲, which
  // pushes ─ (priced − ▲ − ▼) below zero, and it is shown as 0.
  EXPECT_EQ(line(buf, 1), "● Disconnected  │  0 symbols  │  ▲ 2  ▼ 0  ─ 0");  // 0 - 2 shown as 0
  EXPECT_EQ(line(buf, 2), "Sectors:  Tech +1.5%");
  // Leaders are drawn from priced rows only, so both 5e6 and 6e6 are left out.
  EXPECT_EQ(line(buf, 3), "$ Leaders:  no data");
  // Only AAA has a nonzero hodc, so one symbol breaks even though neither row is priced.
  EXPECT_EQ(line(buf, 4), "HOD Breaks:  1 symbols  ·  Top: AAA 4x");
}

TEST(Summary, Sectors) {
  struct Member {
    std::optional<std::string> sector;
    std::optional<double> chg;
  };
  // Expected lines show each sector's mean change, (1 + 2 + 4) / 3 = 2.3 for Mix. At most three
  // sectors appear, largest absolute mean first. Names are cut to 12 bytes but never inside a
  // character: "ABCDEFGHIJKé" is 13 bytes, so the é that crosses byte 12 is dropped.
  const struct {
    const char* what;
    std::vector<Member> rows;
    const char* want;
  } cases[] = {
      {"average of zero", {{"Zero", 2.0}, {"Zero", -2.0}}, "Sectors:  Zero +0.0%"},
      {"by absolute average", {{"Up", 2.1}, {"Down", -3.4}}, "Sectors:  Down -3.4%  ·  Up +2.1%"},
      {"mean of the group", {{"Mix", 1.0}, {"Mix", 2.0}, {"Mix", 4.0}}, "Sectors:  Mix +2.3%"},
      {"three of four", {{"A", 1.0}, {"B", -4.0}, {"C", 3.0}, {"D", 2.0}}, "Sectors:  B -4.0%  ·  C +3.0%  ·  D +2.0%"},
      {"cut to 12 bytes", {{"Technology Services", 1.0}}, "Sectors:  Technology S +1.0%"},
      {"exactly 12 bytes", {{"ABCDEFGHIJé", 1.0}}, "Sectors:  ABCDEFGHIJé +1.0%"},
      {"2-byte character across the cut", {{"ABCDEFGHIJKé", 1.0}}, "Sectors:  ABCDEFGHIJK +1.0%"},
      {"3-byte character across the cut", {{"ABCDEFGHIJ€x", 1.0}}, "Sectors:  ABCDEFGHIJ +1.0%"},
      {"4-byte character across the cut", {{"ABCDEFGHI\xF0\x9F\x98\x80x", 1.0}}, "Sectors:  ABCDEFGHI +1.0%"},
      {"case-sensitive groups", {{"tech", 1.0}, {"Tech", -2.0}}, "Sectors:  Tech -2.0%  ·  tech +1.0%"},
      {"empty sector text is a group", {{"", 5.0}}, "Sectors:   +5.0%"},
      {"rows without change or sector are left out",
       {{std::nullopt, 9.0}, {"NoChg", std::nullopt}, {"S", -1.0}},
       "Sectors:  S -1.0%"},
      {"no group", {{std::nullopt, 9.0}, {"NoChg", std::nullopt}}, "Sectors:  no data"},
  };
  for (const auto& c : cases) {
    state::App app(50);
    int i = 0;
    // Each row gets a distinct symbol S0, S1, … and price 1, so no row is collapsed or excluded as
    // unpriced.
    for (const auto& m : c.rows) add(app, row(fmt::format("S{}", i++), 1, m.chg, m.sector));
    // At width 120 the sector line is not cut at the right edge.
    EXPECT_EQ(line(render(app, 120), 2), c.want) << c.what;
  }
}

// Past a few dozen sectors the grouping switches to a hash index; the groups and
// their order of first appearance must not change with it.
TEST(Summary, ManySectors) {
  // Builds 200 rows over 50 sectors, four rows each (i, i + 50, i + 100, i + 150).
  state::App app(50);
  for (int i = 0; i < 200; ++i) {
    const int sector = i % 50;
    // Sector 17 averages -9.0, sector 42 averages 8.0 and sector 3 averages 7.0 (each
    // over its four rows); every other sector averages 1.0.
    double chg = 1.0;
    // Sector 17 gets rows 17 and 67 at −8 and rows 117 and 167 at −10, a mean of −9. Sector 3 gets
    // 6, 6, 8, 8, a mean of 7.
    if (sector == 17) chg = i < 100 ? -8.0 : -10.0;
    if (sector == 42) chg = 8.0;
    if (sector == 3) chg = i < 100 ? 6.0 : 8.0;
    add(app, row(fmt::format("R{}", i), 1, chg, fmt::format("Sector{}", sector)));
  }
  // Ordered by absolute mean, 9, 8, 7, the rest at 1 are left out.
  EXPECT_EQ(line(render(app, 120), 2), "Sectors:  Sector17 -9.0%  ·  Sector42 +8.0%  ·  Sector3 +7.0%");
}

// Zero averages (+2 − 2) / 2 = 0 and shows white. Negative means show red and positive ones green,
// while the names and separators stay plain.
TEST(Summary, SectorColours) {
  state::App app(50);
  add(app, row("A", 1, -3.4, "Down"));
  add(app, row("B", 1, 2.1, "Up"));
  add(app, row("C", 1, 2.0, "Zero"));
  add(app, row("D", 1, -2.0, "Zero"));
  const tui::Buffer buf = render(app);
  EXPECT_EQ(line(buf, 2), "Sectors:  Down -3.4%  ·  Up +2.1%  ·  Zero +0.0%");
  EXPECT_TRUE(text_looks(buf, 2, "Sectors:  ", fg_look(kDarkGray)));
  EXPECT_TRUE(text_looks(buf, 2, "Down ", Look{}));
  EXPECT_TRUE(text_looks(buf, 2, "-3.4%", fg_look(kRed)));
  EXPECT_TRUE(text_looks(buf, 2, "  ·  ", Look{}));
  EXPECT_TRUE(text_looks(buf, 2, "+2.1%", fg_look(kGreen)));
  EXPECT_TRUE(text_looks(buf, 2, "+0.0%", fg_look(kWhite)));
}

TEST(Summary, DollarVolumeLeaders) {
  state::App app(50);
  // 999.4 shows as $999 and 1,500 as $2K. LOW at $10 is fourth and is left out of the three
  // leaders.
  add(app, row("MID", 5, {}, {}, 999.4));
  add(app, row("TOP", 5, {}, {}, 2'500'000));
  add(app, row("LOW", 5, {}, {}, 10));
  add(app, row("TWO", 5, {}, {}, 1'500));
  add(app, row("GONE", 0, {}, {}, 9e9));  // no price: never a leader
  tui::Buffer buf = render(app);
  EXPECT_EQ(line(buf, 3), "$ Leaders:  TOP $2.5M  ·  TWO $2K  ·  MID $999");
  EXPECT_TRUE(text_looks(buf, 3, "$ Leaders:  ", fg_look(kDarkGray)));
  EXPECT_TRUE(text_looks(buf, 3, "TOP", fg_look(kWhite, true)));
  EXPECT_TRUE(text_looks(buf, 3, " $2.5M", Look{}));
  EXPECT_TRUE(text_looks(buf, 3, "  ·  ", Look{}));

  // With only two priced rows the line lists two leaders, with no filler for the third.
  state::App two(50);
  add(two, row("A", 5, {}, {}, 1e6));
  add(two, row("B", 5, {}, {}, 2e6));
  EXPECT_EQ(line(render(two), 3), "$ Leaders:  B $2.0M  ·  A $1.0M");
}

// Four rows have a nonzero hodc, including the unpriced TWELVE. The top three by count follow, so
// ONE at 1x is left out and NONE is not counted.
TEST(Summary, HighOfDayBreaks) {
  state::App app(50);
  add(app, row("SEVEN", 5, {}, {}, 0, 7));
  add(app, row("THREE", 5, {}, {}, 0, 3));
  add(app, row("TWELVE", 0, {}, {}, 0, 12));  // counted whether priced or not
  add(app, row("ONE", 5, {}, {}, 0, 1));
  add(app, row("NONE", 5, {}, {}, 0, 0));
  const tui::Buffer buf = render(app);
  EXPECT_EQ(line(buf, 4), "HOD Breaks:  4 symbols  ·  Top: TWELVE 12x  SEVEN 7x  THREE 3x");
  EXPECT_TRUE(text_looks(buf, 4, "HOD Breaks:  ", fg_look(kDarkGray)));
  EXPECT_TRUE(text_looks(buf, 4, "4 symbols  ·  Top: ", Look{}));
  EXPECT_TRUE(text_looks(buf, 4, "TWELVE", fg_look(kYellow, true)));
  EXPECT_TRUE(text_looks(buf, 4, " 12x", fg_look(kYellow)));
  EXPECT_TRUE(text_looks(buf, 4, "SEVEN", fg_look(kYellow, true)));
  EXPECT_TRUE(text_looks(buf, 4, " 3x", fg_look(kYellow)));

  // A single breaking row is listed alone after "Top:".
  state::App one(50);
  add(one, row("SOLO", 5, {}, {}, 0, 2));
  EXPECT_EQ(line(render(one), 4), "HOD Breaks:  1 symbols  ·  Top: SOLO 2x");
}

// Ties keep the map's iteration order, as a stable sort of the walked rows would.
TEST(Summary, TiesKeepMapOrder) {
  // Builds 40 rows that all change +1.0 across eight sectors. Rows with i divisible by 3 have
  // $7.0M, and odd i have hodc 5, so every group holds more tied rows than the three shown.
  state::App app(50);
  for (int i = 0; i < 40; ++i) {
    add(app, row(fmt::format("T{}", i), 5, 1.0, fmt::format("Sec{}", i % 8), i % 3 == 0 ? 7e6 : 1e6, i % 2 ? 5 : 2));
  }
  std::vector<std::string> dvol_order, hod_order, sector_order;
  // Walks symbol_map in its own iteration order and records the first three symbols of each tie
  // group, plus the first three sectors met.
  for (const auto& [sym, r] : app.symbol_map) {
    if (r.dvol == 7e6 && dvol_order.size() < 3) dvol_order.push_back(sym);
    if (r.hodc == 5 && hod_order.size() < 3) hod_order.push_back(sym);
    // Every row here was given a sector, so the dereference always has a value.
    const std::string& s = *r.sector;
    if (sector_order.size() < 3 && std::find(sector_order.begin(), sector_order.end(), s) == sector_order.end())
      sector_order.push_back(s);
  }
  // Width 120 lets three entries of each line fit uncut.
  const tui::Buffer buf = render(app, 120);
  EXPECT_EQ(line(buf, 3),
            fmt::format("$ Leaders:  {} $7.0M  ·  {} $7.0M  ·  {} $7.0M", dvol_order[0], dvol_order[1], dvol_order[2]));
  // Every row has hodc 2 or 5, both above zero, so all 40 count as breaks.
  EXPECT_EQ(line(buf, 4), fmt::format("HOD Breaks:  40 symbols  ·  Top: {} 5x  {} 5x  {} 5x", hod_order[0],
                                      hod_order[1], hod_order[2]));
  EXPECT_EQ(line(buf, 2), fmt::format("Sectors:  {} +1.0%  ·  {} +1.0%  ·  {} +1.0%", sector_order[0], sector_order[1],
                                      sector_order[2]));
}

// Height 4 leaves two inner lines, so only the breadth and sector lines appear.
TEST(Summary, ShortBandCutsTheLowerLines) {
  state::App app(50);
  const tui::Buffer buf = render(app, 60, 4);
  EXPECT_EQ(support::screen_text(buf), "┌ Ambertide Scanner " + dashes(39) + "┐\n" +
                                           boxed("● Disconnected  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0", 58) + "\n" +
                                           boxed("Sectors:  no data", 58) + "\n" + "└" + dashes(58) + "┘");
}

// Width 22 leaves 20 inner columns, exactly the width of "● Disconnected  │  0".
TEST(Summary, NarrowBandCutsAtTheRightEdge) {
  state::App app(50);
  EXPECT_EQ(line(render(app, 22), 1), "● Disconnected  │  0");
}

}  // namespace
}  // namespace screen
