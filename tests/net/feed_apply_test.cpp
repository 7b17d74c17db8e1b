// What received messages do to App, observed through a real connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "feed/decode.hpp"
#include "feed_harness.hpp"
#include "support/feed_gen.hpp"
#include "support/feed_json.hpp"
#include "support/ws_test_server.hpp"

namespace nettest {
namespace {

using namespace support;

using state::App;

// Declares the server before the feed so that `feed{server.url()}` runs on a constructed server.
// Both waits are EXPECTs, so a test still continues when the connection never comes up.
struct Connected {
  WsTestServer server;
  FeedRun feed{server.url()};
  Connected() {
    EXPECT_TRUE(server.wait_for_clients(1));
    EXPECT_TRUE(feed.wait_connected(true));
  }
  bool has(const std::string& sym) const {
    return feed.with_app([&](const App& a) { return a.symbol_map.contains(sym); });
  }
  // Sends a marker update and waits for it: everything sent before has been handled.
  bool sync(const std::string& marker) {
    // Relies on messages being applied in the order they were sent. Once the marker's row shows
    // up, every earlier message has been applied or dropped. The marker must not already be in the
    // map, or the wait succeeds at once and proves nothing.
    return server.send_text(update({row(marker, 1)})) &&
           feed.wait_until([&](const App& a) { return a.symbol_map.contains(marker); });
  }
};

TEST(FeedApply, SnapshotsUpdatesAndAfterHours) {
  Connected c;
  WsTestServer& server = c.server;
  FeedRun& feed = c.feed;

  ASSERT_TRUE(server.send_text(snapshot({row("A", 1), row("B", 2)})));
  // `keys` gathers the map's symbols into a sorted set, so the comparison ignores the order of the
  // rows.
  ASSERT_TRUE(feed.wait_until([](const App& a) { return keys(a) == std::set<std::string>{"A", "B"}; }));

  // A snapshot replaces the whole map.
  ASSERT_TRUE(server.send_text(snapshot({row("C", 3)})));
  ASSERT_TRUE(feed.wait_until([](const App& a) { return keys(a) == std::set<std::string>{"C"}; }));

  // An update replaces listed rows whole, adds new ones and leaves the rest.
  ASSERT_TRUE(server.send_text(snapshot({row("A", 1), row("B", 2, 5.0)})));
  ASSERT_TRUE(feed.wait_until([](const App& a) { return keys(a) == std::set<std::string>{"A", "B"}; }));
  ASSERT_TRUE(server.send_text(update({row("B", 3), row("D", 4)})));
  // Waiting for D is enough because D arrives in the same update as the new B row, and a message
  // is applied as a whole.
  ASSERT_TRUE(feed.wait_until([](const App& a) { return a.symbol_map.contains("D"); }));
  // `with_app` hands back what the lambda returns, so these checking lambdas return a dummy 0.
  feed.with_app([](const App& a) {
    EXPECT_EQ(keys(a), (std::set<std::string>{"A", "B", "D"}));
    EXPECT_EQ(a.symbol_map.at("A").last, 1.0);
    EXPECT_EQ(a.symbol_map.at("B").last, 3.0);
    EXPECT_FALSE(a.symbol_map.at("B").chg.has_value()) << "an update row is a whole row";
    EXPECT_EQ(a.symbol_map.at("D").sym, "D");
    return 0;
  });

  // The later of two rows for one symbol wins.
  ASSERT_TRUE(server.send_text(snapshot({row("X", 1), row("X", 2)})));
  ASSERT_TRUE(feed.wait_until([](const App& a) { return keys(a) == std::set<std::string>{"X"}; }));
  EXPECT_EQ(feed.with_app([](const App& a) { return a.symbol_map.at("X").last; }), 2.0);

  // After-hours lists replace each other in feed order and leave the map alone.
  ASSERT_TRUE(server.send_text(afterhours({ah_row("P", 9), ah_row("Q", 12)})));
  ASSERT_TRUE(feed.wait_until([](const App& a) { return a.ah_rows.size() == 2; }));
  feed.with_app([](const App& a) {
    EXPECT_EQ(a.ah_rows[0].sym, "P");
    EXPECT_EQ(a.ah_rows[1].sym, "Q");
    EXPECT_EQ(keys(a), std::set<std::string>{"X"});
    return 0;
  });
  // An empty after-hours list clears `ah_rows` and still leaves the symbol map untouched.
  ASSERT_TRUE(server.send_text(afterhours({})));
  ASSERT_TRUE(feed.wait_until([](const App& a) { return a.ah_rows.empty(); }));
  EXPECT_EQ(feed.with_app([](const App& a) { return keys(a); }), std::set<std::string>{"X"});
  // Still one client: none of these messages made the feed reconnect.
  EXPECT_EQ(server.clients(), 1u);
}

TEST(FeedApply, MessagesThatDoNotDecodeAreDroppedAndTheConnectionStays) {
  Connected c;
  WsTestServer& server = c.server;
  FeedRun& feed = c.feed;
  ASSERT_TRUE(server.send_text(snapshot({row("A", 1), row("B", 2)})));
  ASSERT_TRUE(feed.wait_until([](const App& a) { return a.symbol_map.size() == 2; }));
  ASSERT_TRUE(server.send_text(afterhours({ah_row("P", 9)})));

  // Every message in the list must be dropped. The checks at the end find the map and the
  // after-hours list exactly as before, except for the sync marker.
  const std::string bad_row = R"({"sym":"E","last":1,"vol":1.5,"hod":1,"hodc":0,"dvol":1,"tc":1,"vpm":1})";
  for (const std::string& text : {
           std::string("not json at all"),
           snapshot({row("C", 1), bad_row}),  // one bad row spoils the snapshot
           std::string(R"({"type":"ping"})"),
           std::string(R"({"type":"Snapshot","symbols":[]})"),
           snapshot({}) + " " + snapshot({}),
           std::string(R"({"type":"afterhours","symbols":[{"sym":"P"}]})"),
       }) {
    ASSERT_TRUE(server.send_text(text));
  }
  // Binary payloads must be UTF-8 as well: this one would otherwise empty the map.
  ASSERT_TRUE(server.send_binary(std::string(R"({"type":"snapshot","symbols":[]})") + "\xff"));
  // The symbol bytes are not valid UTF-8. If this frame were accepted, the map would hold a single
  // garbled symbol instead of A and B.
  ASSERT_TRUE(server.send_binary(R"({"type":"snapshot","symbols":[)" + row("\xc3\x28", 1) + "]}"));
  ASSERT_TRUE(c.sync("M"));

  feed.with_app([](const App& a) {
    EXPECT_EQ(keys(a), (std::set<std::string>{"A", "B", "M"}));
    EXPECT_EQ(a.ah_rows.size(), 1u);
    // Guards the index so that an empty list fails the check instead of reading out of range.
    EXPECT_EQ(a.ah_rows.empty() ? "" : a.ah_rows[0].sym, "P");
    EXPECT_TRUE(a.connected);
    return 0;
  });
  EXPECT_EQ(server.clients(), 1u);
  // With a zero wait, no end is recorded for client 0, so the connection is still open.
  EXPECT_FALSE(server.wait_for_end(0, 0s).has_value());
}

TEST(FeedApply, BinaryAndControlFramePayloadsDecodeLikeText) {
  Connected c;
  WsTestServer& server = c.server;
  FeedRun& feed = c.feed;

  ASSERT_TRUE(server.send_binary(update({row("BIN", 1)})));
  ASSERT_TRUE(server.send_ping(tiny_update("PI")));
  ASSERT_TRUE(server.send_pong(tiny_update("PO")));
  ASSERT_TRUE(server.send_ping(""));
  ASSERT_TRUE(server.send_ping("\xff\xfe"));
  // This ping carries a well-formed snapshot with no rows and empties the map. So BIN, PI and PO
  // are gone by the time the marker M is added, while the empty and non-UTF-8 pings before it are
  // dropped.
  ASSERT_TRUE(server.send_ping(R"({"type":"snapshot","symbols":[]})"));  // applied: empties the map
  ASSERT_TRUE(c.sync("M"));
  EXPECT_EQ(feed.with_app([](const App& a) { return keys(a); }), std::set<std::string>{"M"});

  // The same frames sent after the emptying snapshot do land, which shows they were applied each
  // time and not skipped.
  ASSERT_TRUE(server.send_binary(update({row("BIN", 1)})));
  ASSERT_TRUE(server.send_ping(tiny_update("PI")));
  ASSERT_TRUE(server.send_pong(tiny_update("PO")));
  ASSERT_TRUE(c.sync("N"));
  EXPECT_EQ(feed.with_app([](const App& a) { return keys(a); }), (std::set<std::string>{"M", "BIN", "PI", "PO", "N"}));

  // The close reason goes through decoding too, before the connection ends.
  ASSERT_TRUE(server.close(tiny_update("CL")));
  ASSERT_TRUE(feed.wait_connected(false));
  // Checked only after the disconnect is seen, so the close reason's update was applied before the
  // connection ended.
  EXPECT_TRUE(c.has("CL"));
}

// A frame never sees a snapshot half applied, and a smaller snapshot keeps the table.
TEST(FeedApply, SnapshotsAreAppliedWholeAndKeepTheTable) {
  Connected c;
  WsTestServer& server = c.server;
  FeedRun& feed = c.feed;
  auto rows_of = [](size_t n, const char* prefix) {
    std::vector<std::string> rows;
    for (size_t i = 0; i < n; ++i) rows.push_back(row(prefix + std::to_string(i), 1));
    return rows;
  };
  // The two sizes differ, so the reader can tell which snapshot it sees. The only other sizes it
  // may legally observe are 0 (before any snapshot) and 1 (the final one-row snapshot).
  const std::string big = snapshot(rows_of(900, "B"));
  const std::string small = snapshot(rows_of(600, "S"));

  std::atomic<bool> stop = false;
  std::atomic<size_t> torn = 0, looks = 0;
  std::thread reader([&] {
    while (!stop) {
      feed.with_app([&](const App& a) {
        const size_t n = a.symbol_map.size();
        // Any other size means a frame saw a snapshot half applied. A correct size without the
        // last row (B899 or S599) means a mix of two snapshots.
        if (n != 0 && n != 600 && n != 900 && n != 1) ++torn;
        if (n == 900 && !a.symbol_map.contains("B899")) ++torn;
        if (n == 600 && !a.symbol_map.contains("S599")) ++torn;
        return ++looks;
      });
    }
  });
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(server.send_text(big));
    ASSERT_TRUE(server.send_text(small));
  }
  ASSERT_TRUE(server.send_text(big));
  ASSERT_TRUE(feed.wait_until([](const App& a) { return a.symbol_map.contains("B899"); }));
  // Taken while the largest snapshot is in place. Once the one-row snapshot is applied, the bucket
  // count must be unchanged, so replacing the map clears it without giving back its table.
  const size_t buckets = feed.with_app([](const App& a) { return a.symbol_map.bucket_count(); });
  ASSERT_TRUE(server.send_text(snapshot({row("ONE", 1)})));
  ASSERT_TRUE(feed.wait_until([](const App& a) { return a.symbol_map.size() == 1; }));
  // Stopped only after the final snapshot is applied, so the reader covered every replacement.
  stop = true;
  reader.join();
  // The look count shows the reader really sampled the map and did not pass trivially.
  EXPECT_EQ(torn, 0u) << "of " << looks << " looks";
  EXPECT_EQ(feed.with_app([](const App& a) { return a.symbol_map.bucket_count(); }), buckets);
}

TEST(FeedApply, HundredThousandRowSnapshotFits) {
  Connected c;
  WsTestServer& server = c.server;
  FeedRun& feed = c.feed;
  const std::string text = to_json(feed::Snapshot{feed_gen::generate_rows(100'000, 7)});
  // The generated message must stay below the decoder's size limit, or the feed would reject it
  // instead of applying it.
  ASSERT_LT(text.size(), feed::kMaxMessageBytes);
  ASSERT_TRUE(server.send_text(text));
  // Allows a long timeout because decoding and applying 100,000 rows can take a while.
  EXPECT_TRUE(feed.wait_until([](const App& a) { return a.symbol_map.size() == 100'000; }, 120s));
  EXPECT_TRUE(feed.connected());
}

}  // namespace
}  // namespace nettest
