#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include <cmath>
#include <limits>
#include <string>

#include "screen/formats.hpp"

namespace screen {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The text `put` writes for `v`.
template <class Value>
std::string text(void (*put)(CellText&, Value), Value v) {
  CellText t;
  put(t, v);
  return std::string(t.view());
}

struct FloatCase {
  const char* what;
  void (*put)(CellText&, double);
  double x;
  const char* want;
};

TEST(Formats, FloatValues) {
  const FloatCase cases[] = {
      {"price", put_price, 0.0, "-"},
      {"price", put_price, -0.0, "-"},
      {"price", put_price, 0.5, "0.5000"},
      {"price", put_price, -0.5, "-0.5000"},
      {"price", put_price, 0.8125, "0.8125"},
      {"price", put_price, 0.99995, "1.0000"},  // below 1, so four decimals even when it rounds up
      {"price", put_price, 1.0, "1.00"},
      {"price", put_price, 12.3, "12.30"},
      {"price", put_price, 189.5, "189.50"},
      {"price", put_price, 0.125, "0.1250"},
      {"price", put_price, 1.125, "1.12"},  // exact tie, to even
      {"price", put_price, -12.0, "-12.0000"},
      {"price", put_price, kNaN, "nan"},
      {"price", put_price, -kNaN, "nan"},
      {"price", put_price, kInf, "inf"},

      {"pct", put_pct, 4.25, "+4.2%"},  // exact tie, to even
      {"pct", put_pct, 4.35, "+4.3%"},  // 4.35 is just below the tie in binary
      {"pct", put_pct, 3.14159, "+3.1%"},
      {"pct", put_pct, 2.345, "+2.3%"},
      {"pct", put_pct, 0.0, "+0.0%"},
      {"pct", put_pct, -0.0, "+0.0%"},  // negative zero is zero, not "+-0.0%"
      {"pct", put_pct, 0.04, "+0.0%"},
      {"pct", put_pct, -0.04, "-0.0%"},  // below 0: keeps its sign
      {"pct", put_pct, -2.0, "-2.0%"},
      {"pct", put_pct, -3.5, "-3.5%"},
      {"pct", put_pct, 1234.56, "+1234.6%"},
      {"pct", put_pct, kNaN, "nan%"},
      {"pct", put_pct, -kNaN, "nan%"},
      {"pct", put_pct, -kInf, "-inf%"},

      {"dollars", put_dollars, 0.0, "$0"},
      {"dollars", put_dollars, -0.0, "$0"},
      {"dollars", put_dollars, 690.5, "$690"},  // exact tie, to even
      {"dollars", put_dollars, 691.5, "$692"},
      {"dollars", put_dollars, 999.4, "$999"},
      {"dollars", put_dollars, 999.5, "$1000"},  // below 1,000 keeps the plain form
      {"dollars", put_dollars, 1000.0, "$1K"},
      {"dollars", put_dollars, 1500.0, "$2K"},
      {"dollars", put_dollars, 2500.0, "$2K"},  // exact tie, to even
      {"dollars", put_dollars, 999999.0, "$1000K"},
      {"dollars", put_dollars, 1000000.0, "$1.0M"},
      {"dollars", put_dollars, 2500000.0, "$2.5M"},
      {"dollars", put_dollars, 234000000.0, "$234.0M"},
      {"dollars", put_dollars, -5.0, "$-5"},
      {"dollars", put_dollars, kNaN, "$nan"},

      {"rvol", put_rvol, 2.5, "2.5x"},
      {"rvol", put_rvol, 2.0, "2.0x"},
      {"rvol", put_rvol, 1.99, "2.0x"},
      {"rvol", put_rvol, 0.25, "0.2x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(c.put, c.x), c.want) << c.what << "(" << c.x << ")";
  }
}

TEST(Formats, Volume) {
  const struct {
    int64_t n;
    const char* want;
  } cases[] = {
      {0, "0"},
      {850, "850"},
      {999, "999"},
      {1000, "1K"},
      {1500, "2K"},
      {2500, "2K"},  // exact tie, to even
      {12345, "12K"},
      {999999, "1000K"},
      {1000000, "1.0M"},
      {1234567, "1.2M"},
      {1250000, "1.2M"},  // exact tie, to even
      {-5, "-5"},
      {-5000000, "-5000000"},  // negative counts stay plain
      {std::numeric_limits<int64_t>::max(), "9223372036854.8M"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(put_volume, c.n), c.want) << c.n;
}

// The formats write fixed-point texts from the double's exact binary value; fmt's "{:.Nf}"
// is the reference for every magnitude, ties and values next to them included.
TEST(Formats, FixedPointAgreesWithFmtEverywhere) {
  const auto fixed = [](double x, int decimals) {
    if (x == 0.0) x = 0.0;
    if (std::isnan(x)) x = kNaN;
    return fmt::format("{:.{}f}", x, decimals);
  };
  const auto price = [&](double x) { return x == 0.0 ? std::string("-") : fixed(x, x < 1.0 ? 4 : 2); };
  const auto pct = [&](double x) { return (x >= 0.0 ? "+" : "") + fixed(x, 1) + "%"; };
  const auto dollars = [&](double x) {
    if (x >= 1e6) return "$" + fixed(x / 1e6, 1) + "M";
    if (x >= 1e3) return "$" + fixed(x / 1e3, 0) + "K";
    return "$" + fixed(x, 0);
  };
  std::mt19937_64 rng(5);
  // clang-format off
  std::vector<double> xs = {5e-324, -5e-324, 2.2250738585072014e-308, 0.00005, 0.00015, 0.99995, 0.049999999999999996,
                            1e13, 99999999999999.99, 1e14, 1e300, -1e300, 1.7976931348623157e308};
  // clang-format on
  for (int i = 0; i < 100'000; ++i) {
    // Random bits (every exponent), random decimal-looking values, and exact ties
    // k/2 * 10^-N with their neighbours.
    const uint64_t bits = rng();
    double x;
    std::memcpy(&x, &bits, 8);
    if (std::isfinite(x) && i % 16 == 0) xs.push_back(x);  // most are huge: slow to print either way
    const double decimal = double(int64_t(rng() % 2'000'000'000) - 1'000'000'000) / double(uint64_t(1) << (rng() % 40));
    xs.push_back(decimal);
    const int n = int(rng() % 5);
    const double tie = (double(rng() % 100'000) + 0.5) / std::pow(10.0, n);
    xs.push_back(tie);
    xs.push_back(std::nextafter(tie, 0.0));
    xs.push_back(std::nextafter(tie, 1e9));
  }
  for (double x : xs) {
    ASSERT_EQ(text(put_price, x), price(x)) << fmt::format("{:a}", x);
    ASSERT_EQ(text(put_pct, x), pct(x)) << fmt::format("{:a}", x);
    ASSERT_EQ(text(put_dollars, x), dollars(x)) << fmt::format("{:a}", x);
    ASSERT_EQ(text(put_rvol, x), fixed(x, 1) + "x") << fmt::format("{:a}", x);
  }
}

}  // namespace
}  // namespace screen
