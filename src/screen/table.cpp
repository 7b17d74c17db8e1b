/*
 * Builds the table band's model from the App and the live view, taking only the rows of the
 * scrolled window, and draws it: box, tab bar, a header, one line per model row and the footer.
 * Each cell's text is put together end first in a CellText and padded to its column's fixed width
 * the way fmt's right and left alignment would pad it. Symbol tabs have ten columns, the
 * after-hours tab six. table_window and draw_table both place the parts with table_parts, so the
 * rows taken are exactly those the table has lines for.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "screen/formats.hpp"
#include "screen/layout.hpp"
#include "screen/panels.hpp"
#include "screen/shown_widths.hpp"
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

// Background of odd rows (row_style), so that neighbouring rows can be told apart.
constexpr tui::Color kStripe = tui::Color::rgb(20, 20, 28);

// A column: its title, and its width in cells, the blank its texts start with included.
struct Column {
  std::string_view title;
  uint16_t width;
};

// Sym is 7 cells: its leading blank and kSymbolColumn. The ten widths add up to 76 cells, the
// after-hours six to 47.
constexpr std::array<Column, 10> kSymbolColumns = {{{"Sym", 7},
                                                    {"Last", 8},
                                                    {"Chg%", 8},
                                                    {"Vol", 8},
                                                    {"RVol", 7},
                                                    {"Gap%", 8},
                                                    {"HOD", 8},
                                                    {"HOD#", 7},
                                                    {"$Vol", 8},
                                                    {"VPM", 7}}};
constexpr std::array<Column, 6> kAhColumns = {
    {{"Sym", 7}, {"Last", 8}, {"Chg%", 8}, {"Prev", 8}, {"Vol", 8}, {"$Vol", 8}}};

// draw_table_row takes the widths alone, so they are pulled out of the columns at compile time.
template <size_t N>
constexpr std::array<uint16_t, N> widths_of(const std::array<Column, N>& columns) {
  std::array<uint16_t, N> widths{};
  for (size_t i = 0; i < N; ++i) widths[i] = columns[i].width;
  return widths;
}
constexpr std::array<uint16_t, 10> kSymbolWidths = widths_of(kSymbolColumns);
constexpr std::array<uint16_t, 6> kAhWidths = widths_of(kAhColumns);

// " {:<6}" of the symbol (cell_symbol below). fmt pads by its own width estimate, which
// counts at least one column for each code point and reads at most four bytes for one:
// a symbol of 24 bytes or more is not padded.
void put_symbol(CellText& out, const CellSymbol& symbol) {
  const std::string_view sym = symbol.text;
  // A cut symbol already holds only what fits, and like fmt with such a long text it gets no
  // padding.
  if (symbol.cut) {
    out.prepend(sym);
  } else if (std::all_of(sym.begin(), sym.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (size_t i = sym.size(); i < kSymbolColumn; ++i) out.prepend(' ');
    out.prepend(sym);
  } else {
    // Any other symbol goes through fmt so that its padding follows fmt's width estimate exactly.
    out.prepend(fmt::format("{:<{}}", sym, kSymbolColumn));
  }
  // The leading blank comes last because the text grows towards its start.
  out.prepend(' ');
}

// " {:>N}" of a value put by `put`: the values are ASCII, one column a byte.
template <class Put, class Value>
void put_right(CellText& out, uint16_t width, Put put, Value v) {
  // The value goes in first; blanks then fill to width less one, and the leading blank makes the
  // width. E.g. width 8 and "12.34": two blanks reach 7 cells and the last blank makes 8; a text
  // of 7 cells or more gets only the leading blank.
  put(out, v);
  for (size_t n = out.size() + 1; n < width; ++n) out.prepend(' ');
  out.prepend(' ');
}

void put_dash(CellText& out, uint16_t width) {
  // The int parameter only lets the dash fit put_right's call shape, with the 0 passed below.
  const auto dash = [](CellText& t, int) { t.prepend('-'); };
  put_right(out, width, dash, 0);
}

// Fits prepend_uint to put_right's call shape; with one digit at least, 0 shows as "0".
void put_count(CellText& out, uint64_t n) { out.prepend_uint(n); }

tui::Style signed_fg(double v) {
  if (v > 0) return tui::fg(kGreen);
  if (v < 0) return tui::fg(kRed);
  return tui::fg(kWhite);  // zero, or not a number
}

const tui::Style kSymbolStyle = tui::fg(kWhite).with_bold();

// The position passed in is the row's index in the window, so the stripes count from the first row
// shown.
tui::Style row_style(uint64_t position) {
  return tui::Style{}.with_bg(position % 2 == 1 ? kStripe : tui::Color::reset());
}

// A missing percentage shows a gray dash; a present one shows its text, green above zero and red
// below.
void put_optional_pct(CellText& out, tui::CellSpan& cell, uint16_t width, const OptNum& v) {
  if (v.v) {
    put_right(out, width, put_pct, *v.v);
    cell.style = signed_fg(*v.v);
  } else {
    put_dash(out, width);
    cell.style = tui::fg(kDarkGray);
  }
}

void draw_symbol_row(tui::Buffer& buf, tui::Rect area, uint16_t y, const TableModel::SymbolCells& r,
                     uint64_t position) {
  const auto& w = kSymbolWidths;
  std::array<CellText, 10> t;
  std::array<tui::CellSpan, 10> cells;
  put_symbol(t[0], r.sym);
  cells[0].style = kSymbolStyle;
  put_right(t[1], w[1], put_price, r.last.v);
  put_optional_pct(t[2], cells[2], w[2], r.chg);
  put_right(t[3], w[3], put_volume, r.vol);
  if (r.rvol.v) {
    put_right(t[4], w[4], put_rvol, *r.rvol.v);
    // A relative volume of 2.0 or more is picked out in cyan.
    cells[4].style = tui::fg(*r.rvol.v >= 2.0 ? kCyan : kWhite);
  } else {
    put_dash(t[4], w[4]);
    cells[4].style = tui::fg(kDarkGray);
  }
  put_optional_pct(t[5], cells[5], w[5], r.gap);
  put_right(t[6], w[6], put_price, r.hod.v);
  put_right(t[7], w[7], put_count, uint64_t(r.hodc));
  // Yellow once the symbol broke its high at least once, gray at zero.
  cells[7].style = tui::fg(r.hodc != 0 ? kYellow : kDarkGray);
  put_right(t[8], w[8], put_dollars, r.dvol.v);
  put_right(t[9], w[9], put_volume, r.vpm);
  // The spans view into the texts in t, which live to the end of the function; they are taken only
  // once every text is complete, so no later prepend can move what a span points at.
  for (size_t i = 0; i < cells.size(); ++i) cells[i].text = t[i].view();
  tui::draw_table_row(buf, area, y, w, cells, row_style(position));
}

void draw_ah_row(tui::Buffer& buf, tui::Rect area, uint16_t y, const TableModel::AhCells& r, uint64_t position) {
  const auto& w = kAhWidths;
  std::array<CellText, 6> t;
  std::array<tui::CellSpan, 6> cells;
  put_symbol(t[0], r.sym);
  cells[0].style = kSymbolStyle;
  put_right(t[1], w[1], put_price, r.last.v);
  put_right(t[2], w[2], put_pct, r.chg.v);
  // After-hours rows always carry a change, so this column has no dash case.
  cells[2].style = signed_fg(r.chg.v);
  put_right(t[3], w[3], put_price, r.prev.v);
  cells[3].style = tui::fg(kDarkGray);
  put_right(t[4], w[4], put_volume, r.vol);
  put_right(t[5], w[5], put_dollars, r.dvol.v);
  for (size_t i = 0; i < cells.size(); ++i) cells[i].text = t[i].view();
  tui::draw_table_row(buf, area, y, w, cells, row_style(position));
}

// The titles, each after its blank; the row's style fills the rest of the row.
template <size_t N>
void draw_header(tui::Buffer& buf, tui::Rect area, const std::array<Column, N>& columns,
                 const std::array<uint16_t, N>& widths, tui::Color fg) {
  std::array<CellText, N> t;
  std::array<tui::CellSpan, N> cells;
  for (size_t i = 0; i < N; ++i) {
    // Title first, then its blank, since the text grows towards its start.
    t[i].prepend(columns[i].title);
    t[i].prepend(' ');
    cells[i].text = t[i].view();
  }
  // The header takes the table part's first line; the rows go under it.
  tui::draw_table_row(buf, area, area.y, widths, cells, tui::fg(fg).with_bold().with_underlined());
}

tui::Line tab_bar(const TableModel& m) {
  const tui::Style inactive = tui::fg(kDarkGray).with_bg(tui::Color::reset());
  tui::Line line;
  // Room for every span the bar can get: 2n-1 for the symbol tabs, two for the after-hours tab and
  // two for a search.
  line.reserve(2 * state::TABS.size() + 4);
  for (size_t i = 0; i < state::TABS.size(); ++i) {
    if (i > 0) line.push_back({" ", {}});
    // Tab values follow TABS' order, so index i names TABS[i]'s tab.
    const bool active = m.tab == state::Tab(i);
    line.push_back(
        {fmt::format("[{}]", state::TABS[i].label), active ? tui::fg(kBlack).with_bg(kWhite).with_bold() : inactive});
  }
  line.push_back({" ", {}});
  line.push_back({"[9:AH]", m.tab == state::AH_TAB ? tui::fg(kBlack).with_bg(kCyan).with_bold() : inactive});
  // After a search text cut for its length, what would follow it in the bar could not
  // show.
  if (m.search_mode) {
    line.push_back({"  ", {}});
    line.push_back({"Search: " + m.search + (m.search_cut ? "" : "_"), tui::fg(kYellow)});
  } else if (!m.search.empty()) {
    line.push_back({"  ", {}});
    line.push_back({"Filter: " + m.search, tui::fg(kCyan)});
  }
  return line;
}

}  // namespace

// The 24-byte mark is the one from which put_symbol, like fmt, pads nothing, so a cut text holds
// only what the column can show.
CellSymbol cell_symbol(const std::string& sym) {
  // Padded texts are short; a long one shows what fits in its six columns.
  if (sym.size() >= 24) return {std::string(tui::visible_prefix(sym, kSymbolColumn)), true};
  return {sym, false};
}

void draw_table(tui::Buffer& buf, tui::Rect area, const TableModel& m) {
  // Drawing is kept inside the buffer even when the given area reaches past it.
  area = area.intersection(buf.area());
  if (area.empty()) return;
  tui::draw_box(buf, area);
  const TableParts parts = table_parts(area);
  // With no room for the parts, the box's border alone shows.
  if (!parts.room) return;
  tui::draw_line(buf, parts.tab_bar, tab_bar(m));
  if (m.tab == state::AH_TAB) {
    draw_header(buf, parts.table, kAhColumns, kAhWidths, kCyan);
    for (size_t i = 0; i < m.ah_rows.size(); ++i)
      draw_ah_row(buf, parts.table, uint16_t(parts.table.y + 1 + i), m.ah_rows[i], i);
  } else {
    draw_header(buf, parts.table, kSymbolColumns, kSymbolWidths, kWhite);
    for (size_t i = 0; i < m.rows.size(); ++i)
      draw_symbol_row(buf, parts.table, uint16_t(parts.table.y + 1 + i), m.rows[i], i);
  }
  // The footer takes scroll and total from the model, so the model alone decides its text.
  render_footer(m.scroll, m.total, buf, parts.footer);
}

TableWindow table_window(const state::App& app, uint64_t total, tui::Rect area) {
  TableWindow w;
  TableModel& m = w.model;
  m.tab = app.tab;
  m.search_mode = app.search_mode;
  m.scroll = app.scroll;
  m.total = total;
  const TableParts parts = table_parts(area);
  if (!parts.room) return w;
  // The search is kept only as far as the bar's width, the most of it that could show.
  const std::string_view shown = tui::visible_prefix(app.search, parts.tab_bar.width);
  m.search = std::string(shown);
  // Cut when the shown prefix has fewer bytes than the text.
  m.search_cut = shown.size() < app.search.size();
  // The scroll may point past the end, so the window starts no later than the last row; e.g.
  // scroll 50 over 20 rows starts at row 19 and shows that row alone.
  w.first = total == 0 ? 0 : std::min<uint64_t>(app.scroll, total - 1);
  // Only the rows that land on screen under the header are taken.
  const uint64_t fit = parts.table.height > 0 ? parts.table.height - 1u : 0u;
  // What fits from first, capped at the list's end; e.g. total 100, first 95 and 28 that fit give
  // 5.
  w.count = std::min<uint64_t>(w.first + fit, total) - w.first;
  return w;
}

TableModel::SymbolCells cells_of(const SymbolRow& r) {
  return {cell_symbol(r.sym), {r.last}, {r.chg}, r.vol, {r.rvol}, {r.gap}, {r.hod}, r.hodc, {r.dvol}, r.vpm};
}

TableModel::AhCells cells_of(const AhRow& r) {
  return {cell_symbol(r.sym), {r.last}, {r.chg}, {r.prev}, r.vol, {r.dvol}};
}

TableModel table_model(const state::App& app, state::LiveView& view, tui::Rect area) {
  TableWindow w = table_window(app, view.total_rows(), area);
  // No room, or an empty list, leaves count at 0: the model goes out without rows.
  if (w.count == 0) return std::move(w.model);
  if (app.tab == state::AH_TAB) {
    std::vector<const AhRow*> rows;
    // The view hands back rows of the App, which the caller's App lock keeps in place; cells_of
    // copies what the cells show out of them.
    view.ah_rows(w.first, w.count, rows);
    for (const AhRow* r : rows) w.model.ah_rows.push_back(cells_of(*r));
  } else {
    std::vector<const SymbolRow*> rows;
    view.symbol_rows(app, w.first, w.count, rows);
    for (const SymbolRow* r : rows) w.model.rows.push_back(cells_of(*r));
  }
  return std::move(w.model);
}

}  // namespace screen
