#pragma once
// What the screen shows of the rows, kept up to date as they change: the summary's
// breadth figures and the active tab's list. A frame then costs what changed since the
// last one, not what the market holds. Counts and sector sums follow each changed row;
// of each ranking only the best places are kept, as many as can be shown, and a changed
// row outside them costs one comparison with the last. Only another tab or search, a new
// table (a snapshot that replaced it: its summary figures come with it,
// state/breadth_index.hpp), or rankings thinned out by rows falling back make the view
// look at every row again.
//
// Its answers always equal the literal computations over the App it was last synced with
// (tests/reference): breadth() is breadth_of(app.symbol_map), total_rows() is
// total_rows(app), and the rows visited are those of get_rows(app) or
// ah_visible_rows(app), ties included.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "state/app.hpp"
#include "state/breadth.hpp"

namespace state {

class LiveView {
 public:
  // Of each ranking the view keeps the places asked for and `spare_places` more, so that
  // rows falling back seldom leave it short before it is taken anew. Tests keep few.
  explicit LiveView(size_t spare_places = 256);
  ~LiveView();
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  // Takes in what changed in `app` since the last call (and empties its change notes),
  // and its tab and search. Under the App lock, before any of the calls below, which stay
  // valid until the lock is released.
  void sync(App& app);

  Breadth breadth() const;
  uint64_t total_rows() const;
  // Rows [from, from + count) of the active tab's list, clipped to its end. `app` is the
  // App last synced: rows deeper than the view has ranked so far are ranked from it.
  void symbol_rows(const App& app, uint64_t from, uint64_t count, std::vector<const SymbolRow*>& out);
  void ah_rows(uint64_t from, uint64_t count, std::vector<const AhRow*>& out) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace state
