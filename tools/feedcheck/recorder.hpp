#pragma once
// --record: everything each connection receives, as it arrives, written to a recording file
// beside the check, with each connection's opening and end and each failed attempt between
// them. The recorder is told what the checker was told.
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
  // Creates the file and writes its header: the recording starts now. Nothing, with `error`
  // set, when the file cannot be created.
  static std::unique_ptr<Recorder> create(const std::string& path, const std::string& url, std::string& error);

  void opened();  // a connection opened
  // What arrived `at`.
  void message(Clock::time_point at, feed::PaddedText payload, bool binary, const std::string& type);
  void control(Clock::time_point at, feed::Control kind, feed::PaddedText payload, uint16_t close_code);
  // The attempt returned: the connection's end, or the attempt's failure.
  void attempt_over(const feed::Outcome& outcome);
  void stopped(const std::string& why);  // the check ended: the open connection's end, then the stop
  void tick() { file_->tick(Clock::now()); }
  void finish() { file_->finish(); }

  bool failed() const { return file_->failed(); }
  const std::string& error() const { return file_->error(); }
  const std::string& path() const { return file_->path(); }
  uint64_t connections() const { return connections_; }
  // After finish(): what the file holds (see RecordingFile::records_in_file).
  std::optional<uint64_t> records_in_file() const { return file_->records_in_file(); }
  uint64_t bytes_written() const { return file_->bytes_written(); }
  uint64_t payload_bytes() const { return payload_bytes_; }

 private:
  explicit Recorder(std::unique_ptr<recording::RecordingFile> file) : file_(std::move(file)) {}
  int64_t us_at(Clock::time_point at) const;
  void end(recording::EndHow how, const std::string& step, const std::string& error);

  std::unique_ptr<recording::RecordingFile> file_;
  Clock::time_point started_at_{};
  bool open_ = false;    // a connection is open
  bool closed_ = false;  // its server's close frame was recorded
  bool stopped_ = false;
  uint64_t connections_ = 0;
  uint64_t payload_bytes_ = 0;
};

// The attempt's events, told to the checker and then recorded.
class RecordingEvents final : public feed::AttemptEvents {
 public:
  // `failed` is called once, when the recording can no longer be written.
  RecordingEvents(Checker& checker, Recorder& recorder, std::function<void()> failed);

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
  std::function<void()> failed_;
  bool told_ = false;
  uint16_t close_code_ = 0;
};

}  // namespace feedcheck
