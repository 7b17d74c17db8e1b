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
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "checker.hpp"
#include "feed/attempt.hpp"
#include "options.hpp"
#include "output.hpp"
#include "record_report.hpp"
#include "recorder.hpp"

namespace asio = boost::asio;

// An exception out of here is a fault of the program: std::terminate's report is its end.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  int status = 0;
  const auto options = feedcheck::parse_options(argc, argv, status);
  if (!options) return status;
  std::signal(SIGPIPE, SIG_IGN);  // a closed output shows as a write error instead
  std::signal(SIGXFSZ, SIG_IGN);  // so does a recording past the file size limit

  feedcheck::Output out(stdout, options->json, options->progress && ::isatty(STDOUT_FILENO) == 1);
  std::unique_ptr<feedcheck::Recorder> recorder;
  if (!options->record.empty()) {
    std::string error;
    recorder = feedcheck::Recorder::create(options->record, error);
    if (!recorder) {
      feedcheck::report_record_failure(out, error, nullptr);
      return feedcheck::kExitRecording;
    }
  }

  asio::io_context io(1);  // one thread: the attempt needs a strand
  bool finished = false;
  std::string stop_why;                // why the check ended the connection, when it did
  std::optional<feed::Outcome> ended;  // how the connection ended, when it did
  auto finish = [&]() {
    finished = true;
    io.stop();
  };
  auto stop = [&](const std::string& why, feedcheck::Checker& checker) {
    stop_why = why;
    checker.stopped(why);
    finish();
  };
  feedcheck::Checker checker(out, *options, [&] {
    if (finished) return;
    stop("seen " + std::to_string(options->messages) + " messages", checker);
  });
  std::unique_ptr<feedcheck::RecordingEvents> recording_events;
  if (recorder) {
    recording_events = std::make_unique<feedcheck::RecordingEvents>(checker, *recorder, options->url, [&] {
      checker.recording_failed();
      if (!finished) stop("the recording cannot be written", checker);
    });
  }
  feed::AttemptEvents& events = recording_events ? static_cast<feed::AttemptEvents&>(*recording_events)
                                                 : static_cast<feed::AttemptEvents&>(checker);

  auto attempt = [](const std::string& url, feed::AttemptEvents& e,
                    std::function<void(feed::Outcome)> done) -> asio::awaitable<void> {
    feed::Outcome outcome;
    try {
      outcome = co_await feed::run_attempt(url, e);
    } catch (const std::exception&) {
      outcome = feed::Outcome{feed::Step::kReceive, "out of memory"};
    }
    done(std::move(outcome));
  };
  asio::co_spawn(io,
                 attempt(options->url, events,
                         [&](feed::Outcome outcome) {
                           if (finished) return;
                           checker.ended(outcome);
                           ended = std::move(outcome);
                           finish();
                         }),
                 asio::detached);

  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int sig) {
    if (ec || finished) return;
    stop(sig == SIGINT ? "interrupted" : "terminated", checker);
  });

  // Silences, the progress line, --duration, a closed output and the recording's flush of
  // each second are looked at four times a second.
  asio::steady_timer ticker(io);
  std::function<void()> tick = [&] {
    ticker.expires_after(std::chrono::milliseconds(250));
    ticker.async_wait([&](const boost::system::error_code& ec) {
      if (ec || finished) return;
      checker.tick();
      if (recorder) {
        recorder->tick();
        if (recorder->failed()) {
          checker.recording_failed();
          stop("the recording cannot be written", checker);
          return;
        }
      }
      if (out.failed()) {
        stop_why = "the output closed";
        finish();
        return;
      }
      if (options->duration > 0 && checker.seconds_open() >= options->duration) {
        stop("watched for " + std::to_string(int(options->duration)) + " s", checker);
        return;
      }
      tick();
    });
  };
  tick();

  io.run();
  out.clear_progress();
  if (recorder) {
    if (ended)
      recorder->ended(*ended);
    else
      recorder->stopped(stop_why.empty() ? "stopped" : stop_why);
    recorder->finish();
    if (recorder->failed()) checker.recording_failed();
    feedcheck::report_recording(out, *recorder);
  }
  checker.summary();
  return checker.exit_status();
}
