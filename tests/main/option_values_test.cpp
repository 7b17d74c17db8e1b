// The rules every program reads its numbers by, whatever CLI11 release is linked: whole
// numbers are digits with an optional "+"; other numbers digits with an optional fraction;
// nothing else is a number, and a value out of its range is refused with the option's name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/values.hpp"
#include "options/version.hpp"

namespace {

TEST(OptionValues, WholeNumbers) {
  struct Case {
    const char* text;
    options::WholeRange range;
    std::optional<uint64_t> want;
  };
  const std::vector<Case> cases = {
      {"0", {}, 0},
      {"+7", {}, 7},
      {"0042", {}, 42},
      {"18446744073709551615", {}, UINT64_MAX},
      {"18446744073709551616", {}, std::nullopt},  // saturated by one CLI11 release
      {"99999999999999999999", {}, std::nullopt},
      {"-1", {}, std::nullopt},  // wrapped by one CLI11 release
      {"-0", {}, std::nullopt},
      {"++1", {}, std::nullopt},
      {"", {}, std::nullopt},
      {"+", {}, std::nullopt},
      {" 5", {}, std::nullopt},
      {"5 ", {}, std::nullopt},
      {"1e3", {}, std::nullopt},
      {"0x10", {}, std::nullopt},
      {"1.0", {}, std::nullopt},
      {"65535", {0, 65535}, 65535},
      {"65536", {0, 65535}, std::nullopt},
      {"31", {32, 100}, std::nullopt},
  };
  for (const Case& c : cases) {
    uint64_t got = 12345;
    const std::string error = options::read_whole("--n", c.text, got, c.range);
    EXPECT_EQ(error.empty(), c.want.has_value()) << "'" << c.text << "': " << error;
    EXPECT_EQ(got, c.want.value_or(12345)) << "(12345: left as it was) " << c.text;
  }
}

TEST(OptionValues, DecimalNumbers) {
  struct Case {
    const char* text;
    options::DecimalRange range;
    std::optional<double> want;
  };
  const options::DecimalRange rate{0, 100'000};
  const options::DecimalRange positive{0, options::kMostSeconds, true};
  const std::vector<Case> cases = {
      {"0", {}, 0.0},
      {"2", {}, 2.0},
      {"+0.25", {}, 0.25},
      {"100000", rate, 100'000.0},
      {"100000.5", rate, std::nullopt},
      {"1000000000", {}, 1e9},
      {"1000000000.1", {}, std::nullopt},  // seconds past any steady-clock duration's reach are refused
      {"99999999999999999999999999999", {}, std::nullopt},
      {"nan", {}, std::nullopt},
      {"NaN", {}, std::nullopt},
      {"inf", {}, std::nullopt},
      {"infinity", {}, std::nullopt},
      {"0x10", {}, std::nullopt},  // hexadecimal floating point
      {"0x1p4", {}, std::nullopt},
      {"1e3", {}, std::nullopt},
      {"1E3", {}, std::nullopt},
      {"-1", {}, std::nullopt},
      {"-0", {}, std::nullopt},
      {".5", {}, std::nullopt},
      {"5.", {}, std::nullopt},
      {"1,5", {}, std::nullopt},
      {"", {}, std::nullopt},
      {" 1", {}, std::nullopt},
      {"0", positive, std::nullopt},
      {"0.001", positive, 0.001},
  };
  for (const Case& c : cases) {
    double got = -7;
    const std::string error = options::read_decimal("--x", c.text, got, c.range);
    EXPECT_EQ(error.empty(), c.want.has_value()) << "'" << c.text << "': " << error;
    EXPECT_EQ(got, c.want.value_or(-7)) << "(-7: left as it was) " << c.text;
  }
}

// The words are the programs' own, the same on every CLI11 release: no 309-digit bounds.
TEST(OptionValues, RefusalsNameTheOptionAndTheRange) {
  uint16_t port = 0;
  EXPECT_EQ(options::read_whole("--port", "70000", port), "--port: '70000' is not a whole number from 0 to 65535");
  double rate = 0;
  EXPECT_EQ(options::read_decimal("--rate", "nan", rate, {0, 100'000}),
            "--rate: 'nan' is not a number from 0 to 100000 (digits with an optional fraction: 2, 0.25)");
  double silence = 0;
  EXPECT_EQ(options::read_decimal("--silence", "0", silence, {0, options::kMostSeconds, true}),
            "--silence: '0' is not a number above 0 up to 1000000000 (digits with an optional fraction: 2, 0.25)");
  EXPECT_EQ(options::decimal_text(0.25), "0.25");
  EXPECT_EQ(options::decimal_text(60), "60");
  EXPECT_EQ(options::program_version("feedsim"), "feedsim 0.1.0");
}

}  // namespace
