#pragma once
// The report of one check: the attempt's steps as they happen, what tickerdeck would
// make of every item received, and the summary.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "feed/attempt.hpp"
#include "message_review.hpp"
#include "options.hpp"
#include "output.hpp"

namespace feedcheck {

class Checker final : public feed::AttemptEvents {
 public:
  using Clock = std::chrono::steady_clock;
  // `stop` is called once the check has seen what it was asked to (--messages).
  Checker(Output& out, const Options& options, std::function<void()> stop);

  void url_accepted(const feed::FeedUrl& url) override;
  void resolved(const std::vector<std::string>& addresses) override;
  void address_tried(const std::string& address, const std::string& error) override;
  void tls_done(const feed::TlsReport& report) override;
  void upgrade_answered(const feed::UpgradeAnswer& answer) override;
  void opened() override;
  void message(feed::PaddedText payload, bool binary) override;
  void control(feed::Control kind, feed::PaddedText payload) override;

  void ended(const feed::Outcome& outcome);  // the attempt returned: the connection ended, or it failed
  void stopped(const std::string& why);      // the check ended from here
  void waiting(double seconds);              // --reconnect: the next attempt comes after this pause
  void tick();                               // now and then: silences and the progress line
  bool is_open() const { return open_; }
  // The type of the last message as tickerdeck takes it; empty when it would drop it.
  const std::string& last_type() const { return last_type_; }
  // The recording could not be written: the check ends with kExitRecording.
  void recording_failed() { recording_failed_ = true; }
  double seconds_open() const;  // connected, over every connection
  void summary();
  int exit_status() const;

 private:
  struct Counted {
    std::vector<std::string> order;  // kinds in order of first appearance
    std::map<std::string, uint64_t> count;
    uint64_t total = 0;
    void add(const std::string& kind);
  };
  void report(const Finding& f, const std::string& where);
  void traffic();  // anything arrived: ends a silence
  void hint(const std::string& text);
  void connection_over();  // its time is added to the time connected
  void attempt_hints(const feed::Outcome& outcome);
  // The summary's parts, each as plain lines and as members of the JSON summary.
  void summarize_connections(std::vector<std::string>& lines, Json& json) const;
  void summarize_traffic(std::vector<std::string>& lines, Json& json) const;
  void summarize_findings(std::vector<std::string>& lines, Json& json) const;

  Output& out_;
  Options options_;
  std::function<void()> stop_;
  feed::FeedUrl url_;
  std::optional<feed::TlsReport> tls_;
  std::optional<feed::UpgradeAnswer> answer_;
  bool open_ = false;
  bool ever_open_ = false;
  std::optional<feed::Outcome> outcome_;  // how the last attempt ended
  bool any_ended_ = false;                // a connection ended while checked
  uint64_t connections_ = 0;
  uint64_t failed_attempts_ = 0;
  Clock::time_point opened_at_{};
  Clock::duration connected_before_{};  // of the connections before the open one
  Clock::time_point last_closed_at_{};
  Clock::time_point last_traffic_{};
  bool silence_warned_ = false;
  double longest_silence_ = 0;

  MessageReview review_;
  std::string last_type_;
  bool recording_failed_ = false;
  uint64_t messages_ = 0;
  std::map<std::string, uint64_t> by_type_;
  std::map<std::string, uint64_t> rows_by_type_;
  uint64_t controls_[3] = {};
  uint64_t bytes_ = 0;
  uint64_t largest_ = 0;
  Counted rejected_, warnings_, notes_;
};

}  // namespace feedcheck
