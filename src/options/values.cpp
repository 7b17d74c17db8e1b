/*
 * Reads command-line numbers by checking the text's form first. Only digits, one point and a
 * leading "+" reach the conversion. It also builds the usage-error text for a refused value,
 * naming the option, the text and the range.
 */
#include "options/values.hpp"

#include <charconv>
#include <cstdio>

namespace options {
namespace {

bool digits(std::string_view text) {
  // Empty text is not digits, so "", "+", ".5" and "1." are all refused.
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string quoted(std::string_view option, std::string_view text) {
  std::string out(option);
  out += ": '";
  out += text;
  out += "' is not ";
  return out;
}

}  // namespace

std::optional<uint64_t> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (!digits(text)) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    const uint64_t digit = uint64_t(c - '0');
    // value * 10 + digit fits only if value <= (UINT64_MAX - digit) / 10. At value
    // 1844674407370955161, a digit 5 gives 18446744073709551615, while a digit 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<double> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const size_t point = text.find('.');
  if (!digits(text.substr(0, point))) return std::nullopt;
  if (point != std::string_view::npos && !digits(text.substr(point + 1))) return std::nullopt;
  double value = 0;
  // The form is already checked, and fixed format reads no exponent, so the whole text should be
  // consumed.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;  // too large for a double
  return value;
}

std::string decimal_text(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", value);  // shortest for the values a person gives: 100000, 0.25
  return buf;
}

std::string read_whole(std::string_view option, std::string_view text, uint64_t& into, WholeRange range) {
  const auto value = parse_unsigned(text);
  // Both ends of the range are included.
  if (value && *value >= range.least && *value <= range.most) {
    into = *value;
    return {};
  }
  return quoted(option, text) + "a whole number from " + std::to_string(range.least) + " to " +
         std::to_string(range.most);
}

std::string read_decimal(std::string_view option, std::string_view text, double& into, DecimalRange range) {
  const auto value = parse_decimal(text);
  // With least 0 excluded, "0" is refused and "0.25" is taken. Without the exclusion, "0" is
  // taken.
  const bool above = value && (range.least_excluded ? *value > range.least : *value >= range.least);
  if (above && *value <= range.most) {
    into = *value;
    return {};
  }
  // With least 0 excluded and the default most, the text reads "above 0 up to 1000000000", because
  // %.15g writes 1e9 in full.
  return quoted(option, text) + "a number " + (range.least_excluded ? "above " : "from ") + decimal_text(range.least) +
         (range.least_excluded ? " up to " : " to ") + decimal_text(range.most) +
         " (digits with an optional fraction: 2, 0.25)";
}

}  // namespace options
