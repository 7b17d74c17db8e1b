// How much memory the decoder keeps: enough for the recent large messages, not for a
// one-off huge one.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "feed/decode.hpp"
#include "feed/recent_peak.hpp"

namespace {

using namespace std::chrono_literals;
using feed::RecentPeak;

TEST(RecentPeak, KeepsTheLargestOfThisWindowAndTheLast) {
  RecentPeak peak(10s);
  const auto t0 = RecentPeak::Clock::time_point{} + 1h;
  EXPECT_EQ(peak.note(100, t0), 100u);
  EXPECT_EQ(peak.note(5, t0 + 1s), 100u);
  EXPECT_EQ(peak.note(5, t0 + 12s), 100u) << "the last window still counts";
  EXPECT_EQ(peak.note(7, t0 + 23s), 7u) << "two windows on, it is forgotten";
  EXPECT_EQ(peak.note(1, t0 + 60s), 1u) << "a window with nothing noted counts as nothing";
}

TEST(RecentPeak, ShrinksOnlyWhenMuchLarger) {
  EXPECT_FALSE(RecentPeak::worth_shrinking(1000, 600, 100));
  EXPECT_TRUE(RecentPeak::worth_shrinking(1000, 400, 100));
  EXPECT_FALSE(RecentPeak::worth_shrinking(1000, 0, 600)) << "never below the floor";
}

std::string big_ping(size_t bytes) {
  std::string text = R"({"type":"ping","pad":")";
  text.resize(bytes - 2, 'x');
  return text + "\"}";
}

TEST(DecoderMemory, AOneOffHugeMessageIsGivenBack) {
  feed::Decoder decoder(100ms);
  const std::string small = R"({"type":"ping"})";
  ASSERT_TRUE(std::holds_alternative<feed::WsMessage>(decoder.decode(feed::PaddedCopy(big_ping(8 << 20)))));
  EXPECT_GE(decoder.capacity(), size_t{8} << 20);
  decoder.decode(feed::PaddedCopy(small));
  EXPECT_GE(decoder.capacity(), size_t{8} << 20) << "kept while the message is recent";
  std::this_thread::sleep_for(250ms);  // two windows
  decoder.decode(feed::PaddedCopy(small));
  EXPECT_LT(decoder.capacity(), size_t{1} << 20);
  EXPECT_TRUE(std::holds_alternative<feed::WsMessage>(decoder.decode(feed::PaddedCopy(big_ping(2 << 20)))));
}

TEST(DecoderMemory, ASteadyStreamOfLargeMessagesKeepsOneParser) {
  feed::Decoder decoder(200ms);
  const std::string large = big_ping(4 << 20);
  const std::string small = R"({"type":"ping"})";
  decoder.decode(feed::PaddedCopy(large));
  const size_t capacity = decoder.capacity();
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(60ms);
    decoder.decode(feed::PaddedCopy(small));
    EXPECT_EQ(decoder.capacity(), capacity) << "round " << i;
    decoder.decode(feed::PaddedCopy(large));
  }
}

}  // namespace
