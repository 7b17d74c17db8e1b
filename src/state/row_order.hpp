#pragma once
// Orderings of rows as integers. Each tab, and each ranking of the summary, orders rows by
// one member; rows whose members are equal keep the map's iteration order. A RankedRow
// holds the member as an unsigned key whose integer order is the wanted order, and the
// row itself: the map iterates its one array of rows in address order, so comparing the
// rows' addresses gives that order without walking it. Comparing two RankedRows is then
// one or two integer comparisons.
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "feed/records.hpp"

namespace state {

// The integer whose unsigned order is the order of doubles: negative below positive, -0
// equal to +0. NaN has no place here; callers decide where it goes.
constexpr uint64_t order_bits(double x) {
  if (x == 0.0) x = 0.0;
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  return (bits >> 63) ? ~bits : bits | (uint64_t(1) << 63);
}
constexpr uint64_t order_bits(int64_t x) { return uint64_t(x) ^ (uint64_t(1) << 63); }

// The key of a ranking by a double, largest first, a NaN after every number: the
// summary's rankings of sectors and dollar-volume leaders.
constexpr uint64_t largest_first(double x) { return x != x ? UINT64_MAX : ~order_bits(x); }

// The first eight bytes of a text, big-endian, zero-padded: their integer order is the
// texts' byte order wherever they differ in those bytes.
inline uint64_t text_prefix(std::string_view s) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, s.data(), s.size() < 8 ? s.size() : 8);
  uint64_t v;
  std::memcpy(&v, bytes, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

struct RankedRow {
  uint64_t key;
  const feed::SymbolRow* row;
  friend bool operator==(const RankedRow&, const RankedRow&) = default;
};

// Key first. Equal keys: for an ordering by symbol, whose key is only the first eight
// bytes, the whole symbols; otherwise the rows' addresses (map order).
struct RankedRowOrder {
  enum class Ties : uint8_t { kMapOrder, kSymbolUp, kSymbolDown };
  Ties ties = Ties::kMapOrder;

  // A strict total order on the rows of one map.
  [[gnu::always_inline]] bool operator()(const RankedRow& a, const RankedRow& b) const {
    if (a.key != b.key) return a.key < b.key;
    return tie_before(a, b);
  }

  // The same order without the addresses: a strict weak order under which rows of equal
  // places are equivalent, for sorting copies of rows stably in map order.
  bool outranks(const RankedRow& a, const RankedRow& b) const {
    if (a.key != b.key) return a.key < b.key;
    return symbol_before(a, b);
  }

 private:
  bool symbol_before(const RankedRow& a, const RankedRow& b) const {
    if (ties == Ties::kSymbolUp) return std::string_view(a.row->sym) < std::string_view(b.row->sym);
    if (ties == Ties::kSymbolDown) return std::string_view(b.row->sym) < std::string_view(a.row->sym);
    return false;
  }
  // Equal keys are rare in most orderings: kept out of the searches' inner loops.
  [[gnu::noinline]] bool tie_before(const RankedRow& a, const RankedRow& b) const {
    if (a.row == b.row) return false;
    if (ties != Ties::kMapOrder) return symbol_before(a, b);
    return std::less<const feed::SymbolRow*>()(a.row, b.row);
  }
};

}  // namespace state
