#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "screen/formats.hpp"
#include "screen/panels.hpp"
#include "state/live_view.hpp"
#include "state/tabs.hpp"
#include "tui/style.hpp"
#include "tui/text.hpp"
#include "tui/widgets.hpp"

namespace screen {

namespace {

using namespace tui::colors;
using state::AhRow;
using state::SymbolRow;

constexpr tui::Color kStripe = tui::Color::rgb(20, 20, 28);

constexpr std::array<uint16_t, 10> kSymbolWidths = {7, 8, 8, 8, 7, 8, 8, 7, 8, 7};
constexpr std::array<std::string_view, 10> kSymbolHeaders = {
    " Sym   ", " Last   ", " Chg%   ", " Vol    ", " RVol  ",
    " Gap%   ", " HOD    ", " HOD#  ", " $Vol   ", " VPM   "};

constexpr std::array<uint16_t, 6> kAhWidths = {7, 8, 8, 8, 8, 8};
constexpr std::array<std::string_view, 6> kAhHeaders = {" Sym   ", " Last   ", " Chg%   ",
                                                        " Prev   ", " Vol    ", " $Vol   "};

// " {:<6}" of the symbol. fmt pads by its own width estimate, which counts at least one
// column for each code point and reads at most four bytes for one: a symbol of 24 bytes
// or more is not padded, and only what fits in its column needs to be taken.
void put_symbol(CellText& out, std::string_view sym) {
  if (sym.size() >= 24) {
    out.prepend(tui::visible_prefix(sym, 6));
  } else if (std::all_of(sym.begin(), sym.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (size_t i = sym.size(); i < 6; ++i) out.prepend(' ');
    out.prepend(sym);
  } else {
    out.prepend(fmt::format("{:<6}", sym));
  }
  out.prepend(' ');
}

// " {:>N}" of a value put by `put`: the values are ASCII, one column a byte.
template <class Put, class Value>
void put_right(CellText& out, uint16_t width, Put put, Value v) {
  put(out, v);
  for (size_t n = out.size() + 1; n < width; ++n) out.prepend(' ');
  out.prepend(' ');
}

void put_dash(CellText& out, uint16_t width) {
  put_right(out, width, [](CellText& t, int) { t.prepend('-'); }, 0);
}

void put_count(CellText& out, uint64_t n) { out.prepend_uint(n); }

tui::Style signed_fg(double v) {
  if (v > 0) return tui::fg(kGreen);
  if (v < 0) return tui::fg(kRed);
  return tui::fg(kWhite);  // zero, or not a number
}

const tui::Style kSymbolStyle = tui::fg(kWhite).with_bold();

tui::Style row_style(uint64_t position) {
  return tui::Style{}.with_bg(position % 2 == 1 ? kStripe : tui::Color::reset());
}

void draw_symbol_row(tui::Buffer& buf, tui::Rect area, uint16_t y, const SymbolRow& r, uint64_t position) {
  const auto& w = kSymbolWidths;
  std::array<CellText, 10> t;
  std::array<tui::CellSpan, 10> cells;
  put_symbol(t[0], r.sym);
  cells[0].style = kSymbolStyle;
  put_right(t[1], w[1], put_price, r.last);
  if (r.chg) {
    put_right(t[2], w[2], put_pct, *r.chg);
    cells[2].style = signed_fg(*r.chg);
  } else {
    put_dash(t[2], w[2]);
    cells[2].style = tui::fg(kDarkGray);
  }
  put_right(t[3], w[3], put_volume, r.vol);
  if (r.rvol) {
    put_right(t[4], w[4], put_rvol, *r.rvol);
    cells[4].style = tui::fg(*r.rvol >= 2.0 ? kCyan : kWhite);
  } else {
    put_dash(t[4], w[4]);
    cells[4].style = tui::fg(kDarkGray);
  }
  if (r.gap) {
    put_right(t[5], w[5], put_pct, *r.gap);
    cells[5].style = signed_fg(*r.gap);
  } else {
    put_dash(t[5], w[5]);
    cells[5].style = tui::fg(kDarkGray);
  }
  put_right(t[6], w[6], put_price, r.hod);
  put_right(t[7], w[7], put_count, uint64_t(r.hodc));
  cells[7].style = tui::fg(r.hodc != 0 ? kYellow : kDarkGray);
  put_right(t[8], w[8], put_dollars, r.dvol);
  put_right(t[9], w[9], put_volume, r.vpm);
  for (size_t i = 0; i < cells.size(); ++i) cells[i].text = t[i].view();
  tui::draw_table_row(buf, area, y, w, cells, row_style(position));
}

void draw_ah_row(tui::Buffer& buf, tui::Rect area, uint16_t y, const AhRow& r, uint64_t position) {
  const auto& w = kAhWidths;
  std::array<CellText, 6> t;
  std::array<tui::CellSpan, 6> cells;
  put_symbol(t[0], r.sym);
  cells[0].style = kSymbolStyle;
  put_right(t[1], w[1], put_price, r.last);
  put_right(t[2], w[2], put_pct, r.chg);
  cells[2].style = signed_fg(r.chg);
  put_right(t[3], w[3], put_price, r.prev);
  cells[3].style = tui::fg(kDarkGray);
  put_right(t[4], w[4], put_volume, r.vol);
  put_right(t[5], w[5], put_dollars, r.dvol);
  for (size_t i = 0; i < cells.size(); ++i) cells[i].text = t[i].view();
  tui::draw_table_row(buf, area, y, w, cells, row_style(position));
}

template <size_t N>
void draw_header(tui::Buffer& buf, tui::Rect area, const std::array<std::string_view, N>& texts,
                 const std::array<uint16_t, N>& widths, tui::Color fg) {
  std::array<tui::CellSpan, N> cells;
  for (size_t i = 0; i < N; ++i) cells[i].text = texts[i];
  tui::draw_table_row(buf, area, area.y, widths, cells, tui::fg(fg).with_bold().with_underlined());
}

// `prefix`, the typed search text and `suffix` as one piece of a line `width` columns
// wide: a search text longer than the line is cut first, and the suffix after it would
// not show.
std::string search_piece(std::string_view prefix, std::string_view search, std::string_view suffix,
                         uint16_t width) {
  const std::string_view shown = tui::visible_prefix(search, width);
  std::string piece(prefix);
  piece += shown;
  if (shown.size() == search.size()) piece += suffix;
  return piece;
}

tui::Line tab_bar(const state::App& app, uint16_t width) {
  const tui::Style inactive = tui::fg(kDarkGray).with_bg(tui::Color::reset());
  tui::Line line;
  line.reserve(2 * state::TABS.size() + 4);
  for (size_t i = 0; i < state::TABS.size(); ++i) {
    if (i > 0) line.push_back({" ", {}});
    const bool active = app.tab == i;
    line.push_back({fmt::format("[{}]", state::TABS[i].label),
                    active ? tui::fg(kBlack).with_bg(kWhite).with_bold() : inactive});
  }
  line.push_back({" ", {}});
  line.push_back({"[9:AH]", app.tab == state::AH_TAB ? tui::fg(kBlack).with_bg(kCyan).with_bold() : inactive});
  if (app.search_mode) {
    line.push_back({"  ", {}});
    line.push_back({search_piece("Search: ", app.search, "_", width), tui::fg(kYellow)});
  } else if (!app.search.empty()) {
    line.push_back({"  ", {}});
    line.push_back({search_piece("Filter: ", app.search, "", width), tui::fg(kCyan)});
  }
  return line;
}

// The table band around a row list of `total` rows: the box, the tab bar, the header,
// the rows of the window from `scroll` (clamped to the last row), and the footer.
// draw_rows(start, count, area) draws rows [start, start + count) from area's second line.
template <class DrawRows>
void draw_band(const state::App& app, uint64_t total, DrawRows&& draw_rows, tui::Buffer& buf, tui::Rect area) {
  if (area.empty()) return;
  const tui::Rect inner = tui::draw_box(buf, area);
  if (inner.height < 4) return;

  static constexpr std::array<tui::Constraint, 4> kParts = {
      tui::Constraint::length(1), tui::Constraint::length(1), tui::Constraint::min(1),
      tui::Constraint::length(1)};
  const std::vector<tui::Rect> parts = tui::split_vertical(inner, kParts);
  tui::draw_line(buf, parts[0], tab_bar(app, parts[0].width));

  const tui::Rect table = parts[2].intersection(buf.area());
  // Only 0 to 7 have a TabDef; anything else (8, the after-hours tab) has the
  // after-hours columns.
  if (app.tab >= state::TABS.size())
    draw_header(buf, table, kAhHeaders, kAhWidths, kCyan);
  else
    draw_header(buf, table, kSymbolHeaders, kSymbolWidths, kWhite);
  const uint64_t start = total == 0 ? 0 : std::min<uint64_t>(app.scroll, total - 1);
  // Only the rows that land on screen under the header are formatted.
  const uint64_t shown = table.height > 0 ? table.height - 1u : 0u;
  const uint64_t end = std::min<uint64_t>(start + shown, total);
  if (!table.empty() && end > start) draw_rows(start, end - start, table);

  render_footer(app.scroll, total, buf, parts[3]);
}

}  // namespace

void render_table(const state::App& app, tui::Buffer& buf, tui::Rect area) {
  if (app.tab >= state::TABS.size()) {
    const std::vector<AhRow> list = state::ah_visible_rows(app);
    draw_band(app, list.size(), [&](uint64_t start, uint64_t count, tui::Rect table) {
      for (uint64_t i = 0; i < count; ++i)
        draw_ah_row(buf, table, uint16_t(table.y + 1 + i), list[size_t(start + i)], i);
    }, buf, area);
    return;
  }
  const std::vector<SymbolRow> list = state::get_rows(app);
  draw_band(app, list.size(), [&](uint64_t start, uint64_t count, tui::Rect table) {
    for (uint64_t i = 0; i < count; ++i)
      draw_symbol_row(buf, table, uint16_t(table.y + 1 + i), list[size_t(start + i)], i);
  }, buf, area);
}

void render_table(const state::App& app, state::LiveView& view, tui::Buffer& buf, tui::Rect area) {
  draw_band(app, view.total_rows(), [&](uint64_t start, uint64_t count, tui::Rect table) {
    if (app.tab >= state::TABS.size()) {
      std::vector<const AhRow*> rows;
      view.ah_rows(start, count, rows);
      for (size_t i = 0; i < rows.size(); ++i) draw_ah_row(buf, table, uint16_t(table.y + 1 + i), *rows[i], i);
    } else {
      std::vector<const SymbolRow*> rows;
      view.symbol_rows(app, start, count, rows);
      for (size_t i = 0; i < rows.size(); ++i) draw_symbol_row(buf, table, uint16_t(table.y + 1 + i), *rows[i], i);
    }
  }, buf, area);
}

}  // namespace screen
