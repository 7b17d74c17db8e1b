#pragma once
// The summary's figures for one table of rows (breadth_of's answers), kept up to date as
// its rows change: counts and exact sector sums follow each changed row; the leaders and
// high-of-day rankings keep their best places (top_ranking.hpp). It refers to the rows
// of the table it was built from.
//
// Building it for a whole table costs a pass over every row. The feed task does that
// before the lock for a snapshot that brings a new table (state/apply.hpp), so that the
// main thread only takes the result in (state/live_view.hpp).
#include <cstddef>
#include <memory>

#include "state/app.hpp"
#include "state/breadth.hpp"

namespace state {

class BreadthIndex {
 public:
  explicit BreadthIndex(size_t spare_places);
  ~BreadthIndex();
  BreadthIndex(const BreadthIndex&) = delete;
  BreadthIndex& operator=(const BreadthIndex&) = delete;

  // Takes in every row of `map`.
  void build(const SymbolMap& map);
  // One row's change: `before` is what was taken in for the row at `at` (nothing when it
  // is new); `at` holds it now.
  void take_row(const SymbolRow* before, const SymbolRow* at);
  // After a batch of take_row: the sectors move to their places, and a ranking left
  // shorter than the summary shows is taken anew from `map`.
  void finish_rows(const SymbolMap& map);

  Breadth figures() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace state
