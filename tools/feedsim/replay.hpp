#pragma once
// What a client is sent of a recording, and when, without I/O on the network: the window of
// the recording replayed (--from, --to), the state at --from sent first (the last snapshot
// and after-hours list before it and every update after the snapshot), then every record
// at its recorded offset, scaled by --speed. Each client gets passes of its own; what they
// share is found once, when feedsim starts.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

class Replay {
 public:
  // Reads the header and, with --from, the recording up to it. Nothing, with `error` set,
  // when the file cannot be replayed (missing, not a recording, another version, damaged
  // before --from, or --from past its end).
  static std::shared_ptr<const Replay> open(const ReplayOptions& options, std::string& error);

  const ReplayOptions& options() const { return options_; }
  const recording::Header& header() const { return header_; }
  int64_t opened_us() const { return opened_us_; }  // the recording's time of day at its start
  int64_t from_us() const { return from_us_; }
  std::optional<int64_t> to_us() const { return to_us_; }
  // The recording's clock at `us` into it.
  std::string clock(int64_t us) const { return recording::clock_text(opened_us_, us); }
  // What the state at --from is made of, in words (for feedsim's first lines).
  const std::string& catch_up_text() const { return catch_up_text_; }

 private:
  friend class ReplayPass;
  Replay() = default;
  bool scan_to_from(recording::Reader& reader, std::string& error);

  ReplayOptions options_;
  recording::Header header_;
  int64_t opened_us_ = 0;
  int64_t from_us_ = 0;
  std::optional<int64_t> to_us_;
  // Where the pass starts reading: at the last snapshot before --from; none: the first record.
  std::optional<recording::Position> start_;
  uint64_t snapshot_ = 0;    // its record number, 0 when none
  uint64_t afterhours_ = 0;  // the last after-hours list's before --from, 0 when none
  // That list, when it comes before the snapshot (a pass does not read that far back).
  std::optional<recording::Record> early_afterhours_;
  std::string catch_up_text_;
};

// One pass through the recording for one client.
class ReplayPass {
 public:
  struct Step {
    recording::Record record;
    bool catch_up = false;  // part of the state at --from: sent as fast as the client reads
    int64_t at_us = 0;      // else: when, from the end of the catch-up, with the speed applied
  };
  enum class End {
    kRecording,  // the end record: how the connection ended is in end_record()
    kTo,         // --to was reached
    kCutShort,   // the recording stops without its end record
    kDamaged,    // a damaged record or unreadable file: the replay stops there
  };

  // Nothing, with `error` set, when the file cannot be opened again.
  static std::unique_ptr<ReplayPass> start(std::shared_ptr<const Replay> replay, std::string& error);

  // The next record to send; nothing when the pass is over (see end()).
  std::optional<Step> next();
  End end() const { return end_; }
  const recording::Record& end_record() const { return end_record_; }
  const std::string& problem() const { return problem_; }  // kCutShort, kDamaged: in words

  int64_t position_us() const { return position_us_; }  // the last record given, into the recording
  double share() const;                                 // of the replay done, 0 to 1
  uint64_t catch_up_records() const { return catch_up_records_; }

 private:
  ReplayPass(std::shared_ptr<const Replay> replay, std::unique_ptr<recording::Reader> reader)
      : replay_(std::move(replay)), reader_(std::move(reader)) {}
  std::optional<Step> finish(End end, std::string problem = {});

  std::shared_ptr<const Replay> replay_;
  std::unique_ptr<recording::Reader> reader_;
  bool early_given_ = false;
  bool over_ = false;
  End end_ = End::kRecording;
  recording::Record end_record_;
  std::string problem_;
  int64_t position_us_ = 0;
  uint64_t start_offset_ = 0;
  uint64_t catch_up_records_ = 0;
};

}  // namespace feedsim
