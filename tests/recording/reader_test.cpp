// Reading recordings back: a file cut anywhere gives its whole records and says where it
// stopped, damage is told with the record and the byte, seeking lands on the record, and a
// file that is not a recording (or of another version) is refused with a clear reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "memory_source.hpp"
#include "recording/file_io.hpp"
#include "recording/writer.hpp"

namespace {

using recording::Compression;
using recording::Kind;
using recording::Problem;
using recording::Record;
using rectest::open_bytes;

// What a test recording produced: its bytes, the records it should read back as, and for each
// flush the file size and the record count at that moment. The cut test uses these counts to know
// which records must survive a cut.
struct Written {
  std::string bytes;
  std::vector<Record> records;
  std::vector<size_t> flushed_at;      // file size after each flush
  std::vector<size_t> records_before;  // records given before each flush
};

// A recording of `n` records of every kind, flushed every `flush_every` records.
Written write(Compression c, size_t n, size_t flush_every, size_t frame_text = recording::Writer::kFrameText) {
  recording::Writer w(c, frame_text);
  Written out;
  // The Writer builds up output. take appends that output to the result and clears it, so no byte
  // is taken twice.
  auto take = [&] {
    out.bytes += w.output();
    w.output().clear();
  };
  recording::Header h;
  h.url = "ws://127.0.0.1:1/ws";
  h.opened = "2026-03-02T10:29:00.000000+00:00";
  h.program = "test";
  w.header(h);
  // The header is flushed and taken before any record is written.
  w.flush();
  take();
  std::mt19937 rng(7);
  // A connection's opening first, then its messages and control frames, its end and the
  // recorder's stop.
  for (size_t i = 0; i < n; ++i) {
    Record r;
    r.us = int64_t(i) * 1000;
    // The records cycle through five message shapes. The first text type gets up to 299 random
    // spaces, so its lines vary in length.
    switch (i % 5) {
      case 0:
        r.kind = Kind::kText, r.type = "update",
        r.data = R"({"type":"update","n":)" + std::to_string(i) + std::string(rng() % 300, ' ') + "}";
        break;
      case 1: r.kind = Kind::kBinary, r.data = "\xff\x01" + std::to_string(rng()); break;
      case 2: r.kind = Kind::kPing, r.data = std::to_string(i); break;
      case 3: r.kind = Kind::kPong, r.data = ""; break;
      case 4: r.kind = Kind::kText, r.type = "snapshot", r.data = "\"quoted\"\n" + std::to_string(i); break;
    }
    // Record 0 becomes the open record, record n-2 the end and record n-1 the stop. With fewer
    // than three records, the end would be lost to the open branch.
    if (i == 0) {
      r = Record{};
      r.kind = Kind::kOpen, r.us = 0;
      w.open(r.us);
    } else if (i + 2 == n) {
      // The end keeps the time set for its index, but the payload and type from the switch are
      // cleared.
      r.kind = Kind::kEnd, r.data.clear(), r.type.clear();
      r.how = recording::EndHow::kEof, r.step = "receive", r.error = "gone";
      w.end(r.us, r.how, r.step, r.error);
    } else if (i + 1 == n) {
      r = Record{};
      r.kind = Kind::kStop, r.us = int64_t(i) * 1000, r.error = "done";
      w.stop(r.us, r.error);
    } else {
      w.message(r.us, r.kind, r.data, r.type);
    }
    out.records.push_back(r);
    // After every flush_every records, the writer flushes, and the byte size and record count at
    // that point are noted.
    if ((i + 1) % flush_every == 0) {
      w.flush();
      take();
      out.flushed_at.push_back(out.bytes.size());
      out.records_before.push_back(i + 1);
    }
  }
  // finish writes whatever is left, and take collects it.
  w.finish();
  take();
  return out;
}

// Every member of the record, decoded.
void expect_same(const Record& got, const Record& want) {
  EXPECT_EQ(got.kind, want.kind);
  EXPECT_EQ(got.us, want.us);
  EXPECT_EQ(got.data, want.data);
  EXPECT_EQ(got.type, want.type);
  EXPECT_EQ(got.code, want.code);
  if (want.kind == Kind::kEnd) {
    EXPECT_EQ(got.how, want.how);
  }
  EXPECT_EQ(got.step, want.step);
  EXPECT_EQ(got.error, want.error);
}

void expect_same(const std::vector<Record>& got, const std::vector<Record>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i + 1));
    expect_same(got[i], want[i]);
  }
}

// Every record the reader gives, until it stops.
std::vector<Record> read_all(recording::Reader& r) {
  std::vector<Record> got;
  // A record() that fails ends the loop, just as next() returning false does, so reading stops at
  // the first problem.
  while (r.next()) {
    Record rec;
    if (!r.record(rec)) break;
    got.push_back(std::move(rec));
  }
  return got;
}

TEST(Reader, EveryCutReplaysToItsLastWholeRecord) {
  for (Compression c : {Compression::kPlain, Compression::kZstd}) {
    SCOPED_TRACE(c == Compression::kZstd ? "zstd" : "plain");
    // 60 records, flushed every 4, are tested both compressed and plain.
    const Written w = write(c, 60, 4);
    std::string error;
    auto whole = open_bytes(w.bytes, error);
    ASSERT_TRUE(whole) << error;
    expect_same(read_all(*whole), w.records);
    EXPECT_FALSE(whole->problem()) << whole->problem()->text;
    EXPECT_TRUE(whole->complete());

    size_t opened = 0;
    // Every prefix of the file is opened with 7-byte reads, so the pieces end in the middle of
    // lines and compressed frames.
    for (size_t cut = 0; cut < w.bytes.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      auto r = open_bytes(w.bytes.substr(0, cut), error, 7);
      // opened counts the cuts that get past the header; by the end, more than half of all cuts
      // must have opened.
      if (!r) continue;  // the header itself is cut
      ++opened;
      const auto got = read_all(*r);
      // A cut file reports no problem only when it is compressed and the bytes lost are the end of
      // the last frame, after every record has already decoded.
      if (!r->problem()) {
        // Only the end of the last compressed frame is missing: every record is there.
        EXPECT_EQ(c, Compression::kZstd);
        expect_same(got, w.records);
        continue;
      }
      EXPECT_EQ(r->problem()->what, Problem::What::kCutShort) << r->problem()->text;
      EXPECT_EQ(r->problem()->record, got.size());
      ASSERT_LT(got.size(), w.records.size());
      for (size_t i = 0; i < got.size(); ++i) expect_same(got[i], w.records[i]);
      // Whatever was flushed before the cut is all there.
      size_t flushed = 0;
      // The last flush at or before the cut gives how many records must already be readable.
      for (size_t f = 0; f < w.flushed_at.size(); ++f)
        if (w.flushed_at[f] <= cut) flushed = w.records_before[f];
      // The count is capped at one less than the total, because this branch has already asserted
      // that some record is missing.
      EXPECT_GE(got.size(), std::min(flushed, w.records.size() - 1));
      if (c == Compression::kPlain) {
        // A plain file holds exactly the lines that end before the cut.
        EXPECT_EQ(got.size(), size_t(std::count(w.bytes.begin(), w.bytes.begin() + cut, '\n')) - 1);
      }
    }
    // Most prefixes must get past the header, which guards against the loop passing only because
    // every cut was skipped.
    EXPECT_GT(opened, w.bytes.size() / 2);
  }
}

TEST(Reader, DamageIsToldWithRecordAndByte) {
  // This file is plain and flushed after every record, so each line lies whole in the bytes.
  const Written w = write(Compression::kPlain, 30, 1);
  // Record 12's line loses its closing brace.
  size_t line_start = 0;
  // Skipping 12 newlines passes the header and 11 records, which lands on record 12, the 13th
  // line.
  for (int line = 0; line < 12; ++line) line_start = w.bytes.find('\n', line_start) + 1;
  const size_t line_end = w.bytes.find('\n', line_start);
  std::string damaged = w.bytes;
  // The byte just before the newline is the line's closing brace.
  damaged.erase(line_end - 1, 1);
  std::string error;
  auto r = open_bytes(damaged, error);
  ASSERT_TRUE(r) << error;
  const auto got = read_all(*r);
  expect_same(got, std::vector<Record>(w.records.begin(), w.records.begin() + 11));
  ASSERT_TRUE(r->problem());
  EXPECT_EQ(r->problem()->what, Problem::What::kCorrupt);
  EXPECT_EQ(r->problem()->record, 12u);
  // The problem's byte is the file offset where the damaged line starts.
  EXPECT_EQ(r->problem()->byte, line_start);
  EXPECT_NE(
      r->problem()->text.find("record 12 (line 13, byte " + std::to_string(line_start) + ") is damaged: not JSON"),
      std::string::npos)
      << r->problem()->text;

  // Compressed data damaged in its middle: the reader stops there and says so.
  const Written z = write(Compression::kZstd, 200, 10);
  std::string broken = z.bytes;
  // XOR with 0x5a changes 8 bytes in the middle of the compressed data.
  for (size_t i = broken.size() / 2; i < broken.size() / 2 + 8; ++i) broken[i] = char(broken[i] ^ 0x5a);
  auto rz = open_bytes(broken, error);
  ASSERT_TRUE(rz) << error;
  const auto some = read_all(*rz);
  ASSERT_TRUE(rz->problem());
  EXPECT_EQ(rz->problem()->what, Problem::What::kCorrupt) << rz->problem()->text;
  EXPECT_LT(some.size(), z.records.size());
  // For compressed damage, the test checks only that a byte is named, not which byte.
  EXPECT_NE(rz->problem()->text.find("byte"), std::string::npos);

  // A record after the recorder's stop.
  auto after = open_bytes(w.bytes + R"({"t":9,"kind":"pong","data":""})" + "\n", error);
  ASSERT_TRUE(after);
  expect_same(read_all(*after), w.records);
  ASSERT_TRUE(after->problem());
  EXPECT_NE(after->problem()->text.find("comes after the stop record"), std::string::npos);
}

// Records out of their place in the connections are damage, told with the record.
TEST(Reader, RecordsOutOfTheirPlaceAreDamage) {
  // A version 2 header. The lines below are joined into files that break the order of connections.
  const std::string header =
      R"({"format":"tickerdeck feed recording","version":2,"url":"u","opened":"2026-03-02T10:00:00Z","program":"p"})"
      "\n";
  const std::string open = R"({"t":1,"kind":"open"})"
                           "\n";
  const std::string text = R"({"t":2,"kind":"text","data":"x"})"
                           "\n";
  const std::string end = R"({"t":3,"kind":"end","how":"eof","step":"receive","error":"e"})"
                          "\n";
  const std::string failed = R"({"t":4,"kind":"failed","step":"connect","error":"refused"})"
                             "\n";
  // Each case is reported as damage at its record: a message before any open, an open inside an
  // open connection, a failed attempt during a connection, an end with no open, a message after an
  // end, and an open record in a version 1 file.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {header + text, "record 1 (line 2, byte "},
      {header + open + open, "a connection opens before the one before it ended"},
      {header + open + failed, "a failed attempt while a connection is open"},
      {header + end, "an end record outside a connection"},
      {header + open + text + end + text, "a text record outside a connection"},
      {R"({"format":"tickerdeck feed recording","version":1})"
       "\n" +
           open,
       "a version 1 recording holds no \"open\""},
  };
  for (const auto& [bytes, says] : cases) {
    std::string error;
    auto r = open_bytes(bytes, error);
    ASSERT_TRUE(r) << error;
    read_all(*r);
    ASSERT_TRUE(r->problem()) << bytes;
    EXPECT_EQ(r->problem()->what, Problem::What::kCorrupt) << bytes;
    EXPECT_NE(r->problem()->text.find(says), std::string::npos) << r->problem()->text;
  }
  // A day: failed attempts, two connections, the stop in a gap.
  std::string error;
  // Failed attempts may come between connections, and the stop may come in a gap, with no end
  // record after it.
  auto day = open_bytes(header + failed + open + text + end + failed + open + end +
                            R"({"t":9,"kind":"stop","why":"terminated"})"
                            "\n",
                        error);
  ASSERT_TRUE(day) << error;
  const auto got = read_all(*day);
  EXPECT_FALSE(day->problem()) << day->problem()->text;
  EXPECT_TRUE(day->complete());
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[0].kind, Kind::kFailed);
  EXPECT_EQ(got[0].step, "connect");
  EXPECT_EQ(got[0].error, "refused");
  EXPECT_EQ(got[7].kind, Kind::kStop);
  EXPECT_EQ(got[7].error, "terminated");
  // Without its stop record, it is cut short.
  auto cut = open_bytes(header + open + text, error);
  ASSERT_TRUE(cut) << error;
  read_all(*cut);
  ASSERT_TRUE(cut->problem());
  EXPECT_EQ(cut->problem()->what, Problem::What::kCutShort);
  EXPECT_NE(cut->problem()->text.find("it has no stop record"), std::string::npos) << cut->problem()->text;
}

// A version 1 recording: one connection, opened with the header, its end record last.
TEST(Reader, VersionOneIsStillRead) {
  // Version 1 has no open record: the connection begins with the header, and an end record, not a
  // stop, completes the file.
  const std::string v1 =
      R"({"format":"tickerdeck feed recording","version":1,"url":"u","opened":"2026-03-02T10:00:00Z","program":"p"})"
      "\n"
      R"({"t":0.5,"kind":"text","type":"snapshot","data":"s"})"
      "\n"
      R"({"t":3,"kind":"end","how":"stopped","step":"receive","error":"watched"})"
      "\n";
  std::string error;
  auto r = open_bytes(v1, error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->version(), 1);
  const auto got = read_all(*r);
  EXPECT_FALSE(r->problem()) << r->problem()->text;
  EXPECT_TRUE(r->complete());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].data, "s");
  EXPECT_EQ(got[1].how, recording::EndHow::kStopped);
  // Cutting just before the end record makes a version 1 file report that it has no end record.
  auto cut = open_bytes(v1.substr(0, v1.rfind("{\"t\":3")), error);
  ASSERT_TRUE(cut) << error;
  read_all(*cut);
  ASSERT_TRUE(cut->problem());
  EXPECT_NE(cut->problem()->text.find("it has no end record"), std::string::npos) << cut->problem()->text;
}

TEST(Reader, SeekGivesTheRecordAtAPosition) {
  for (Compression c : {Compression::kPlain, Compression::kZstd}) {
    SCOPED_TRACE(c == Compression::kZstd ? "zstd" : "plain");
    // Small frames, so that positions fall in many of them.
    const Written w = write(c, 300, 7, 2000);
    std::string error;
    auto r = open_bytes(w.bytes, error, 4096);
    ASSERT_TRUE(r) << error;
    std::vector<recording::Position> positions;
    while (r->next()) positions.push_back(r->position());
    ASSERT_EQ(positions.size(), w.records.size());
    if (c == Compression::kZstd) {
      std::set<uint64_t> restarts;
      // restart_file is where decoding begins for that record. Many distinct values show that a
      // seek starts from a frame near the record, not from the start of the file.
      for (const auto& p : positions) restarts.insert(p.restart_file);
      EXPECT_GT(restarts.size(), 5u) << "frames were ended, and decoding starts at the record's own";
    }
    std::vector<size_t> order(positions.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The seeks run in a shuffled order with a fixed seed, so each must work from whatever
    // position came before it.
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    for (size_t i : order) {
      ASSERT_TRUE(r->seek(positions[i]));
      ASSERT_TRUE(r->next()) << i;
      // Record numbers count from 1, so position i gives record i + 1.
      EXPECT_EQ(r->record_number(), i + 1);
      Record rec;
      ASSERT_TRUE(r->record(rec));
      expect_same(rec, w.records[i]);
    }
  }
}

TEST(Reader, WhatIsNotARecordingIsRefused) {
  // The reasons differ for an empty file and for a file that is not a recording. 100000 bytes with
  // no newline are still refused as not a recording. The last case must be reported as damaged
  // compressed data.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "it is empty: nothing was recorded"},
      {"hello\n", "it is not a tickerdeck feed recording"},
      {std::string(100000, 'x'), "it is not a tickerdeck feed recording"},
      {R"({"format":"tickerdeck feed recording","version":7,"url":""})"
       "\n",
       "it is a recording of version 7, and this program reads versions 1 to 2 only"},
      {std::string("\x28\xb5\x2f\xfd") + "not zstd", "compressed data is damaged"},
  };
  for (const auto& [bytes, reason] : cases) {
    std::string error;
    EXPECT_FALSE(open_bytes(bytes, error)) << reason;
    EXPECT_NE(error.find(reason), std::string::npos) << error;
  }
  std::string error;
  // A missing path is reported as the path, a colon and the system's error text.
  EXPECT_FALSE(recording::open_recording("/nonexistent/x.zst", error));
  EXPECT_EQ(error, "/nonexistent/x.zst: No such file or directory");
}

}  // namespace
