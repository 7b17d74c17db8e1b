#pragma once
// The one scanner state record, shared by the main task and the feed task.
#include <algorithm>
#include <atomic>
#include <boost/unordered/unordered_flat_map.hpp>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "feed/records.hpp"

namespace state {

using feed::AhRow;
using feed::SymbolRow;

using SymbolMap = boost::unordered_flat_map<std::string, SymbolRow>;

// A counter advanced by every write to App. Written under the App lock; read without it by
// the main loop, which skips rendering a frame whose state and size it has drawn already.
class Revision {
 public:
  Revision() = default;
  Revision(const Revision& other) : n_(other.get()) {}
  Revision& operator=(const Revision& other) {
    n_.store(other.get(), std::memory_order_release);
    return *this;
  }
  uint64_t get() const { return n_.load(std::memory_order_acquire); }
  void advance() { n_.store(n_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

 private:
  std::atomic<uint64_t> n_{0};
};

class BreadthIndex;

// What changed since the live view (state/live_view.hpp) last looked, so that it can keep
// its rankings up to date from the changed rows instead of every row. The writers of App
// fill it in; LiveView::sync empties it.
struct Changes {
  struct Row {
    const SymbolRow* row;             // the row in symbol_map, as it is now
    std::optional<SymbolRow> before;  // what it held before, or nothing when it is new
  };
  bool all_rows = false;  // the rows moved, or the notes were given up: look at all of them
  // When symbol_map was replaced by a new table: its summary figures as the feed task took
  // them in before the lock (they refer to its rows). `rows` then notes what changed
  // since.
  std::shared_ptr<BreadthIndex> breadth;
  std::vector<Row> rows;  // rows replaced or inserted in place, in order (while !all_rows)
  bool ah_rows = false;   // ah_rows was replaced
  // Notes and figures the view has done with: the rows the notes hold were allocated by
  // the feed task, which frees them outside the lock when it next applies a message.
  std::vector<Row> rows_to_free;
  std::shared_ptr<BreadthIndex> breadth_to_free;
  // The first search_kept bytes of `search` are as the view last saw them, and the text
  // only grew after them; a view that saw no more than this many bytes may refine its
  // search instead of starting again.
  size_t search_kept = SIZE_MAX;
};

// Moves the notes of `from` to the end of `to` and leaves `from` empty. Into an empty `to`
// by a swap: the notes' buffers pass between the feed task and the view instead of being
// allocated anew under the lock.
inline void move_notes(std::vector<Changes::Row>& from, std::vector<Changes::Row>& to) {
  if (to.empty())
    std::swap(to, from);
  else
    std::move(from.begin(), from.end(), std::back_inserter(to));
  from.clear();
}

// The tabs in the order of their keys, 1 to 9: the eight symbol tabs (TABS in
// state/tabs.hpp defines them, in this order), then the after-hours list.
enum class Tab : uint8_t { kVolume, kGainers, kLosers, kGaps, kActive, kHod, kVolPerMin, kAll, kAfterHours };

struct App {
  explicit App(uint64_t max_rows) : max_rows(max_rows) {}

  SymbolMap symbol_map;        // written by the feed task
  std::vector<AhRow> ah_rows;  // written by the feed task, feed order
  std::string search;          // as typed
  bool search_mode = false;
  Tab tab = Tab::kVolume;
  uint64_t scroll = 0;     // first row shown; may point past the end
  uint64_t max_rows;       // fixed at start-up
  bool connected = false;  // written by the feed task

  Revision revision;
  Changes changes;
};

// One lock guarding one App; the program's only shared lock. Never held across
// terminal output, an event wait, a network wait or decoding.
struct SharedApp {
  explicit SharedApp(uint64_t max_rows) : app(max_rows) {}
  std::mutex mutex;
  App app;
};

using AppHandle = std::shared_ptr<SharedApp>;

inline AppHandle make_app(uint64_t max_rows) { return std::make_shared<SharedApp>(max_rows); }

}  // namespace state
