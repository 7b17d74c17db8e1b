/*
 * Converts between the recording's clock and offsets into it. local_timestamp formats an instant
 * in local time with its UTC offset, and time_of_day_us reads such a timestamp back as
 * microseconds since its own midnight. parse_moment reads a moment given on a command line.
 * offset_of turns that moment into microseconds into the recording, using the opening time of day,
 * and clock_text goes the other way for display. The parsers share a cursor `i` that the helpers
 * below move only past what they accept, and each parser ends by requiring that the whole text was
 * used.
 */
#include "recording/clock_time.hpp"

#include <fmt/format.h>

#include <ctime>

namespace recording {
namespace {

// Digits of `text` from `i`, exactly `n` of them.
std::optional<int> fixed_digits(std::string_view text, size_t& i, size_t n) {
  // On failure `i` is left where it was; "0930" read from 0 with n=2 gives 9 and moves i to 2.
  if (i + n > text.size()) return std::nullopt;
  int v = 0;
  for (size_t k = 0; k < n; ++k) {
    const char c = text[i + k];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  i += n;
  return v;
}

// A fraction of a second after the point, as microseconds (digits past the sixth are cut).
std::optional<int64_t> fraction_us(std::string_view text, size_t& i) {
  const size_t from = i;
  int64_t us = 0;
  // Each digit weighs a tenth of the one before: ".25" gives 200000 + 50000 = 250000 us. After the
  // sixth digit scale is 0, so later digits are consumed but add nothing.
  int64_t scale = 100'000;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    us += (text[i] - '0') * scale;
    scale /= 10;
    ++i;
  }
  // A point with no digit after it is refused.
  if (i == from) return std::nullopt;
  return us;
}

bool take(std::string_view text, size_t& i, char c) {
  if (i >= text.size() || text[i] != c) return false;
  ++i;
  return true;
}

}  // namespace

std::string local_timestamp(std::chrono::system_clock::time_point when) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
  const std::time_t seconds = std::time_t(us / 1'000'000);
  std::tm tm{};
  ::localtime_r(&seconds, &tm);
  // tm_gmtoff is in seconds east of UTC; -18000 becomes -300 minutes and is printed as -05:00.
  const long offset = tm.tm_gmtoff / 60;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}{}{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, us % 1'000'000, offset < 0 ? '-' : '+',
                     std::labs(offset) / 60, std::labs(offset) % 60);
}

std::optional<int64_t> time_of_day_us(std::string_view t) {
  size_t i = 0;
  const auto year = fixed_digits(t, i, 4);
  if (!year || !take(t, i, '-') || !fixed_digits(t, i, 2) || !take(t, i, '-') || !fixed_digits(t, i, 2))
    return std::nullopt;
  if (!take(t, i, 'T') && !take(t, i, 't') && !take(t, i, ' ')) return std::nullopt;
  const auto h = fixed_digits(t, i, 2);
  if (!h || !take(t, i, ':')) return std::nullopt;
  const auto m = fixed_digits(t, i, 2);
  if (!m || !take(t, i, ':')) return std::nullopt;
  const auto s = fixed_digits(t, i, 2);
  // A second of 60 is accepted here and counted as 59 below, so the result stays within the day.
  if (!s || *h > 23 || *m > 59 || *s > 60) return std::nullopt;
  int64_t us = 0;
  if (take(t, i, '.')) {
    const auto f = fraction_us(t, i);
    if (!f) return std::nullopt;
    us = *f;
  }
  // The offset is checked for form only; the result is the time of day in the timestamp's own
  // zone.
  if (take(t, i, 'Z') || take(t, i, 'z')) {
  } else if (take(t, i, '+') || take(t, i, '-')) {
    if (!fixed_digits(t, i, 2) || !take(t, i, ':') || !fixed_digits(t, i, 2)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  return (int64_t(*h) * 3600 + int64_t(*m) * 60 + std::min(*s, 59)) * 1'000'000 + us;
}

std::optional<Moment> parse_moment(std::string_view text) {
  size_t i = 0;
  if (text.find(':') == std::string_view::npos) {
    // Seconds: digits, an optional fraction.
    int64_t seconds = 0;
    const size_t from = i;
    // At most 12 digits are read. A thirteenth is left unread and fails the whole-text check,
    // which keeps seconds * 1'000'000 within int64.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - from < 12)
      seconds = seconds * 10 + (text[i++] - '0');
    if (i == from) return std::nullopt;
    int64_t us = 0;
    if (take(text, i, '.')) {
      const auto f = fraction_us(text, i);
      if (!f) return std::nullopt;
      us = *f;
    }
    if (i != text.size()) return std::nullopt;
    return Moment{false, seconds * 1'000'000 + us};
  }
  // A time of day: H:MM or HH:MM, then :SS, then a fraction.
  const size_t colon = text.find(':');
  // The hour has one or two digits, so `colon` is also its length: in "9:05" colon is 1.
  if (colon == 0 || colon > 2) return std::nullopt;
  const auto h = fixed_digits(text, i, colon);
  if (!h || *h > 23 || !take(text, i, ':')) return std::nullopt;
  const auto m = fixed_digits(text, i, 2);
  if (!m || *m > 59) return std::nullopt;
  int s = 0;
  int64_t us = 0;
  if (take(text, i, ':')) {
    const auto sec = fixed_digits(text, i, 2);
    if (!sec || *sec > 59) return std::nullopt;
    s = *sec;
    if (take(text, i, '.')) {
      const auto f = fraction_us(text, i);
      if (!f) return std::nullopt;
      us = *f;
    }
  }
  if (i != text.size()) return std::nullopt;
  return Moment{true, (int64_t(*h) * 3600 + int64_t(*m) * 60 + s) * 1'000'000 + us};
}

int64_t offset_of(const Moment& moment, int64_t opened_us) {
  if (!moment.clock) return moment.us;
  // Wraps into a single day. Opened at 10:29:00, 10:30 gives 60 s and 10:28 gives 86340 s, the
  // next day's 10:28. The inner % can be negative, hence the added day.
  return ((moment.us - opened_us) % kDayUs + kDayUs) % kDayUs;
}

std::string clock_text(int64_t opened_us, int64_t offset_us) {
  // Opened at 10:29:00 (37740 s), an offset of 122.5 s gives 378625 tenths, which prints as
  // 10:31:02.5. The % wraps a recording that runs past midnight.
  const int64_t tenths = ((opened_us + offset_us) % kDayUs) / 100'000;
  return fmt::format("{:02}:{:02}:{:02}.{}", tenths / 36000, tenths / 600 % 60, tenths / 10 % 60, tenths % 10);
}

}  // namespace recording
