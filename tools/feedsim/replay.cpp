/*
 * Plays a recording as a shared timeline of connections, read only as far as needed. Replay keeps
 * one reader that scans ahead lazily, appending each connection with its snapshot and after-hours
 * positions to a deque, and maps a ReplayTime to a Place (inside a connection, waiting for one, or
 * never). at() and since() convert between elapsed replay time and passes through the window.
 * ReplayPass opens its own reader for one client, seeks to the state at its start and yields
 * catch-up steps, then timed steps, until an end. ReplayClock turns steady-clock time into replay
 * time by --speed, or at speed 0 follows the furthest time reached.
 */
#include "feedsim/replay.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "recording/file_io.hpp"

namespace feedsim {

using recording::Kind;
using recording::Problem;

namespace {

// Only text and binary records can be snapshots, after-hours lists or updates, so only these are
// kept during catch-up.
bool is_message(Kind k) { return k == Kind::kText || k == Kind::kBinary; }

}  // namespace

std::shared_ptr<Replay> Replay::open(const ReplayOptions& options, std::string& error) {
  std::unique_ptr<recording::Reader> reader = recording::open_recording(options.file, error);
  if (!reader) return nullptr;
  std::shared_ptr<Replay> r(new Replay);
  r->options_ = options;
  r->header_ = reader->header();
  r->scanner_ = std::move(reader);
  // A header whose opening time cannot be read still replays; its clock starts at midnight.
  r->opened_us_ = recording::time_of_day_us(r->header_.opened).value_or(0);
  // The --to check runs before anything is scanned, so it needs only the header's clock.
  if (options.from) r->from_us_ = recording::offset_of(*options.from, r->opened_us_);
  if (options.to) {
    r->to_us_ = recording::offset_of(*options.to, r->opened_us_);
    if (*r->to_us_ <= r->from_us_) {
      error = fmt::format("--to {} is not after --from {}", r->clock(*r->to_us_), r->clock(r->from_us_));
      return nullptr;
    }
  }
  r->scan_past(r->from_us_);
  // With from_us_ at 0 nothing is checked, so a recording with no records still opens and simply
  // has no connection to serve.
  if (r->from_us_ > 0 && r->scan_over_ && r->scanned_us_ < r->from_us_) {
    const auto& p = r->scanner_->problem();
    if (p && p->what != Problem::What::kCutShort) {
      error = options.file + ": cannot replay up to --from: " + p->text;
      return nullptr;
    }
    error = fmt::format("--from {} is past the end of the recording, which runs from {} to {}{}", r->clock(r->from_us_),
                        r->clock(0), r->clock(r->scanned_us_), p ? " (" + p->text + ")" : "");
    return nullptr;
  }
  return r;
}

bool Replay::scan_one() {
  recording::Reader& reader = *scanner_;
  if (scan_over_) return false;
  if (!reader.next()) {
    scan_over_ = true;
    if (reader.problem()) scan_problem_ = reader.problem()->text;
    return false;
  }
  const recording::RecordInfo& info = reader.info();
  // The max keeps scanned_us_ from moving back when a record's time is earlier than one already
  // read.
  scanned_us_ = std::max(scanned_us_, info.us);
  // A version 1 recording's one connection opened with it, and has no open record.
  if (reader.version() == 1 && connections_.empty())
    connections_.push_back(RecordedConnection{1, 0, reader.position(), std::nullopt, {}});
  // Only the last connection, and only while its end is unread, receives records; records between
  // an end and the next open are ignored.
  RecordedConnection* current = connections_.empty() || connections_.back().end_us ? nullptr : &connections_.back();
  switch (info.kind) {
    case Kind::kOpen:
      // Numbers follow the deque's order from 1, so connection n is always at index n - 1.
      connections_.push_back(RecordedConnection{connections_.size() + 1, info.us, reader.position(), std::nullopt, {}});
      break;
    case Kind::kEnd:
    case Kind::kStop:
      if (current) current->end_us = info.us;
      break;
    case Kind::kText:
    case Kind::kBinary:
      if (current && (info.type == "snapshot" || info.type == "afterhours"))
        current->landmarks.push_back({info.us, reader.position(), info.type == "snapshot"});
      break;
    default: break;
  }
  return true;
}

bool Replay::scan_past(int64_t us) {
  while (!scan_over_ && scanned_us_ <= us) scan_one();
  return !scan_over_;
}

const RecordedConnection* Replay::next_connection(uint64_t after_number) {
  // No further than the window's end: a connection after it is not served.
  const int64_t limit = to_us_.value_or(INT64_MAX);
  // after_number doubles as an index: for 2 it waits for index 2, the connection numbered 3.
  // Scanning stops once --to is reached, so a connection opening after it is never added.
  while (connections_.size() <= after_number && scanned_us_ < limit && scan_one()) {
  }
  return connections_.size() > after_number ? &connections_[after_number] : nullptr;
}

std::optional<int64_t> Replay::window_end_us() const {
  if (to_us_) return to_us_;
  // If nothing was read past from_us_, the end is from_us_ + 1 so the window's length stays at
  // least 1.
  if (scan_over_) return std::max(scanned_us_, from_us_ + 1);
  return std::nullopt;
}

Place Replay::locate(ReplayTime t) {
  scan_past(t.us);
  if (to_us_ && t.us >= *to_us_) return next_pass(t);
  // The latest connection opened at or before t decides: if its end is unread or later than t the
  // client joins it; an end exactly at t counts as over.
  for (auto it = connections_.rbegin(); it != connections_.rend(); ++it) {
    if (it->open_us > t.us) continue;
    if (!it->end_us || *it->end_us > t.us) return Place{Place::What::kConnection, t, &*it};
    return after(t, it->number);
  }
  // No connection opened by t: wait for the first one.
  return after(t, 0);
}

Place Replay::after(ReplayTime t, uint64_t number) {
  const RecordedConnection* next = next_connection(number);
  // A wait only for a connection opening strictly after t and before --to; otherwise the next
  // pass, or never.
  if (next && next->open_us > t.us && (!to_us_ || next->open_us < *to_us_))
    return Place{Place::What::kWait, ReplayTime{t.pass, next->open_us}, nullptr};
  return next_pass(t);
}

Place Replay::next_pass(ReplayTime t) const {
  // Another pass, when the window holds a connection to serve.
  if (!options_.loop) return Place{};
  const auto end = window_end_us();
  const bool any = std::any_of(connections_.begin(), connections_.end(), [&](const RecordedConnection& c) {
    // A connection counts when it opens before the window's end and has not ended by from_us_.
    return (!end || c.open_us < *end) && (!c.end_us || *c.end_us > from_us_);
  });
  if (any) return Place{Place::What::kWait, ReplayTime{t.pass + 1, from_us_}, nullptr};
  return Place{};
}

Place Replay::after(ReplayTime t, const RecordedConnection& c) { return after(t, c.number); }

ReplayTime Replay::at(int64_t since_us) {
  const int64_t us = from_us_ + since_us;
  if (!options_.loop) return ReplayTime{0, us};
  if (!window_end_us()) scan_past(us);
  const auto end = window_end_us();
  if (!end) return ReplayTime{0, us};
  const int64_t length = std::max<int64_t>(1, *end - from_us_);
  // Example: from 1000000 and end 4000000 give a length of 3000000; since_us 7500000 gives pass 2
  // at 2500000.
  return ReplayTime{uint64_t(since_us / length), from_us_ + since_us % length};
}

std::optional<int64_t> Replay::since(ReplayTime t) const {
  // The first pass needs no window length, so it answers even while the end is unknown.
  if (t.pass == 0) return t.us - from_us_;
  const auto end = window_end_us();
  if (!end) return std::nullopt;
  // The inverse of at(): pass 2 at 2500000 with length 3000000 gives 7500000.
  return int64_t(t.pass) * std::max<int64_t>(1, *end - from_us_) + (t.us - from_us_);
}

std::string Replay::describe(ReplayTime t) {
  const Place place = locate(t);
  if (place.what == Place::What::kNever)
    return fmt::format("at {}: no connection of the recording is left", clock(t.us));
  if (place.what == Place::What::kWait)
    return fmt::format("at {}: the recording's connection {} opens at {}", clock(t.us),
                       place.time.pass == t.pass ? std::to_string(connections_.size()) : std::string("1"),
                       clock(place.time.us));
  const RecordedConnection& c = *place.connection;
  const RecordedConnection::Landmark *snapshot = nullptr, *afterhours = nullptr;
  // Landmarks are in reading order; the last of each kind strictly before t is the one kept.
  for (const auto& l : c.landmarks) {
    if (l.us >= t.us) break;
    (l.snapshot ? snapshot : afterhours) = &l;
  }
  auto of = [this](const RecordedConnection::Landmark* l, const char* what) {
    return l ? fmt::format("the {} of {} (record {})", what, clock(l->us), l->at.record) : fmt::format("no {}", what);
  };
  return fmt::format("the state at {} in the recording's connection {} (opened {}): {}, {}, and the updates after {}",
                     clock(t.us), c.number, clock(c.open_us), of(snapshot, "snapshot"),
                     of(afterhours, "after-hours list"), snapshot ? "it" : "the opening");
}

std::unique_ptr<ReplayPass> ReplayPass::start(std::shared_ptr<Replay> replay, const RecordedConnection& connection,
                                              int64_t from_us, std::string& error) {
  // Each pass has its own reader, so clients read at their own pace while the scanner goes on
  // ahead.
  std::unique_ptr<recording::Reader> reader = recording::open_recording(replay->options().file, error);
  if (!reader) return nullptr;
  std::unique_ptr<ReplayPass> pass(new ReplayPass(std::move(replay), connection, std::move(reader)));
  ReplayPass& p = *pass;
  // A start before the connection opened is moved to its opening.
  p.from_us_ = std::max(from_us, connection.open_us);
  p.position_us_ = p.from_us_;
  for (const auto& l : connection.landmarks) {
    if (l.us >= p.from_us_) break;
    (l.snapshot ? p.snapshot_ : p.afterhours_) = l.at;
  }
  auto fail = [&](const recording::Reader& r) {
    error = p.replay_->options().file + ": " + (r.problem() ? r.problem()->text : std::string("cannot read it again"));
    return nullptr;
  };
  // The after-hours list before the snapshot is read first: reading goes on from the snapshot.
  if (p.afterhours_ && (!p.snapshot_ || p.afterhours_->record < p.snapshot_->record)) {
    recording::Record list;
    if (!p.reader_->seek(*p.afterhours_) || !p.reader_->next() || !p.reader_->record(list)) return fail(*p.reader_);
    p.early_afterhours_ = std::move(list);
  }
  // Without a snapshot reading starts at the open record, which next() skips.
  if (!p.reader_->seek(p.snapshot_ ? *p.snapshot_ : connection.start)) return fail(*p.reader_);
  return pass;
}

std::optional<ReplayPass::Step> ReplayPass::finish(End end, int64_t at_us, std::string problem) {
  over_ = true;
  end_ = end;
  end_us_ = at_us;
  problem_ = std::move(problem);
  // Returning nothing lets next() end the pass in one statement.
  return std::nullopt;
}

bool ReplayPass::wanted_before_start(const recording::RecordInfo& info, const recording::Position& at) const {
  if (!is_message(info.kind)) return false;
  if (info.type == "snapshot") return snapshot_ && at.record == snapshot_->record;
  if (info.type == "afterhours") return afterhours_ && at.record == afterhours_->record;
  // Before the start only the chosen landmarks and the updates after the snapshot rebuild the
  // state; pings, pongs and closes there are dropped.
  return info.type == "update" && at.record > (snapshot_ ? snapshot_->record : 0);
}

std::optional<ReplayPass::Step> ReplayPass::next() {
  if (over_) return std::nullopt;
  // The held list goes out first, as catch-up, before anything the reader yields.
  if (early_afterhours_) {
    const int64_t us = early_afterhours_->us;
    Step step{std::move(*early_afterhours_), true, us};
    early_afterhours_.reset();
    ++catch_up_records_;
    return step;
  }
  const Replay& r = *replay_;
  for (;;) {
    if (!reader_->next()) {
      const auto& p = reader_->problem();
      if (!p) return finish(End::kCutShort, position_us_, "the recording ends without the connection's end");
      return finish(p->what == Problem::What::kCutShort ? End::kCutShort : End::kDamaged, position_us_, p->text);
    }
    const recording::RecordInfo& info = reader_->info();
    if (info.kind == Kind::kOpen) continue;  // the connection's own opening
    const bool before_start = info.us < from_us_;
    if (before_start && !wanted_before_start(info, reader_->position())) continue;
    // Catch-up records are exempt; a later record past --to ends the pass at --to itself.
    if (!before_start && r.to_us_ && info.us > *r.to_us_) return finish(End::kTo, *r.to_us_);
    Step step;
    if (!reader_->record(step.record)) return finish(End::kDamaged, position_us_, reader_->problem()->text);
    position_us_ = std::max(position_us_, info.us);
    if (info.kind == Kind::kEnd || info.kind == Kind::kStop) {
      end_record_ = std::move(step.record);
      // A stop is handed on as an end so callers see one kind, with kStopped telling how.
      if (info.kind == Kind::kStop) {  // the recorder stopped inside the connection: its end is held
        end_record_.kind = Kind::kEnd;
        end_record_.how = recording::EndHow::kStopped;
      }
      return finish(End::kRecording, info.us);
    }
    step.catch_up = before_start;
    step.us = info.us;
    if (before_start) ++catch_up_records_;
    return step;
  }
}

double ReplayPass::share() const {
  const Replay& r = *replay_;
  const auto end = r.window_end_us();
  if (!end) return 0;
  // Example: from 0, end 10000000 and position 2500000 give 0.25; unknown ends give 0.
  return std::clamp(double(position_us_ - r.from_us_) / double(std::max<int64_t>(1, *end - r.from_us_)), 0.0, 1.0);
}

ReplayTime ReplayClock::now(Clock::time_point now) {
  if (replay_.options().speed <= 0) return furthest_set_ ? furthest_ : ReplayTime{0, replay_.from_us()};
  if (!started_) return ReplayTime{0, replay_.from_us()};
  // Example: 3 s after the start at speed 2 gives 6000000 µs of replay time.
  const double since = std::chrono::duration<double, std::micro>(now - *started_).count() * replay_.options().speed;
  return replay_.at(int64_t(since));
}

ReplayClock::Clock::time_point ReplayClock::due(ReplayTime t) const {
  const double speed = replay_.options().speed;
  // At speed 0, or before the first client, every time counts as already due.
  if (speed <= 0 || !started_) return Clock::time_point::min();
  const auto since = replay_.since(t);
  // A later pass whose window end is still unknown cannot be timed, so it waits indefinitely.
  if (!since) return Clock::time_point::max();
  return *started_ +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::micro>(double(*since) / speed));
}

void ReplayClock::reached(ReplayTime t) {
  // The default comparison orders by pass and then by time, so the furthest point only moves
  // forward.
  if (furthest_set_ && t <= furthest_) return;
  furthest_ = t;
  furthest_set_ = true;
}

}  // namespace feedsim
