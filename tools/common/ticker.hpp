#pragma once
// A quarter-second tick on an io_context: feedsim's live line, and feedcheck's silences,
// progress line, --duration and flush of each second.
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>

namespace common {

inline constexpr std::chrono::milliseconds kTickPeriod{250};

// Calls `tick` every kTickPeriod on `io` until it returns false or `io` stops.
void start_ticker(boost::asio::io_context& io, std::function<bool()> tick);

}  // namespace common
