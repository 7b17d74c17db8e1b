// The server's 101 answer may carry no extension and no subprotocol, since the client
// offers neither: such an answer is a failed attempt like any other.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "feed_harness.hpp"
#include "support/feed_json.hpp"
#include "support/ws_test_server.hpp"

namespace nettest {
namespace {

using namespace support;

using state::App;

struct AnswerCase {
  const char* what;
  std::pair<std::string, std::string> header;
  bool connects;
};

TEST(FeedHandshake, AnswerWithUnofferedExtensionOrSubprotocolFailsTheAttempt) {
  const std::vector<AnswerCase> cases = {
      {"extension", {"Sec-WebSocket-Extensions", "permessage-deflate"}, false},
      {"subprotocol", {"Sec-WebSocket-Protocol", "feed.v1"}, false},
      {"empty subprotocol", {"Sec-WebSocket-Protocol", ""}, false},
      {"other header", {"X-Served-By", "edge-1"}, true},
  };
  std::vector<std::unique_ptr<WsTestServer>> servers;
  std::vector<std::unique_ptr<FeedRun>> feeds;
  for (const auto& c : cases) {
    ServerOptions options;
    options.response_headers = {c.header};
    // Sent right behind the 101: a client that took the answer would apply it.
    options.greeting = {snapshot({row("G", 1)})};
    servers.push_back(std::make_unique<WsTestServer>(options));
    feeds.push_back(std::make_unique<FeedRun>(servers.back()->url()));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    auto& server = *servers[i];
    auto& feed = *feeds[i];
    ASSERT_TRUE(server.wait_for_clients(1));
    if (c.connects) {
      EXPECT_TRUE(feed.wait_until([](const App& a) { return a.connected && a.symbol_map.contains("G"); }));
      continue;
    }
    // The client closes the socket; the server sees the end without a closing handshake.
    const auto end = server.wait_for_end(0, 5s);
    ASSERT_TRUE(end.has_value());
    EXPECT_NE(*end, ClientEnd::CloseFrame);
    const auto ended = server.end_time(0);
    bool ever_connected = false;
    while (server.clients() < 2 && Clock::now() - ended < 10s) {
      feed.with_app([&](const App& a) {
        ever_connected |= a.connected || !a.symbol_map.empty();
        return 0;
      });
      std::this_thread::sleep_for(2ms);
    }
    EXPECT_FALSE(ever_connected);
    // The next attempt comes after the usual pause, and fails the same way.
    ASSERT_TRUE(server.wait_for_clients(2, 1s));
    const auto pause = server.handshake_time(1) - ended;
    EXPECT_GE(pause, 4500ms);
    EXPECT_LE(pause, 7000ms);
    EXPECT_TRUE(server.wait_for_end(1, 5s).has_value());
    EXPECT_FALSE(feed.connected());
  }
}

}  // namespace
}  // namespace nettest
