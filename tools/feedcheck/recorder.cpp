/*
 * Writes each connection's events to a recording file, timed in microseconds from the recorder's
 * creation. RecordingEvents sits in the attempt's event path: it passes each event to the checker
 * first, then records it with the time taken before the check ran. It calls the failure callback
 * once, after the file reports a failed write. Recorder tracks whether a connection is open,
 * whether the server's close was recorded and whether the check has stopped. message and control
 * record nothing while no connection is open, and opened, attempt_over and stopped do nothing
 * after stopped().
 */
#include "recorder.hpp"

#include <cerrno>
#include <cstring>

#include "options/version.hpp"
#include "recording/clock_time.hpp"

namespace feedcheck {

std::unique_ptr<Recorder> Recorder::create(const std::string& path, const std::string& url, std::string& error) {
  auto file = recording::RecordingFile::create(path, error);
  if (!file) return nullptr;
  std::unique_ptr<Recorder> r(new Recorder(std::move(file)));
  r->started_at_ = Clock::now();
  recording::Header h;
  h.url = url;
  h.opened = recording::local_timestamp(std::chrono::system_clock::now());
  h.program = options::program_version("feedcheck");
  r->file_->header(h);
  return r;
}

int64_t Recorder::us_at(Clock::time_point at) const {
  return std::chrono::duration_cast<std::chrono::microseconds>(at - started_at_).count();
}

void Recorder::opened() {
  if (stopped_) return;
  open_ = true;
  closed_ = false;
  ++connections_;
  file_->writer().open(us_at(Clock::now()));
  file_->given();
}

void Recorder::message(Clock::time_point at, feed::PaddedText payload, bool binary, const std::string& type) {
  if (!open_) return;
  payload_bytes_ += payload.size();
  file_->writer().message(us_at(at), binary ? recording::Kind::kBinary : recording::Kind::kText, payload.text(), type);
  file_->given();
}

void Recorder::control(Clock::time_point at, feed::Control kind, feed::PaddedText payload, uint16_t close_code) {
  if (!open_) return;
  payload_bytes_ += payload.size();
  auto& w = file_->writer();
  switch (kind) {
    case feed::Control::kPing: w.message(us_at(at), recording::Kind::kPing, payload.text(), {}); break;
    case feed::Control::kPong: w.message(us_at(at), recording::Kind::kPong, payload.text(), {}); break;
    case feed::Control::kClose:
      w.close(us_at(at), close_code != 0 ? std::optional<uint16_t>(close_code) : std::nullopt, payload.text());
      closed_ = true;
      break;
  }
  file_->given();
}

void Recorder::attempt_over(const feed::Outcome& outcome) {
  using recording::EndHow;
  if (stopped_) return;
  // With no connection open, the attempt failed before opening, so it is written as a failed
  // attempt rather than as a connection's end.
  if (!open_) {
    file_->writer().failed(us_at(Clock::now()), feed::step_name(outcome.step), outcome.error);
    file_->given();
    return;
  }
  EndHow how = EndHow::kFailed;
  // A recorded close frame makes the end a close whatever the error says; otherwise the kind is
  // chosen by matching the error text, and any other text stays kFailed.
  if (closed_) {
    how = EndHow::kClose;
  } else if (outcome.error.find("without a closing handshake") != std::string::npos) {
    how = EndHow::kEof;
  } else if (outcome.error == std::strerror(ECONNRESET)) {
    how = EndHow::kReset;
  }
  end(how, feed::step_name(outcome.step), outcome.error);
}

void Recorder::stopped(const std::string& why) {
  if (stopped_) return;
  // An open connection first gets its end, as a stop during receive, so the stop record follows
  // that end in the file.
  if (open_) end(recording::EndHow::kStopped, "receive", why);
  stopped_ = true;
  file_->writer().stop(us_at(Clock::now()), why);
  file_->given();
}

void Recorder::end(recording::EndHow how, const std::string& step, const std::string& error) {
  open_ = false;
  file_->writer().end(us_at(Clock::now()), how, step, error);
  file_->given();
}

RecordingEvents::RecordingEvents(Checker& checker, Recorder& recorder, std::function<void()> failed)
    : checker_(checker), recorder_(recorder), failed_(std::move(failed)) {}

void RecordingEvents::check_failure() {
  // told_ limits failed_ to one call however many events arrive after the file fails.
  if (told_ || !recorder_.failed()) return;
  told_ = true;
  failed_();
}

void RecordingEvents::opened() {
  recorder_.opened();  // the connection's time starts before the report's line
  checker_.opened();
  check_failure();
}

void RecordingEvents::message(feed::PaddedText payload, bool binary) {
  const auto at = Recorder::Clock::now();  // before the review, which takes its time
  checker_.message(payload, binary);
  recorder_.message(at, payload, binary, checker_.last_type());
  check_failure();
}

void RecordingEvents::control(feed::Control kind, feed::PaddedText payload) {
  const auto at = Recorder::Clock::now();
  checker_.control(kind, payload);
  recorder_.control(at, kind, payload, close_code_);
  check_failure();
}

}  // namespace feedcheck
