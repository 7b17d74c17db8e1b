#include "state/apply.hpp"

#include <boost/unordered/unordered_flat_set.hpp>

#include "state/breadth_index.hpp"
#include "state/row_prefetch.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

namespace state {
namespace {

// A snapshot that changes at most this many rows of a table holding the same symbols is
// applied in place, row by row, instead of swapping in a new table: the lock is then held
// for these rows only (well under a millisecond), and the live view updates only them
// rather than ranking every row anew.
constexpr size_t kInPlaceSnapshotRows = 2048;

// A table of more than this is given back once a new one replaced it, rather than kept
// for the next snapshot: at 100,000 symbols it holds some 37 MB, and snapshots of that
// size come seconds apart.
constexpr size_t kKeptTableBytes = size_t{8} << 20;

// Places kept beyond those shown in the summary's rankings (see LiveView).
constexpr size_t kBreadthSpare = 256;

// What commit drops under the lock, to be freed after it.
struct Discards {
  std::vector<Changes::Row>& notes;
  std::vector<std::shared_ptr<BreadthIndex>>& breadths;

  void take_notes(Changes& changes) { move_notes(changes.rows, notes); }
  void take_breadth(Changes& changes) {
    if (changes.breadth) breadths.push_back(std::move(changes.breadth));
  }
};

// The change notes are a help, not a record: once they would outgrow the table, a
// reader does better to look at every row, and keeping them would cost memory without end
// when no view reads them. Figures taken in for the table no longer match it either.
void give_up_notes(Changes& changes, Discards discards) {
  changes.all_rows = true;
  discards.take_notes(changes);
  discards.take_breadth(changes);
}

// Replaces the row in `slot` of symbol_map, noting what it held.
void replace_row(App& app, SymbolRow& slot, SymbolRow&& row) {
  if (!app.changes.all_rows) app.changes.rows.push_back({&slot, std::move(slot)});
  slot = std::move(row);
}

// Inserts or replaces one row, noting what it replaced. The key is the one copy made.
void put_row(App& app, SymbolRow&& row) {
  auto [it, inserted] = app.symbol_map.try_emplace(row.sym);
  if (!inserted) return replace_row(app, it->second, std::move(row));
  if (!app.changes.all_rows) app.changes.rows.push_back({&it->second, std::nullopt});
  it->second = std::move(row);
}

template <class Rows>
void put_rows(App& app, Rows&& each, Discards discards) {
  const size_t buckets = app.symbol_map.bucket_count();
  each();
  // A table that grew moved its rows, and the notes point at where they were.
  if (app.symbol_map.bucket_count() != buckets ||
      app.changes.rows.size() > std::max<size_t>(4096, app.symbol_map.size()))
    give_up_notes(app.changes, discards);
}

}  // namespace

void MessageApplier::prepare_snapshot(std::vector<SymbolRow>& rows, const SymbolMap& live) {
  // In place when the snapshot lists exactly the symbols the table holds, each once, and
  // few of its rows differ from the stored ones.
  changed_.clear();
  places_.clear();
  plan_ = Plan::kSwap;
  if (rows.size() == live.size() && !live.empty()) {
    boost::unordered_flat_set<const SymbolRow*> seen;
    seen.reserve(rows.size());
    bool same_symbols = true;
    for (size_t i = 0; i < rows.size() && same_symbols; ++i) {
      const auto it = live.find(rows[i].sym);
      same_symbols = it != live.end() && seen.insert(&it->second).second;
      if (same_symbols && !(it->second == rows[i])) {
        changed_.push_back(i);
        places_.push_back(&it->second);
        if (changed_.size() > kInPlaceSnapshotRows) same_symbols = false;
      }
    }
    if (same_symbols) {
      plan_ = Plan::kInPlace;
      return;
    }
  }
  // A new table, as large as the live one so that a smaller snapshot keeps the capacity.
  table_.clear();
  if (table_.bucket_count() < live.bucket_count()) table_.rehash(live.bucket_count());
  if (rows.size() > table_.max_load()) table_.reserve(rows.size());
  for (SymbolRow& row : rows) {
    auto [it, inserted] = table_.try_emplace(row.sym);
    it->second = std::move(row);
  }
  // The new table's summary figures, taken in here rather than by the main thread under
  // the lock.
  breadth_ = std::make_shared<BreadthIndex>(kBreadthSpare);
  breadth_->build(table_);
}

void MessageApplier::prepare_update(const std::vector<SymbolRow>& rows, const SymbolMap& live) {
  // The lookups are done here, off the lock, in one tight loop whose cache misses overlap.
  places_.clear();
  places_.reserve(rows.size());
  size_t missing = 0;
  for (const SymbolRow& row : rows) {
    const auto it = live.find(row.sym);
    places_.push_back(it == live.end() ? nullptr : &it->second);
    missing += it == live.end();
    // The main loop read the row last; its lines are fetched for the write under the lock.
    if (it != live.end()) prefetch_row<RowUse::kWrite>(&it->second);
  }
  // New rows are inserted under the lock; should they make the table grow, the places
  // found here would move, so then every row is looked up again there.
  if (live.size() + missing > live.max_load()) places_.clear();
}

void MessageApplier::prepare(feed::WsMessage& msg, const SymbolMap& live) {
  plan_ = Plan::kInPlace;
  places_.clear();
  if (auto* snapshot = std::get_if<feed::Snapshot>(&msg)) prepare_snapshot(snapshot->symbols, live);
  if (auto* update = std::get_if<feed::Update>(&msg)) prepare_update(update->symbols, live);
}

void MessageApplier::commit(App& app, feed::WsMessage& msg) {
  Discards discards{discarded_, discarded_breadths_};
  if (app.changes.breadth_to_free) discarded_breadths_.push_back(std::move(app.changes.breadth_to_free));
  if (!app.changes.rows_to_free.empty()) move_notes(app.changes.rows_to_free, discarded_);
  std::visit(
      [&](auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, feed::Snapshot>) {
          if (plan_ == Plan::kSwap) {
            // A new table with its figures: notes about the old one are of no use, and
            // notes from here on are about the new one (the rows keep their addresses).
            app.symbol_map.swap(table_);
            discards.take_notes(app.changes);
            discards.take_breadth(app.changes);
            app.changes.all_rows = false;
            app.changes.breadth = std::move(breadth_);
          } else {
            put_rows(
                app,
                [&] {
                  // Rows of the live table, found by prepare: only the feed task writes the table.
                  for (size_t k = 0; k < changed_.size(); ++k)
                    replace_row(app, const_cast<SymbolRow&>(*places_[k]), std::move(m.symbols[changed_[k]]));
                },
                discards);
          }
        } else if constexpr (std::is_same_v<T, feed::Update>) {
          put_rows(
              app,
              [&] {
                const bool found = places_.size() == m.symbols.size();
                for (size_t i = 0; i < m.symbols.size(); ++i) {
                  if (found && places_[i] != nullptr)
                    replace_row(app, const_cast<SymbolRow&>(*places_[i]), std::move(m.symbols[i]));
                  else
                    put_row(app, std::move(m.symbols[i]));
                }
              },
              discards);
        } else if constexpr (std::is_same_v<T, feed::AfterHoursGainers>) {
          std::swap(app.ah_rows, m.symbols);  // the old list goes with the message
          app.changes.ah_rows = true;
        }
        if constexpr (!std::is_same_v<T, feed::Ping>) app.revision.advance();
      },
      msg);
}

void MessageApplier::tidy() {
  discarded_.clear();
  discarded_breadths_.clear();
  breadth_.reset();
  places_.clear();
  if (table_.bucket_count() * sizeof(SymbolMap::value_type) > kKeptTableBytes)
    SymbolMap().swap(table_);
  else
    table_.clear();  // keeps its capacity
  changed_.clear();
}

void set_connected(App& app, bool connected) {
  if (app.connected == connected) return;
  app.connected = connected;
  app.revision.advance();
}

}  // namespace state
