#pragma once
// --record: everything the connection receives, as it arrives, written to a recording file
// beside the check. The recorder is told what the checker was told, and how it ended.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "checker.hpp"
#include "feed/attempt.hpp"
#include "recording/file_io.hpp"

namespace feedcheck {

class Recorder {
 public:
  using Clock = std::chrono::steady_clock;
  // Creates the file; nothing, with `error` set, when it cannot be.
  static std::unique_ptr<Recorder> create(const std::string& path, std::string& error);

  void opened(const std::string& url, const std::string& program);
  // What arrived `at`.
  void message(Clock::time_point at, feed::PaddedText payload, bool binary, const std::string& type);
  void control(Clock::time_point at, feed::Control kind, feed::PaddedText payload, uint16_t close_code);
  void ended(const feed::Outcome& outcome);  // the connection ended
  void stopped(const std::string& why);      // the check ended it
  void tick() { file_->tick(Clock::now()); }
  void finish() { file_->finish(); }

  bool started() const { return started_; }
  bool failed() const { return file_->failed(); }
  const std::string& error() const { return file_->error(); }
  const std::string& path() const { return file_->path(); }
  uint64_t records() const { return file_->writer().records(); }
  uint64_t records_written() const { return file_->records_written(); }
  uint64_t bytes_written() const { return file_->bytes_written(); }
  uint64_t payload_bytes() const { return payload_bytes_; }

 private:
  explicit Recorder(std::unique_ptr<recording::RecordingFile> file) : file_(std::move(file)) {}
  int64_t us_at(Clock::time_point at) const;
  void end(recording::EndHow how, const std::string& step, const std::string& error);

  std::unique_ptr<recording::RecordingFile> file_;
  Clock::time_point opened_at_{};
  bool started_ = false;
  bool closed_ = false;  // the server's close frame was recorded
  bool ended_ = false;
  uint64_t payload_bytes_ = 0;
};

// The attempt's events, told to the checker and then recorded.
class RecordingEvents final : public feed::AttemptEvents {
 public:
  // `failed` is called once, when the recording can no longer be written.
  RecordingEvents(Checker& checker, Recorder& recorder, std::string url, std::function<void()> failed);

  void url_accepted(const feed::FeedUrl& url) override { checker_.url_accepted(url); }
  void resolved(const std::vector<std::string>& addresses) override { checker_.resolved(addresses); }
  void address_tried(const std::string& address, const std::string& error) override {
    checker_.address_tried(address, error);
  }
  void tls_done(const feed::TlsReport& report) override { checker_.tls_done(report); }
  void upgrade_answered(const feed::UpgradeAnswer& answer) override { checker_.upgrade_answered(answer); }
  void opened() override;
  void message(feed::PaddedText payload, bool binary) override;
  void control(feed::Control kind, feed::PaddedText payload) override;
  void close_code(uint16_t code) override { close_code_ = code; }

 private:
  void check_failure();

  Checker& checker_;
  Recorder& recorder_;
  std::string url_;
  std::function<void()> failed_;
  bool told_ = false;
  uint16_t close_code_ = 0;
};

}  // namespace feedcheck
