// Feed decoding throughput against simdjson's bare DOM parse of the same text: the parse
// is the floor no decoder of this format can beat, so the ratio shows what building the
// rows costs.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <string>
#include <vector>

#include "feed/decode.hpp"
#include "support/feed_gen.hpp"
#include "support/feed_json.hpp"

namespace {

const std::string& message_text(size_t rows) {
  static const std::string snapshot = support::to_json(feed::Snapshot{feed_gen::generate_rows(10'000)});
  static const std::string update = support::to_json(feed::Update{feed_gen::generate_rows(100, 7)});
  return rows == 10'000 ? snapshot : update;
}

void report(benchmark::State& state, const std::string& text, size_t rows) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["rows/s"] = benchmark::Counter(double(state.iterations()) * double(rows), benchmark::Counter::kIsRate);
  state.counters["bytes"] = double(text.size());
}

// The decoded rows are freed outside the timing: in the program they are moved into the
// state, and what they cost to free is paid there, when they are replaced. Small results
// are freed in batches, so that pausing the clock does not weigh on their figure.
// The text is decoded in place, from a buffer with the padding after it, as received.
void BM_Decode(benchmark::State& state) {
  const size_t rows = size_t(state.range(0));
  const std::string& text = message_text(rows);
  const feed::PaddedCopy padded(text);
  feed::Decoder decoder;
  const size_t batch = rows >= 1000 ? 1 : 64;
  std::vector<feed::DecodeResult> results;
  results.reserve(batch);
  for (auto _ : state) {
    results.push_back(decoder.decode(padded));
    if (!std::holds_alternative<feed::WsMessage>(results.back())) {
      state.SkipWithError("the generated message did not decode");
      break;
    }
    if (results.size() == batch) {
      state.PauseTiming();
      results.clear();
      state.ResumeTiming();
    }
  }
  report(state, text, rows);
}

void BM_BareParse(benchmark::State& state) {
  const size_t rows = size_t(state.range(0));
  const std::string& text = message_text(rows);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) {
      state.SkipWithError("the generated message did not parse");
      break;
    }
    benchmark::DoNotOptimize(root);
  }
  report(state, text, rows);
}

// A 100,000-row snapshot (some 25 MB), parsed in pieces as the program does (arg 1) or
// whole (arg 0): the pieces keep the parser's buffers under a MB instead of some 80.
void BM_DecodeLong(benchmark::State& state) {
  static const std::string text = support::to_json(feed::Snapshot{feed_gen::generate_rows(100'000)});
  const feed::PaddedCopy padded(text);
  feed::Decoder decoder({.whole_text = state.range(0) ? feed::kWholeTextBytes : SIZE_MAX});
  for (auto _ : state) {
    feed::DecodeResult result = decoder.decode(padded);
    if (!std::holds_alternative<feed::WsMessage>(result)) {
      state.SkipWithError("the generated message did not decode");
      break;
    }
    state.PauseTiming();
    result = feed::DecodeResult{};
    state.ResumeTiming();
  }
  report(state, text, 100'000);
  state.counters["largest parse"] = double(decoder.last_parse_bytes());
}

BENCHMARK(BM_Decode)->Arg(10'000)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeLong)->ArgName("pieces")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareParse)->Arg(10'000)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
