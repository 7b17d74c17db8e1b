/*
 * Writes JSON strings through the shared escaper and fixed-point numbers through fmt, with NaN and
 * infinities written as 0.
 */
#include "json_text.hpp"

#include <cmath>
#include <iterator>

#include "common/json_string.hpp"

namespace feedsim {

void append_string(JsonOut& out, std::string_view text) { common::append_json_string(out, text); }

void append_fixed(JsonOut& out, double value, int decimals) {
  if (!std::isfinite(value)) value = 0;
  fmt::format_to(std::back_inserter(out), "{:.{}f}", value, decimals);
}

}  // namespace feedsim
