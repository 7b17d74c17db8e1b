#include "state/exact_sum.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace state {
namespace {

constexpr int kDigitBits = 32;
constexpr int64_t kDigit = int64_t(1) << kDigitBits;
constexpr uint32_t kNormaliseEvery = uint32_t(1) << 30;

// Carries every limb but the top into the next, leaving them in [0, 2^32); the top limb
// keeps the sign and is split while it is 2^32 or more in magnitude.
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

void ExactSum::put(double x, int sign) {
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  const uint64_t exponent = (bits >> 52) & 0x7FF;
  uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
  if (exponent == 0x7FF) {  // infinity or NaN
    if (mantissa != 0)
      nans_ += sign;
    else
      ((bits >> 63) ? neg_inf_ : pos_inf_) += sign;
    return;
  }
  if (mantissa == 0 && exponent == 0) return;  // a zero of either sign adds nothing
  if (exponent != 0) mantissa |= uint64_t(1) << 52;
  // |x| = mantissa * 2^(shift - 1074): the mantissa sits `shift` units up.
  const int64_t shift = exponent == 0 ? 0 : int64_t(exponent) - 1;
  const int64_t digit = shift / kDigitBits;
  if (limbs_.empty() || digit < base_ || digit + 2 >= base_ + int64_t(limbs_.size())) reserve_limbs(digit, digit + 2);
  // mantissa << bit spans at most 53 + 31 bits: three digits.
  const unsigned __int128 wide = static_cast<unsigned __int128>(mantissa) << (shift % kDigitBits);
  const int64_t d0 = int64_t(uint64_t(wide) & uint64_t(kDigit - 1));
  const int64_t d1 = int64_t(uint64_t(wide >> kDigitBits) & uint64_t(kDigit - 1));
  const int64_t d2 = int64_t(uint64_t(wide >> (2 * kDigitBits)));
  int64_t* at = &limbs_[size_t(digit - base_)];
  if ((bits >> 63) == 0 ? sign > 0 : sign < 0) {
    at[0] += d0;
    at[1] += d1;
    at[2] += d2;
  } else {
    at[0] -= d0;
    at[1] -= d1;
    at[2] -= d2;
  }
  if (++pending_ >= kNormaliseEvery) {
    pending_ = 0;
    normalise_limbs(limbs_);
  }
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
