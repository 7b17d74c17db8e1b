// feedcheck --record and feedsim --replay, run as programs: a feed recorded, replayed and
// recorded again is the same; frames come back as they were; a replay from a moment first
// gives the state at that moment; speed, loop and faults on top; bad recordings and a full
// disk are told clearly and lose nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "feed_harness.hpp"
#include "recording/file_io.hpp"
#include "recording/writer.hpp"
#include "support/child_process.hpp"
#include "support/feed_json.hpp"
#include "support/feedsim_process.hpp"
#include "support/ws_test_server.hpp"

namespace nettest {
namespace {

using namespace support;
using recording::Kind;
using recording::Record;

constexpr int kRecordingFailed = 5;

// The program's path in $PATH; empty when it is not there.
std::string in_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// A folder of its own for the files a test writes, removed with them.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/record_replay_test.XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct Read {
  std::vector<Record> records;  // the end record last, when there is one
  std::string problem;          // empty when the recording ended cleanly
};

Read read_recording(const std::string& path) {
  Read out;
  std::string error;
  auto reader = recording::open_recording(path, error);
  if (!reader) {
    out.problem = error;
    return out;
  }
  while (reader->next()) {
    Record r;
    if (!reader->record(r)) break;
    out.records.push_back(std::move(r));
  }
  if (reader->problem()) out.problem = reader->problem()->text;
  return out;
}

// What the connections received: the messages and control frames, without the openings,
// ends, failed attempts and the stop.
std::vector<Record> received(const std::vector<Record>& records) {
  std::vector<Record> out;
  for (const Record& r : records)
    if (r.kind < Kind::kEnd) out.push_back(r);
  return out;
}

// feedcheck recording `url` to `file` for `seconds`; its exit status and output.
std::pair<std::optional<int>, std::string> record(const std::string& url, const std::string& file, double seconds,
                                                  std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"--url", url, "--record", file, "--duration", std::to_string(seconds)};
  args.insert(args.end(), more.begin(), more.end());
  ChildProcess child(FEEDCHECK_BINARY, args);
  auto status = child.wait_exit(60s);
  return {status, child.stdout_text()};
}

// A recording written directly: messages at the given milliseconds, the recorder stopping
// at `end_ms`.
struct Planned {
  int64_t ms;
  std::string type;
  std::string text;
};
void write_recording(const std::string& path, const std::vector<Planned>& messages, int64_t end_ms) {
  recording::Writer w(recording::compression_for(path));
  recording::Header h;
  h.url = "ws://planned/ws";
  h.opened = "2026-03-02T10:00:00.000000-05:00";
  h.program = "test";
  w.header(h);
  w.open(0);
  for (const Planned& m : messages) w.message(m.ms * 1000, Kind::kText, m.text, m.type);
  w.end(end_ms * 1000, recording::EndHow::kStopped, "receive", "watched");
  w.stop(end_ms * 1000, "watched");
  w.finish();
  std::ofstream(path, std::ios::binary) << w.output();
}

void expect_same_frames(const std::vector<Record>& got, const std::vector<Record>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i + 1));
    EXPECT_EQ(got[i].kind, want[i].kind);
    EXPECT_EQ(got[i].data, want[i].data);
    EXPECT_EQ(got[i].type, want[i].type);
    EXPECT_EQ(got[i].code, want[i].code);
  }
}

// How many of `records` are messages (what feedcheck --messages counts).
size_t messages_in(const std::vector<Record>& records) {
  return size_t(std::count_if(records.begin(), records.end(),
                              [](const Record& r) { return r.kind == Kind::kText || r.kind == Kind::kBinary; }));
}

TEST(RecordReplay, ARecordedFeedReplaysTheSameAndOnTime) {
  TempDir dir;
  const std::string first = dir.file("first.zst"), second = dir.file("second.zst");
  {
    FeedsimProcess sim({"--symbols", "200", "--rate", "20", "--ping-interval", "0.3", "--garbage-every", "0.4", "-q"});
    const auto [status, out] = record(sim.url(), first, 2);
    EXPECT_EQ(status, 3) << out;  // the garbage is dropped
    EXPECT_NE(out.find("record   " + first + ": 1 connection, "), std::string::npos) << out;
  }
  const Read a = read_recording(first);
  EXPECT_EQ(a.problem, "");
  ASSERT_GT(a.records.size(), 30u);
  ASSERT_GE(a.records.size(), 3u);
  EXPECT_EQ(a.records.front().kind, Kind::kOpen);
  const Record& end = a.records[a.records.size() - 2];
  EXPECT_EQ(end.kind, Kind::kEnd);
  EXPECT_EQ(end.how, recording::EndHow::kStopped);
  EXPECT_EQ(a.records.back().kind, Kind::kStop);
  {
    // The replay holds the connection after its last message: the second recorder stops
    // once it has them all.
    FeedsimProcess replay({"--replay", first, "-q"});
    const auto [status, out] = record(replay.url(), second, 60, {"--messages", std::to_string(messages_in(a.records))});
    EXPECT_EQ(status, 3) << out;
    EXPECT_NE(out.find("stop     seen "), std::string::npos) << out;
  }
  const Read b = read_recording(second);
  const auto sent = received(a.records), got = received(b.records);
  expect_same_frames(got, sent);
  // On time: none early against the others (the exact pace is scripts/record-cost's), and a
  // loaded machine's stalls allowed for.
  std::vector<int64_t> shifts;
  for (size_t i = 0; i < std::min(got.size(), sent.size()); ++i) shifts.push_back(got[i].us - sent[i].us);
  ASSERT_FALSE(shifts.empty());
  const int64_t first_shift = shifts.front();
  for (size_t i = 0; i < shifts.size(); ++i) {
    EXPECT_GE(shifts[i] - first_shift, -20'000) << "record " << i + 1 << " came early";
    EXPECT_LE(shifts[i] - first_shift, 3'000'000) << "record " << i + 1;
  }
}

TEST(RecordReplay, FramesComeBackAsTheyWere) {
  TempDir dir;
  const std::string first = dir.file("first.jsonl"), second = dir.file("second.jsonl");
  const std::string not_utf8("\xff\xfe not UTF-8\x00", 13);
  {
    WsTestServer server;
    ChildProcess check(FEEDCHECK_BINARY, {"--url", server.url(), "--record", first});
    ASSERT_TRUE(server.wait_for_clients(1));
    ASSERT_TRUE(server.send_text(snapshot({row("A\"\n", 1)})));
    ASSERT_TRUE(server.send_binary(not_utf8));
    ASSERT_TRUE(server.send_binary(update({row("B", 2)})));
    ASSERT_TRUE(server.send_ping(std::string("\x00\xff\x01", 3)));
    ASSERT_TRUE(server.send_pong(""));
    ASSERT_TRUE(server.close("bye"));
    EXPECT_EQ(check.wait_exit(20s), 3);
  }
  const Read a = read_recording(first);
  ASSERT_EQ(a.records.size(), 9u) << a.problem;
  const std::vector<std::pair<Kind, std::string>> kinds = {
      {Kind::kOpen, ""}, {Kind::kText, "snapshot"}, {Kind::kBinary, ""}, {Kind::kBinary, "update"}, {Kind::kPing, ""},
      {Kind::kPong, ""}, {Kind::kClose, ""},        {Kind::kEnd, ""},    {Kind::kStop, ""}};
  for (size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(a.records[i].kind, kinds[i].first) << i;
    EXPECT_EQ(a.records[i].type, kinds[i].second) << i;
  }
  EXPECT_EQ(a.records[2].data, not_utf8);
  EXPECT_EQ(a.records[4].data, std::string("\x00\xff\x01", 3));
  EXPECT_EQ(a.records[6].code, 1000);
  EXPECT_EQ(a.records[6].data, "bye");
  EXPECT_EQ(a.records[7].how, recording::EndHow::kClose);
  {
    FeedsimProcess replay({"--replay", first, "-q"});
    const auto [status, out] = record(replay.url(), second, 10);
    EXPECT_NE(out.find("end      the server closed the connection (code 1000, reason \"bye\")"), std::string::npos)
        << out;
  }
  const Read b = read_recording(second);
  expect_same_frames(received(b.records), received(a.records));
  ASSERT_GE(b.records.size(), 2u);
  EXPECT_EQ(b.records[b.records.size() - 2].how, recording::EndHow::kClose);
}

TEST(RecordReplay, FromAMomentTheStateThenTheRest) {
  TempDir dir;
  const std::string file = dir.file("day.zst");
  write_recording(file,
                  {{0, "snapshot", snapshot({row("A", 1), row("B", 1)})},
                   {1000, "update", update({row("A", 2)})},
                   {2000, "snapshot", snapshot({row("A", 3), row("C", 3)})},
                   {2500, "update", update({row("C", 4)})},
                   {2700, "afterhours", afterhours({ah_row("P", 9)})},
                   {5000, "update", update({row("A", 5)})}},
                  30000);
  // 10:00:03 is three seconds in: tickerdeck first shows A 3, C 4 and P, without B, and A
  // becomes 5 two seconds later.
  FeedsimProcess replay({"--replay", file, "--from", "10:00:03", "-q"});
  FeedRun feed(replay.url());
  const auto started = Clock::now();
  ASSERT_TRUE(feed.wait_until([](const state::App& a) { return !a.ah_rows.empty(); }, 20s));
  feed.with_app([](const state::App& a) {
    EXPECT_EQ(a.symbol_map.size(), 2u);
    EXPECT_EQ(a.symbol_map.count("B"), 0u);
    EXPECT_EQ(a.symbol_map.at("C").last, 4);
    EXPECT_EQ(a.symbol_map.at("A").last, 3);
    return 0;
  });
  ASSERT_TRUE(feed.wait_until([](const state::App& a) { return a.symbol_map.at("A").last == 5; }, 20s));
  EXPECT_GT(Clock::now() - started, 1s);
}

TEST(RecordReplay, SpeedAndLoop) {
  TempDir dir;
  const std::string file = dir.file("second.jsonl");
  std::vector<Planned> updates;
  for (int i = 0; i <= 10; ++i) updates.push_back({i * 100, "update", update({row("S" + std::to_string(i), 1)})});
  write_recording(file, updates, 1000);

  {  // As fast as the client reads: the second's eleven updates at once.
    FeedsimProcess replay({"--replay", file, "--speed", "0", "-q"});
    record(replay.url(), dir.file("fast.jsonl"), 30, {"--messages", "11"});
    const auto got = received(read_recording(dir.file("fast.jsonl")).records);
    ASSERT_EQ(got.size(), 11u);
    EXPECT_LT(got.back().us - got.front().us, 900'000) << "faster than the recorded second";
  }
  {  // Twice as fast, over and over: a pass every half second, the next one at the window's
     // end (the recorder's stop at 1 s), not at the last message (0.9 s).
    FeedsimProcess replay({"--replay", file, "--speed", "2", "--loop", "-q"});
    record(replay.url(), dir.file("loop.jsonl"), 30, {"--messages", "23"});
    const auto got = received(read_recording(dir.file("loop.jsonl")).records);
    ASSERT_EQ(got.size(), 23u);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].data, updates[i % 11].text) << i;
    for (size_t pass : {11u, 22u}) {
      const int64_t pass_us = got[pass].us - got[pass - 11].us;
      EXPECT_GE(pass_us, 490'000) << "pass " << pass / 11 + 1 << " came early";
      EXPECT_LE(pass_us, 2'500'000) << "pass " << pass / 11 + 1;
    }
  }
}

TEST(RecordReplay, FaultsOnTopOfAReplay) {
  TempDir dir;
  const std::string file = dir.file("day.zst");
  std::vector<Planned> updates;
  for (int i = 0; i < 30; ++i) updates.push_back({i * 100, "update", update({row("S", i)})});
  write_recording(file, updates, 3000);
  FeedsimProcess replay({"--replay", file, "--garbage-every", "0.25", "--drop-every", "1.2", "-q"});
  const auto [status, out] = record(replay.url(), dir.file("faulty.jsonl"), 5);
  EXPECT_EQ(status, 3);
  EXPECT_NE(out.find("not valid JSON"), std::string::npos) << out;
  EXPECT_NE(out.find("end      the server ended the TCP connection without a closing handshake"), std::string::npos)
      << out;
  // The replayed updates are all there, in order, between the garbage.
  std::vector<std::string> replayed;
  for (const Record& r : read_recording(dir.file("faulty.jsonl")).records)
    if (r.type == "update") replayed.push_back(r.data);
  ASSERT_GE(replayed.size(), 8u);
  for (size_t i = 0; i < replayed.size(); ++i) EXPECT_EQ(replayed[i], updates[i].text);
}

TEST(RecordReplay, BadRecordingsAreToldClearly) {
  TempDir dir;
  const std::string good = dir.file("good.jsonl");
  std::vector<Planned> updates;
  for (int i = 0; i < 20; ++i) updates.push_back({i * 10, "update", update({row("S", i)})});
  write_recording(good, updates, 200);
  std::string bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto write = [&](const std::string& name, const std::string& content) {
    std::ofstream(dir.file(name), std::ios::binary) << content;
    return dir.file(name);
  };
  // Line 6 is record 5 (record 1 is the connection's opening).
  size_t line6 = 0;
  for (int i = 0; i < 5; ++i) line6 = bytes.find('\n', line6) + 1;
  std::string damaged = bytes;
  damaged.insert(line6 + 1, "x");
  const std::string cut = bytes.substr(0, bytes.find('\n', line6) + 20);
  std::string v2 = bytes;
  v2.replace(v2.find("\"version\":2"), 11, "\"version\":3");

  struct StartCase {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const std::vector<StartCase> refused = {
      {{"--replay", dir.file("missing.zst")}, 1, "missing.zst: No such file or directory"},
      {{"--replay", write("v3.jsonl", v2)},
       1,
       "v3.jsonl: it is a recording of version 3, and this program reads versions 1 to 2 only (a newer tickerdeck "
       "made it)"},
      {{"--replay", write("text.txt", "hello\n")}, 1, "it is not a tickerdeck feed recording"},
      {{"--replay", good, "--speed", "-1"}, 2, "--speed"},
      {{"--replay", good, "--from", "10h"}, 2, "--from: '10h' is neither seconds"},
      {{"--replay", good, "--from", "1", "--to", "0.5"}, 1, "--to 10:00:00.5 is not after --from 10:00:01.0"},
      {{"--replay", good, "--symbols", "5"}, 2, "--symbols cannot be used with --replay"},
      {{"--speed", "2"}, 2, "--speed requires --replay"},
  };
  for (const StartCase& c : refused) {
    SCOPED_TRACE(c.args[1]);
    ChildProcess sim(FEEDSIM_BINARY, c.args);
    EXPECT_EQ(sim.wait_exit(20s), c.status);
    EXPECT_NE(sim.stderr_text().find(c.says), std::string::npos) << sim.stderr_text();
  }

  struct ReplayCase {
    std::string file;
    size_t records;
    std::string says;
  };
  const std::vector<ReplayCase> stopped = {
      {write("damaged.jsonl", damaged), 3, "replay stopped at 10:00:00.0: record 5 (line 6, byte "},
      {write("cut.jsonl", cut), 4, "cut short: record 6 (line 7, byte "},
  };
  for (const ReplayCase& c : stopped) {
    SCOPED_TRACE(c.file);
    FeedsimProcess sim({"--replay", c.file});
    record(sim.url(), dir.file("again.jsonl"), 1);
    EXPECT_EQ(received(read_recording(dir.file("again.jsonl")).records).size(), c.records);
    EXPECT_TRUE(sim.process().wait_for_stderr(c.says, 5s).has_value()) << sim.process().stderr_text();
  }
}

// feedcheck --record --reconnect records a day of connections, each with its opening and
// its end, and feedsim replays it: each end at its recorded time (here 0.8 s after the last
// message), and a client reconnecting as tickerdeck does waits through the recorded gap.
TEST(RecordReplay, ADayAcrossConnectionsAndGaps) {
  TempDir dir;
  const std::string day = dir.file("day.jsonl"), again = dir.file("again.jsonl");
  {
    recording::Writer w(recording::Compression::kPlain);
    recording::Header h;
    h.url = "ws://planned/ws";
    h.opened = "2026-03-02T10:00:00.000000-05:00";
    h.program = "test";
    w.header(h);
    w.open(10'000);
    w.message(20'000, Kind::kText, snapshot({row("A", 1)}), "snapshot");
    w.message(200'000, Kind::kText, update({row("A", 2)}), "update");
    w.end(1'000'000, recording::EndHow::kEof, "receive",
          "the server ended the TCP connection without a closing handshake");
    w.failed(6'000'000, "connect", "Connection refused");
    w.open(7'500'000);
    w.message(7'510'000, Kind::kText, snapshot({row("B", 3)}), "snapshot");
    w.message(7'800'000, Kind::kText, update({row("B", 4)}), "update");
    w.end(8'300'000, recording::EndHow::kReset, "receive", "Connection reset by peer");
    w.stop(9'000'000, "terminated");
    w.finish();
    std::ofstream(day, std::ios::binary) << w.output();
  }
  {
    FeedsimProcess replay({"--replay", day, "-q"});
    const auto [status, out] = record(replay.url(), again, 10, {"--reconnect"});
    EXPECT_EQ(status, 3) << out;
  }
  const Read a = read_recording(day), b = read_recording(again);
  ASSERT_EQ(b.problem, "");
  expect_same_frames(received(b.records), received(a.records));
  std::vector<const Record*> opens, ends;
  for (const Record& r : b.records) {
    if (r.kind == Kind::kOpen) opens.push_back(&r);
    if (r.kind == Kind::kEnd) ends.push_back(&r);
  }
  ASSERT_GE(opens.size(), 2u);
  ASSERT_GE(ends.size(), 2u);
  EXPECT_EQ(ends[0]->how, recording::EndHow::kEof);
  EXPECT_EQ(ends[1]->how, recording::EndHow::kReset);
  // The end at its recorded time: 0.8 s after the last message (no earlier; a stall later).
  const Record last_message = received(b.records)[1];  // a copy: the list is a temporary
  EXPECT_GE(ends[0]->us - last_message.us, 780'000);
  EXPECT_LE(ends[0]->us - last_message.us, 2'000'000);
  // The gap as long as recorded, 6.5 s: the attempt 5 s after the end waited for the opening.
  EXPECT_GE(opens[1]->us - ends[0]->us, 6'480'000);
  EXPECT_LE(opens[1]->us - ends[0]->us, 8'000'000);
  // The second connection from its start: its snapshot came as it opened, not as catch-up.
  EXPECT_GE(ends[1]->us - opens[1]->us, 780'000);
}

TEST(RecordReplay, AFullDiskEndsTheRecordingWithWhatItHolds) {
  TempDir dir;
  FeedsimProcess sim({"--symbols", "2000", "--rate", "50", "-q"});
  {
    const auto [status, out] = record(sim.url(), "/dev/full", 3);
    EXPECT_EQ(status, kRecordingFailed) << out;
    EXPECT_NE(out.find("FAILED   record: /dev/full: No space left on device"), std::string::npos) << out;
    EXPECT_NE(out.find("result: the recording failed (exit status 5)"), std::string::npos) << out;
  }
  {
    const auto [status, out] = record(sim.url(), dir.file("no/such/dir.zst"), 3);
    EXPECT_EQ(status, kRecordingFailed) << out;
    EXPECT_NE(out.find("FAILED   record: cannot create"), std::string::npos) << out;
  }
  // A file size limit fails the writes as a full disk does: within the first second (the
  // first snapshot's lines), and later; plain and compressed. The count feedcheck states is
  // the count the file holds.
  const std::string prlimit = in_path("prlimit");
  ASSERT_FALSE(prlimit.empty()) << "prlimit (util-linux) is needed";
  struct Limit {
    const char* name;
    const char* fsize;
  };
  for (const Limit& limit : {Limit{"first.jsonl", "--fsize=100000"}, Limit{"later.jsonl", "--fsize=3000000"},
                             Limit{"first.zst", "--fsize=20000"}, Limit{"later.zst", "--fsize=400000"}}) {
    SCOPED_TRACE(limit.name);
    const std::string file = dir.file(limit.name);
    ChildProcess child(prlimit,
                       {limit.fsize, FEEDCHECK_BINARY, "--url", sim.url(), "--record", file, "--duration", "30"});
    EXPECT_EQ(child.wait_exit(60s), kRecordingFailed) << child.stdout_text();
    const std::string out = child.stdout_text();
    EXPECT_NE(out.find("FAILED   record: " + file + ": File too large"), std::string::npos) << out;
    EXPECT_NE(out.find("stop     the recording cannot be written"), std::string::npos) << out;
    EXPECT_EQ(out.find("stop     the recording cannot be written"), out.rfind("stop")) << "said once\n" << out;
    const Read r = read_recording(file);
    const size_t at = out.find(" holds ");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string stated = out.substr(at + 7, out.find(' ', at + 7) - at - 7);
    EXPECT_EQ(stated == "no" ? 0 : std::stoull(stated), r.records.size()) << out;
    EXPECT_NE(r.problem.find("cut short"), std::string::npos) << r.problem;
  }
}

}  // namespace
}  // namespace nettest
