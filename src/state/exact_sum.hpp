#pragma once
// The exact sum of a changing set of doubles: values can be added and taken away again in
// any order, and value() is always the correctly rounded sum of the values present, as if
// it had been computed in infinite precision. A running `sum += new - old` in doubles
// drifts; this does not, so a sector whose changes cancel averages exactly 0 whatever
// came before.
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

 private:
  // The finite part is one integer in units of 2^-1074 (the smallest subnormal), kept as
  // 32-bit digits in signed 64-bit limbs so that carries can wait: a limb absorbs 2^30
  // additions of less than 2^32 each before it must be normalised.
  void put(double x, int sign);
  void reserve_limbs(int64_t lo, int64_t hi);

  std::vector<int64_t> limbs_;  // limbs_[i] holds digit base_ + i
  int64_t base_ = 0;
  uint32_t pending_ = 0;        // additions since the last normalisation
  int64_t pos_inf_ = 0, neg_inf_ = 0, nans_ = 0;
};

}  // namespace state
