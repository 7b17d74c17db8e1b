#pragma once
// Times in a recording: the local wall-clock time its connection opened, and the moments a
// person names to replay from or to, either seconds into the recording or a time of the
// recording's day (10:29, 10:29:30) in the time zone it was made in.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace recording {

inline constexpr int64_t kDayUs = int64_t{86400} * 1'000'000;

// RFC 3339 in local time with its offset and microseconds: 2026-03-02T10:29:00.123456-05:00.
std::string local_timestamp(std::chrono::system_clock::time_point when);

// The time of day of such a timestamp, in microseconds since its midnight; nothing when it
// is not one (a fraction of any length, or Z for the offset, is taken).
std::optional<int64_t> time_of_day_us(std::string_view timestamp);

// A moment of a recording as given on a command line.
struct Moment {
  bool clock = false;  // a time of day; else seconds into the recording
  int64_t us = 0;      // microseconds into the recording, or since midnight
};

// "600", "600.5" (seconds), "10:29", "10:29:30", "10:29:30.25" (a time of day); nothing
// for anything else.
std::optional<Moment> parse_moment(std::string_view text);

// Microseconds into the recording: a time of day is the next moment the clock shows it at
// or after the recording opened (`opened_us`, its time of day).
int64_t offset_of(const Moment& moment, int64_t opened_us);

// The recording's clock at `offset_us` into it: 10:31:02.5 (tenths of a second).
std::string clock_text(int64_t opened_us, int64_t offset_us);

}  // namespace recording
