#pragma once
// One run of feedcheck: one attempt, or with --reconnect one attempt after another with
// tickerdeck's pause between them; the quarter-second checks, the signals, and the recording
// beside them; the summary at the end.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "checker.hpp"
#include "options.hpp"
#include "output.hpp"
#include "recorder.hpp"

namespace feedcheck {

// As tickerdeck's feed task: the next attempt comes this long after a connection ends or an
// attempt fails.
inline constexpr std::chrono::seconds kReconnectPause{5};

class CheckRun {
 public:
  using Clock = std::chrono::steady_clock;
  // `recorder` is null without --record.
  CheckRun(const Options& options, Output& out, std::unique_ptr<Recorder> recorder);
  int run();  // until the check ends; its exit status

 private:
  boost::asio::awaitable<void> attempts();
  boost::asio::awaitable<feed::Outcome> attempt();
  void attempt_over(const feed::Outcome& outcome);
  boost::asio::awaitable<bool> pause();  // false when the check ended meanwhile
  void wait_for_signals();
  bool tick();  // false once the check ended
  std::string reason_to_stop();
  void stop(const std::string& why);  // the check ends from here
  void finish();                      // the io_context stops
  void recording_failed();
  void close_recording();

  Options options_;
  Output& out_;
  boost::asio::io_context io_{1};  // one thread: the attempt needs a strand
  std::unique_ptr<Recorder> recorder_;
  Checker checker_;
  std::unique_ptr<RecordingEvents> recording_events_;
  boost::asio::steady_timer pause_;
  boost::asio::signal_set signals_;
  Clock::time_point started_ = Clock::now();
  bool finished_ = false;
  std::string stop_why_;  // why the check ended, for the recording
};

}  // namespace feedcheck
