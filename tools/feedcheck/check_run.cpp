/*
 * Drives one feedcheck run on a single-threaded io_context. run() spawns the attempts coroutine,
 * arms the signal handler and the ticker, then blocks in io_.run() until finish() stops the
 * context. Every way out sets finished_, cancels the reconnect pause and stops io_: stop() for
 * signals, limits, a closed output and recording failures, or the no-reconnect branch of
 * attempts(). After io_.run() returns, the progress line is cleared, the recording is closed and
 * then the summary is printed, and the checker's exit status is returned. With a recorder, attempt
 * events reach the checker through RecordingEvents, so both see them.
 */
#include "check_run.hpp"

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <csignal>
#include <exception>

#include "common/ticker.hpp"
#include "record_report.hpp"

namespace feedcheck {
namespace {

namespace asio = boost::asio;

// This text is both the reason given and a marker: tick() compares reason_to_stop()'s result
// against it to route the stop through recording_failed().
constexpr const char* kCannotRecord = "the recording cannot be written";

}  // namespace

// checker_ receives options_, not the parameter. This works only because options_ is declared, and
// so initialized, before checker_. The checker calls the lambda once options_.messages messages
// have been seen.
CheckRun::CheckRun(const Options& options, Output& out, std::unique_ptr<Recorder> recorder)
    : options_(options),
      out_(out),
      recorder_(std::move(recorder)),
      checker_(out, options_, [this] { stop("seen " + std::to_string(options_.messages) + " messages"); }),
      pause_(io_),
      signals_(io_, SIGINT, SIGTERM) {
  if (recorder_)
    recording_events_ = std::make_unique<RecordingEvents>(checker_, *recorder_, [this] { recording_failed(); });
}

int CheckRun::run() {
  if (recorder_ && recorder_->failed()) recording_failed();  // its header could not be written
  asio::co_spawn(io_, attempts(), asio::detached);
  wait_for_signals();
  common::start_ticker(io_, [this] { return tick(); });
  io_.run();
  out_.clear_progress();
  close_recording();
  checker_.summary();
  return checker_.exit_status();
}

asio::awaitable<void> CheckRun::attempts() {
  for (;;) {
    const feed::Outcome outcome = co_await attempt();
    // finished_ is checked after every await, because a signal, the ticker or a recording failure
    // may have ended the check while the attempt was suspended. attempt_over itself can end it
    // too, through a recording failure.
    if (finished_) co_return;
    attempt_over(outcome);
    if (finished_) co_return;
    if (!options_.reconnect) {
      // The reason depends on whether any connection was ever open: a nonzero seconds_open() means
      // one existed and has ended.
      stop_why_ = checker_.seconds_open() > 0 ? "the connection ended" : "the attempt failed";
      finish();
      co_return;
    }
    const bool waited = co_await pause();
    if (!waited) co_return;
  }
}

asio::awaitable<feed::Outcome> CheckRun::attempt() {
  // With a recording, events go to RecordingEvents, which was built around checker_. Without one,
  // they go to the checker directly.
  feed::AttemptEvents& events = recording_events_ ? static_cast<feed::AttemptEvents&>(*recording_events_)
                                                  : static_cast<feed::AttemptEvents&>(checker_);
  const std::string& url = options_.url;
  feed::Outcome outcome;
  try {
    outcome = co_await feed::run_attempt(url, events);
  } catch (const std::exception&) {
    outcome = feed::Outcome{feed::Step::kReceive, "out of memory"};
  }
  co_return outcome;
}

void CheckRun::attempt_over(const feed::Outcome& outcome) {
  checker_.ended(outcome);
  if (!recorder_) return;
  recorder_->attempt_over(outcome);
  if (recorder_->failed()) recording_failed();
}

asio::awaitable<bool> CheckRun::pause() {
  // The wait is announced before the timer starts. The cancel() in finish() ends the wait early
  // with an error code.
  checker_.waiting(double(kReconnectPause.count()));
  pause_.expires_after(kReconnectPause);
  boost::system::error_code ec;
  auto on_error = asio::redirect_error(asio::use_awaitable, ec);
  co_await pause_.async_wait(on_error);
  // A cancelled wait, or a check that ended during the wait, makes attempts() return without
  // trying again.
  co_return !ec && !finished_;
}

void CheckRun::wait_for_signals() {
  // The handler is armed once. The first SIGINT or SIGTERM stops the check, and an error code
  // (such as cancellation) is ignored.
  signals_.async_wait([this](const boost::system::error_code& ec, int sig) {
    if (!ec) stop(sig == SIGINT ? "interrupted" : "terminated");
  });
}

bool CheckRun::tick() {
  if (finished_) return false;
  checker_.tick();
  // A recording failure goes through recording_failed() so that the checker also records it for
  // the exit status. Any other reason goes straight to stop().
  if (const std::string why = reason_to_stop(); !why.empty()) {
    if (why == kCannotRecord)
      recording_failed();
    else
      stop(why);
    return false;
  }
  return true;
}

// Silences and the progress line are the checker's; here: the recording's flush of each
// second, a closed output and --duration.
std::string CheckRun::reason_to_stop() {
  if (recorder_) {
    recorder_->tick();
    if (recorder_->failed()) return kCannotRecord;
  }
  if (out_.failed()) return "the output closed";
  // With --reconnect, --duration counts wall time since construction, pauses and failed attempts
  // included. Without it, only connected time counts: with --duration 10, a connection that has
  // been open 4 s does not stop yet.
  const double watched =
      options_.reconnect ? std::chrono::duration<double>(Clock::now() - started_).count() : checker_.seconds_open();
  if (options_.duration > 0 && watched >= options_.duration)
    return "watched for " + std::to_string(int(options_.duration)) + " s";
  return {};
}

void CheckRun::recording_failed() {
  checker_.recording_failed();
  stop(kCannotRecord);
}

// The finished_ guard makes stop() take effect once: the first reason is kept and later calls do
// nothing.
void CheckRun::stop(const std::string& why) {
  if (finished_) return;
  stop_why_ = why;
  checker_.stopped(why);
  finish();
}

void CheckRun::finish() {
  finished_ = true;
  pause_.cancel();
  io_.stop();
}

void CheckRun::close_recording() {
  if (!recorder_) return;
  // When no reason was recorded, the recording is closed as "stopped".
  recorder_->stopped(stop_why_.empty() ? "stopped" : stop_why_);
  recorder_->finish();
  if (recorder_->failed()) checker_.recording_failed();
  report_recording(out_, *recorder_);
}

}  // namespace feedcheck
