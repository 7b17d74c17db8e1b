// feedcheck: tells a feed's operator what tickerdeck, silent by design, makes of the feed.
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "checker.hpp"
#include "feed/attempt.hpp"
#include "options.hpp"
#include "output.hpp"

namespace asio = boost::asio;

int main(int argc, char** argv) {
  int status = 0;
  const auto options = feedcheck::parse_options(argc, argv, status);
  if (!options) return status;
  std::signal(SIGPIPE, SIG_IGN);  // a closed output shows as a write error instead

  feedcheck::Output out(stdout, options->json, options->progress && ::isatty(STDOUT_FILENO) == 1);
  asio::io_context io(1);  // one thread: the attempt needs a strand
  bool finished = false;
  auto finish = [&]() {
    finished = true;
    io.stop();
  };
  feedcheck::Checker checker(out, *options, [&] {
    if (finished) return;
    checker.stopped("seen " + std::to_string(options->messages) + " messages");
    finish();
  });

  auto attempt = [](const std::string& url, feedcheck::Checker& c,
                    std::function<void(feed::Outcome)> done) -> asio::awaitable<void> {
    feed::Outcome outcome;
    try {
      outcome = co_await feed::run_attempt(url, c);
    } catch (const std::exception&) {
      outcome = feed::Outcome{feed::Step::kReceive, "out of memory"};
    }
    done(std::move(outcome));
  };
  asio::co_spawn(io,
                 attempt(options->url, checker,
                         [&](feed::Outcome outcome) {
                           if (finished) return;
                           checker.ended(outcome);
                           finish();
                         }),
                 asio::detached);

  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int sig) {
    if (ec || finished) return;
    checker.stopped(sig == SIGINT ? "interrupted" : "terminated");
    finish();
  });

  // Silences, the progress line, --duration and a closed output are looked at four times a second.
  asio::steady_timer ticker(io);
  std::function<void()> tick = [&] {
    ticker.expires_after(std::chrono::milliseconds(250));
    ticker.async_wait([&](const boost::system::error_code& ec) {
      if (ec || finished) return;
      checker.tick();
      if (out.failed()) {
        finish();
        return;
      }
      if (options->duration > 0 && checker.seconds_open() >= options->duration) {
        checker.stopped("watched for " + std::to_string(int(options->duration)) + " s");
        finish();
        return;
      }
      tick();
    });
  };
  tick();

  io.run();
  out.clear_progress();
  checker.summary();
  return checker.exit_status();
}
