// feedsim: a reference scanner server for tickerdeck, and the replayer of recorded feeds.
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "common/ticker.hpp"
#include "feedsim/replay.hpp"
#include "options.hpp"
#include "server.hpp"
#include "status_line.hpp"

namespace {

// The recording to replay, its first lines printed; nothing, with the reason printed, when
// it cannot be replayed.
std::shared_ptr<feedsim::Replay> open_replay(const feedsim::ReplayOptions& options, feedsim::StatusLine& line) {
  const auto started = std::chrono::steady_clock::now();
  std::string error;
  std::shared_ptr<feedsim::Replay> replay = feedsim::Replay::open(options, error);
  if (!replay) {
    std::fprintf(stderr, "feedsim: cannot replay %s\n", error.c_str());
    return nullptr;
  }
  const auto& h = replay->header();
  line.print("feedsim: replaying " + options.file + ": " + h.url + ", opened " + h.opened + ", recorded by " +
             h.program);
  if (replay->from_us() > 0) {
    const std::string first = replay->describe(feedsim::ReplayTime{0, replay->from_us()});
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    line.print("feedsim: " + first + " (found in " + std::to_string(took) + " s)");
  }
  return replay;
}

}  // namespace

// An exception out of here is a fault of the program: std::terminate's report is its end.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  int status = 0;
  const auto options = feedsim::parse_options(argc, argv, status);
  if (!options) return status;
  feedsim::StatusLine& line = feedsim::StatusLine::stderr_line();

  std::shared_ptr<feedsim::Replay> replay;
  if (options->replay) {
    replay = open_replay(*options->replay, line);
    if (!replay) return 1;
  }

  boost::asio::io_context io(1);
  std::string error;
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

  // A replay's live line, on a terminal.
  line.enable(replay && !options->quiet && ::isatty(STDERR_FILENO) == 1);
  if (line.live())
    common::start_ticker(io, [&] {
      line.show(server->status());
      return true;
    });
  io.run();
  line.clear();

  // Close every connection and let the sessions wind down for a moment.
  server->stop();
  io.restart();
  io.run_for(std::chrono::seconds(2));
  std::fprintf(stderr, "feedsim: stopped\n");
  return 0;
}
