/*
 * Joins a program name and the build's version with one space.
 */
#include "options/version.hpp"

namespace options {

std::string_view version() { return TICKERDECK_VERSION; }

std::string program_version(std::string_view program) {
  std::string out(program);
  out += ' ';
  out += version();
  return out;
}

}  // namespace options
