// Texts far longer than their cells: a 20 MB symbol and a 1 MB sector show exactly what
// their first characters show, through the program's path as through the reference.
#include <gtest/gtest.h>

#include <string>

#include "reference/frame.hpp"
#include "screen/panels.hpp"
#include "screen_support.hpp"
#include "state/apply.hpp"
#include "support/buffer_text.hpp"

namespace screen {
namespace {

// The program's path (live_frame through a LiveView) and reference::draw_frame each render the
// same App into their own 80×13 buffer. The program's picture is checked in full as text, and then
// every cell of the two buffers must match.
TEST(LongText, ShowsWhatItsFirstCharactersShow) {
  state::AppHandle shared = state::make_app(50);
  // 20 << 20 is 20,971,520 'A's after "LONG". The table's symbol column shows only "LONGAA" of it,
  // and the leader line shows 62 A's.
  feed::SymbolRow long_row = screen_test::sym_row("LONG" + std::string(20 << 20, 'A'), 12.5);
  long_row.chg = 1.5;
  long_row.vol = 9'000'000;
  long_row.dvol = 9e6;
  long_row.hod = 12.5;
  long_row.hodc = 3;
  // 1 << 20 is 1,048,576 'x's after "Technology". The sector line cuts the name to its first
  // twelve bytes, "Technologyxx".
  long_row.sector = "Technology" + std::string(1 << 20, 'x');
  feed::SymbolRow short_row = screen_test::sym_row("OK", 2.0);
  short_row.vol = 5;
  feed::WsMessage msg = feed::Snapshot{{long_row, short_row}};
  state::MessageApplier applier;
  // The snapshot reaches symbol_map through the applier's prepare, commit and tidy calls rather
  // than by direct insertion.
  applier.prepare(msg, shared->app.symbol_map);
  applier.commit(shared->app, msg);
  applier.tidy();
  shared->app.connected = true;

  tui::Buffer literal(80, 13), live(80, 13);
  reference::draw_frame(literal, shared);
  {
    // The view is scoped to this block, so it is built fresh for this single frame.
    state::LiveView view;
    draw_frame(live, live_frame(shared->app, view, live.area()));
  }
  // The inner width is 78 columns. "$ Leaders:  LONG" takes 16 of them, leaving 62 A's. "HOD
  // Breaks:  1 symbols  ·  Top: LONG" takes 36, leaving the 42 A's below.
  const std::string as = std::string(62, 'A');
  EXPECT_EQ(support::screen_text(live),
            "┌ Ambertide Scanner ───────────────────────────────────────────────────────────┐\n"
            "│● Connected  │  2 symbols  │  ▲ 1  ▼ 0  ─ 1                                   │\n"
            "│Sectors:  Technologyxx +1.5%                                                  │\n"
            "│$ Leaders:  LONG" +
                as +
                "│\n"
                "│HOD Breaks:  1 symbols  ·  Top: LONG" +
                std::string(42, 'A') +
                "│\n"
                "└──────────────────────────────────────────────────────────────────────────────┘\n"
                "┌──────────────────────────────────────────────────────────────────────────────┐\n"
                "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:A│\n"
                "│                                                                              │\n"
                "│ Sym     Last     Chg%     Vol      RVol    Gap%     HOD      HOD#    $Vol    │\n"
                "│ LONGAA    12.50    +1.5%     9.0M       -        -    12.50       3    $9.0M │\n"
                "│1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  1/2       │\n"
                "└──────────────────────────────────────────────────────────────────────────────┘");
  // Cells carry colours and attributes as well as text, so this also holds the styles of the two
  // paths equal.
  EXPECT_EQ(live.cells(), literal.cells());
}

}  // namespace
}  // namespace screen
