// recording_compare A B: whether two recordings hold the same messages and control frames
// in the same order (the openings, ends, failed attempts and stops aside), and how far B's
// offsets are from A's: for the round trip of a replay (record, replay, record again) and the
// replay's timing. Of recordings of several connections (a day), also connection by
// connection: the same messages in each, each end's and each gap's time against A's.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "recording/file_io.hpp"

namespace {

// The connections of a recording: when each opened and ended, and how it ended.
struct Connection {
  int64_t open_us = 0;
  int64_t end_us = -1;  // -1: no end record
  recording::EndHow how = recording::EndHow::kStopped;
  size_t messages = 0;  // records received
};

bool read_all(const char* path, std::vector<recording::Record>& out, std::vector<Connection>* connections = nullptr) {
  std::string error;
  auto reader = recording::open_recording(path, error);
  if (!reader) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  while (reader->next()) {
    recording::Record r;
    if (!reader->record(r)) break;
    if (connections && r.kind == recording::Kind::kOpen) connections->push_back({r.us, -1, {}, 0});
    if (connections && r.kind == recording::Kind::kEnd && !connections->empty()) {
      connections->back().end_us = r.us;
      connections->back().how = r.how;
    }
    if (r.kind < recording::Kind::kEnd) {
      if (connections && !connections->empty()) ++connections->back().messages;
      out.push_back(std::move(r));
    }
  }
  if (reader->problem()) std::fprintf(stderr, "%s: %s\n", path, reader->problem()->text.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: recording_compare A B\n");
    return 2;
  }
  std::vector<recording::Record> a, b;
  std::vector<Connection> ca, cb;
  if (!read_all(argv[1], a, &ca) || !read_all(argv[2], b, &cb)) return 2;
  const size_t n = std::min(a.size(), b.size());
  size_t first_difference = n;
  for (size_t i = 0; i < n && first_difference == n; ++i) {
    if (a[i].kind != b[i].kind || a[i].data != b[i].data || a[i].code != b[i].code) first_difference = i;
  }
  std::vector<double> late;  // ms, B's offset less A's
  for (size_t i = 0; i < first_difference; ++i) late.push_back(double(b[i].us - a[i].us) / 1000.0);
  std::vector<double> off = late;
  for (double& v : off) v = std::fabs(v);
  std::sort(off.begin(), off.end());
  auto pct = [&](double p) {
    return off.empty() ? 0.0 : off[std::min(off.size() - 1, size_t(p * double(off.size())))];
  };
  auto over = [&](double ms) { return std::count_if(off.begin(), off.end(), [&](double v) { return v > ms; }); };
  std::printf("records: %zu in A, %zu in B; the same in the same order: %s\n", a.size(), b.size(),
              first_difference == n && a.size() == b.size() ? "yes" : "no");
  if (first_difference < n) std::printf("first difference: record %zu\n", first_difference + 1);
  std::printf(
      "offsets of B from A (their size), ms: median %.3f, 99%% %.3f, max %.3f; over 2 ms: %zd, over 5 ms: %zd, over 20 ms: %zd\n",
      pct(0.5), pct(0.99), off.empty() ? 0.0 : off.back(), over(2), over(5), over(20));
  // Each recorder starts its clock when it sees the connection open, the replayer when it
  // has sent the handshake's answer: the same shift for every record, apart from the pace.
  std::vector<double> sorted = late;
  std::sort(sorted.begin(), sorted.end());
  const double shift = sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
  off = late;
  for (double& v : off) v = std::fabs(v - shift);
  std::sort(off.begin(), off.end());
  std::printf(
      "less their median shift of %.3f ms: 99%% %.3f, max %.3f; over 2 ms: %zd, over 5 ms: %zd, over 20 ms: %zd\n",
      shift, pct(0.99), off.empty() ? 0.0 : off.back(), over(2), over(5), over(20));
  bool same = first_difference == n && a.size() == b.size();
  if (ca.size() > 1 || cb.size() > 1) {
    // Connection by connection, against the same shift. A's last connection, ended by its
    // recorder, is held by the replay and so ended by B's recorder whenever it stopped: its
    // end is not compared, nor is what B received after A's recorder stopped.
    std::printf("connections: %zu in A, %zu in B\n", ca.size(), cb.size());
    const size_t m = std::min(ca.size(), cb.size());
    size_t same_messages = 0;
    double worst_end = 0, worst_gap = 0, worst_open = 0;
    for (size_t i = 0; i < m; ++i) {
      same_messages += ca[i].messages == cb[i].messages;
      worst_open = std::max(worst_open, std::fabs(double(cb[i].open_us - ca[i].open_us) / 1000.0 - shift));
      const bool compared_end = ca[i].end_us >= 0 && cb[i].end_us >= 0 && ca[i].how != recording::EndHow::kStopped;
      if (compared_end) {
        worst_end = std::max(worst_end, std::fabs(double(cb[i].end_us - ca[i].end_us) / 1000.0 - shift));
        if (ca[i].how != cb[i].how) std::printf("connection %zu ended differently\n", i + 1), same = false;
      }
      if (i + 1 < m && compared_end) {
        const double gap_a = double(ca[i + 1].open_us - ca[i].end_us) / 1000.0;
        const double gap_b = double(cb[i + 1].open_us - cb[i].end_us) / 1000.0;
        worst_gap = std::max(worst_gap, std::fabs(gap_b - gap_a));
      }
    }
    std::printf(
        "per connection: the same number of messages in %zu of %zu; less the shift, openings within %.3f ms, ends "
        "within %.3f ms; gaps' lengths within %.3f ms\n",
        same_messages, m, worst_open, worst_end, worst_gap);
    if (ca.size() != cb.size() || same_messages != m) same = false;
  }
  return same ? 0 : 1;
}
