// Page-wise scrolling against a live feed: scrolled fully down, a long list shows its
// last row, whatever the terminal's height.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "feed/records.hpp"
#include "support/feed_json.hpp"
#include "support/pty_session.hpp"
#include "support/ws_test_server.hpp"

namespace {

using namespace std::chrono_literals;

const std::string kPageDown = "\x1b[6~";

// A snapshot of `count` rows named S000, S001, ..., every member valid.
std::string snapshot(int count) {
  feed::Snapshot snapshot;
  for (int i = 0; i < count; ++i) {
    feed::SymbolRow r;
    r.sym = fmt::format("S{:03}", i);
    r.last = 10 + i + 0.25;
    r.chg = 1.5;
    r.vol = 100000 + i;
    r.hod = 11 + i + 0.5;
    r.dvol = 1000;
    r.tc = 10;
    r.vpm = 5;
    snapshot.symbols.push_back(r);
  }
  return support::to_json(snapshot);
}

TEST(Scroll, FullyDownShowsTheLastRow) {
  support::WsTestServer server(
      support::ServerOptions::greeting_with({snapshot(50)}));  // S000..S049; the cap is 50 rows
  struct Case {
    uint16_t rows;
    int first_shown;  // 50 - page height + 1, the page height being rows - 12
  };
  for (const Case c : {Case{24, 39}, Case{40, 23}, Case{13, 50}}) {
    SCOPED_TRACE(c.rows);
    support::SpawnOptions o;
    o.rows = c.rows;
    o.args = {"--url", server.url()};
    support::PtySession s(o);
    ASSERT_TRUE(s.wait_for_output("\x1b[?25l"));
    s.send("8");  // all symbols, A to Z
    ASSERT_TRUE(s.wait_for_text("1/50")) << s.screen_text();
    for (int i = 0; i < 50; ++i) s.send(kPageDown);
    const std::string position = std::to_string(c.first_shown) + "/50";
    ASSERT_TRUE(s.wait_for_text(position)) << s.screen_text();

    int footer = -1;
    for (int row = 0; row < s.rows(); ++row)
      if (s.row_text(row).find(position) != std::string::npos) footer = row;
    ASSERT_GT(footer, 0);
    EXPECT_NE(s.row_text(footer - 1).find("S049"), std::string::npos) << s.screen_text();
    const std::string first = "S0" + std::to_string(c.first_shown - 1);
    EXPECT_NE(s.screen_text().find(first), std::string::npos) << s.screen_text();

    s.send("q");
    EXPECT_EQ(s.wait_exit(), 0);
  }
}

}  // namespace
