#include "state/exact_sum.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace state {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double sum_of(std::initializer_list<double> values) {
  ExactSum s;
  for (double v : values) s.add(v);
  return s.value();
}

// Bit for bit, so that -0 and +0 differ and NaNs compare.
#define EXPECT_SAME(a, b) EXPECT_EQ(std::bit_cast<uint64_t>(double(a)), std::bit_cast<uint64_t>(double(b)))

TEST(ExactSum, RoundsTheExactSumOnceToNearestEven) {
  const double two53 = 9007199254740992.0;  // 2^53: the spacing of doubles there is 2
  const double tiny = std::numeric_limits<double>::denorm_min();
  EXPECT_SAME(sum_of({}), 0.0);
  EXPECT_SAME(sum_of({2.0, -2.0}), 0.0);
  EXPECT_SAME(sum_of({-0.0}), 0.0);                               // an exact zero is +0
  EXPECT_SAME(sum_of({two53, 1.0}), two53);                       // a tie, to even
  EXPECT_SAME(sum_of({two53, 3.0}), two53 + 4);                   // a tie, to even (upwards)
  EXPECT_SAME(sum_of({two53, 1.0, 1e-300}), two53 + 2);           // just above the tie
  EXPECT_SAME(sum_of({1e16, 1.0, -1e16}), 1.0);                   // left to right in doubles gives 0
  EXPECT_SAME(sum_of({0.1, 0.2, -0.3}), 2.7755575615628914e-17);  // the exact residue
  EXPECT_SAME(sum_of({tiny, tiny, tiny}), 3 * tiny);
  EXPECT_SAME(sum_of({DBL_MIN, -tiny}), DBL_MIN - tiny);       // normal to subnormal, exactly
  EXPECT_SAME(sum_of({DBL_MAX, DBL_MAX, -DBL_MAX}), DBL_MAX);  // no overflow on the way
  EXPECT_SAME(sum_of({DBL_MAX, DBL_MAX}), kInf);
  EXPECT_SAME(sum_of({-DBL_MAX, -DBL_MAX}), -kInf);
  EXPECT_SAME(sum_of({-3.5, 1.25}), -2.25);
}

TEST(ExactSum, InfinitiesAndNaNsAsIEEEAdditionGivesThem) {
  EXPECT_SAME(sum_of({kInf, 1.0}), kInf);
  EXPECT_SAME(sum_of({-kInf, 1.0}), -kInf);
  EXPECT_TRUE(std::isnan(sum_of({kInf, -kInf})));
  EXPECT_TRUE(std::isnan(sum_of({kNaN, 1.0})));
  ExactSum s;
  s.add(kNaN);
  s.add(kInf);
  s.add(2.5);
  s.subtract(kNaN);
  EXPECT_SAME(s.value(), kInf);
  s.subtract(kInf);
  EXPECT_SAME(s.value(), 2.5);  // taken away again, they leave nothing behind
}

// Values that are whole multiples of 2^-30 below 2^23 in size (53 significant bits at
// most, so each is a double exactly): their sums are exact in a 128-bit integer,
// converted to double with one rounding to nearest even.
TEST(ExactSum, EqualsAnExactIntegerSumThroughMillionsOfChanges) {
  std::mt19937_64 rng(7);
  ExactSum s;
  __int128 exact = 0;  // in units of 2^-30
  std::vector<int64_t> held;
  for (int step = 0; step < 3'000'000; ++step) {
    if (held.empty() || rng() % 3 != 0) {
      const int shift = int(rng() % 53);
      const int64_t units = int64_t(rng() >> (11 + shift));  // below 2^53, any size
      const int64_t v = rng() % 2 ? units : -units;
      held.push_back(v);
      exact += v;
      s.add(std::ldexp(double(v), -30));
    } else {
      const size_t i = rng() % held.size();
      exact -= held[i];
      s.subtract(std::ldexp(double(held[i]), -30));
      held[i] = held.back();
      held.pop_back();
    }
    if (step % 997 == 0) {
      ASSERT_EQ(std::bit_cast<uint64_t>(s.value()), std::bit_cast<uint64_t>(std::ldexp(double(exact), -30)))
          << "step " << step;
    }
  }
  // Back to a sector of 2.0 and -2.0 after all that: exactly 0.
  for (int64_t v : held) s.subtract(std::ldexp(double(v), -30));
  s.add(2.0);
  s.add(-2.0);
  EXPECT_SAME(s.value(), 0.0);
}

}  // namespace
}  // namespace state
