/*
 * Sums the reader's grapheme widths over the whole text, clamping the total at UINT16_MAX.
 */
#include "reference/text.hpp"

#include <algorithm>

#include "tui/text.hpp"

namespace reference {

uint16_t text_width(std::string_view text) {
  tui::GraphemeReader reader(text);
  tui::Grapheme g;
  uint32_t w = 0;
  while (reader.next(g)) w += g.width;
  return uint16_t(std::min<uint32_t>(w, UINT16_MAX));
}

}  // namespace reference
