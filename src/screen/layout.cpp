/*
 * Splits the screen into a summary band of up to 6 rows and the table band under it, and that
 * band's inside into tab bar, blank line, table and footer.
 */
#include "screen/layout.hpp"

#include <array>
#include <vector>

#include "tui/widgets.hpp"

namespace screen {

TableParts table_parts(tui::Rect band) {
  const tui::Rect inner = band.inner();
  // Fewer than 4 inner lines cannot give each part its line, so no parts are returned.
  if (band.empty() || inner.height < 4) return {};
  static constexpr std::array<tui::Constraint, 4> kParts = {tui::Constraint::length(1), tui::Constraint::length(1),
                                                            tui::Constraint::min(1), tui::Constraint::length(1)};
  const std::vector<tui::Rect> parts = tui::split_vertical(inner, kParts);
  return {true, parts[0], parts[2], parts[3]};
}

Layout layout(tui::Rect screen) {
  static constexpr std::array<tui::Constraint, 2> kBands = {tui::Constraint::length(6), tui::Constraint::min(0)};
  const std::vector<tui::Rect> bands = tui::split_vertical(screen, kBands);
  return {bands[0], bands[1], table_parts(bands[1])};
}

uint16_t table_data_rows(uint16_t rows) {
  const TableParts parts = layout(tui::Rect{0, 0, 120, rows}).table;
  // The table's first line is its header; e.g. 40 rows give a band of 34, an inside of 32, a table
  // of 29 and so 28 data rows.
  return parts.room && parts.table.height > 0 ? uint16_t(parts.table.height - 1) : 0;
}

}  // namespace screen
