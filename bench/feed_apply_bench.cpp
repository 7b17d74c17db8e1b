// How long the feed task holds the App lock to apply one decoded message: the time a
// frame or a key may wait behind it. Only the commit runs under the lock; preparing (a
// snapshot's new table) and tidying (freeing what was replaced) run outside it and are
// not timed here.
#include <benchmark/benchmark.h>

#include "state/app.hpp"
#include "state/apply.hpp"
#include "support/feed_gen.hpp"

namespace {

// A snapshot replacing one of the same size. Args: rows; 0 when every row changed (a new
// table is swapped in), 1 when the snapshot repeats the stored rows but 100 (applied in
// place).
void BM_SnapshotUnderLock(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  const bool same = state.range(1) != 0;
  const auto rows = feed_gen::generate_rows(n, 11);
  auto changed = rows;
  for (size_t i = 0; i < changed.size(); i += same ? n / 100 : 1) changed[i].last += 1;
  state::App app(50);
  state::MessageApplier applier;
  feed::WsMessage first = feed::Snapshot{rows};
  applier.prepare(first, app.symbol_map);
  applier.commit(app, first);
  applier.tidy();
  bool flip = false;
  for (auto _ : state) {
    state.PauseTiming();
    flip = !flip;
    feed::WsMessage msg = feed::Snapshot{flip ? changed : rows};
    applier.prepare(msg, app.symbol_map);
    state.ResumeTiming();
    applier.commit(app, msg);
    state.PauseTiming();
    applier.tidy();
    app.changes = state::Changes{};  // as a live view would take them in
    msg = feed::Ping{};              // the message's rows are freed outside the timing
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The untimed part of an iteration takes far longer than the timed one: a fixed count
// keeps the run short.
BENCHMARK(BM_SnapshotUnderLock)
    ->ArgNames({"rows", "same"})
    ->Args({3'000, 0})
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->Iterations(40)
    ->Unit(benchmark::kMicrosecond);

// An update of 50 rows into a map of 3,000 rows or more (half the rows are new symbols
// the first time round).
void BM_UpdateUnderLock(benchmark::State& state) {
  auto rows = feed_gen::generate_rows(3'000 + 25 * 1024, 12);
  state::App app(50);
  state::MessageApplier applier;
  feed::WsMessage snap = feed::Snapshot{std::vector<feed::SymbolRow>(rows.begin(), rows.begin() + 3'000)};
  applier.prepare(snap, app.symbol_map);
  applier.commit(app, snap);
  applier.tidy();
  std::vector<feed::WsMessage> updates;
  for (size_t u = 0; u < 1024; ++u) {
    feed::Update msg;
    for (size_t i = 0; i < 25; ++i) msg.symbols.push_back(rows[(u * 97 + i * 31) % 3'000]);
    for (size_t i = 0; i < 25; ++i) msg.symbols.push_back(rows[3'000 + u * 25 + i]);
    updates.emplace_back(std::move(msg));
  }
  const auto pristine = updates;
  size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (next == updates.size()) {  // the rows were moved out: start over with fresh copies
      updates = pristine;
      next = 0;
    }
    applier.prepare(updates[next], app.symbol_map);
    state.ResumeTiming();
    applier.commit(app, updates[next++]);
    state.PauseTiming();
    applier.tidy();
    app.changes = state::Changes{};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_UpdateUnderLock)->Iterations(20'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
