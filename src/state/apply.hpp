#pragma once
// Applying decoded feed messages to App, and the connection flag. Every write advances
// App.revision and notes in App.changes what it changed.
//
// A message is applied in three steps so that the App lock is held as briefly as possible:
// prepare (before the lock is taken: the costly part, e.g. building a snapshot's table),
// commit (under the lock) and tidy (after it: freeing what the message replaced).
#include <cstddef>
#include <memory>
#include <vector>

#include "feed/records.hpp"
#include "state/app.hpp"

namespace state {

// The workspace of App's one writer (the feed task keeps one), reused from message to
// message: tables and notes kept between them are freed outside the lock.
class MessageApplier {
 public:
  // Before the lock. `live` is the App's symbol_map: only the feed task writes it, so the
  // feed task may read it without the lock.
  void prepare(feed::WsMessage& msg, const SymbolMap& live);
  // Under the lock, after prepare with the same message. Rows are moved out of `msg`.
  // A Snapshot leaves exactly its rows in symbol_map (a later row for the same symbol
  // wins) and keeps the table's capacity; an Update inserts or replaces whole rows; an
  // after-hours list replaces ah_rows; a Ping changes nothing.
  void commit(App& app, feed::WsMessage& msg);
  // After the lock: frees what commit replaced.
  void tidy();

 private:
  enum class Plan { kInPlace, kSwap };
  void prepare_snapshot(std::vector<feed::SymbolRow>& rows, const SymbolMap& live);
  void prepare_update(const std::vector<feed::SymbolRow>& rows, const SymbolMap& live);

  Plan plan_ = Plan::kInPlace;
  std::vector<size_t> changed_;  // in-place snapshot: indexes of the rows that differ
  // Where prepare found rows in the live table: for an in-place snapshot, one per changed_
  // entry; for an update, one per row (nullptr: not there), or none when the update may
  // make the table grow.
  std::vector<const feed::SymbolRow*> places_;
  // A snapshot's table built before the lock, or after the swap the table it replaced;
  // kept (emptied) between snapshots so that its capacity is reused, unless it is large.
  SymbolMap table_;
  std::shared_ptr<BreadthIndex> breadth_;  // the summary figures of a new table
  std::vector<Changes::Row> discarded_;    // change notes dropped under the lock
  std::vector<std::shared_ptr<BreadthIndex>> discarded_breadths_;
};

void set_connected(App& app, bool connected);

}  // namespace state
