#include "tui/buffer.hpp"

#include <algorithm>

#include "tui/text.hpp"

namespace tui {
namespace {

// Most cells hold one byte; rewriting it in place skips std::string's general path.
inline void put_symbol(std::string& s, std::string_view text) {
  if (text.size() == 1 && s.size() == 1) {
    s[0] = text[0];
  } else {
    s.assign(text.data(), text.size());
  }
}

}  // namespace

Buffer::Buffer(uint16_t width, uint16_t height) { resize(width, height); }

void Buffer::reset() {
  for (Cell& c : cells_) {
    put_symbol(c.symbol, " ");
    c.fg = Color{};
    c.bg = Color{};
    c.bold = false;
    c.underlined = false;
  }
}

void Buffer::resize(uint16_t width, uint16_t height) {
  area_ = Rect{0, 0, width, height};
  cells_.assign(size_t(width) * height, Cell{});
}

Buffer::TextRun Buffer::put_text(uint16_t x, uint16_t y, std::string_view text, const Style& style,
                                 uint16_t max_width) {
  if (y >= area_.height || x >= area_.width) {
    GraphemeReader reader(text);
    Grapheme g;
    return {x, !reader.next(g)};
  }

  const uint32_t limit = std::min<uint32_t>(uint32_t(x) + max_width, area_.width);
  Cell* row = &cells_[size_t(y) * area_.width];
  uint32_t col = x;

  // Printable ASCII, the usual text, is one cell a byte and needs no Unicode tables; a
  // character followed by a non-ASCII byte may start a longer cluster and is left to
  // the reader. Only the run's two ends can meet half of a wide character.
  size_t ascii = 0;
  while (ascii < text.size() && printable_ascii(static_cast<unsigned char>(text[ascii]))) ++ascii;
  if (ascii < text.size() && ascii > 0 && static_cast<unsigned char>(text[ascii]) >= 0x80) --ascii;
  if (ascii > 0) {
    const size_t fits = std::min<size_t>(ascii, limit - col);
    if (fits > 0) {
      if (row[col].symbol.empty() && col > 0) row[col - 1].symbol.assign(1, ' ');
      for (size_t i = 0; i < fits; ++i) {
        put_symbol(row[col + i].symbol, text.substr(i, 1));
        row[col + i].apply(style);
      }
      col += uint32_t(fits);
      if (col < area_.width && row[col].symbol.empty()) row[col].symbol.assign(1, ' ');
    }
    if (fits < ascii) return {uint16_t(col), false};
    text.remove_prefix(ascii);
  }

  GraphemeReader reader(text);
  Grapheme g;
  while (reader.next(g)) {
    if (col + g.width > limit) return {uint16_t(col), false};
    // Writing over the second half of a wide character: its first half goes too.
    if (row[col].symbol.empty() && col > 0) row[col - 1].symbol.assign(1, ' ');
    put_symbol(row[col].symbol, g.text);
    row[col].apply(style);
    if (g.width == 2) {
      row[col + 1].symbol.clear();
      row[col + 1].apply(style);
    }
    col += g.width;
    // Writing over the first half of a wide character: its second half goes too.
    if (col < area_.width && row[col].symbol.empty()) row[col].symbol.assign(1, ' ');
  }
  return {uint16_t(col), true};
}

uint16_t Buffer::set_string(uint16_t x, uint16_t y, std::string_view text, const Style& style, uint16_t max_width) {
  return put_text(x, y, text, style, max_width).end;
}

void Buffer::fill(Rect r, std::string_view cluster, const Style& style) {
  const Rect c = r.intersection(area_);
  if (c.empty()) return;
  GraphemeReader reader(cluster);
  Grapheme g;
  const bool one_column = reader.next(g) && g.width == 1 && reader.position() == cluster.size() && !reader.next(g);
  for (uint32_t y = c.y; y < c.bottom(); ++y) {
    if (!one_column) {
      for (uint32_t x = c.x; x < c.right(); ++x) set_string(uint16_t(x), uint16_t(y), cluster, style);
      continue;
    }
    // Inside the run every cell is overwritten: only its two ends can meet half of a
    // wide character.
    Cell* row = &cells_[size_t(y) * area_.width];
    if (row[c.x].symbol.empty() && c.x > 0) row[c.x - 1].symbol.assign(1, ' ');
    for (uint32_t x = c.x; x < c.right(); ++x) {
      put_symbol(row[x].symbol, cluster);
      row[x].apply(style);
    }
    if (c.right() < area_.width && row[c.right()].symbol.empty()) row[c.right()].symbol.assign(1, ' ');
  }
}

void Buffer::set_style(Rect r, const Style& style) {
  const Rect c = r.intersection(area_);
  for (uint32_t y = c.y; y < c.bottom(); ++y) {
    Cell* row = &cells_[size_t(y) * area_.width];
    for (uint32_t x = c.x; x < c.right(); ++x) row[x].apply(style);
  }
}

}  // namespace tui
