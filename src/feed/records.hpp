#pragma once
// The feed's records: what the scanner server sends, and how the state stores it.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace feed {

struct SymbolRow {
  // A new table is walked whole (summary and ranking), and each changed row is read on
  // another thread than the one that wrote it. What the summary and the usual tabs read
  // of each row comes first, in as few cache lines as possible: these reads wait on memory.
  double last = 0.0;
  std::string sym;
  std::optional<double> chg;
  double dvol = 0.0;
  int64_t vol = 0;
  uint32_t hodc = 0;
  double hod = 0.0;
  std::optional<double> gap;
  std::optional<std::string> sector;
  std::optional<std::string> name;
  std::optional<double> rvol;
  std::optional<int64_t> float_;  // JSON member "float" (a C++ keyword)
  std::optional<double> mcap;
  int64_t tc = 0;
  int64_t vpm = 0;

  friend bool operator==(const SymbolRow&, const SymbolRow&) = default;
};

struct AhRow {
  std::string sym;
  std::optional<std::string> name;
  double last = 0.0;
  double prev = 0.0;
  double chg = 0.0;
  int64_t vol = 0;
  double dvol = 0.0;

  friend bool operator==(const AhRow&, const AhRow&) = default;
};

struct Snapshot {
  std::vector<SymbolRow> symbols;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};
struct Update {
  std::vector<SymbolRow> symbols;
  friend bool operator==(const Update&, const Update&) = default;
};
struct AfterHoursGainers {
  std::vector<AhRow> symbols;
  friend bool operator==(const AfterHoursGainers&, const AfterHoursGainers&) = default;
};
struct Ping {
  friend bool operator==(const Ping&, const Ping&) = default;
};

// One decoded feed message, whichever its `type`: what a WebSocket text message of the feed
// carries once decoded (the frames themselves are ws_frames.hpp's).
using WsMessage = std::variant<Snapshot, Update, AfterHoursGainers, Ping>;

}  // namespace feed
