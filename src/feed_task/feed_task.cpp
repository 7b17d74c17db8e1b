#include "feed_task/feed_task.hpp"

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
#include "feed_task/delivery.hpp"

namespace feed_task {
namespace {

namespace asio = boost::asio;
using feed::Control;
using feed::PaddedText;
using feed::Utf8;

constexpr auto kReconnectPause = std::chrono::seconds(5);

// What the program does with an attempt: the App shows the connection and takes every
// message; how an attempt fails is not shown.
class TaskEvents final : public feed::AttemptEvents {
 public:
  explicit TaskEvents(Delivery& delivery) : delivery_(delivery) {}

  void opened() override { delivery_.set_connected(true); }

  // Text messages were checked as UTF-8 by the WebSocket layer, binary ones were not. The
  // message is applied once its text is given back: a long snapshot's table is then built
  // without the text beside it.
  void message(PaddedText payload, bool binary) override {
    delivery_.decode(payload, binary ? Utf8::kUnchecked : Utf8::kChecked);
  }
  void message_done() override { delivery_.apply_decoded(); }

  // Ping, pong and close payloads go through the same decoding as messages; only the close
  // reason was checked as UTF-8.
  void control(Control kind, PaddedText payload) override {
    delivery_.deliver(payload, kind == Control::kClose ? Utf8::kChecked : Utf8::kUnchecked);
  }

 private:
  Delivery& delivery_;
};

asio::awaitable<void> run_feed(std::string url, state::AppHandle shared) {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer pause(ex);
  Delivery delivery(*shared);
  TaskEvents events(delivery);
  for (;;) {
    delivery.set_connected(false);
    try {
      [[maybe_unused]] const feed::Outcome outcome = co_await feed::run_attempt(url, events);
    } catch (const std::exception&) {
      // e.g. no memory for a huge message: the connection is dropped like any failure.
    }
    delivery.set_connected(false);
    pause.expires_after(kReconnectPause);
    boost::system::error_code ec;
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

}  // namespace

void spawn_feed_task(boost::asio::io_context& io, std::string url, state::AppHandle shared) {
  // On a strand: one chain of operations, and name lookups rely on it.
  asio::co_spawn(asio::make_strand(io), run_feed(std::move(url), std::move(shared)), asio::detached);
}

}  // namespace feed_task
