#pragma once
// What a client is sent of a recording, and when, without I/O on the network. The recording
// is a timeline of connections (one in a version 1 file) with gaps between them; a replay
// plays the window from --from to --to (or the recording's last record) on one clock that
// every client shares, pass after pass with --loop, scaled by --speed. A client is served
// the recorded connection under way at the moment it comes: first the state at that moment
// (the connection's last snapshot and after-hours list before it, and every update after
// the snapshot), then each record at its time, then the connection's end at its time. A
// client that comes during a gap waits for the next connection's opening. The recording is
// read as far as needed, never loaded: where the connections and their snapshots are is
// found once and kept.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recording/clock_time.hpp"
#include "recording/format.hpp"
#include "recording/reader.hpp"

namespace feedsim {

struct ReplayOptions {
  std::string file;
  double speed = 1;  // 2: twice as fast; 0: as fast as the client reads
  std::optional<recording::Moment> from, to;
  bool loop = false;
};

// A moment of a replay: the pass through the window (from 0) and the recording's time.
struct ReplayTime {
  uint64_t pass = 0;
  int64_t us = 0;
  friend auto operator<=>(const ReplayTime&, const ReplayTime&) = default;
};

// A connection of the recording, as far as it was read.
struct RecordedConnection {
  uint64_t number = 0;            // from 1
  int64_t open_us = 0;            // when it opened
  recording::Position start;      // where its records are read from (its open record)
  std::optional<int64_t> end_us;  // its end record's time, once read
  struct Landmark {               // a snapshot or after-hours list it received
    int64_t us = 0;
    recording::Position at;
    bool snapshot = false;
  };
  std::vector<Landmark> landmarks;
};

// Where a moment falls.
struct Place {
  enum class What {
    kConnection,  // in `connection`, at `time`
    kWait,        // in a gap: the next connection (or the next pass) comes at `time`
    kNever,       // after the last connection, without --loop
  };
  What what = What::kNever;
  ReplayTime time;
  const RecordedConnection* connection = nullptr;
};

class Replay {
 public:
  // Reads the header and the recording up to --from. Nothing, with `error` set, when the
  // file cannot be replayed (missing, not a recording, another version, damaged before
  // --from, or --from past its end).
  static std::shared_ptr<Replay> open(const ReplayOptions& options, std::string& error);

  const ReplayOptions& options() const { return options_; }
  const recording::Header& header() const { return header_; }
  int64_t opened_us() const { return opened_us_; }  // the recording's time of day at its start
  int64_t from_us() const { return from_us_; }
  std::optional<int64_t> to_us() const { return to_us_; }
  // The recording's clock at `us` into it.
  std::string clock(int64_t us) const { return recording::clock_text(opened_us_, us); }

  // Where `t` falls; the recording is read as far as needed.
  Place locate(ReplayTime t);
  // Where a client goes after leaving `c` at `t` (its end held, or --to): the next
  // connection's opening, else the next pass's start (--loop), else never.
  Place after(ReplayTime t, const RecordedConnection& c);
  Place after(ReplayTime t, uint64_t number);  // after the connection of that number (0: before the first)
  // The moment `since_us` of replay time after the first pass started (passes wrap with
  // --loop; the window's end is found first when needed).
  ReplayTime at(int64_t since_us);
  // Replay time from the first pass's start to `t`; nothing while the window's end is not
  // known and `t` is in a later pass.
  std::optional<int64_t> since(ReplayTime t) const;
  // The window's end: --to, or the recording's last record once read.
  std::optional<int64_t> window_end_us() const;
  // What a client that comes at `t` gets first, in words (for feedsim's first lines).
  std::string describe(ReplayTime t);
  // What stopped reading the recording ahead (damage, a cut), in words; empty when nothing.
  const std::string& scan_problem() const { return scan_problem_; }

 private:
  friend class ReplayPass;
  Replay() = default;
  // Reads ahead until a record after `us`, or the end; false when nothing more can be read.
  bool scan_past(int64_t us);
  bool scan_one();
  const RecordedConnection* next_connection(uint64_t after_number);
  Place next_pass(ReplayTime t) const;  // --loop: the next pass's start; else never

  ReplayOptions options_;
  recording::Header header_;
  int64_t opened_us_ = 0;
  int64_t from_us_ = 0;
  std::optional<int64_t> to_us_;
  std::unique_ptr<recording::Reader> scanner_;
  std::deque<RecordedConnection> connections_;  // a deque: the pointers given out stay valid
  int64_t scanned_us_ = 0;                      // the time of the last record read ahead
  bool scan_over_ = false;
  std::string scan_problem_;
};

// One pass through one recorded connection for one client, from a moment in it.
class ReplayPass {
 public:
  struct Step {
    recording::Record record;
    bool catch_up = false;  // part of the state at the pass's start: sent as fast as the client reads
    int64_t us = 0;         // else: when, on the recording's clock
  };
  enum class End {
    kRecording,  // the connection's end record: how it ended is in end_record()
    kTo,         // --to was reached
    kCutShort,   // the recording stops without the connection's end
    kDamaged,    // a damaged record or unreadable file: the replay stops there
  };

  // Nothing, with `error` set, when the file cannot be opened again.
  static std::unique_ptr<ReplayPass> start(std::shared_ptr<Replay> replay, const RecordedConnection& connection,
                                           int64_t from_us, std::string& error);

  // The next record to send; nothing when the pass is over (see end()).
  std::optional<Step> next();
  End end() const { return end_; }
  const recording::Record& end_record() const { return end_record_; }
  const std::string& problem() const { return problem_; }  // kCutShort, kDamaged: in words
  // When the end takes effect, on the recording's clock: the end record's time, --to, or
  // the last record's (a cut, damage).
  int64_t end_us() const { return end_us_; }
  const RecordedConnection& connection() const { return connection_; }

  int64_t position_us() const { return position_us_; }  // the last record given, into the recording
  double share() const;                                 // of the window done, 0 to 1
  uint64_t catch_up_records() const { return catch_up_records_; }

 private:
  ReplayPass(std::shared_ptr<Replay> replay, const RecordedConnection& connection,
             std::unique_ptr<recording::Reader> reader)
      : replay_(std::move(replay)), connection_(connection), reader_(std::move(reader)) {}
  std::optional<Step> finish(End end, int64_t at_us, std::string problem = {});
  bool wanted_before_start(const recording::RecordInfo& info, const recording::Position& at) const;

  std::shared_ptr<Replay> replay_;
  const RecordedConnection& connection_;
  std::unique_ptr<recording::Reader> reader_;
  int64_t from_us_ = 0;
  std::optional<recording::Position> snapshot_, afterhours_;  // of the state at from_us_
  std::optional<recording::Record> early_afterhours_;         // that list, when before the snapshot
  bool over_ = false;
  End end_ = End::kRecording;
  recording::Record end_record_;
  std::string problem_;
  int64_t end_us_ = 0;
  int64_t position_us_ = 0;
  uint64_t catch_up_records_ = 0;
};

// The clock every client of a replay shares: it starts when the first client comes and runs
// at --speed; at --speed 0 it stands where the clients furthest along have read to.
class ReplayClock {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ReplayClock(Replay& replay) : replay_(replay) {}
  void start(Clock::time_point now) {
    if (!started_) started_ = now;
  }
  ReplayTime now(Clock::time_point now);
  // When `t` comes (the past for the catch-up of --speed 0).
  Clock::time_point due(ReplayTime t) const;
  // At --speed 0: a client has read to `t`.
  void reached(ReplayTime t);

 private:
  Replay& replay_;
  std::optional<Clock::time_point> started_;
  ReplayTime furthest_;  // --speed 0
  bool furthest_set_ = false;
};

}  // namespace feedsim
