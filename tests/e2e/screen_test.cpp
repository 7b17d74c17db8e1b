// The real program's screen, read through a terminal emulator: start-up without a server,
// the live scanner after a snapshot, tab switches and a search.
#include <gtest/gtest.h>

#include <string>

#include "support/pty_session.hpp"
#include "support/ws_test_server.hpp"

namespace {

using namespace std::chrono_literals;

// Screen rows counted from 0: the status box takes rows 0 to 5, the second box's top border is row
// 6, its tab bar row 7, then a blank row, the column header at row 9 and the first symbol at row
// 10.
constexpr int kTabBar = 7;
constexpr int kHeader = 9;
constexpr int kFirstRow = 10;

// Four symbols: ZZZ has no change and shows "-", only ABCD has a relative volume, MSFT carries the
// name the search matches, and DEAD has a last price of 0, so it never appears in a table and is
// not counted in the "3 symbols" shown.
const std::string kSnapshot = R"({"type":"snapshot","symbols":[
 {"sym":"ABCD","last":189.5,"chg":2.345,"vol":1234567,"rvol":2.5,"hod":190.25,"hodc":3,"dvol":234000000,"tc":50,"vpm":12345,"sector":"Technology Services"},
 {"sym":"MSFT","name":"Aardvark Inc","last":12.3,"chg":-1.25,"vol":2000000,"hod":13,"hodc":0,"dvol":24600000,"tc":900,"vpm":10,"sector":"Finance"},
 {"sym":"ZZZ","last":0.5,"vol":5000,"hod":0.6,"hodc":12,"dvol":2500,"tc":1,"vpm":1},
 {"sym":"DEAD","last":0,"chg":9.0,"vol":99999999,"hod":1,"hodc":0,"dvol":1,"tc":1,"vpm":1}
]})";
// One after-hours symbol with fields of its own (prev, dvol), shown only on the AH tab.
const std::string kAfterHours = R"({"type":"afterhours","symbols":[
 {"sym":"WXYZ","last":0.8125,"prev":0.842,"chg":-3.5,"vol":850,"dvol":690.5}
]})";

// Rows `first` to `last` of the emulated screen, joined by '\n'.
std::string rows(const support::PtySession& s, int first, int last) {
  std::string out;
  // Rows are joined with no trailing newline, matching the expected strings, which end without
  // one.
  for (int row = first; row <= last; ++row) out += (row > first ? "\n" : "") + s.row_text(row);
  return out;
}

// Waits for rows `first` to `last` to show `expected` (a frame may be half written when a
// wait for one of its texts ends), then compares them.
void expect_rows(support::PtySession& s, int first, int last, const std::string& expected) {
  // The wait alone does not fail the test; the comparison after it does, and gtest then prints
  // both the expected and the actual rows.
  s.wait_until([&] { return rows(s, first, last) == expected; }, 10s);
  EXPECT_EQ(rows(s, first, last), expected);
}

support::SpawnOptions options(const std::string& url) {
  support::SpawnOptions o;
  // The expected rows are written for exactly this size: 120 columns and 24 rows.
  o.cols = 120;
  o.rows = 24;
  o.args = {"--url", url};
  return o;
}

TEST(Screen, StartsDisconnectedAndEmptyWithoutAServer) {
  // No server is expected to listen on port 1 of the loopback address, so the program stays
  // disconnected and shows empty panels.
  support::PtySession s(options("ws://127.0.0.1:1/ws"));
  // The whole first frame, with the cursor hidden.
  expect_rows(
      s, 0, 23,
      "┌ Ambertide Scanner ───────────────────────────────────────────────────────────────────────────────────────────────────┐\n"
      "│● Disconnected  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0                                                                        │\n"
      "│Sectors:  no data                                                                                                     │\n"
      "│$ Leaders:  no data                                                                                                   │\n"
      "│HOD Breaks:  0 symbols                                                                                                │\n"
      "└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘\n"
      "┌──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┐\n"
      "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]                              │\n"
      "│                                                                                                                      │\n"
      "│ Sym     Last     Chg%     Vol      RVol    Gap%     HOD      HOD#    $Vol     VPM                                    │\n"
      "│                                                                                                                      │\n"
      "│                                                                                                                      │\n"
      "│                                                                                                                      │\n"
      "│                                                                                                                      │\n"
      "│                                                                                                                      │\n"
      "│                                                                                                                      │\n"
      "│                                                                                                                      │\n"
      "│                                                                                                                      │\n"
      "│                                                                                                                      │\n"
      "│                                                                                                                      │\n"
      "│                                                                                                                      │\n"
      "│                                                                                                                      │\n"
      "│1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  0/0                                               │\n"
      "└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘");
  // Row 1, column 1 is the status dot, just inside the box's left border.
  EXPECT_EQ(s.cell(1, 1).fg, support::CellColor::indexed(1));  // red dot
  EXPECT_FALSE(s.cursor_visible());
  // Pressing q must end the program with exit status 0.
  s.send("q");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(Screen, ShowsTheLiveScannerAfterASnapshot) {
  // The server greets the client with both messages: the snapshot and then the after-hours list.
  support::WsTestServer server(support::ServerOptions::greeting_with({kSnapshot, kAfterHours}));
  support::PtySession s(options(server.url()));
  // The footer counter "1/3" means three symbols are listed, so the snapshot has been applied; on
  // failure the whole screen is printed.
  ASSERT_TRUE(s.wait_for_text("1/3")) << s.screen_text();

  // Volume tab: highest volume first; DEAD has no price and is never listed.
  expect_rows(
      s, 0, 23,
      "┌ Ambertide Scanner ───────────────────────────────────────────────────────────────────────────────────────────────────┐\n"
      "│● Connected  │  3 symbols  │  ▲ 2  ▼ 1  ─ 0                                                                           │\n"
      "│Sectors:  Technology S +2.3%  ·  Finance -1.2%                                                                        │\n"
      "│$ Leaders:  ABCD $234.0M  ·  MSFT $24.6M  ·  ZZZ $2K                                                                  │\n"
      "│HOD Breaks:  2 symbols  ·  Top: ZZZ 12x  ABCD 3x                                                                      │\n"
      "└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘\n"
      "┌──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┐\n"
      "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]                              │\n"
      "│                                                                                                                      │\n"
      "│ Sym     Last     Chg%     Vol      RVol    Gap%     HOD      HOD#    $Vol     VPM                                    │\n"
      "│ MSFT      12.30    -1.2%     2.0M       -        -    13.00       0   $24.6M      10                                 │\n"
      "│ ABCD     189.50    +2.3%     1.2M    2.5x        -   190.25       3  $234.0M     12K                                 │\n"
      "│ ZZZ      0.5000        -       5K       -        -   0.6000      12      $2K       1                                 │\n"
      "│                                                                                                                      │\n"
      "│                                                                                                                      │\n"
      "│                                                                                                                      │\n"
      "│                                                                                                                      │\n"
      "│                                                                                                                      │\n"
      "│                                                                                                                      │\n"
      "│                                                                                                                      │\n"
      "│                                                                                                                      │\n"
      "│                                                                                                                      │\n"
      "│1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  1/3                                               │\n"
      "└──────────────────────────────────────────────────────────────────────────────────────────────────────────────────────┘");
  // The same dot turns green once connected.
  EXPECT_EQ(s.cell(1, 1).fg, support::CellColor::indexed(2));  // green dot
  // Colours: red change, stripe behind the second row, bold white symbol.
  EXPECT_EQ(s.cell(kFirstRow, 21).fg, support::CellColor::indexed(1));
  // Rows are striped: the first keeps the default background and the second gets the dark stripe
  // colour.
  EXPECT_EQ(s.cell(kFirstRow, 5).bg, support::CellColor{});
  EXPECT_EQ(s.cell(kFirstRow + 1, 5).bg, support::CellColor::rgb(20, 20, 28));
  // Column 2 is the first letter of the symbol.
  EXPECT_EQ(s.cell(kFirstRow + 1, 2).fg, support::CellColor::indexed(15));
  EXPECT_TRUE(s.cell(kFirstRow + 1, 2).bold);
  // Column 21 of the ABCD row is the '+' of "+2.3%": a positive change is green.
  EXPECT_EQ(s.cell(kFirstRow + 1, 21).fg, support::CellColor::indexed(2));
  // Column 39 of the ABCD row is the start of "2.5x".
  EXPECT_EQ(s.cell(kFirstRow + 1, 39).fg, support::CellColor::indexed(6));  // rvol 2.5 in cyan
  s.send("q");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(Screen, SwitchesTabsAndSearches) {
  support::WsTestServer server(support::ServerOptions::greeting_with({kSnapshot, kAfterHours}));
  support::PtySession s(options(server.url()));
  ASSERT_TRUE(s.wait_for_text("1/3")) << s.screen_text();

  // Gainers: ABCD alone; its label is black on white.
  s.send("2");
  ASSERT_TRUE(s.wait_for_text("1/1")) << s.screen_text();
  expect_rows(
      s, kTabBar, kFirstRow + 1,
      "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]                              │\n"
      "│                                                                                                                      │\n"
      "│ Sym     Last     Chg%     Vol      RVol    Gap%     HOD      HOD#    $Vol     VPM                                    │\n"
      "│ ABCD     189.50    +2.3%     1.2M    2.5x        -   190.25       3  $234.0M     12K                                 │\n"
      "│                                                                                                                      │");
  // Column 13 of the tab bar is the "2" inside "[2:Gainers]", the active tab's label.
  EXPECT_EQ(s.cell(kTabBar, 13).bg, support::CellColor::indexed(15));
  EXPECT_EQ(s.cell(kTabBar, 13).fg, support::CellColor::indexed(0));
  // Column 2 is inside "[1:Volume]", which is no longer the active tab.
  EXPECT_EQ(s.cell(kTabBar, 2).fg, support::CellColor::indexed(8));  // inactive label in dark gray

  // All, in byte order.
  s.send("8");
  // The rows run one past the third symbol so that the blank row checks that DEAD is not listed.
  expect_rows(
      s, kTabBar, kFirstRow + 3,
      "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]                              │\n"
      "│                                                                                                                      │\n"
      "│ Sym     Last     Chg%     Vol      RVol    Gap%     HOD      HOD#    $Vol     VPM                                    │\n"
      "│ ABCD     189.50    +2.3%     1.2M    2.5x        -   190.25       3  $234.0M     12K                                 │\n"
      "│ MSFT      12.30    -1.2%     2.0M       -        -    13.00       0   $24.6M      10                                 │\n"
      "│ ZZZ      0.5000        -       5K       -        -   0.6000      12      $2K       1                                 │\n"
      "│                                                                                                                      │");

  // After hours: its own columns under a cyan header.
  s.send("9");
  expect_rows(
      s, kTabBar, kFirstRow + 1,
      "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]                              │\n"
      "│                                                                                                                      │\n"
      "│ Sym     Last     Chg%     Prev     Vol      $Vol                                                                     │\n"
      "│ WXYZ     0.8125    -3.5%   0.8420      850     $690                                                                  │\n"
      "│                                                                                                                      │");
  // Row 9, column 2 is the "S" of the header's "Sym".
  EXPECT_EQ(s.cell(kHeader, 2).fg, support::CellColor::indexed(6));
  EXPECT_TRUE(s.cell(kHeader, 2).underline);

  // A search typed in lower case matches MSFT by its name, on every tab.
  s.send("1/aar");
  expect_rows(
      s, kTabBar, kFirstRow + 1,
      "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]  Search: aar_                │\n"
      "│                                                                                                                      │\n"
      "│ Sym     Last     Chg%     Vol      RVol    Gap%     HOD      HOD#    $Vol     VPM                                    │\n"
      "│ MSFT      12.30    -1.2%     2.0M       -        -    13.00       0   $24.6M      10                                 │\n"
      "│                                                                                                                      │");
  // Enter confirms the search: the tab bar then shows it as "Filter: aar".
  s.send("\r");
  expect_rows(
      s, kTabBar, kTabBar,
      "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]  Filter: aar                 │");
  // Once the search is confirmed, keys are commands again, so "q" quits instead of being typed
  // into the search.
  s.send("q");  // back in normal mode, so this quits
  EXPECT_EQ(s.wait_exit(), 0);
}

}  // namespace
