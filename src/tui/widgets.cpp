/*
 * Computes vertical layouts and draws boxes, styled lines, paragraphs and table rows into a
 * Buffer. Every drawing function first clips its area to the buffer's area and returns early when
 * nothing is left, so callers may pass rectangles that hang off the screen. split_vertical only
 * computes rectangles; draw_box returns the inner rectangle that the other drawers are meant to
 * fill, and draw_paragraph hands each of its rows to draw_line. Nothing is kept between calls.
 */
#include "tui/widgets.hpp"

#include <algorithm>

namespace tui {

// Heights start at zero and are handed out in three passes from the rows left. Example: height 10
// with {length 3, min 2, length 8} gives the Min part 2 (8 left), the first Length 3 (5 left), the
// second Length only 5 (0 left), so the parts are 3, 2 and 5 rows, in constraint order.
std::vector<Rect> split_vertical(Rect area, std::span<const Constraint> constraints) {
  std::vector<uint16_t> heights(constraints.size(), 0);
  uint16_t left = area.height;
  // Clamping to `left` keeps the sum of heights within area.height and keeps `left` from wrapping
  // below zero.
  auto give = [&](size_t i, uint16_t want) {
    const uint16_t n = std::min(want, left);
    heights[i] += n;
    left = uint16_t(left - n);
  };
  for (size_t i = 0; i < constraints.size(); ++i)
    if (constraints[i].kind == Constraint::Kind::kMin) give(i, constraints[i].value);
  for (size_t i = 0; i < constraints.size(); ++i)
    if (constraints[i].kind == Constraint::Kind::kLength) give(i, constraints[i].value);
  // Only the first Min part takes the remainder; with no Min part, leftover rows stay unused below
  // the last part.
  for (size_t i = 0; i < constraints.size(); ++i)
    if (constraints[i].kind == Constraint::Kind::kMin) {
      give(i, left);
      break;
    }

  std::vector<Rect> parts;
  parts.reserve(constraints.size());
  // Parts are stacked with no gaps, so each part's y is the sum of the heights above it.
  uint16_t y = area.y;
  for (uint16_t h : heights) {
    parts.push_back(Rect{area.x, y, area.width, h});
    y = uint16_t(y + h);
  }
  return parts;
}

Rect draw_box(Buffer& buf, Rect area, std::string_view title, const Style& border) {
  area = area.intersection(buf.area());
  if (area.empty()) return area.inner();
  const uint16_t x0 = area.x, y0 = area.y;
  // x1 and y1 are the last column and row inside the area; for a 1-wide box x1 equals x0.
  const uint16_t x1 = uint16_t(area.right() - 1), y1 = uint16_t(area.bottom() - 1);

  // Top border: corner, title, line, corner.
  buf.set_string(x0, y0, "┌", border);
  uint16_t x = uint16_t(x0 + 1);
  // set_string returns the column after the title, where the horizontal line then starts; the
  // limit of width - 2 keeps the title off the top-right corner.
  if (area.width > 2 && !title.empty()) x = buf.set_string(x, y0, title, Style{}, uint16_t(area.width - 2));
  if (x < x1) buf.fill(Rect{x, y0, uint16_t(x1 - x), 1}, "─", border);
  if (area.width >= 2) buf.set_string(x1, y0, "┐", border);

  if (area.height >= 2) {
    // Sides row by row, the left before the right: a 1-wide box writes its one column twice.
    const uint16_t inner_rows = uint16_t(y1 - y0 - 1);
    buf.fill(Rect{x0, uint16_t(y0 + 1), 1, inner_rows}, "│", border);
    if (area.width >= 2) buf.fill(Rect{x1, uint16_t(y0 + 1), 1, inner_rows}, "│", border);
    buf.set_string(x0, y1, "└", border);
    // The bottom line is drawn only when at least one column lies between the two corners.
    if (x1 > x0 + 1) buf.fill(Rect{uint16_t(x0 + 1), y1, uint16_t(x1 - x0 - 1), 1}, "─", border);
    if (area.width >= 2) buf.set_string(x1, y1, "┘", border);
  }
  return area.inner();
}

void draw_line(Buffer& buf, Rect area, const Line& line, const Style& base) {
  area = area.intersection(buf.area());
  if (area.empty()) return;
  const Rect row{area.x, area.y, area.width, 1};
  if (base != Style{}) buf.set_style(row, base);
  uint16_t x = area.x;
  for (const Span& span : line) {
    if (x >= area.right()) break;
    // The limit is the columns left before the right edge, so put_text never writes past it;
    // run.end is where the next piece starts.
    const Buffer::TextRun run = buf.put_text(x, area.y, span.text, span.style, uint16_t(area.right() - x));
    x = run.end;
    // Whatever follows a piece that was cut would be drawn out of place.
    if (!run.complete) break;
  }
}

void draw_paragraph(Buffer& buf, Rect area, std::span<const Line> lines, const Style& base) {
  area = area.intersection(buf.area());
  if (area.empty()) return;
  if (base != Style{}) buf.set_style(area, base);
  const size_t n = std::min<size_t>(lines.size(), area.height);
  // Each line gets a one-row rectangle; `base` is not passed on, as it was already set over the
  // whole area.
  for (size_t i = 0; i < n; ++i) draw_line(buf, Rect{area.x, uint16_t(area.y + i), area.width, 1}, lines[i]);
}

void draw_table_row(Buffer& buf, Rect area, uint16_t y, std::span<const uint16_t> widths,
                    std::span<const CellSpan> cells, const Style& row_style) {
  area = area.intersection(buf.area());
  if (area.empty() || y < area.y || y >= area.bottom()) return;
  buf.set_style(Rect{area.x, y, area.width, 1}, row_style);
  // x is 32 bits wide so that adding a column width and its gap cannot wrap past 65535 and start
  // again near the left; the loop ends once x reaches the right edge.
  uint32_t x = area.x;
  const size_t n = std::min(widths.size(), cells.size());
  for (size_t i = 0; i < n && x < area.right(); ++i) {
    // Only the last column that starts inside the area can be cut part way here.
    const uint32_t w = std::min<uint32_t>(widths[i], area.right() - x);
    buf.set_string(uint16_t(x), y, cells[i].text, cells[i].style, uint16_t(w));
    // The next column starts after this column's full width plus one gap column, whatever the
    // length of this cell's text.
    x += uint32_t(widths[i]) + 1;
  }
}

}  // namespace tui
