// The masking keys of the frames the client sends: fresh for each frame and unpredictable,
// or no frame at all.
#define OPENSSL_SUPPRESS_DEPRECATED  // RAND_set_rand_method, to make the generator fail
#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdint>
#include <future>
#include <optional>
#include <random>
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

TEST(FeedMasks, PongKeysCannotBePredictedFromTheKeysBefore) {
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
// the close that fails the connection: it ends the connection as it is.
TEST(FeedMasks, WithoutAFreshKeyNothingIsSent) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"ping", raw_frame(0x89, "ping")},
      {"close", raw_frame(0x88, std::string("\x03\xE8", 2))},
      {"masked frame", std::string("\x81\x81\x01\x02\x03\x04\x7A", 7)},
  };
  for (const auto& [name, frame] : cases) {
    RawWsPeer server;
    AttemptRun attempt(server.url());
    ASSERT_TRUE(server.accept()) << name;
    std::optional<feed::Outcome> outcome;
    {
      FailingRandom failing;
      ASSERT_TRUE(server.write(frame)) << name;
      EXPECT_FALSE(server.read_frame().has_value()) << name;
      EXPECT_TRUE(server.ended()) << name;
      outcome = attempt.outcome();
    }
    ASSERT_TRUE(outcome.has_value()) << name;
    EXPECT_EQ(outcome->step, feed::Step::kReceive) << name;
    if (frame[0] == char(0x89)) {
      EXPECT_EQ(outcome->error, feed::ws::kNoMaskingKey);
    }
  }
}

}  // namespace
}  // namespace nettest
