#pragma once
// Small helpers for the screen tests: reading back rows and styles from a buffer and
// building rows with the members a test cares about.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "feed/records.hpp"
#include "reference/text.hpp"
#include "tui/buffer.hpp"
#include "tui/style.hpp"

namespace screen_test {

// The texts of row `y`, cell by cell.
inline std::string row_text(const tui::Buffer& b, uint16_t y) {
  std::string s;
  for (uint16_t x = 0; x < b.width(); ++x) s += b.at(x, y).symbol;
  return s;
}

// The texts of `width` cells of row `y` from column `x`.
inline std::string cells_text(const tui::Buffer& b, uint16_t y, uint16_t x, uint16_t width) {
  std::string s;
  for (uint16_t i = x; i < x + width && i < b.width(); ++i) s += b.at(i, y).symbol;
  return s;
}

// Column of the first cell of `needle` on row `y`, or -1.
inline int find_col(const tui::Buffer& b, uint16_t y, std::string_view needle) {
  const std::string text = row_text(b, y);
  const size_t pos = text.find(needle);
  if (pos == std::string::npos) return -1;
  size_t bytes = 0;
  for (uint16_t x = 0; x < b.width(); ++x) {
    if (bytes == pos) return x;
    bytes += b.at(x, y).symbol.size();
  }
  return -1;
}

// The style a cell shows, as a comparable value.
struct Look {
  tui::Color fg;
  tui::Color bg;
  bool bold = false;
  bool underlined = false;
  friend bool operator==(const Look&, const Look&) = default;
};
inline Look look(const tui::Buffer& b, uint16_t x, uint16_t y) {
  const tui::Cell& c = b.at(x, y);
  return {c.fg, c.bg, c.bold, c.underlined};
}
inline Look fg_look(tui::Color fg, bool bold = false) { return {fg, tui::Color{}, bold, false}; }

// True when every cell of `needle` (first occurrence on row `y`) shows `want`.
inline ::testing::AssertionResult text_looks(const tui::Buffer& b, uint16_t y, std::string_view needle,
                                             const Look& want) {
  const int x0 = find_col(b, y, needle);
  if (x0 < 0)
    return ::testing::AssertionFailure() << "\"" << needle << "\" not on row " << y << ": \"" << row_text(b, y) << "\"";
  const uint16_t w = reference::text_width(needle);
  for (uint16_t x = uint16_t(x0); x < x0 + w; ++x) {
    if (look(b, x, y) != want) {
      const Look got = look(b, x, y);
      return ::testing::AssertionFailure()
             << "\"" << needle << "\" on row " << y << " col " << x << ": fg kind " << int(got.fg.kind) << " index "
             << int(got.fg.index) << ", bg kind " << int(got.bg.kind) << ", bold " << got.bold << ", underlined "
             << got.underlined;
    }
  }
  return ::testing::AssertionSuccess();
}

// Row `y` as one character per cell naming its foreground and attributes, to be read
// under the row's text: ' ' plain, 'W' bold white, 'w' white, 'k' bold black, 'G' green,
// 'R' red, 'C' cyan, 'Y' yellow, 'd' dark gray, 'H' bold underlined white (the symbol
// tabs' header), 'A' bold underlined cyan (the after-hours header), '?' any other.
inline std::string fg_map(const tui::Buffer& b, uint16_t y) {
  using namespace tui::colors;
  std::string out;
  for (uint16_t x = 0; x < b.width(); ++x) {
    const tui::Cell& c = b.at(x, y);
    const auto is = [&](tui::Color fg, bool bold, bool underlined = false) {
      return c.fg == fg && c.bold == bold && c.underlined == underlined;
    };
    char k = '?';
    if (is(tui::Color{}, false))
      k = ' ';
    else if (is(kWhite, true))
      k = 'W';
    else if (is(kWhite, false))
      k = 'w';
    else if (is(kBlack, true))
      k = 'k';
    else if (is(kGreen, false))
      k = 'G';
    else if (is(kRed, false))
      k = 'R';
    else if (is(kCyan, false))
      k = 'C';
    else if (is(kYellow, false))
      k = 'Y';
    else if (is(kDarkGray, false))
      k = 'd';
    else if (is(kWhite, true, true))
      k = 'H';
    else if (is(kCyan, true, true))
      k = 'A';
    out += k;
  }
  return out;
}

// Row `y` as one character per cell naming its background: ' ' none, '=' the table's
// stripe, 'W' white, 'C' cyan, '?' any other.
inline std::string bg_map(const tui::Buffer& b, uint16_t y) {
  using namespace tui::colors;
  std::string out;
  for (uint16_t x = 0; x < b.width(); ++x) {
    const tui::Color bg = b.at(x, y).bg;
    out += bg == tui::Color{}                  ? ' '
           : bg == tui::Color::rgb(20, 20, 28) ? '='
           : bg == kWhite                      ? 'W'
           : bg == kCyan                       ? 'C'
                                               : '?';
  }
  return out;
}

// Row `y`'s text with its foreground map and background map below it, three lines.
inline std::string looks(const tui::Buffer& b, uint16_t y) {
  return row_text(b, y) + "\n" + fg_map(b, y) + "\n" + bg_map(b, y);
}

inline feed::SymbolRow sym_row(std::string sym, double last = 10.0) {
  feed::SymbolRow r;
  r.sym = std::move(sym);
  r.last = last;
  return r;
}

}  // namespace screen_test
