// recording_compare A B: whether two recordings hold the same messages and control frames
// in the same order (the end records aside), and how far B's offsets are from A's: for the
// round trip of a replay (record, replay, record again) and the replay's timing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "recording/file_io.hpp"

namespace {

bool read_all(const char* path, std::vector<recording::Record>& out) {
  std::string error;
  auto reader = recording::open_recording(path, error);
  if (!reader) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  while (reader->next()) {
    recording::Record r;
    if (!reader->record(r)) break;
    if (r.kind != recording::Kind::kEnd) out.push_back(std::move(r));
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
  if (!read_all(argv[1], a) || !read_all(argv[2], b)) return 2;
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
  return first_difference == n && a.size() == b.size() ? 0 : 1;
}
