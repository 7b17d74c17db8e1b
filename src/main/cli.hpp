#pragma once
// The command line: two long options, help and version.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace program {

inline constexpr std::string_view kDefaultUrl = "ws://scanner.local:8765/ws";
inline constexpr uint64_t kDefaultMaxRows = 50;

struct Args {
  std::string url{kDefaultUrl};
  uint64_t max_rows = kDefaultMaxRows;
};

// What the process does instead of running: print and exit with `status`.
struct Exit {
  int status = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error
};

using ParseOutcome = std::variant<Args, Exit>;

// Values are read by the rules of options/values.hpp, the same whatever CLI11 release is
// linked (the parser's own conversion wraps "-1" on some and saturates large values).
ParseOutcome parse_args(int argc, const char* const* argv);

}  // namespace program
