/*
 * Starts a coroutine on the io_context that waits kTickPeriod on a steady_timer and then calls
 * tick. It repeats until a wait ends with an error or tick returns false, so the first call comes
 * one full period after start, not at once.
 */
#include "common/ticker.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace common {
namespace {

namespace asio = boost::asio;

asio::awaitable<void> tick_loop(asio::io_context& io, std::function<bool()> tick) {
  asio::steady_timer timer(io);
  boost::system::error_code ec;
  auto on_error = asio::redirect_error(asio::use_awaitable, ec);
  do {
    timer.expires_after(kTickPeriod);
    co_await timer.async_wait(on_error);
  } while (!ec && tick());
}

}  // namespace

void start_ticker(asio::io_context& io, std::function<bool()> tick) {
  asio::co_spawn(io, tick_loop(io, std::move(tick)), asio::detached);
}

}  // namespace common
