#pragma once
// Values given on a command line, read by one set of rules for every program: whole numbers
// are decimal digits with an optional leading "+"; other numbers are digits with an optional
// fraction ("2", "0.25"). Nothing else is a number: no sign but "+", no spaces, no exponent,
// no hexadecimal, no "nan" or "inf". A value out of its range is refused, never wrapped or
// saturated. The words of a refusal are the programs' usage error.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace options {

// Decimal digits with an optional leading "+", fitting in 64 bits.
std::optional<uint64_t> parse_unsigned(std::string_view text);
// Digits with an optional fraction and an optional leading "+", as a double (the nearest).
std::optional<double> parse_decimal(std::string_view text);

// Seconds given on a command line: up to about 31 years, so that any of them is a valid
// duration of the steady clock.
inline constexpr double kMostSeconds = 1e9;

struct WholeRange {
  uint64_t least = 0;
  uint64_t most = std::numeric_limits<uint64_t>::max();
};
struct DecimalRange {
  double least = 0;
  double most = kMostSeconds;
  bool least_excluded = false;  // the value must be above `least`
};

// Empty when `text` is a whole number in `range`, which is then put in `into`; else the
// usage error: "--port: '70000' is not a whole number from 0 to 65535".
std::string read_whole(std::string_view option, std::string_view text, uint64_t& into, WholeRange range = {});
std::string read_decimal(std::string_view option, std::string_view text, double& into, DecimalRange range = {});

// The same, into a narrower unsigned type: its range is clipped to the type's.
template <class T>
std::string read_whole(std::string_view option, std::string_view text, T& into, WholeRange range = {}) {
  range.most = std::min<uint64_t>(range.most, std::numeric_limits<T>::max());
  uint64_t value = 0;
  std::string error = read_whole(option, text, value, range);
  if (error.empty()) into = T(value);
  return error;
}

// A number as a default is shown in --help: "10", "0.25".
std::string decimal_text(double value);

}  // namespace options
