#include "screen/formats.hpp"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <limits>

namespace screen {

namespace {

constexpr uint64_t kPow10[] = {1, 10, 100, 1000, 10000};

// Fixed-point text of x with `decimals` (0 to 4) decimals, ties to even, as fmt's
// "{:.Nf}" writes it; only negative values get a "-" (a negative zero, or a NaN with its
// sign bit set, would otherwise print as "-0.0" and "-nan").
//
// Done on the exact binary value: x = m * 2^e, so x * 10^N = m * 10^N * 2^e, an integer
// shifted; the bits shifted out decide the rounding. Values of 1e14 and above, and
// infinities and NaNs, go to fmt.
void put_fixed(CellText& out, double x, int decimals) {
  if (x == 0.0) x = 0.0;
  if (std::isnan(x)) x = std::numeric_limits<double>::quiet_NaN();
  const double a = std::fabs(x);
  if (!(a < 1e14)) {
    out.prepend(fmt::format("{:.{}f}", x, decimals));
    return;
  }
  const uint64_t bits = std::bit_cast<uint64_t>(a);
  const int exponent_field = int((bits >> 52) & 0x7FF);
  uint64_t m = bits & ((uint64_t(1) << 52) - 1);
  int e;
  if (exponent_field == 0) {
    e = -1074;
  } else {
    m |= uint64_t(1) << 52;
    e = exponent_field - 1075;
  }
  // a < 1e14 < 2^47 < 2^52, so e < 0: the value is m * 10^N shifted right.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(m) * kPow10[decimals];
  uint64_t q = 0;
  if (-e < 128) {  // further right, all of it is below half a unit of the last place
    const int shift = -e;
    const unsigned __int128 whole = scaled >> shift;
    const unsigned __int128 rest = scaled - (whole << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    q = uint64_t(whole);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  }
  if (decimals > 0) {
    out.prepend_uint(q % kPow10[decimals], decimals);
    out.prepend('.');
  }
  out.prepend_uint(q / kPow10[decimals]);
  if (std::signbit(x)) out.prepend('-');
}

template <class Put, class Value>
std::string text_of(Put put, Value v) {
  CellText t;
  put(t, v);
  return std::string(t.view());
}

}  // namespace

void CellText::prepend(std::string_view text) {
  if (spill_.empty() && text.size() <= begin_) {
    begin_ = uint8_t(begin_ - text.size());
    std::copy(text.begin(), text.end(), buf_.begin() + begin_);
    return;
  }
  if (spill_.empty()) spill_.assign(buf_.data() + begin_, buf_.size() - begin_);
  spill_.insert(0, text);
}

void CellText::prepend_uint(uint64_t v, int min_digits) {
  char digits[20];
  char* p = digits + sizeof digits;
  int n = 0;
  do {
    *--p = char('0' + v % 10);
    v /= 10;
    ++n;
  } while (v != 0 || n < min_digits);
  prepend(std::string_view(p, size_t(digits + sizeof digits - p)));
}

void put_price(CellText& out, double x) {
  if (x == 0.0) return out.prepend('-');
  // NaN compares false with everything, so it takes the two-decimal branch.
  put_fixed(out, x, x < 1.0 ? 4 : 2);
}

void put_pct(CellText& out, double x) {
  out.prepend('%');
  put_fixed(out, x, 1);
  if (x >= 0.0) out.prepend('+');
}

void put_volume(CellText& out, int64_t n) {
  if (n > 999'999) {
    out.prepend('M');
    return put_fixed(out, double(n) / 1'000'000.0, 1);
  }
  if (n > 999) {
    out.prepend('K');
    return put_fixed(out, double(n) / 1'000.0, 0);
  }
  out.prepend_uint(n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n));
  if (n < 0) out.prepend('-');
}

void put_dollars(CellText& out, double x) {
  if (x >= 1'000'000.0) {
    out.prepend('M');
    put_fixed(out, x / 1'000'000.0, 1);
  } else if (x >= 1'000.0) {
    out.prepend('K');
    put_fixed(out, x / 1'000.0, 0);
  } else {
    put_fixed(out, x, 0);
  }
  out.prepend('$');
}

void put_rvol(CellText& out, double x) {
  out.prepend('x');
  put_fixed(out, x, 1);
}

std::string fmt_pct(double x) { return text_of(put_pct, x); }
std::string fmt_dollars(double x) { return text_of(put_dollars, x); }

}  // namespace screen
