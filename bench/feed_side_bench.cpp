// The feed task's work per message under a flood of updates, as it runs in the program:
// each 100-row update text is decoded and applied (prepare, commit under the lock, tidy),
// and a live view takes in the changes every 20 messages, as the main loop's frames do
// under 200 updates a second. Only the feed task's part is timed.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "feed/decode.hpp"
#include "feed_task/delivery.hpp"
#include "state/app.hpp"
#include "state/live_view.hpp"
#include "support/feed_gen.hpp"
#include "support/feed_json.hpp"

namespace {

void BM_DeliverUpdates(benchmark::State& state) {
  const size_t symbols = size_t(state.range(0));
  constexpr size_t kRowsPerUpdate = 100;
  constexpr size_t kMessagesPerFrame = 20;
  const auto rows = feed_gen::generate_rows(symbols, 3);
  std::mt19937_64 rng(5);
  std::vector<std::string> texts;
  for (size_t m = 0; m < 512; ++m) {
    feed::Update u;
    for (size_t i = 0; i < kRowsPerUpdate; ++i) {
      feed::SymbolRow r = rows[rng() % symbols];
      r.last = feed_gen::round_to(r.last * (0.95 + 0.1 * double(rng() % 1000) / 1000), 2);
      r.vol += int64_t(rng() % 10'000);
      u.symbols.push_back(std::move(r));
    }
    texts.push_back(support::to_json(u) + std::string(feed::kDecodePadding, ' '));
  }
  auto shared = state::make_app(50);
  feed_task::Delivery delivery(*shared);
  const std::string first = support::to_json(feed::Snapshot{rows}) + std::string(feed::kDecodePadding, ' ');
  auto padded = [](const std::string& t) {
    return feed::PaddedText::promised(std::string_view(t).substr(0, t.size() - feed::kDecodePadding));
  };
  delivery.deliver(padded(first), feed::Utf8::kChecked);
  state::LiveView view;
  view.sync(shared->app);
  size_t next = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < kMessagesPerFrame; ++k)
      delivery.deliver(padded(texts[next++ % texts.size()]), feed::Utf8::kChecked);
    state.PauseTiming();
    view.sync(shared->app);
    std::vector<const state::SymbolRow*> shown;
    view.symbol_rows(shared->app, 0, 40, shown);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kMessagesPerFrame * kRowsPerUpdate));
  state.counters["us/message"] = benchmark::Counter(double(state.iterations() * kMessagesPerFrame),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DeliverUpdates)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
