/*
 * Builds Error values from errno codes and formats the report printed on standard error.
 */
#include "tui/result.hpp"

#include <cstring>
#include <string>

namespace tui {

Error Error::from_errno(int err) {
  return Error{std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"};
}

std::string Error::report() const { return "Error: " + message + "\n"; }

}  // namespace tui
