#pragma once
// The exact sum of a changing set of doubles: values can be added and taken away again in
// any order, and value() is always the correctly rounded sum of the values present, as if
// it had been computed in infinite precision. A running `sum += new - old` in doubles
// drifts; this does not, so a sector whose changes cancel averages exactly 0 whatever
// came before.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace state {

class ExactSum {
 public:
  void add(double x) { put(x, +1); }
  void subtract(double x) { put(x, -1); }
  // The sum rounded to nearest, ties to even; +inf, -inf or NaN as IEEE addition of the
  // same values would give when infinities or NaNs are present. An empty sum is +0.
  double value() const;

  static constexpr int kDigitBits = 32;

 private:
  // The finite part is one integer in units of 2^-1074 (the smallest subnormal), kept as
  // 32-bit digits in signed 64-bit limbs so that carries can wait: a limb absorbs 2^30
  // additions of less than 2^32 each before it must be normalised. Inline: every changed
  // row of a sector adds and takes away one value.
  void put(double x, int sign) {
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const uint64_t exponent = (bits >> 52) & 0x7FF;
    if (exponent == 0x7FF) return put_special(bits, sign);  // infinity or NaN
    uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
    if (mantissa == 0 && exponent == 0) return;  // a zero of either sign adds nothing
    if (exponent != 0) mantissa |= uint64_t(1) << 52;
    // |x| = mantissa * 2^(shift - 1074): the mantissa sits `shift` units up, over three
    // digits at most (53 + 31 bits).
    const int64_t shift = exponent == 0 ? 0 : int64_t(exponent) - 1;
    const int64_t digit = shift / kDigitBits;
    if (limbs_.empty() || digit < base_ || digit + 2 >= base_ + int64_t(limbs_.size())) reserve_limbs(digit, digit + 2);
    const unsigned __int128 wide = static_cast<unsigned __int128>(mantissa) << (shift % kDigitBits);
    const uint64_t mask = (uint64_t(1) << kDigitBits) - 1;
    int64_t d[3] = {int64_t(uint64_t(wide) & mask), int64_t(uint64_t(wide >> kDigitBits) & mask),
                    int64_t(uint64_t(wide >> (2 * kDigitBits)))};
    if ((bits >> 63) != 0) sign = -sign;
    int64_t* at = &limbs_[size_t(digit - base_)];
    for (int i = 0; i < 3; ++i) at[i] += sign * d[i];
    if (++pending_ >= (uint32_t(1) << 30)) normalise();
  }
  void put_special(uint64_t bits, int sign);
  void normalise();
  void reserve_limbs(int64_t lo, int64_t hi);

  std::vector<int64_t> limbs_;  // limbs_[i] holds digit base_ + i
  int64_t base_ = 0;
  uint32_t pending_ = 0;  // additions since the last normalisation
  int64_t pos_inf_ = 0, neg_inf_ = 0, nans_ = 0;
};

}  // namespace state
