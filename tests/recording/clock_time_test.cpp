// Times of a recording: when it opened, and the moments given to replay from or to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "recording/clock_time.hpp"

namespace {

using recording::Moment;

// Microseconds in one second. Every Moment's `us` and every expected value in these tests is
// counted in microseconds.
constexpr int64_t kS = 1'000'000;

// A text with a colon parses as a clock time (clock true); a bare number is seconds into the
// recording. For example, "12.25" gives 12 * 1'000'000 + 250'000 = 12'250'000 us. These texts are
// refused: empty, negative, exponent, a trailing dot, hour 24 or more, minute 60, a one-digit
// minute, a three-digit hour and a suffix.
TEST(ClockTime, MomentsAsGiven) {
  const std::vector<std::pair<std::string, std::optional<Moment>>> cases = {
      {"0", Moment{false, 0}},
      {"600", Moment{false, 600 * kS}},
      {"12.25", Moment{false, 12 * kS + 250'000}},
      {"10:29", Moment{true, (10 * 3600 + 29 * 60) * kS}},
      {"9:05", Moment{true, (9 * 3600 + 5 * 60) * kS}},
      {"10:29:30", Moment{true, (10 * 3600 + 29 * 60 + 30) * kS}},
      {"23:59:59.5", Moment{true, (23 * 3600 + 59 * 60 + 59) * kS + 500'000}},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"1e3", std::nullopt},
      {"12.", std::nullopt},
      {"24:00", std::nullopt},
      {"10:60", std::nullopt},
      {"10:5", std::nullopt},
      {"10:29:61", std::nullopt},
      {"123:00", std::nullopt},
      {"10:29pm", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    const auto got = recording::parse_moment(text);
    // has_value is compared with ASSERT first, so the loop stops before an empty optional is
    // dereferenced.
    ASSERT_EQ(got.has_value(), want.has_value()) << text;
    if (got) {
      EXPECT_EQ(got->clock, want->clock) << text;
      EXPECT_EQ(got->us, want->us) << text;
    }
  }
}

TEST(ClockTime, ATimeOfDayIsTheNextOneAfterTheOpening) {
  const auto opening = recording::time_of_day_us("2026-03-02T10:00:00.500000-05:00");
  ASSERT_TRUE(opening);
  const int64_t opened = *opening;
  // The time of day is kept as written, and the offset is not applied: 10:00:00.5 at -05:00 stays
  // 36'000'500'000 us.
  EXPECT_EQ(opened, 10 * 3600 * kS + 500'000);
  // A time of day becomes the offset from the opening to its next occurrence. "10:29" is 29 min
  // minus the 0.5 s already past 10:00. "0:30" has already passed on that day, so the next day's
  // is used: 14 h 30 min minus 0.5 s.
  const std::vector<std::pair<const char*, int64_t>> offsets = {
      {"10:29", 29 * 60 * kS - 500'000},
      {"90", 90 * kS},
      // Past midnight: the next day's.
      {"0:30", (14 * 3600 + 30 * 60) * kS - 500'000},
      {"9:59", (23 * 3600 + 59 * 60) * kS - 500'000},
  };
  for (const auto& [text, want] : offsets) {
    const auto moment = recording::parse_moment(text);
    ASSERT_TRUE(moment) << text;
    EXPECT_EQ(recording::offset_of(*moment, opened), want) << text;
  }
  // clock_text adds the offset to the opening's time of day. 10:00:00.5 + 29 min 1.65 s =
  // 10:29:02.15, shown to tenths as 10:29:02.1. An offset of 14 h wraps past midnight to
  // 00:00:00.5.
  EXPECT_EQ(recording::clock_text(opened, 29 * 60 * kS + 1'650'000), "10:29:02.1");
  EXPECT_EQ(recording::clock_text(opened, 14 * 3600 * kS), "00:00:00.5");

  // These are refused: a space in place of the T, no zone offset, hour 25, and a bare time.
  for (const char* bad : {"2026-03-02 10:00", "2026-03-02T10:00:00", "2026-03-02T25:00:00Z", "10:29"})
    EXPECT_FALSE(recording::time_of_day_us(bad)) << bad;
  // A leap second of 60 is accepted and counted as second 59.
  EXPECT_EQ(recording::time_of_day_us("2026-03-02T23:59:60Z"), (23 * 3600 + 59 * 60 + 59) * kS);
}

TEST(ClockTime, TheOpeningIsWrittenInLocalTime) {
  // TZ is saved before the change and restored right after local_timestamp, so the changed zone
  // does not reach other tests in the same process.
  const char* tz = std::getenv("TZ");
  const std::string saved = tz ? tz : "";
  ::setenv("TZ", "EST5", 1);  // five hours behind UTC, no tables needed
  ::tzset();
  // 2026-03-02 15:29:07.25 UTC
  const auto when =
      std::chrono::system_clock::time_point(std::chrono::microseconds(int64_t{1772465347} * kS + 250'000));
  const std::string text = recording::local_timestamp(when);
  if (tz)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  // The microseconds are written with six digits, and the zone as -05:00.
  EXPECT_EQ(text, "2026-03-02T10:29:07.250000-05:00");
  EXPECT_EQ(recording::time_of_day_us(text), (10 * 3600 + 29 * 60 + 7) * kS + 250'000);
}

}  // namespace
