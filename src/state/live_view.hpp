#pragma once
// What the screen shows of the rows, kept up to date as they change: the summary's
// breadth figures and the active tab's list. A frame then costs what changed since the
// last one, not what the market holds: each changed row moves in a few rankings, and only
// a new table (a snapshot that replaced it), another tab or another search makes the view
// look at every row again.
//
// Its answers always equal the literal computations over the App it was last synced with:
// breadth() is breadth_of(app.symbol_map), total_rows() is total_rows(app), and the rows
// visited are those of get_rows(app) or ah_visible_rows(app), ties included.
#include <cstdint>
#include <memory>
#include <vector>

#include "state/app.hpp"
#include "state/breadth.hpp"

namespace state {

class LiveView {
 public:
  LiveView();
  ~LiveView();
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  // Takes in what changed in `app` since the last call (and empties its change notes),
  // and its tab and search. Under the App lock, before any of the calls below, which stay
  // valid until the lock is released.
  void sync(App& app);

  Breadth breadth() const;
  uint64_t total_rows() const;
  // Rows [from, from + count) of the active tab's list, clipped to its end.
  void symbol_rows(uint64_t from, uint64_t count, std::vector<const SymbolRow*>& out) const;
  void ah_rows(uint64_t from, uint64_t count, std::vector<const AhRow*>& out) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace state
