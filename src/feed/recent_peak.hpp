#pragma once
// How large a reused buffer should stay: the largest size needed in the last few seconds.
// A steady stream of large messages then reuses one allocation, and the memory of a one-off
// large message is given back once it is a window or two old.
#include <algorithm>
#include <chrono>
#include <cstddef>

namespace feed {

class RecentPeak {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kWindow = std::chrono::seconds(5);

  explicit RecentPeak(Clock::duration window = kWindow) : window_(window) {}

  // Notes a size needed at `now`; returns the largest size noted in the window that holds
  // `now` and in the one before it.
  size_t note(size_t bytes, Clock::time_point now) {
    if (now - start_ >= window_) {
      last_ = now - start_ < 2 * window_ ? current_ : 0;
      current_ = 0;
      start_ = now;
    }
    current_ = std::max(current_, bytes);
    return std::max(current_, last_);
  }

  // Whether a buffer of `capacity` bytes is worth shrinking to `needed` (what note() gave):
  // only when it holds much more than that, so that sizes that vary a little do not make
  // it reallocate again and again.
  static bool worth_shrinking(size_t capacity, size_t needed, size_t floor) {
    return capacity > floor && capacity > 2 * std::max(needed, floor);
  }

 private:
  Clock::duration window_;
  Clock::time_point start_{};
  size_t current_ = 0;
  size_t last_ = 0;
};

}  // namespace feed
