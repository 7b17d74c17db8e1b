// The masking keys of the frames the client sends: fresh for each frame and unpredictable,
// or no frame at all.
#define OPENSSL_SUPPRESS_DEPRECATED  // RAND_set_rand_method, to make the generator fail
#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdint>
#include <future>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "feed/attempt.hpp"
#include "feed/ws_masking.hpp"
#include "support/raw_frames.hpp"
#include "support/raw_ws_peer.hpp"

namespace nettest {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using support::raw_frame;
using support::RawWsPeer;

// One attempt on an io_context and a thread of its own.
class AttemptRun {
 public:
  explicit AttemptRun(std::string url) : url_(std::move(url)) {
    outcome_ = asio::co_spawn(io_, feed::run_attempt(url_, events_), asio::use_future);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~AttemptRun() {
    io_.stop();
    thread_.join();
  }
  std::optional<feed::Outcome> outcome(std::chrono::seconds timeout = 10s) {
    if (outcome_.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    return outcome_.get();
  }

 private:
  std::string url_;
  feed::AttemptEvents events_;
  asio::io_context io_;
  std::future<feed::Outcome> outcome_;
  std::thread thread_;
};

// MT19937's tempering undone: an output gives back the state word it was drawn from.
uint32_t undo_right(uint32_t y, int shift) {
  uint32_t x = y;
  for (int i = 0; i < 32 / shift; ++i) x = y ^ (x >> shift);
  return x;
}
uint32_t undo_left(uint32_t y, int shift, uint32_t mask) {
  uint32_t x = y;
  for (int i = 0; i < 32 / shift; ++i) x = y ^ ((x << shift) & mask);
  return x;
}

// The output an MT19937 draws after the 624 `outputs` it drew in a row.
uint32_t mt19937_next(const std::vector<uint32_t>& outputs) {
  std::array<uint32_t, 624> x{};
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = undo_right(undo_left(undo_left(undo_right(outputs[i], 18), 15, 0xEFC60000u), 7, 0x9D2C5680u), 11);
  const uint32_t y = (x[0] & 0x80000000u) | (x[1] & 0x7FFFFFFFu);
  uint32_t z = x[397] ^ (y >> 1) ^ ((y & 1) != 0 ? 0x9908B0DFu : 0);
  z ^= z >> 11;
  z ^= (z << 7) & 0x9D2C5680u;
  z ^= (z << 15) & 0xEFC60000u;
  return z ^ (z >> 18);
}

// 625 pongs' keys: hardly any alike (624 copies of one key fail), every bit set in about
// half of them (a counter, or keys from a small range, fail), not one stride apart (any
// counter fails), and the last not what an MT19937 that drew the others would draw next.
// Keys from a working generator fail one of these less than once in 4 billion runs.
TEST(FeedMasks, PongKeysAreFreshAndUnpredictable) {
  std::mt19937 reference(std::random_device{}());
  std::vector<uint32_t> drawn(624);
  for (uint32_t& v : drawn) v = uint32_t(reference());
  ASSERT_EQ(mt19937_next(drawn), uint32_t(reference())) << "the predictor itself is wrong";

  RawWsPeer server;
  AttemptRun attempt(server.url());
  ASSERT_TRUE(server.accept());
  constexpr size_t kPings = 625;
  std::string pings;
  for (size_t i = 0; i < kPings; ++i) pings += raw_frame(0x89, "ping " + std::to_string(i));
  ASSERT_TRUE(server.write(pings));
  std::vector<uint32_t> keys;
  for (size_t i = 0; i < kPings; ++i) {
    const std::optional<support::ClientFrame> pong = server.read_frame();
    ASSERT_TRUE(pong.has_value()) << "pong " << i;
    EXPECT_EQ(pong->first_byte, 0x8A);
    EXPECT_TRUE(pong->masked);
    EXPECT_EQ(pong->payload, "ping " + std::to_string(i));
    keys.push_back(pong->key);
  }
  // Random keys repeat now and then (one run in 22,000 has a pair); four pairs, once in 10^18.
  EXPECT_GE(std::set<uint32_t>(keys.begin(), keys.end()).size(), kPings - 3) << "keys were used again";
  for (int bit = 0; bit < 32; ++bit) {
    const auto set = std::count_if(keys.begin(), keys.end(), [bit](uint32_t k) { return (k >> bit & 1) != 0; });
    EXPECT_GE(set, 156) << "bit " << bit;  // a quarter: 12 standard deviations from half
    EXPECT_LE(set, 469) << "bit " << bit;
  }
  std::set<uint32_t> strides;
  for (size_t i = 1; i < keys.size(); ++i) strides.insert(keys[i] - keys[i - 1]);
  EXPECT_GT(strides.size(), 1u) << "the keys are a counter";
  const uint32_t last = keys.back();
  keys.pop_back();
  EXPECT_NE(last, mt19937_next(keys)) << "the 625th key was predicted from the 624 before it";
}

// OpenSSL's generator fails for as long as this lives. OpenSSL 3 deprecates RAND_METHOD but
// still honours it; a provider of our own would be far more code for one test.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
class FailingRandom {
 public:
  FailingRandom() { RAND_set_rand_method(&method_); }
  ~FailingRandom() { RAND_set_rand_method(RAND_OpenSSL()); }
  FailingRandom(const FailingRandom&) = delete;
  FailingRandom& operator=(const FailingRandom&) = delete;

 private:
  static int fail(unsigned char*, int) { return 0; }
  static int status() { return 0; }
  RAND_METHOD method_{nullptr, fail, nullptr, nullptr, fail, status};
};
#pragma GCC diagnostic pop

// Without a fresh key the client sends nothing, neither a pong, nor the echo of a close, nor
// the close that fails the connection: it ends the connection as it is. Each case runs with
// a working generator too, where the frame is sent, so that "nothing" is not for want of it.
TEST(FeedMasks, WithoutAFreshKeyNothingIsSent) {
  struct Case {
    const char* name;
    std::string frame;    // the server's
    uint8_t answer_byte;  // the first byte of the client's answer, with a working generator
    std::string answer;   // its payload
    bool ends;            // the answer ends the connection
  };
  const Case cases[] = {
      {"ping", raw_frame(0x89, "ping"), 0x8A, "ping", false},
      {"close", raw_frame(0x88, std::string("\x03\xE8", 2)), 0x88, std::string("\x03\xE8", 2), true},
      {"masked frame", std::string("\x81\x81\x01\x02\x03\x04\x7A", 7), 0x88, std::string("\x03\xEA", 2), true},
  };
  for (const Case& c : cases) {
    for (const bool working : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (working ? ", a working generator" : ", a failing generator"));
      RawWsPeer server;
      AttemptRun attempt(server.url());
      ASSERT_TRUE(server.accept());
      std::optional<FailingRandom> failing;
      if (!working) failing.emplace();
      ASSERT_TRUE(server.write(c.frame));
      const std::optional<support::ClientFrame> answer = server.read_frame();
      if (working) {
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->first_byte, c.answer_byte);
        EXPECT_TRUE(answer->masked);
        EXPECT_EQ(answer->payload, c.answer);
        if (!c.ends) continue;  // the connection stays open
      } else {
        EXPECT_FALSE(answer.has_value());
        EXPECT_TRUE(server.ended());
      }
      const std::optional<feed::Outcome> outcome = attempt.outcome();
      failing.reset();
      ASSERT_TRUE(outcome.has_value());
      EXPECT_EQ(outcome->step, feed::Step::kReceive);
      if (!working && c.frame[0] == char(0x89)) {  // a ping
        EXPECT_EQ(outcome->error, feed::ws::kNoMaskingKey);
      }
    }
  }
}

}  // namespace
}  // namespace nettest
