#include "replay.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "recording/file_io.hpp"

namespace feedsim {

using recording::Kind;
using recording::Problem;

namespace {

bool is_message(Kind k) { return k == Kind::kText || k == Kind::kBinary; }

}  // namespace

std::shared_ptr<const Replay> Replay::open(const ReplayOptions& options, std::string& error) {
  std::unique_ptr<recording::Reader> reader = recording::open_recording(options.file, error);
  if (!reader) return nullptr;
  std::shared_ptr<Replay> r(new Replay);
  r->options_ = options;
  r->header_ = reader->header();
  // A header whose opening time cannot be read still replays; its clock starts at midnight.
  r->opened_us_ = recording::time_of_day_us(r->header_.opened).value_or(0);
  if (options.from) r->from_us_ = recording::offset_of(*options.from, r->opened_us_);
  if (options.to) {
    r->to_us_ = recording::offset_of(*options.to, r->opened_us_);
    if (*r->to_us_ <= r->from_us_) {
      error = fmt::format("--to {} is not after --from {}", r->clock(*r->to_us_), r->clock(r->from_us_));
      return nullptr;
    }
  }
  if (r->from_us_ > 0 && !r->scan_to_from(*reader, error)) return nullptr;
  return r;
}

bool Replay::scan_to_from(recording::Reader& reader, std::string& error) {
  std::optional<recording::Position> afterhours_at;
  int64_t last_us = 0;
  uint64_t updates = 0;
  for (;;) {
    if (!reader.next()) {
      const auto& p = reader.problem();
      if (p && p->what != Problem::What::kCutShort) {
        error = options_.file + ": cannot replay up to --from: " + p->text;
        return false;
      }
      error = fmt::format("--from {} is past the end of the recording, which runs from {} to {}{}", clock(from_us_),
                          clock(0), clock(last_us), p ? " (" + p->text + ")" : "");
      return false;
    }
    const recording::RecordInfo& info = reader.info();
    if (info.us >= from_us_) break;
    last_us = info.us;
    if (info.kind == Kind::kEnd) continue;  // next() then tells the end
    if (!is_message(info.kind)) continue;
    if (info.type == "snapshot") {
      start_ = reader.position();
      snapshot_ = reader.record_number();
      updates = 0;
    } else if (info.type == "afterhours") {
      afterhours_ = reader.record_number();
      afterhours_at = reader.position();
    } else if (info.type == "update") {
      ++updates;
    }
  }
  if (afterhours_ != 0 && afterhours_ < snapshot_) {
    recording::Record record;
    if (!reader.seek(*afterhours_at) || !reader.next() || !reader.record(record)) {
      error = options_.file + ": cannot replay up to --from: " +
              (reader.problem() ? reader.problem()->text : std::string("cannot read the after-hours list again"));
      return false;
    }
    early_afterhours_ = std::move(record);
  }
  catch_up_text_ = fmt::format(
      "the state at {}: {}, {}, and {} updates after {}", clock(from_us_),
      snapshot_ ? fmt::format("the snapshot of record {}", snapshot_) : std::string("no snapshot"),
      afterhours_ ? fmt::format("the after-hours list of record {}", afterhours_) : std::string("no after-hours list"),
      updates, snapshot_ ? "it" : "the start");
  return true;
}

std::unique_ptr<ReplayPass> ReplayPass::start(std::shared_ptr<const Replay> replay, std::string& error) {
  std::unique_ptr<recording::Reader> reader = recording::open_recording(replay->options().file, error);
  if (!reader) return nullptr;
  if (replay->start_ && !reader->seek(*replay->start_)) {
    error = replay->options().file + ": " + reader->problem()->text;
    return nullptr;
  }
  std::unique_ptr<ReplayPass> pass(new ReplayPass(std::move(replay), std::move(reader)));
  pass->start_offset_ = pass->reader_->file_offset();
  return pass;
}

std::optional<ReplayPass::Step> ReplayPass::finish(End end, std::string problem) {
  over_ = true;
  end_ = end;
  problem_ = std::move(problem);
  return std::nullopt;
}

std::optional<ReplayPass::Step> ReplayPass::next() {
  if (over_) return std::nullopt;
  const Replay& r = *replay_;
  if (r.early_afterhours_ && !early_given_) {
    early_given_ = true;
    ++catch_up_records_;
    return Step{*r.early_afterhours_, true, 0};
  }
  for (;;) {
    if (!reader_->next()) {
      const auto& p = reader_->problem();
      if (!p) return finish(End::kDamaged, "the recording ends without its end record");
      return finish(p->what == Problem::What::kCutShort ? End::kCutShort : End::kDamaged, p->text);
    }
    const recording::RecordInfo& info = reader_->info();
    const uint64_t number = reader_->record_number();
    if (info.us < r.from_us_) {
      // Before --from: only what makes the state at --from.
      const bool wanted = is_message(info.kind) && ((info.type == "snapshot" && number == r.snapshot_) ||
                                                    (info.type == "afterhours" && number == r.afterhours_) ||
                                                    (info.type == "update" && number > r.snapshot_));
      if (!wanted) continue;
    } else if (r.to_us_ && info.us > *r.to_us_) {
      return finish(End::kTo);
    }
    Step step;
    if (!reader_->record(step.record)) return finish(End::kDamaged, reader_->problem()->text);
    position_us_ = info.us;
    if (info.kind == Kind::kEnd) {
      end_record_ = std::move(step.record);
      return finish(End::kRecording);
    }
    if (info.us < r.from_us_) {
      step.catch_up = true;
      ++catch_up_records_;
    } else {
      const double speed = r.options_.speed;
      step.at_us = speed > 0 ? int64_t(std::llround(double(info.us - r.from_us_) / speed)) : 0;
    }
    return step;
  }
}

double ReplayPass::share() const {
  const Replay& r = *replay_;
  if (r.to_us_) return std::clamp(double(position_us_ - r.from_us_) / double(*r.to_us_ - r.from_us_), 0.0, 1.0);
  const uint64_t size = reader_->file_size();
  if (size <= start_offset_) return 0;
  return std::clamp(double(reader_->file_offset() - start_offset_) / double(size - start_offset_), 0.0, 1.0);
}

}  // namespace feedsim
