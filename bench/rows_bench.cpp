// Row selection on generated maps. The live view ranks a tab anew when the tab or the
// search changes (a changed row costs a step, measured by render_bench); here, that
// ranking against the literal selection (copy every matching row, stable sort, cut),
// and the search matcher against plain matching (upper-case each name, then find).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reference/rows.hpp"
#include "state/app.hpp"
#include "state/live_view.hpp"
#include "state/search.hpp"
#include "state/tabs.hpp"
#include "support/feed_gen.hpp"

namespace {

constexpr uint64_t kMaxRows = 50;

state::App& app_of_size(size_t n) {
  static std::map<size_t, std::unique_ptr<state::App>> apps;
  auto& slot = apps[n];
  if (!slot) {
    slot = std::make_unique<state::App>(kMaxRows);
    for (auto& row : feed_gen::generate_rows(n)) {
      std::string key = row.sym;
      slot->symbol_map.insert_or_assign(std::move(key), std::move(row));
    }
  }
  return *slot;
}

// Args: tab, rows; `search` typed.
void ranking(benchmark::State& st, const char* search) {
  state::App& app = app_of_size(size_t(st.range(1)));
  app.search = search;
  state::LiveView view;
  view.sync(app);
  uint64_t shown = 0;
  for (auto _ : st) {
    // Away to the after-hours tab and back: the tab is ranked anew.
    app.tab = state::AH_TAB;
    view.sync(app);
    app.tab = state::Tab(st.range(0));
    view.sync(app);
    std::vector<const state::SymbolRow*> rows;
    view.symbol_rows(app, 0, kMaxRows, rows);
    shown = view.total_rows();
    benchmark::DoNotOptimize(rows.data());
  }
  st.SetLabel(std::string(state::tab_def(app.tab).label) + " rows=" + std::to_string(shown));
  app.search.clear();
  app.tab = state::Tab::kVolume;
}

void literal(benchmark::State& st, const char* search) {
  state::App& app = app_of_size(size_t(st.range(1)));
  app.tab = state::Tab(st.range(0));
  app.search = search;
  size_t shown = 0;
  for (auto _ : st) {
    auto rows = reference::get_rows(app);
    shown = rows.size();
    benchmark::DoNotOptimize(rows.data());
  }
  st.SetLabel(std::string(state::tab_def(app.tab).label) + " rows=" + std::to_string(shown));
  app.search.clear();
  app.tab = state::Tab::kVolume;
}

void BM_Ranking(benchmark::State& st) { ranking(st, ""); }
void BM_RankingSearch(benchmark::State& st) { ranking(st, "in"); }
void BM_Literal(benchmark::State& st) { literal(st, ""); }
void BM_LiteralSearch(benchmark::State& st) { literal(st, "in"); }

// Every row's symbol and name searched for "IN" (most names hold no match).
void BM_MatchEveryRow(benchmark::State& st) {
  const state::App& app = app_of_size(10'000);
  const state::SearchNeedle needle("IN", true);
  for (auto _ : st) {
    size_t hits = 0;
    for (const auto& [sym, row] : app.symbol_map)
      hits += needle.in_bytes(row.sym) || (row.name && needle.in_upper_case_of(*row.name));
    benchmark::DoNotOptimize(hits);
  }
}
void BM_MatchEveryRowPlainly(benchmark::State& st) {
  const state::App& app = app_of_size(10'000);
  for (auto _ : st) {
    size_t hits = 0;
    for (const auto& [sym, row] : app.symbol_map)
      hits += row.sym.find("IN") != std::string::npos ||
              (row.name && state::upper_case(*row.name).find("IN") != std::string::npos);
    benchmark::DoNotOptimize(hits);
  }
}

void tabs_and_sizes(benchmark::internal::Benchmark* b, const std::vector<int64_t>& sizes) {
  for (int64_t n : sizes)
    for (int64_t tab = 0; tab < 8; ++tab) b->Args({tab, n});
  b->ArgNames({"tab", "n"})->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_Ranking)->Apply([](auto* b) { tabs_and_sizes(b, {10'000, 100'000}); });
BENCHMARK(BM_Literal)->Apply([](auto* b) { tabs_and_sizes(b, {10'000, 100'000}); });
BENCHMARK(BM_RankingSearch)->Apply([](auto* b) { tabs_and_sizes(b, {10'000}); });
BENCHMARK(BM_LiteralSearch)->Apply([](auto* b) { tabs_and_sizes(b, {10'000}); });
BENCHMARK(BM_MatchEveryRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatchEveryRowPlainly)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
