#pragma once
// A cell buffer's picture as text, for tests that compare whole screens.
#include <string>

#include "tui/buffer.hpp"

namespace support {

// The cell texts, one line per row joined by '\n' (no trailing newline); the second half
// of a wide character contributes nothing.
inline std::string screen_text(const tui::Buffer& buf) {
  std::string out;
  out.reserve(buf.cells().size() + buf.height());
  for (uint16_t y = 0; y < buf.height(); ++y) {
    if (y > 0) out += '\n';
    for (uint16_t x = 0; x < buf.width(); ++x) out += buf.at(x, y).symbol;
  }
  return out;
}

}  // namespace support
