// What feedsim sends of a recording, and when: the state at a moment first (the connection's
// last snapshot and after-hours list before it, and the updates after the snapshot), then
// every record at its time, up to --to or the connection's end, which comes at its own time;
// where each moment of a day falls (in a connection, in a gap, after the last); and the
// clock the clients share, scaled by --speed and wrapped by --loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "feedsim/replay.hpp"
#include "recording/writer.hpp"

namespace {

using feedsim::Replay;
using feedsim::ReplayOptions;
using feedsim::ReplayPass;
using recording::Kind;

constexpr int64_t kMs = 1000;

class TempFile {
 public:
  TempFile() {
    char name[] = "/tmp/replay_test.XXXXXX";
    const int fd = ::mkstemp(name);
    ::close(fd);
    path_ = name;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  void write(const std::string& bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }

 private:
  std::string path_;
};

// A recording opened at 10:00:00: snapshots, after-hours lists, updates, a ping frame, a
// message tickerdeck drops, and the server's close.
std::string day(recording::Compression c = recording::Compression::kZstd) {
  recording::Writer w(c);
  recording::Header h;
  h.url = "ws://x/ws";
  h.opened = "2026-03-02T10:00:00.000000-05:00";
  h.program = "test";
  w.header(h);
  struct R {
    int64_t ms;
    Kind kind;
    const char* type;
    const char* data;
  };
  const R records[] = {
      {0, Kind::kText, "snapshot", "A"},   {100, Kind::kText, "afterhours", "H1"},  {1000, Kind::kText, "update", "u1"},
      {2000, Kind::kPing, "", "p"},        {3000, Kind::kBinary, "snapshot", "B"},  {3500, Kind::kText, "", "dropped"},
      {4000, Kind::kText, "update", "u2"}, {4500, Kind::kText, "afterhours", "H2"}, {5000, Kind::kText, "update", "u3"},
      {6000, Kind::kText, "update", "u4"},
  };
  w.open(0);
  for (const R& r : records) w.message(r.ms * kMs, r.kind, r.data, r.type);
  w.close(7000 * kMs, 1000, "bye");
  w.end(7000 * kMs, recording::EndHow::kClose, "receive", "the server closed the connection (code 1000)");
  w.stop(8000 * kMs, "watched");
  w.finish();
  return w.output();
}

struct Sent {
  std::string data;
  bool catch_up;
  int64_t at_ms;  // on the recording's clock
  friend bool operator==(const Sent&, const Sent&) = default;
};
std::ostream& operator<<(std::ostream& o, const Sent& s) {
  return o << "{" << s.data << (s.catch_up ? ", catch-up" : "") << ", " << s.at_ms << " ms}";
}

// One pass from --from (or the connection's opening, when --from falls before it); its end
// and the end's time in `end` and `end_ms`.
std::vector<Sent> replayed(const std::string& path, ReplayOptions o, ReplayPass::End& end, std::string& error,
                           int64_t* end_ms = nullptr) {
  o.file = path;
  std::vector<Sent> sent;
  auto replay = Replay::open(o, error);
  if (!replay) return sent;
  feedsim::Place place = replay->locate({0, replay->from_us()});
  if (place.what == feedsim::Place::What::kWait) place = replay->locate(place.time);
  if (place.what != feedsim::Place::What::kConnection) {
    error = "no connection under way";
    return sent;
  }
  auto pass = ReplayPass::start(replay, *place.connection, place.time.us, error);
  if (!pass) return sent;
  while (auto step = pass->next()) sent.push_back({step->record.data, step->catch_up, step->us / kMs});
  end = pass->end();
  error = pass->problem();
  if (end_ms) *end_ms = pass->end_us() / kMs;
  return sent;
}

std::optional<recording::Moment> at(const char* text) { return recording::parse_moment(text); }

TEST(Replay, TheStateAtFromThenRealTime) {
  TempFile file;
  file.write(day());
  struct Case {
    const char* what;
    ReplayOptions options;
    std::vector<Sent> sent;
    ReplayPass::End end;
  };
  auto opts = [](std::optional<recording::Moment> from, std::optional<recording::Moment> to = {}, double speed = 1) {
    ReplayOptions o;
    o.from = from, o.to = to, o.speed = speed;
    return o;
  };
  const std::vector<Case> cases = {
      {"all of it",
       opts({}),
       {{"A", false, 0},
        {"H1", false, 100},
        {"u1", false, 1000},
        {"p", false, 2000},
        {"B", false, 3000},
        {"dropped", false, 3500},
        {"u2", false, 4000},
        {"H2", false, 4500},
        {"u3", false, 5000},
        {"u4", false, 6000},
        {"bye", false, 7000}},
       ReplayPass::End::kRecording},
      {"from 5.5 s: the last snapshot, the updates after it and the last after-hours list, in order",
       opts(at("5.5")),
       {{"B", true, 3000},
        {"u2", true, 4000},
        {"H2", true, 4500},
        {"u3", true, 5000},
        {"u4", false, 6000},
        {"bye", false, 7000}},
       ReplayPass::End::kRecording},
      {"from 10:00:03.2 (a time of day): the after-hours list comes before the snapshot",
       opts(at("10:00:03.2")),
       {{"H1", true, 100},
        {"B", true, 3000},
        {"dropped", false, 3500},
        {"u2", false, 4000},
        {"H2", false, 4500},
        {"u3", false, 5000},
        {"u4", false, 6000},
        {"bye", false, 7000}},
       ReplayPass::End::kRecording},
      {"from 0.05 s",
       opts(at("0.05")),
       {{"A", true, 0},
        {"H1", false, 100},
        {"u1", false, 1000},
        {"p", false, 2000},
        {"B", false, 3000},
        {"dropped", false, 3500},
        {"u2", false, 4000},
        {"H2", false, 4500},
        {"u3", false, 5000},
        {"u4", false, 6000},
        {"bye", false, 7000}},
       ReplayPass::End::kRecording},
      {"from 5.5 to 6.5",
       opts(at("5.5"), at("6.5"), 2),
       {{"B", true, 3000}, {"u2", true, 4000}, {"H2", true, 4500}, {"u3", true, 5000}, {"u4", false, 6000}},
       ReplayPass::End::kTo},
      {"from 4.2",
       opts(at("4.2"), {}, 0),
       {{"H1", true, 100},
        {"B", true, 3000},
        {"u2", true, 4000},
        {"H2", false, 4500},
        {"u3", false, 5000},
        {"u4", false, 6000},
        {"bye", false, 7000}},
       ReplayPass::End::kRecording},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplayPass::End end{};
    std::string error;
    int64_t end_ms = 0;
    EXPECT_EQ(replayed(file.path(), c.options, end, error, &end_ms), c.sent) << error;
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(end_ms, c.end == ReplayPass::End::kTo ? 6500 : 7000) << "the end comes at its own time";
  }
}

TEST(Replay, BadWindowsAndFilesAreRefusedOrStopped) {
  TempFile file;
  const std::string bytes = day(recording::Compression::kPlain);
  file.write(bytes);
  ReplayPass::End end{};
  std::string error;
  ReplayOptions o;
  o.from = at("9");
  EXPECT_TRUE(replayed(file.path(), o, end, error).empty());
  EXPECT_EQ(error, "--from 10:00:09.0 is past the end of the recording, which runs from 10:00:00.0 to 10:00:08.0");
  o.from = at("6"), o.to = at("10:00:05");
  replayed(file.path(), o, end, error);
  EXPECT_EQ(error, "--to 10:00:05.0 is not after --from 10:00:06.0");

  // Cut inside the update u3: the replay gives what came before and says where it stopped.
  const size_t cut = bytes.find("\"u3\"");
  file.write(bytes.substr(0, cut));
  const auto sent = replayed(file.path(), ReplayOptions{}, end, error);
  ASSERT_EQ(sent.size(), 8u);
  EXPECT_EQ(sent.back().data, "H2");
  EXPECT_EQ(end, ReplayPass::End::kCutShort);
  EXPECT_NE(error.find("cut short: record 10 (line 11, byte "), std::string::npos) << error;

  // A damaged record stops it.
  std::string damaged = bytes;
  damaged.replace(bytes.find("\"u2\""), 4, "u2\"");
  file.write(damaged);
  EXPECT_EQ(replayed(file.path(), ReplayOptions{}, end, error).size(), 6u);
  EXPECT_EQ(end, ReplayPass::End::kDamaged);
  EXPECT_NE(error.find("record 8 (line 9, byte "), std::string::npos) << error;
  // ... also in the state at --from.
  o = ReplayOptions{};
  o.from = at("5");
  EXPECT_EQ(replayed(file.path(), o, end, error), (std::vector<Sent>{{"B", true, 3000}}));
  EXPECT_EQ(end, ReplayPass::End::kDamaged);
  EXPECT_NE(error.find("record 8 (line 9, byte "), std::string::npos) << error;
}

// A day: an attempt that failed, a connection whose server ended the TCP connection 3 s
// after its last message, a gap with a failed attempt, a second connection that the
// recorder's stop ended, and the stop.
std::string two_connections() {
  recording::Writer w(recording::Compression::kPlain);
  recording::Header h;
  h.url = "ws://x/ws";
  h.opened = "2026-03-02T10:00:00.000000-05:00";
  h.program = "test";
  w.header(h);
  w.failed(0, "connect", "Connection refused");
  w.open(5000 * kMs);
  w.message(5001 * kMs, Kind::kText, "S1", "snapshot");
  w.message(6000 * kMs, Kind::kText, "u1", "update");
  w.end(9000 * kMs, recording::EndHow::kEof, "receive",
        "the server ended the TCP connection without a closing handshake");
  w.failed(14000 * kMs, "connect", "Connection refused");
  w.open(19000 * kMs);
  w.message(19001 * kMs, Kind::kText, "S2", "snapshot");
  w.message(19500 * kMs, Kind::kText, "u2", "update");
  w.message(20000 * kMs, Kind::kText, "u3", "update");
  w.end(21000 * kMs, recording::EndHow::kStopped, "receive", "terminated");
  w.stop(21000 * kMs, "terminated");
  w.finish();
  return w.output();
}

TEST(Replay, ADayIsConnectionsAndGaps) {
  TempFile file;
  file.write(two_connections());
  ReplayOptions o;
  o.file = file.path();
  std::string error;
  auto replay = Replay::open(o, error);
  ASSERT_TRUE(replay) << error;
  using What = feedsim::Place::What;
  struct Where {
    int64_t ms;
    What what;
    uint64_t connection;  // kConnection: its number
    int64_t until_ms;     // kWait: until when
  };
  const std::vector<Where> cases = {
      {0, What::kWait, 0, 5000},        {4999, What::kWait, 0, 5000},     {5000, What::kConnection, 1, 0},
      {8999, What::kConnection, 1, 0},  {9000, What::kWait, 0, 19000},    {15000, What::kWait, 0, 19000},
      {19000, What::kConnection, 2, 0}, {20999, What::kConnection, 2, 0}, {21000, What::kNever, 0, 0},
      {99000, What::kNever, 0, 0},
  };
  for (const Where& c : cases) {
    SCOPED_TRACE(c.ms);
    const feedsim::Place p = replay->locate({0, c.ms * kMs});
    ASSERT_EQ(p.what, c.what);
    if (c.what == What::kConnection) {
      EXPECT_EQ(p.connection->number, c.connection);
    } else if (c.what == What::kWait) {
      EXPECT_EQ(p.time, (feedsim::ReplayTime{0, c.until_ms * kMs}));
    }
  }

  // A client that comes at 19.7 s gets the second connection's state (not the first's),
  // then the rest; its end is held, at the recorder's stop.
  const feedsim::Place p = replay->locate({0, 19700 * kMs});
  ASSERT_EQ(p.what, What::kConnection);
  auto pass = ReplayPass::start(replay, *p.connection, p.time.us, error);
  ASSERT_TRUE(pass) << error;
  std::vector<Sent> sent;
  while (auto step = pass->next()) sent.push_back({step->record.data, step->catch_up, step->us / kMs});
  EXPECT_EQ(sent, (std::vector<Sent>{{"S2", true, 19001}, {"u2", true, 19500}, {"u3", false, 20000}}));
  EXPECT_EQ(pass->end(), ReplayPass::End::kRecording);
  EXPECT_EQ(pass->end_record().how, recording::EndHow::kStopped);
  EXPECT_EQ(pass->end_us(), 21000 * kMs);

  // The first connection ends at its end record's time, 3 s after its last message.
  ReplayPass::End end{};
  int64_t end_ms = 0;
  o.from = at("5.5");
  EXPECT_EQ(replayed(file.path(), o, end, error, &end_ms),
            (std::vector<Sent>{{"S1", true, 5001}, {"u1", false, 6000}}));
  EXPECT_EQ(end, ReplayPass::End::kRecording);
  EXPECT_EQ(end_ms, 9000);
}

TEST(Replay, TheClockIsSharedScaledAndWrapped) {
  TempFile file;
  file.write(two_connections());
  ReplayOptions o;
  o.file = file.path();
  o.speed = 2;
  o.loop = true;
  o.from = at("4");
  o.to = at("25");  // later than the last record: the next pass starts at --to
  std::string error;
  auto replay = Replay::open(o, error);
  ASSERT_TRUE(replay) << error;
  feedsim::ReplayClock clock(*replay);
  using namespace std::chrono;
  const auto t0 = steady_clock::now();
  EXPECT_EQ(clock.now(t0), (feedsim::ReplayTime{0, 4000 * kMs})) << "before any client: --from";
  clock.start(t0);
  clock.start(t0 + seconds(3));  // a later client does not restart it
  EXPECT_EQ(clock.now(t0 + seconds(3)), (feedsim::ReplayTime{0, 10000 * kMs})) << "twice as fast";
  // A window of 21 s, 10.5 s at twice the speed: the second pass starts at 4 s again.
  EXPECT_EQ(clock.now(t0 + milliseconds(10500)), (feedsim::ReplayTime{1, 4000 * kMs}));
  EXPECT_EQ(clock.now(t0 + milliseconds(11000)), (feedsim::ReplayTime{1, 5000 * kMs}));
  EXPECT_EQ(clock.due({1, 5000 * kMs}), t0 + milliseconds(11000));
  EXPECT_EQ(clock.due({0, 9000 * kMs}), t0 + milliseconds(2500)) << "the first connection's end";
  // After the last connection the next pass's start.
  const feedsim::Place p = replay->locate({0, 22000 * kMs});
  EXPECT_EQ(p.what, feedsim::Place::What::kWait);
  EXPECT_EQ(p.time, (feedsim::ReplayTime{1, 4000 * kMs}));

  // At --speed 0 the clock stands where the clients furthest along have read to.
  o.speed = 0;
  auto fast = Replay::open(o, error);
  ASSERT_TRUE(fast) << error;
  feedsim::ReplayClock reading(*fast);
  reading.start(t0);
  EXPECT_EQ(reading.now(t0 + seconds(100)), (feedsim::ReplayTime{0, 4000 * kMs}));
  reading.reached({0, 9000 * kMs});
  reading.reached({0, 6000 * kMs});
  EXPECT_EQ(reading.now(t0), (feedsim::ReplayTime{0, 9000 * kMs}));
  EXPECT_EQ(reading.due({0, 19000 * kMs}), steady_clock::time_point::min()) << "gaps take no time";
}

}  // namespace
