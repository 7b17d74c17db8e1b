#include "feed/feed_task.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <utility>

#include "feed/attempt.hpp"
#include "feed/feed_apply.hpp"

namespace feed {
namespace {

namespace asio = boost::asio;

constexpr auto kReconnectPause = std::chrono::seconds(5);

// What the program does with an attempt: the App shows the connection and takes every
// message; how an attempt fails is not shown.
class AppEvents final : public AttemptEvents {
 public:
  explicit AppEvents(state::SharedApp& shared) : shared_(shared) {}

  void opened() override { set_connected(shared_, true); }

  void message(std::string_view payload, bool binary) override {
    if (binary)
      deliver_unchecked(shared_, payload, true);  // text frames were checked by the reader
    else
      deliver_padded_text(shared_, payload);
  }

  // Ping, pong and close payloads go through the same decoding as messages.
  void control(Control kind, std::string_view payload) override {
    if (kind == Control::kClose)
      deliver_text(shared_, payload);  // the close reason, already checked as UTF-8
    else
      deliver_unchecked(shared_, payload, false);
  }

 private:
  state::SharedApp& shared_;
};

asio::awaitable<void> run_feed(std::string url, state::AppHandle app) {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer pause(ex);
  AppEvents events(*app);
  for (;;) {
    set_connected(*app, false);
    try {
      [[maybe_unused]] const Outcome outcome = co_await run_attempt(url, events);
    } catch (const std::exception&) {
      // e.g. no memory for a huge message: the connection is dropped like any failure.
    }
    set_connected(*app, false);
    pause.expires_after(kReconnectPause);
    boost::system::error_code ec;
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

}  // namespace

void spawn_feed_task(boost::asio::io_context& io, std::string url, state::AppHandle app) {
  // On a strand: one chain of operations, and name lookups rely on it.
  asio::co_spawn(asio::make_strand(io), run_feed(std::move(url), std::move(app)), asio::detached);
}

}  // namespace feed
