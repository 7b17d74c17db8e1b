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

  void ended(const feed::Outcome& outcome);  // the attempt returned
  void stopped(const std::string& why);      // the check ended from here
  void tick();                               // now and then: silences and the progress line
  bool is_open() const { return open_; }
  // The type of the last message as tickerdeck takes it; empty when it would drop it.
  const std::string& last_type() const { return last_type_; }
  // The recording could not be written: the check ends with kExitRecording.
  void recording_failed() { recording_failed_ = true; }
  double seconds_open() const;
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

  Output& out_;
  Options options_;
  std::function<void()> stop_;
  feed::FeedUrl url_;
  std::optional<feed::TlsReport> tls_;
  std::optional<feed::UpgradeAnswer> answer_;
  bool open_ = false;
  bool ever_open_ = false;
  std::optional<feed::Outcome> outcome_;
  Clock::time_point opened_at_{};
  Clock::time_point closed_at_{};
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
