#pragma once
// The market's breadth, as the summary panel shows it: how many symbols are priced, up,
// down and at new highs, the three sectors that move most, the three dollar-volume
// leaders and the three symbols with the most new highs.
//
// Rankings: leaders by dvol, largest first, a NaN after every number (largest_first,
// row_order.hpp); high-of-day breaks by hodc, largest first; sectors by the absolute value
// of their average change, largest first, a NaN after every number. Ties keep the map's
// iteration order (for a sector, that of its first row).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "state/app.hpp"

namespace state {

template <class T>
struct Top3 {
  std::array<T, 3> items{};
  size_t size = 0;

  void push_back(const T& item) {
    if (size < items.size()) items[size++] = item;
  }
  bool full() const { return size == items.size(); }
  const T* begin() const { return items.data(); }
  const T* end() const { return items.data() + size; }
};

struct SectorMove {
  std::string_view name;  // the sector text, whole
  double avg = 0.0;       // the correctly rounded sum of the group's changes over its size
};

struct Breadth {
  uint64_t priced = 0;     // last > 0
  uint64_t up = 0;         // chg > 0
  uint64_t down = 0;       // chg < 0
  uint64_t hod_count = 0;  // hodc != 0
  Top3<SectorMove> sectors;
  Top3<const SymbolRow*> leaders;
  Top3<const SymbolRow*> breaks;
};

}  // namespace state
