// The frames the feed task reads itself after the handshake: their headers, fragmented
// messages with control frames between, frames that break the protocol, and frames that
// come in the same read as the server's answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "feed/decode.hpp"
#include "feed/ws_frames.hpp"
#include "feed_harness.hpp"
#include "support/feed_json.hpp"
#include "support/raw_ws_peer.hpp"
#include "support/ws_test_server.hpp"

namespace nettest {
namespace {

using namespace support;
using namespace std::chrono_literals;
using feed::ws::HeaderStatus;
using state::App;

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(char(b));
  return out;
}

TEST(WsFrames, Headers) {
  struct Case {
    std::string bytes;
    HeaderStatus status;
    uint8_t opcode = 0;
    bool fin = false;
    uint64_t length = 0;
    size_t header_bytes = 0;
  };
  const Case cases[] = {
      {bytes({0x81}), HeaderStatus::kNeedMore},
      {bytes({0x81, 0x05}), HeaderStatus::kOk, 1, true, 5, 2},
      {bytes({0x02, 0x7D}), HeaderStatus::kOk, 2, false, 125, 2},
      {bytes({0x81, 0x7E, 0x00}), HeaderStatus::kNeedMore},
      {bytes({0x81, 0x7E, 0x01, 0x00}), HeaderStatus::kOk, 1, true, 256, 4},
      {bytes({0x81, 0x7F, 0, 0, 0, 0, 0, 1, 0, 0}), HeaderStatus::kOk, 1, true, 65536, 10},
      {bytes({0x89, 0x00}), HeaderStatus::kOk, 9, true, 0, 2},
      {bytes({0x80, 0x03}), HeaderStatus::kOk, 0, true, 3, 2},
      {bytes({0xC1, 0x00}), HeaderStatus::kInvalid},                       // reserved bit
      {bytes({0x83, 0x00}), HeaderStatus::kInvalid},                       // unknown opcode
      {bytes({0x81, 0x81}), HeaderStatus::kInvalid},                       // masked
      {bytes({0x81, 0x7E, 0x00, 0x7D}), HeaderStatus::kInvalid},           // 125 in 16 bits
      {bytes({0x81, 0x7F, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}), HeaderStatus::kInvalid},  // 65535 in 64 bits
      {bytes({0x81, 0x7F, 0x80, 0, 0, 0, 0, 0, 0, 0}), HeaderStatus::kInvalid},     // top bit
      {bytes({0x09, 0x00}), HeaderStatus::kInvalid},                       // fragmented ping
      {bytes({0x88, 0x7E, 0x00, 0x7E}), HeaderStatus::kInvalid},           // close of 126 bytes
  };
  for (const Case& c : cases) {
    feed::ws::FrameHeader h;
    const char* why = nullptr;
    const HeaderStatus got = feed::ws::parse_frame_header(c.bytes, h, why);
    EXPECT_EQ(int(got), int(c.status)) << testing::PrintToString(c.bytes);
    if (got == HeaderStatus::kInvalid) {
      EXPECT_NE(why, nullptr);
    }
    if (got != HeaderStatus::kOk || c.status != HeaderStatus::kOk) continue;
    EXPECT_EQ(h.opcode, c.opcode);
    EXPECT_EQ(h.fin, c.fin);
    EXPECT_EQ(h.length, c.length);
    EXPECT_EQ(h.header_bytes, c.header_bytes);
  }
}

TEST(WsFrames, CloseCodesAndClientFrames) {
  for (int code : {1000, 1001, 1002, 1003, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 3000, 4999})
    EXPECT_TRUE(feed::ws::close_code_valid(uint16_t(code))) << code;
  for (int code : {0, 999, 1004, 1005, 1006, 1015, 1016, 2999, 5000})
    EXPECT_FALSE(feed::ws::close_code_valid(uint16_t(code))) << code;
  const std::string frame = feed::ws::client_frame(feed::ws::kPong, "abcde", 0x01020304);
  EXPECT_EQ(frame, bytes({0x8A, 0x85, 1, 2, 3, 4, 'a' ^ 1, 'b' ^ 2, 'c' ^ 3, 'd' ^ 4, 'e' ^ 1}));
}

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
