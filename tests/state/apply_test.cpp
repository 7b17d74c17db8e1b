// Applying feed messages: the table ends as a plain map would, and the change notes say
// what each message changed, whichever way the applier takes (in place, lookups made
// before the lock, a swapped table, a table that grows).
#include "state/apply.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using feed::SymbolRow;
using Reference = std::map<std::string, SymbolRow>;

SymbolRow row(const std::string& sym, double last) {
  SymbolRow r;
  r.sym = sym;
  r.last = last;
  r.name = "A name longer than the short-string buffer " + sym;
  return r;
}

// What a view does with the notes it has read: hands them back.
void read_notes(state::App& app) {
  if (app.changes.breadth) app.changes.breadth_to_free = std::move(app.changes.breadth);
  for (auto& n : app.changes.rows) app.changes.rows_to_free.push_back(std::move(n));
  app.changes.rows.clear();
  app.changes.all_rows = false;
}

void expect_notes(const state::App& app, const Reference& before, const Reference& after, int step) {
  if (app.changes.all_rows) return;  // nothing to check: the view looks at every row
  std::set<std::string> noted;
  for (const auto& note : app.changes.rows) {
    const std::string& sym = note.row->sym;
    ASSERT_TRUE(after.count(sym)) << "step " << step;
    EXPECT_EQ(*note.row, after.at(sym)) << "step " << step << ": a note points at " << sym << "'s row";
    if (!noted.insert(sym).second) continue;  // a later note for the same symbol
    const auto it = before.find(sym);
    EXPECT_EQ(note.before.has_value(), it != before.end()) << "step " << step << " " << sym;
    if (note.before && it != before.end()) {
      EXPECT_EQ(*note.before, it->second) << "step " << step << " " << sym;
    }
  }
  for (const auto& [sym, r] : after) {
    const auto it = before.find(sym);
    if (it == before.end() || !(it->second == r)) {
      EXPECT_TRUE(noted.count(sym)) << "step " << step << " " << sym;
    }
  }
}

TEST(Apply, MatchesAPlainMapAndNotesEveryChange) {
  std::mt19937 rng(7);
  state::App app(50);
  state::MessageApplier applier;
  Reference ref;
  Reference viewed;  // the table as the view last read it: the notes since then start there
  std::vector<std::string> universe;
  for (int i = 0; i < 400; ++i) universe.push_back("S" + std::to_string(i));
  auto pick = [&](size_t n) { return universe[std::uniform_int_distribution<size_t>(0, n - 1)(rng)]; };
  size_t known = 20;  // symbols in play; grows so that updates insert and the table grows
  for (int step = 0; step < 400; ++step) {
    feed::WsMessage msg;
    Reference next = ref;
    const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
    if (kind == 0) {  // a snapshot of fresh rows, sometimes with a symbol twice
      feed::Snapshot s;
      next.clear();
      const size_t n = std::uniform_int_distribution<size_t>(0, known)(rng);
      for (size_t i = 0; i < n; ++i) {
        SymbolRow r = row(pick(known), double(step * 1000 + i));
        next[r.sym] = r;
        s.symbols.push_back(std::move(r));
      }
      msg = std::move(s);
    } else if (kind == 1 && !ref.empty()) {  // the same symbols, a few changed: in place
      feed::Snapshot s;
      for (const auto& [sym, r] : ref) {
        SymbolRow copy = r;
        if (std::uniform_int_distribution<int>(0, 4)(rng) == 0) copy.last += 1;
        next[sym] = copy;
        s.symbols.push_back(std::move(copy));
      }
      msg = std::move(s);
    } else {  // an update: known rows, new ones, the same symbol twice
      feed::Update u;
      known = std::min(universe.size(), known + std::uniform_int_distribution<size_t>(0, 6)(rng));
      const size_t n = std::uniform_int_distribution<size_t>(1, 30)(rng);
      for (size_t i = 0; i < n; ++i) {
        SymbolRow r = row(pick(known), double(step * 1000 + i));
        next[r.sym] = r;
        u.symbols.push_back(std::move(r));
      }
      msg = std::move(u);
    }
    const state::BreadthIndex* figures = app.changes.breadth.get();
    applier.prepare(msg, app.symbol_map);
    applier.commit(app, msg);
    applier.tidy();
    // A swapped-in table comes with its figures; the notes from there on are about it.
    if (app.changes.breadth && app.changes.breadth.get() != figures) viewed = next;
    ASSERT_EQ(app.symbol_map.size(), next.size()) << "step " << step;
    for (const auto& [sym, r] : next) {
      ASSERT_TRUE(app.symbol_map.contains(sym)) << "step " << step << " " << sym;
      EXPECT_EQ(app.symbol_map.at(sym), r) << "step " << step << " " << sym;
    }
    expect_notes(app, viewed, next, step);
    if (std::uniform_int_distribution<int>(0, 2)(rng) != 0) {  // a view may skip a turn
      read_notes(app);
      viewed = next;
    }
    ref = std::move(next);
  }
}

}  // namespace
