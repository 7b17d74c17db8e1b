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

  // Text messages were checked as UTF-8 by the WebSocket layer, binary ones were not. The
  // message is applied once its text is given back: a long snapshot's table is then built
  // without the text beside it.
  void message(PaddedText payload, bool binary) override {
    read_ = read_payload(decoder_, payload, binary ? Utf8::kUnchecked : Utf8::kChecked);
  }
  void message_done() override {
    deliver(shared_, decoder_, std::move(read_));
    read_ = Dropped{};
  }

  // Ping, pong and close payloads go through the same decoding as messages; only the close
  // reason was checked as UTF-8.
  void control(Control kind, PaddedText payload) override {
    deliver(shared_, decoder_, payload, kind == Control::kClose ? Utf8::kChecked : Utf8::kUnchecked);
  }

 private:
  state::SharedApp& shared_;
  Decoder decoder_;  // the program's one parser
  Received read_ = Dropped{};  // a message read, until it is applied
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
