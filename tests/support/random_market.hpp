#pragma once
// Random histories of a scanner: feed messages applied as the feed task applies them,
// connection changes and keys, over a small universe of symbols and few distinct member
// values, so that ties, rows that move in and out of every list and repeated symbols are
// common. For checking what is kept up to date against what is computed afresh.
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "state/app.hpp"
#include "state/apply.hpp"
#include "state/keys.hpp"
#include "tui/event.hpp"

namespace state_test {

class RandomMarket {
 public:
  explicit RandomMarket(uint64_t seed) : rng_(seed) {}

  std::mt19937_64& rng() { return rng_; }
  size_t below(size_t n) { return size_t(rng_() % n); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

  std::string sym() {
    static const char* const kSyms[] = {"A",  "AB", "ABC",        "B",          "BA",       "C", "D", "E", "ab", "Z",
                                        "ZZ", "É",  "ABCDEFGHIJ", "ABCDEFGHIK", "ABCDEFGH", "X", "Y", "W", "V",  "U",
                                        "T",  "S",  "R",          "Q",          "P",        "O", "N", "M", "L",  "K"};
    return kSyms[below(std::size(kSyms))];
  }

  feed::SymbolRow row(std::string sym) {
    static const std::optional<double> kFloats[] = {std::nullopt, 0.0, -0.0, 1.0, -1.0, 2.5, -2.5, 0.1, 3.0, -7.5};
    static const std::optional<std::string> kSectors[] = {std::nullopt, "Tech",      "Energy", "Technology Services",
                                                          "",           "Utilities", "Énergie"};
    static const std::optional<std::string> kNames[] = {std::nullopt, "Acme Inc", "Straße AG", "abc", "Bass", ""};
    static const double kLasts[] = {1.0, 1.0, 12.5, 0.0, -1.0, 0.5, 250.0};
    static const double kDvols[] = {0.0, 1e6, 1e6, 2.5e6, 999.4, 7e6, 1500.0};
    feed::SymbolRow r;
    r.sym = std::move(sym);
    r.name = kNames[below(std::size(kNames))];
    r.last = kLasts[below(std::size(kLasts))];
    r.chg = kFloats[below(std::size(kFloats))];
    r.gap = kFloats[below(std::size(kFloats))];
    r.rvol = kFloats[below(std::size(kFloats))];
    r.sector = kSectors[below(std::size(kSectors))];
    r.vol = int64_t(below(4)) * 700'000 - 1;
    r.tc = int64_t(below(4));
    r.vpm = chance(0.1) ? std::numeric_limits<int64_t>::min() : int64_t(below(3)) * 600;
    r.hodc = uint32_t(below(3));
    r.hod = r.last;
    r.dvol = kDvols[below(std::size(kDvols))];
    return r;
  }

  // A message: a fresh snapshot, a snapshot close to the current rows (applied in place),
  // an update, or an after-hours list.
  feed::WsMessage message(const state::App& app) {
    const size_t kind = below(12);
    if (kind == 0) {
      feed::Snapshot s;
      for (size_t i = below(25); i > 0; --i) s.symbols.push_back(row(sym()));
      return s;
    }
    if (kind == 1 && !app.symbol_map.empty()) {
      feed::Snapshot s;
      for (const auto& [k, r] : app.symbol_map) s.symbols.push_back(chance(0.2) ? row(k) : r);
      std::shuffle(s.symbols.begin(), s.symbols.end(), rng_);
      return s;
    }
    if (kind == 2) {
      feed::AfterHoursGainers a;
      for (size_t i = below(8); i > 0; --i) {
        feed::AhRow r;
        r.sym = sym();
        r.name = chance(0.5) ? std::optional<std::string>("Acme Inc") : std::nullopt;
        r.last = double(below(3));
        r.chg = double(below(5)) - 2.0;
        r.vol = int64_t(below(3)) * 1000;
        r.dvol = double(below(3)) * 1e6;
        a.symbols.push_back(std::move(r));
      }
      return a;
    }
    if (kind == 3 && !app.symbol_map.empty()) return tweak(app);
    feed::Update u;
    for (size_t i = 1 + below(6); i > 0; --i) u.symbols.push_back(row(sym()));
    return u;
  }

  // An update of one stored row in which one member alone changes, so that a view that
  // overlooks that member shows.
  feed::Update tweak(const state::App& app) {
    auto it = app.symbol_map.begin();
    std::advance(it, ptrdiff_t(below(app.symbol_map.size())));
    feed::SymbolRow r = it->second;
    const feed::SymbolRow other = row(r.sym);
    switch (below(14)) {
      case 0: r.name = other.name; break;
      case 1: r.last = other.last; break;
      case 2: r.chg = other.chg; break;
      case 3: r.vol = other.vol; break;
      case 4: r.rvol = other.rvol; break;
      case 5: r.float_ = chance(0.5) ? std::optional<int64_t>(int64_t(below(9))) : std::nullopt; break;
      case 6: r.gap = other.gap; break;
      case 7: r.hod = other.hod; break;
      case 8: r.hodc = other.hodc; break;
      case 9: r.dvol = other.dvol; break;
      case 10: r.mcap = chance(0.5) ? std::optional<double>(double(below(9))) : std::nullopt; break;
      case 11: r.sector = other.sector; break;
      case 12: r.tc = other.tc; break;
      default: r.vpm = other.vpm; break;
    }
    feed::Update u;
    u.symbols.push_back(std::move(r));
    return u;
  }

  tui::KeyEvent key() {
    using tui::KeyCode;
    static const char32_t kChars[] = {U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U'j',
                                      U'k', U'/', U'a', U'B', U'C', U'é', U'ß', U'x', U'q', U'c'};
    static const KeyCode kCodes[] = {KeyCode::kUp,        KeyCode::kDown,  KeyCode::kPageUp, KeyCode::kPageDown,
                                     KeyCode::kBackspace, KeyCode::kEnter, KeyCode::kEsc};
    if (chance(0.6)) return tui::KeyEvent::character(kChars[below(std::size(kChars))]);
    return tui::KeyEvent::key(kCodes[below(std::size(kCodes))]);
  }

 private:
  std::mt19937_64 rng_;
};

// Applies `msg` through the feed task's steps with its one applier, kept from message to
// message: prepare, commit under the lock, tidy.
inline void apply(state::SharedApp& shared, state::MessageApplier& applier, feed::WsMessage msg) {
  applier.prepare(msg, shared.app.symbol_map);
  applier.commit(shared.app, msg);
  applier.tidy();
}

}  // namespace state_test
