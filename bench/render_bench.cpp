// Frames rendered into memory, into a 120x40 buffer: as the program draws them, through
// the live view, and by the reference (the summary over the whole map and the active
// tab's table recomputed from every row).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "reference/frame.hpp"
#include "screen/panels.hpp"
#include "state/app.hpp"
#include "state/apply.hpp"
#include "state/live_view.hpp"
#include "support/feed_gen.hpp"
#include "tui/buffer.hpp"

namespace {

state::AppHandle make_shared_app(size_t symbols, uint64_t tab) {
  auto shared = state::make_app(50);
  shared->app.connected = true;
  shared->app.tab = state::Tab(tab);
  for (auto& row : feed_gen::generate_rows(symbols)) {
    std::string key = row.sym;
    shared->app.symbol_map.insert_or_assign(std::move(key), std::move(row));
  }
  return shared;
}

// Applies a message in the feed task's three steps, with an applier of its own.
void apply(state::App& app, feed::WsMessage& msg) {
  state::MessageApplier applier;
  applier.prepare(msg, app.symbol_map);
  applier.commit(app, msg);
  applier.tidy();
}

// Args: symbol count, tab. A cold frame meets the map as the live program does: between
// two frames, 100 ms apart, other work has pushed it out of the caches, so each cold
// frame starts after 64 MiB were written.
void draw_frames(benchmark::State& state, bool cold) {
  auto shared = make_shared_app(size_t(state.range(0)), uint64_t(state.range(1)));
  tui::Buffer buf(120, 40);
  std::vector<uint64_t> evict(cold ? size_t(64) << 17 : 0);
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      for (size_t i = 0; i < evict.size(); i += 8) evict[i] += i;
      benchmark::DoNotOptimize(evict.data());
      state.ResumeTiming();
    }
    buf.reset();
    reference::draw_frame(buf, shared);
    benchmark::DoNotOptimize(buf.cells().data());
  }
}
void BM_DrawFrame(benchmark::State& state) { draw_frames(state, false); }
void BM_DrawFrameCold(benchmark::State& state) { draw_frames(state, true); }
BENCHMARK(BM_DrawFrame)
    ->ArgNames({"symbols", "tab"})
    ->Args({10'000, 0})
    ->Args({10'000, 7})
    ->Args({100'000, 0})
    ->Args({100'000, 7})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawFrameCold)
    ->ArgNames({"symbols", "tab"})
    ->Args({10'000, 0})
    ->Args({10'000, 7})
    ->Unit(benchmark::kMicrosecond);

// What LiveScreen does for a frame that shows something new: the model through the live
// view under the lock, then the drawing.
[[gnu::noinline]] void draw_live_frame(tui::Buffer& buf, state::SharedApp& shared, state::LiveView& view) {
  screen::FrameModel model;
  {
    std::lock_guard lock(shared.mutex);
    model = screen::live_frame(shared.app, view, buf.area());
  }
  screen::draw_frame(buf, model);
}

// A frame as the program draws it, through the live view, after an update of `changed`
// rows (trades: prices, volumes, dollar volumes and counts move). Args: symbols, tab,
// changed rows per frame. For instruction counts, run it under callgrind with
// --toggle-collect on draw_live_frame: only the loop's frames call it.
void BM_LiveFrame(benchmark::State& state) {
  const size_t symbols = size_t(state.range(0));
  auto shared = make_shared_app(symbols, uint64_t(state.range(1)));
  const size_t changed = size_t(state.range(2));
  std::vector<feed::SymbolRow> rows;
  for (const auto& [sym, row] : shared->app.symbol_map) rows.push_back(row);
  state::LiveView view;
  tui::Buffer buf(120, 40);
  view.sync(shared->app);  // the whole market taken in once (not a frame of the loop)
  size_t next = 0;
  uint64_t tick = 0;
  for (auto _ : state) {
    state.PauseTiming();
    feed::WsMessage msg = feed::Update{};
    auto& update = std::get<feed::Update>(msg);
    for (size_t i = 0; i < changed; ++i) {
      feed::SymbolRow& r = rows[(next++ * 7919) % rows.size()];
      ++tick;
      r.last *= tick % 2 ? 1.001 : 0.999;
      r.vol += 100;
      r.dvol += 100 * r.last;
      r.tc += 1;
      r.vpm = r.vol / 390;
      if (r.chg) *r.chg += tick % 2 ? 0.1 : -0.1;
      if (tick % 50 == 0) ++r.hodc;
      update.symbols.push_back(r);
    }
    apply(shared->app, msg);
    buf.reset();
    state.ResumeTiming();
    draw_live_frame(buf, *shared, view);
    benchmark::DoNotOptimize(buf.cells().data());
  }
}
BENCHMARK(BM_LiveFrame)
    ->ArgNames({"symbols", "tab", "changed"})
    ->Args({10'000, 0, 0})
    ->Args({10'000, 0, 1})
    ->Args({10'000, 0, 2000})
    ->Args({100'000, 0, 1})
    ->Args({100'000, 0, 2000})
    ->Args({100'000, 7, 2000})
    ->Unit(benchmark::kMicrosecond);

// A frame with, on screen in the table, the leaders and the high-of-day breaks, a row
// whose symbol has 20 MB (arg 1) or 4 bytes (arg 0), while the row below it changes every
// frame: a text costs what can be shown of it.
void BM_LiveFrameLongSymbol(benchmark::State& state) {
  auto shared = make_shared_app(10'000, 0);
  auto rows = feed_gen::generate_rows(2, 99);
  feed::SymbolRow& busiest = rows[0];
  busiest.sym = state.range(0) ? "WXYZ" + std::string(20 << 20, 'A') : "WXYZ";
  busiest.vol = int64_t(1) << 41;
  busiest.dvol = 1e15;
  busiest.hodc = 1'000'000;
  feed::SymbolRow& next = rows[1];
  next.sym = "NEXT";
  next.vol = int64_t(1) << 40;
  feed::WsMessage first = feed::Update{rows};
  apply(shared->app, first);
  state::LiveView view;
  tui::Buffer buf(120, 40);
  view.sync(shared->app);
  for (auto _ : state) {
    state.PauseTiming();
    ++next.vol;
    feed::WsMessage msg = feed::Update{{next}};
    apply(shared->app, msg);
    buf.reset();
    state.ResumeTiming();
    draw_live_frame(buf, *shared, view);
    benchmark::DoNotOptimize(buf.cells().data());
  }
}
BENCHMARK(BM_LiveFrameLongSymbol)->ArgName("long")->Arg(0)->Arg(1)->Iterations(300)->Unit(benchmark::kMicrosecond);

// The view taking in a whole new table, as after a snapshot that replaced it. Args:
// symbols.
void BM_LiveViewRetake(benchmark::State& state) {
  auto shared = make_shared_app(size_t(state.range(0)), 0);
  state::LiveView view;
  for (auto _ : state) {
    shared->app.changes.all_rows = true;
    view.sync(shared->app);
  }
}
BENCHMARK(BM_LiveViewRetake)->ArgName("symbols")->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The reference's parts on their own, to see where a literal frame's time goes.
void BM_Summary(benchmark::State& state) {
  auto shared = make_shared_app(size_t(state.range(0)), 0);
  tui::Buffer buf(120, 40);
  for (auto _ : state) {
    reference::render_summary(shared->app, buf, tui::Rect{0, 0, 120, 6});
    benchmark::DoNotOptimize(buf.cells().data());
  }
}
BENCHMARK(BM_Summary)->ArgName("symbols")->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

void BM_Table(benchmark::State& state) {
  auto shared = make_shared_app(size_t(state.range(0)), 0);
  tui::Buffer buf(120, 40);
  for (auto _ : state) {
    reference::render_table(shared->app, buf, tui::Rect{0, 6, 120, 34});
    benchmark::DoNotOptimize(buf.cells().data());
  }
}
BENCHMARK(BM_Table)->ArgName("symbols")->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
