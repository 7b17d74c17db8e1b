#include "state/exact_sum.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace state {
namespace {

// Carries every limb but the top into the next, leaving them in [0, 2^32); the top limb
// keeps the sign and is split while it is 2^32 or more in magnitude.
constexpr int kDigitBits = ExactSum::kDigitBits;
constexpr int64_t kDigit = int64_t(1) << kDigitBits;

void normalise_limbs(std::vector<int64_t>& limbs) {
  if (limbs.empty()) return;
  for (size_t i = 0; i + 1 < limbs.size(); ++i) {
    const int64_t carry = limbs[i] >> kDigitBits;  // floor division
    limbs[i] -= carry * kDigit;
    limbs[i + 1] += carry;
  }
  while (limbs.back() >= kDigit || limbs.back() < -kDigit) {
    const int64_t carry = limbs.back() >> kDigitBits;
    limbs.back() -= carry * kDigit;
    limbs.push_back(carry);
  }
}

}  // namespace

void ExactSum::normalise() {
  pending_ = 0;
  normalise_limbs(limbs_);
}

void ExactSum::put_special(uint64_t bits, int sign) {
  if ((bits & ((uint64_t(1) << 52) - 1)) != 0)
    nans_ += sign;
  else
    ((bits >> 63) ? neg_inf_ : pos_inf_) += sign;
}

void ExactSum::reserve_limbs(int64_t lo, int64_t hi) {
  if (limbs_.empty()) {
    base_ = lo;
    limbs_.assign(size_t(hi - lo + 1), 0);
    return;
  }
  if (lo < base_) {
    limbs_.insert(limbs_.begin(), size_t(base_ - lo), 0);
    base_ = lo;
  }
  const int64_t top = base_ + int64_t(limbs_.size()) - 1;
  if (hi > top) limbs_.resize(limbs_.size() + size_t(hi - top), 0);
}

double ExactSum::value() const {
  if (nans_ != 0 || (pos_inf_ != 0 && neg_inf_ != 0)) return std::numeric_limits<double>::quiet_NaN();
  if (pos_inf_ != 0) return std::numeric_limits<double>::infinity();
  if (neg_inf_ != 0) return -std::numeric_limits<double>::infinity();

  // The magnitude as digits of 0..2^32-1, least significant first, and its sign.
  std::vector<int64_t> d = limbs_;
  normalise_limbs(d);
  while (!d.empty() && d.back() == 0) d.pop_back();
  if (d.empty()) return 0.0;
  const bool negative = d.back() < 0;
  if (negative) {
    for (int64_t& limb : d) limb = -limb;
    normalise_limbs(d);
    while (d.back() == 0) d.pop_back();
  }

  // Bit p of the magnitude (p counted in units from digit base_; nothing lies below).
  auto bit_at = [&](int64_t p) -> uint64_t {
    if (p < 0) return 0;
    const size_t i = size_t(p / kDigitBits);
    return i < d.size() ? (uint64_t(d[i]) >> (p % kDigitBits)) & 1 : 0;
  };
  // Whether any bit below position p (exclusive) is set.
  auto any_below = [&](int64_t p) {
    if (p <= 0) return false;
    const size_t whole = size_t(p / kDigitBits);
    for (size_t i = 0; i < whole && i < d.size(); ++i)
      if (d[i] != 0) return true;
    const int part = int(p % kDigitBits);
    return part != 0 && whole < d.size() && (uint64_t(d[whole]) & ((uint64_t(1) << part) - 1)) != 0;
  };

  const int64_t lead = int64_t(d.size() - 1) * kDigitBits + (63 - std::countl_zero(uint64_t(d.back())));
  // The 53 bits from the leading one down, then round to nearest, ties to even. Bits
  // below unit 0 are zero, so a magnitude of fewer than 53 bits is taken exactly.
  const int64_t low = lead - 52;
  uint64_t mantissa = 0;
  for (int64_t p = lead; p >= low; --p) mantissa = (mantissa << 1) | bit_at(p);
  const bool round = bit_at(low - 1) != 0;
  const bool sticky = any_below(low - 1);
  if (round && (sticky || (mantissa & 1) != 0)) ++mantissa;
  int64_t exponent = low + base_ * kDigitBits - 1074;
  if (mantissa >> 53) {
    mantissa >>= 1;
    ++exponent;
  }
  // Exact: 53 bits at most, and below the normal range the bits under 2^-1074 are zero.
  // Above the range ldexp gives infinity, as rounding to nearest does.
  const double r = std::ldexp(double(mantissa), int(std::clamp<int64_t>(exponent, -2200, 2200)));
  return negative ? -r : r;
}

}  // namespace state
