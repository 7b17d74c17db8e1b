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

// Key first. Equal keys: the rows' addresses (map order), or, for an ordering by symbol,
// whose key is only the first eight bytes, the whole symbols.
struct RankedRowOrder {
  enum class Ties : uint8_t { kMapOrder, kSymbolUp, kSymbolDown };
  Ties ties = Ties::kMapOrder;

  [[gnu::always_inline]] bool operator()(const RankedRow& a, const RankedRow& b) const {
    if (a.key != b.key) return a.key < b.key;
    return tie_before(a, b);
  }

 private:
  // Equal keys are rare in most orderings: kept out of the searches' inner loops.
  [[gnu::noinline]] bool tie_before(const RankedRow& a, const RankedRow& b) const {
    if (a.row != b.row) {
      if (ties == Ties::kSymbolUp) return std::string_view(a.row->sym) < std::string_view(b.row->sym);
      if (ties == Ties::kSymbolDown) return std::string_view(b.row->sym) < std::string_view(a.row->sym);
    }
    return std::less<const feed::SymbolRow*>()(a.row, b.row);
  }
};

}  // namespace state
