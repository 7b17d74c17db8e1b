// feedsim: a reference scanner server for tickerdeck, and the replayer of recorded feeds.
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

#include "options.hpp"
#include "replay.hpp"
#include "server.hpp"
#include "status_line.hpp"

// An exception out of here is a fault of the program: std::terminate's report is its end.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  int status = 0;
  const auto options = feedsim::parse_options(argc, argv, status);
  if (!options) return status;
  feedsim::StatusLine& line = feedsim::StatusLine::stderr_line();

  std::shared_ptr<const feedsim::Replay> replay;
  std::string error;
  if (options->replay) {
    const auto started = std::chrono::steady_clock::now();
    replay = feedsim::Replay::open(*options->replay, error);
    if (!replay) {
      std::fprintf(stderr, "feedsim: cannot replay %s\n", error.c_str());
      return 1;
    }
    const auto& h = replay->header();
    line.print("feedsim: replaying " + options->replay->file + ": " + h.url + ", opened " + h.opened +
               ", recorded by " + h.program);
    if (replay->from_us() > 0) {
      line.print("feedsim: " + replay->catch_up_text() + " (found in " +
                 std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()) +
                 " s)");
    }
  }

  boost::asio::io_context io(1);
  auto server = feedsim::Server::create(io, *options, replay, error);
  if (!server) {
    std::fprintf(stderr, "feedsim: %s\n", error.c_str());
    return 1;
  }
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&io](const boost::system::error_code& ec, int) {
    if (!ec) io.stop();
  });

  if (replay)
    line.print("feedsim: listening on " + server->url());
  else
    std::fprintf(stderr, "feedsim: listening on %s (%zu symbols, seed %llu)\n", server->url().c_str(), options->symbols,
                 static_cast<unsigned long long>(options->seed));
  server->start();

  // A replay's live line, on a terminal: four times a second.
  boost::asio::steady_timer ticker(io);
  std::function<void()> tick = [&] {
    ticker.expires_after(std::chrono::milliseconds(250));
    ticker.async_wait([&](const boost::system::error_code& ec) {
      if (ec) return;
      line.show(server->status());
      tick();
    });
  };
  line.enable(replay && !options->quiet && ::isatty(STDERR_FILENO) == 1);
  if (line.live()) tick();
  io.run();
  line.clear();

  // Close every connection and let the sessions wind down for a moment.
  server->stop();
  io.restart();
  io.run_for(std::chrono::seconds(2));
  std::fprintf(stderr, "feedsim: stopped\n");
  return 0;
}
