// What feedsim sends of a recording, and when: the state at --from first (the last
// snapshot and after-hours list before it, and the updates after the snapshot), then every
// record at its offset scaled by --speed, up to --to or the recording's end.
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
  for (const R& r : records) w.message(r.ms * kMs, r.kind, r.data, r.type);
  w.close(7000 * kMs, 1000, "bye");
  w.end(7000 * kMs, recording::EndHow::kClose, "receive", "the server closed the connection (code 1000)");
  w.finish();
  return w.output();
}

struct Sent {
  std::string data;
  bool catch_up;
  int64_t at_ms;
  friend bool operator==(const Sent&, const Sent&) = default;
};
std::ostream& operator<<(std::ostream& o, const Sent& s) {
  return o << "{" << s.data << (s.catch_up ? ", catch-up" : "") << ", " << s.at_ms << " ms}";
}

std::vector<Sent> replayed(const std::string& path, ReplayOptions o, ReplayPass::End& end, std::string& error) {
  o.file = path;
  std::vector<Sent> sent;
  auto replay = Replay::open(o, error);
  if (!replay) return sent;
  auto pass = ReplayPass::start(replay, error);
  if (!pass) return sent;
  while (auto step = pass->next()) sent.push_back({step->record.data, step->catch_up, step->at_us / kMs});
  end = pass->end();
  error = pass->problem();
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
       {{"B", true, 0}, {"u2", true, 0}, {"H2", true, 0}, {"u3", true, 0}, {"u4", false, 500}, {"bye", false, 1500}},
       ReplayPass::End::kRecording},
      {"from 10:00:03.2 (a time of day): the after-hours list comes before the snapshot",
       opts(at("10:00:03.2")),
       {{"H1", true, 0},
        {"B", true, 0},
        {"dropped", false, 300},
        {"u2", false, 800},
        {"H2", false, 1300},
        {"u3", false, 1800},
        {"u4", false, 2800},
        {"bye", false, 3800}},
       ReplayPass::End::kRecording},
      {"from 0.05 s",
       opts(at("0.05")),
       {{"A", true, 0},
        {"H1", false, 50},
        {"u1", false, 950},
        {"p", false, 1950},
        {"B", false, 2950},
        {"dropped", false, 3450},
        {"u2", false, 3950},
        {"H2", false, 4450},
        {"u3", false, 4950},
        {"u4", false, 5950},
        {"bye", false, 6950}},
       ReplayPass::End::kRecording},
      {"from 5.5 to 6.5, twice as fast",
       opts(at("5.5"), at("6.5"), 2),
       {{"B", true, 0}, {"u2", true, 0}, {"H2", true, 0}, {"u3", true, 0}, {"u4", false, 250}},
       ReplayPass::End::kTo},
      {"as fast as the client reads",
       opts(at("4.2"), {}, 0),
       {{"H1", true, 0},
        {"B", true, 0},
        {"u2", true, 0},
        {"H2", false, 0},
        {"u3", false, 0},
        {"u4", false, 0},
        {"bye", false, 0}},
       ReplayPass::End::kRecording},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplayPass::End end{};
    std::string error;
    EXPECT_EQ(replayed(file.path(), c.options, end, error), c.sent) << error;
    EXPECT_EQ(end, c.end);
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
  EXPECT_EQ(error, "--from 10:00:09.0 is past the end of the recording, which runs from 10:00:00.0 to 10:00:07.0");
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
  EXPECT_NE(error.find("cut short: record 9 (line 10, byte "), std::string::npos) << error;

  // A damaged record stops it.
  std::string damaged = bytes;
  damaged.replace(bytes.find("\"u2\""), 4, "u2\"");
  file.write(damaged);
  EXPECT_EQ(replayed(file.path(), ReplayOptions{}, end, error).size(), 6u);
  EXPECT_EQ(end, ReplayPass::End::kDamaged);
  EXPECT_NE(error.find("record 7 (line 8, byte "), std::string::npos) << error;
  // ... also in the state at --from.
  o = ReplayOptions{};
  o.from = at("5");
  EXPECT_EQ(replayed(file.path(), o, end, error), (std::vector<Sent>{{"B", true, 0}}));
  EXPECT_EQ(end, ReplayPass::End::kDamaged);
  EXPECT_NE(error.find("record 7 (line 8, byte "), std::string::npos) << error;
}

}  // namespace
