/*
 * Tests render_footer, which draws the fixed key help followed by a one-based position over the
 * total. The tests cover the position text, the key and description colours, cutting at a narrow
 * right edge, and staying within a sub-area. Each check renders into a fresh buffer and compares
 * the whole screen text or the looks of individual cells.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "screen/panels.hpp"
#include "screen_support.hpp"
#include "support/buffer_text.hpp"

namespace screen {
namespace {

using namespace screen_test;
using namespace tui::colors;

// The twelve fixed pieces, 68 columns wide with their trailing gap; tests append the position
// text.
const std::string kKeys = "1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  ";

// Renders into a one-row buffer of the given width and returns that row's text.
std::string footer(uint64_t scroll, uint64_t total, uint16_t width = 80) {
  tui::Buffer buf(width, 1);
  render_footer(scroll, total, buf, buf.area());
  return support::screen_text(buf);
}

TEST(Footer, PositionText) {
  const uint64_t kMax = std::numeric_limits<uint64_t>::max();
  const struct {
    uint64_t scroll, total;
    const char* pos;
  } cases[] = {
      {0, 0, "0/0"},
      {7, 0, "0/0"},
      {0, 120, "1/120"},
      {5, 120, "6/120"},
      {119, 120, "120/120"},
      {500, 120, "120/120"},
      {kMax, 120, "120/120"},  // the addition saturates instead of wrapping to 0
      {kMax - 1, kMax, "18446744073709551615/18446744073709551615"},
  };
  // The position shows scroll + 1 capped at the total, or 0/0 for an empty list. For example,
  // scroll 500 of 120 shows 120/120.
  for (const auto& c : cases) {
    const std::string want = kKeys + c.pos;
    tui::Buffer buf(120, 1);
    render_footer(c.scroll, c.total, buf, buf.area());
    // The line holds 68 columns of keys, then the position, then blanks. For example, "6/120"
    // leaves 120 - 68 - 5 = 47 spaces.
    EXPECT_EQ(support::screen_text(buf), want + std::string(120 - 68 - std::string(c.pos).size(), ' '))
        << c.scroll << " of " << c.total;
  }
}

TEST(Footer, PiecesAndColours) {
  tui::Buffer buf(80, 1);
  render_footer(5, 120, buf, buf.area());
  // The twelve fixed pieces take 68 columns; the position starts in the 69th.
  EXPECT_EQ(find_col(buf, 0, "6/120"), 68);
  for (const char* key : {"1-9", "↑↓jk", "PgUp/PgDn", "/", "Esc", "q"}) {
    EXPECT_TRUE(text_looks(buf, 0, key, fg_look(kYellow))) << key;
  }
  for (const char* desc : {":tabs  ", ":scroll  ", ":page  ", ":search  ", ":clear  ", ":quit  "}) {
    EXPECT_TRUE(text_looks(buf, 0, desc, Look{})) << desc;
  }
  EXPECT_TRUE(text_looks(buf, 0, "6/120", fg_look(kDarkGray)));
  EXPECT_EQ(look(buf, 79, 0), Look{});  // nothing past the text
}

TEST(Footer, NarrowLineCutsAtTheRightEdge) {
  // Width 67 drops the last column of the gap, width 20 cuts mid-word, and width 70 leaves two
  // columns for the position.
  EXPECT_EQ(footer(0, 120, 67), "1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit ");
  EXPECT_EQ(footer(0, 120, 20), "1-9:tabs  ↑↓jk:scrol");
  EXPECT_EQ(footer(0, 120, 70), kKeys + "1/");
}

TEST(Footer, StaysInsideItsArea) {
  tui::Buffer buf(90, 3);
  // The area starts at column 4 of row 1 and is 75 wide. Keys plus "1/9" take 71 columns, so 15
  // blanks follow, and rows 0 and 2 stay untouched.
  render_footer(0, 9, buf, tui::Rect{4, 1, 75, 1});
  EXPECT_EQ(support::screen_text(buf), std::string(90, ' ') + "\n    " + kKeys + "1/9" + std::string(90 - 4 - 71, ' ') +
                                           "\n" + std::string(90, ' '));
}

}  // namespace
}  // namespace screen
