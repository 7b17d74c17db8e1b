#pragma once
// Where a frame's parts lie, computed from the screen's size alone: the panels draw into
// it, and the key handler's page is the number of data rows it gives the table.
#include <cstdint>

#include "tui/rect.hpp"

namespace screen {

// The parts inside the table band's box, top to bottom: the tab bar, a blank line, the
// table (its header and rows) and the footer. A box whose inside is under 4 lines has no
// room for them and shows its border alone.
struct TableParts {
  bool room = false;
  tui::Rect tab_bar, table, footer;
};
TableParts table_parts(tui::Rect band);

struct Layout {
  tui::Rect summary;     // the top 6 rows (fewer on a lower screen)
  tui::Rect table_band;  // the rest
  TableParts table;
};
Layout layout(tui::Rect screen);

// The data rows the table shows under its header on a screen `rows` high (the width does
// not matter): the screen less the 12 rows of the summary band, the table band's box,
// tab bar, blank line, header and footer. It is what a page key scrolls: with a larger
// page, the last rows of a long list could never be scrolled into view.
uint16_t table_data_rows(uint16_t rows);

}  // namespace screen
