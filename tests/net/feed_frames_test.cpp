// The frames the feed task reads itself after the handshake, through a real socket:
// fragmented messages with control frames between, a long message and what follows it,
// frames that break the protocol, and frames that come in the same read as the server's answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "feed/decode.hpp"
#include "feed_harness.hpp"
#include "support/feed_json.hpp"
#include "support/raw_frames.hpp"
#include "support/raw_ws_peer.hpp"
#include "support/ws_test_server.hpp"

namespace nettest {
namespace {

using namespace support;
using namespace std::chrono_literals;
using state::App;

TEST(FeedFrames, FragmentedMessageWithControlFramesBetween) {
  WsTestServer server;
  FeedRun feed(server.url());
  ASSERT_TRUE(server.wait_for_clients(1));
  ASSERT_TRUE(feed.wait_connected(true));
  const std::string text = tiny_update("FR");
  ASSERT_LT(text.size(), 126u);
  const size_t cut = text.size() / 2;
  // Text, not final; a ping; an empty continuation; a pong; two continuations, the last final.
  ASSERT_TRUE(server.send_raw(raw_frame(0x01, text.substr(0, cut)) + raw_frame(0x89, tiny_update("PI")) +
                              raw_frame(0x00, "") + raw_frame(0x8A, tiny_update("PO")) +
                              raw_frame(0x00, text.substr(cut, 3)) + raw_frame(0x80, text.substr(cut + 3))));
  EXPECT_TRUE(feed.wait_until([](const App& a) {
    return a.symbol_map.contains("FR") && a.symbol_map.contains("PI") && a.symbol_map.contains("PO");
  }));
  EXPECT_TRUE(feed.connected());
}

// A long message's receive buffers are given back before the message is applied: what came
// behind it, read with its last piece, survives and follows in order.
TEST(FeedFrames, LongMessageAndWhatFollowsItInOneWrite) {
  WsTestServer server;
  FeedRun feed(server.url());
  ASSERT_TRUE(server.wait_for_clients(1));
  ASSERT_TRUE(feed.wait_connected(true));
  std::vector<feed::SymbolRow> rows;
  for (size_t i = 0; rows.size() * 200 < feed::kKeptTextBytes + (1 << 20); ++i) {
    feed::SymbolRow r;
    r.sym = "L" + std::to_string(i);
    r.name = std::string(150, 'n');
    r.last = double(i);
    rows.push_back(std::move(r));
  }
  const std::string snapshot = to_json(feed::Snapshot{rows});
  ASSERT_GT(snapshot.size(), feed::kKeptTextBytes);
  const std::string text = tiny_update("AFTER");
  // The long message in two frames, so that its small last one and what follows arrive together.
  const size_t cut = snapshot.size() - 10;
  ASSERT_TRUE(server.send_raw(raw_frame(0x01, snapshot.substr(0, cut)) + raw_frame(0x80, snapshot.substr(cut)) +
                              raw_frame(0x01, text.substr(0, 5)) + raw_frame(0x80, text.substr(5)) +
                              raw_text_frame(tiny_update("LAST"))));
  EXPECT_TRUE(feed.wait_until([&](const App& a) {
    return a.symbol_map.size() == rows.size() + 2 && a.symbol_map.contains("AFTER") && a.symbol_map.contains("LAST");
  }));
  EXPECT_TRUE(feed.connected());
}

TEST(FeedFrames, FramesThatBreakTheProtocolFailTheConnection) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"masked", bytes({0x81, 0x82, 1, 2, 3, 4, '{' ^ 1, '}' ^ 2})},
      {"reserved bit", bytes({0xC1, 0x02, '{', '}'})},
      {"continuation outside a message", bytes({0x80, 0x02, '{', '}'})},
      {"message inside a message", bytes({0x01, 0x01, '{', 0x82, 0x01, '}'})},
      {"length not shortest", bytes({0x81, 0x7E, 0x00, 0x02, '{', '}'})},
      {"close of 1 byte", bytes({0x88, 0x01, 0x03})},
      {"close code not allowed", bytes({0x88, 0x02, 0x03, 0xED})},
      {"fragmented ping", bytes({0x09, 0x00})},
      {"text not UTF-8", bytes({0x81, 0x02, 0xC3, 0x28})},
  };
  std::vector<std::unique_ptr<WsTestServer>> servers;
  std::vector<std::unique_ptr<FeedRun>> feeds;
  for (size_t i = 0; i < cases.size(); ++i) {
    servers.push_back(std::make_unique<WsTestServer>());
    feeds.push_back(std::make_unique<FeedRun>(servers.back()->url()));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    ASSERT_TRUE(servers[i]->wait_for_clients(1)) << cases[i].first;
    ASSERT_TRUE(feeds[i]->wait_connected(true)) << cases[i].first;
    ASSERT_TRUE(servers[i]->send_raw(cases[i].second)) << cases[i].first;
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_TRUE(feeds[i]->wait_connected(false)) << cases[i].first;
    EXPECT_TRUE(servers[i]->wait_for_end(0).has_value()) << cases[i].first;
  }
}

// A server that writes its 101 answer and the first message in one piece.
TEST(FeedFrames, MessageInTheSameReadAsTheAnswer) {
  RawWsPeer server;
  FeedRun feed(server.url());
  ASSERT_TRUE(server.accept(raw_text_frame(tiny_update("FIRST"))));
  EXPECT_TRUE(feed.wait_until([](const App& a) { return a.symbol_map.contains("FIRST"); }));
}

}  // namespace
}  // namespace nettest
