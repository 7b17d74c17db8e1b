#pragma once
// Everything a frame shows, as values: the panels are drawn from these alone, so two
// equal models draw the same picture, and a frame whose model equals the one on screen
// need not be drawn again. Texts are kept only as far as they can show.
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/breadth.hpp"

namespace screen {

// A double compared bit for bit: -0.0 and 0.0 may draw alike, but equal bits surely do.
struct Num {
  double v = 0.0;
  friend bool operator==(Num a, Num b) { return std::bit_cast<uint64_t>(a.v) == std::bit_cast<uint64_t>(b.v); }
};
struct OptNum {
  std::optional<double> v;
  friend bool operator==(const OptNum& a, const OptNum& b) {
    return a.v.has_value() == b.v.has_value() && (!a.v || Num{*a.v} == Num{*b.v});
  }
};

// A symbol as its table cell takes it: whole when short, or what fits of a long one
// (`cut`), which the cell's padding then treats as long.
struct CellSymbol {
  std::string text;
  bool cut = false;
  friend bool operator==(const CellSymbol&, const CellSymbol&) = default;
};
CellSymbol cell_symbol(const std::string& sym);

struct SummaryModel {
  struct Sector {
    std::string name;  // cut to its first 12 bytes
    Num avg;
    friend bool operator==(const Sector&, const Sector&) = default;
  };
  struct Ranked {
    std::string sym;    // as far as the line can show it
    Num dvol;           // leaders
    uint32_t hodc = 0;  // high-of-day breaks
    friend bool operator==(const Ranked&, const Ranked&) = default;
  };
  bool connected = false;
  uint64_t priced = 0, up = 0, down = 0, hod_count = 0;
  std::vector<Sector> sectors;
  std::vector<Ranked> leaders, breaks;
  friend bool operator==(const SummaryModel&, const SummaryModel&) = default;
};

struct TableModel {
  struct SymbolCells {
    CellSymbol sym;
    Num last;
    OptNum chg;
    int64_t vol = 0;
    OptNum rvol, gap;
    Num hod;
    uint32_t hodc = 0;
    Num dvol;
    int64_t vpm = 0;
    friend bool operator==(const SymbolCells&, const SymbolCells&) = default;
  };
  struct AhCells {
    CellSymbol sym;
    Num last, chg, prev;
    int64_t vol = 0;
    Num dvol;
    friend bool operator==(const AhCells&, const AhCells&) = default;
  };
  state::Tab tab = state::Tab::kVolume;
  bool search_mode = false;
  std::string search;       // as far as the tab bar can show it
  bool search_cut = false;  // a longer text: what follows it in the bar does not show
  uint64_t scroll = 0;
  uint64_t total = 0;             // the list's length
  std::vector<SymbolCells> rows;  // the window's rows, symbol tabs
  std::vector<AhCells> ah_rows;   // the window's rows, after-hours tab
  friend bool operator==(const TableModel&, const TableModel&) = default;
};

struct FrameModel {
  SummaryModel summary;
  TableModel table;
  friend bool operator==(const FrameModel&, const FrameModel&) = default;
};

}  // namespace screen
