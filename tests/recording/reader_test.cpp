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
  auto take = [&] {
    out.bytes += w.output();
    w.output().clear();
  };
  recording::Header h;
  h.url = "ws://127.0.0.1:1/ws";
  h.opened = "2026-03-02T10:29:00.000000+00:00";
  h.program = "test";
  w.header(h);
  w.flush();
  take();
  std::mt19937 rng(7);
  for (size_t i = 0; i < n; ++i) {
    Record r;
    r.us = int64_t(i) * 1000;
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
    if (i + 1 == n) {
      r.kind = Kind::kEnd, r.data.clear(), r.type.clear();
      r.how = recording::EndHow::kStopped, r.step = "receive", r.error = "done";
      w.end(r.us, r.how, r.step, r.error);
    } else {
      w.message(r.us, r.kind, r.data, r.type);
    }
    out.records.push_back(r);
    if ((i + 1) % flush_every == 0) {
      w.flush();
      take();
      out.flushed_at.push_back(out.bytes.size());
      out.records_before.push_back(i + 1);
    }
  }
  w.finish();
  take();
  return out;
}

void expect_same(const Record& got, const Record& want) {
  EXPECT_EQ(got.kind, want.kind);
  EXPECT_EQ(got.us, want.us);
  EXPECT_EQ(got.data, want.data);
  EXPECT_EQ(got.type, want.type);
}

// Every record the reader gives, until it stops.
std::vector<Record> read_all(recording::Reader& r) {
  std::vector<Record> got;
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
    const Written w = write(c, 60, 4);
    std::string error;
    auto whole = open_bytes(w.bytes, error);
    ASSERT_TRUE(whole) << error;
    const auto all = read_all(*whole);
    ASSERT_EQ(all.size(), w.records.size());
    EXPECT_FALSE(whole->problem()) << whole->problem()->text;
    EXPECT_TRUE(whole->at_end_record());

    size_t opened = 0;
    for (size_t cut = 0; cut < w.bytes.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      auto r = open_bytes(w.bytes.substr(0, cut), error, 7);
      if (!r) continue;  // the header itself is cut
      ++opened;
      const auto got = read_all(*r);
      if (!r->problem()) {
        // Only the end of the last compressed frame is missing: every record is there.
        EXPECT_EQ(c, Compression::kZstd);
        EXPECT_EQ(got.size(), w.records.size());
        continue;
      }
      EXPECT_EQ(r->problem()->what, Problem::What::kCutShort) << r->problem()->text;
      EXPECT_EQ(r->problem()->record, got.size());
      ASSERT_LT(got.size(), w.records.size());
      for (size_t i = 0; i < got.size(); ++i) expect_same(got[i], w.records[i]);
      // Whatever was flushed before the cut is all there.
      size_t flushed = 0;
      for (size_t f = 0; f < w.flushed_at.size(); ++f)
        if (w.flushed_at[f] <= cut) flushed = w.records_before[f];
      EXPECT_GE(got.size(), std::min(flushed, w.records.size() - 1));
      if (c == Compression::kPlain) {
        // A plain file holds exactly the lines that end before the cut.
        EXPECT_EQ(got.size(), size_t(std::count(w.bytes.begin(), w.bytes.begin() + cut, '\n')) - 1);
      }
    }
    EXPECT_GT(opened, w.bytes.size() / 2);
  }
}

TEST(Reader, DamageIsToldWithRecordAndByte) {
  const Written w = write(Compression::kPlain, 30, 1);
  // Record 12's line loses its closing brace.
  size_t line_start = 0;
  for (int line = 0; line < 12; ++line) line_start = w.bytes.find('\n', line_start) + 1;
  const size_t line_end = w.bytes.find('\n', line_start);
  std::string damaged = w.bytes;
  damaged.erase(line_end - 1, 1);
  std::string error;
  auto r = open_bytes(damaged, error);
  ASSERT_TRUE(r) << error;
  const auto got = read_all(*r);
  EXPECT_EQ(got.size(), 11u);
  ASSERT_TRUE(r->problem());
  EXPECT_EQ(r->problem()->what, Problem::What::kCorrupt);
  EXPECT_EQ(r->problem()->record, 12u);
  EXPECT_EQ(r->problem()->byte, line_start);
  EXPECT_NE(
      r->problem()->text.find("record 12 (line 13, byte " + std::to_string(line_start) + ") is damaged: not JSON"),
      std::string::npos)
      << r->problem()->text;

  // Compressed data damaged in its middle: the reader stops there and says so.
  const Written z = write(Compression::kZstd, 200, 10);
  std::string broken = z.bytes;
  for (size_t i = broken.size() / 2; i < broken.size() / 2 + 8; ++i) broken[i] = char(broken[i] ^ 0x5a);
  auto rz = open_bytes(broken, error);
  ASSERT_TRUE(rz) << error;
  const auto some = read_all(*rz);
  ASSERT_TRUE(rz->problem());
  EXPECT_EQ(rz->problem()->what, Problem::What::kCorrupt) << rz->problem()->text;
  EXPECT_LT(some.size(), z.records.size());
  EXPECT_NE(rz->problem()->text.find("byte"), std::string::npos);

  // A record after the end record.
  auto after = open_bytes(w.bytes + R"({"t":9,"kind":"pong","data":""})" + "\n", error);
  ASSERT_TRUE(after);
  EXPECT_EQ(read_all(*after).size(), w.records.size());
  ASSERT_TRUE(after->problem());
  EXPECT_NE(after->problem()->text.find("comes after the end record"), std::string::npos);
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
      for (const auto& p : positions) restarts.insert(p.restart_file);
      EXPECT_GT(restarts.size(), 5u) << "frames were ended, and decoding starts at the record's own";
    }
    std::vector<size_t> order(positions.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    for (size_t i : order) {
      ASSERT_TRUE(r->seek(positions[i]));
      ASSERT_TRUE(r->next()) << i;
      EXPECT_EQ(r->record_number(), i + 1);
      Record rec;
      ASSERT_TRUE(r->record(rec));
      expect_same(rec, w.records[i]);
    }
  }
}

TEST(Reader, WhatIsNotARecordingIsRefused) {
  const Written w = write(Compression::kZstd, 5, 1);
  std::string v2 = w.bytes;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "it is empty: nothing was recorded"},
      {"hello\n", "it is not a tickerdeck feed recording"},
      {std::string(100000, 'x'), "it is not a tickerdeck feed recording"},
      {R"({"format":"tickerdeck feed recording","version":7,"url":""})"
       "\n",
       "it is a recording of version 7, and this program reads version 1 only"},
      {std::string("\x28\xb5\x2f\xfd") + "not zstd", "compressed data is damaged"},
  };
  for (const auto& [bytes, reason] : cases) {
    std::string error;
    EXPECT_FALSE(open_bytes(bytes, error)) << reason;
    EXPECT_NE(error.find(reason), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(recording::open_recording("/nonexistent/x.zst", error));
  EXPECT_EQ(error, "/nonexistent/x.zst: No such file or directory");
}

}  // namespace
