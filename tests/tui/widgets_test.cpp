/*
 * Tests for the tui layout and drawing helpers. Each test draws into a small Buffer, then compares
 * the whole screen through support::screen_text and checks the colours or attributes of chosen
 * cells through buf.at(x, y). Table-driven cases cover the edges: areas too short or narrow for
 * their content, zero-sized areas, areas clipped by the buffer, and rows drawn below their area.
 * The expected strings are the reference for what each helper writes and what it leaves untouched.
 */
#include "tui/widgets.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/buffer_text.hpp"

namespace tui {
namespace {

using K = Constraint;

// Parts are expected to stack from area.y downwards, each with the area's x and width. For the
// 16-row table case, the three Length(1) parts take 3 rows and the Min part gets the remaining 13.
TEST(SplitVertical, LengthAndMinParts) {
  struct Case {
    Rect area;
    std::vector<Constraint> constraints;
    std::vector<uint16_t> heights;
  };
  const std::vector<Constraint> bands{K::length(6), K::min(0)};
  const std::vector<Constraint> table{K::length(1), K::length(1), K::min(1), K::length(1)};
  // With bands and only 4 rows, Length(6) is cut to the 4 rows there are and Min(0) gets nothing.
  // With 0 rows, both parts are still returned with zero height.
  const Case cases[] = {
      {{0, 0, 80, 24}, bands, {6, 18}},
      {{0, 0, 80, 6}, bands, {6, 0}},
      {{0, 0, 80, 4}, bands, {4, 0}},
      {{0, 0, 80, 0}, bands, {0, 0}},
      {{1, 7, 78, 4}, table, {1, 1, 1, 1}},
      {{1, 7, 78, 16}, table, {1, 1, 13, 1}},
      // Too short: the Min part keeps its minimum, the last Length part goes short.
      {{1, 7, 78, 3}, table, {1, 1, 1, 0}},
      {{0, 0, 10, 5}, {K::length(2), K::length(2)}, {2, 2}},  // no Min part: rows left over stay unused
  };
  for (const Case& c : cases) {
    const std::vector<Rect> parts = split_vertical(c.area, c.constraints);
    ASSERT_EQ(parts.size(), c.heights.size());
    // The expected y of each part is the previous part's y plus its height. The uint16_t cast is
    // needed because the sum is promoted to int.
    uint16_t y = c.area.y;
    for (size_t i = 0; i < parts.size(); ++i) {
      EXPECT_EQ(parts[i], (Rect{c.area.x, y, c.area.width, c.heights[i]}))
          << "height " << c.area.height << ", part " << i;
      y = uint16_t(y + c.heights[i]);
    }
  }
}

// The inner rect is the area shrunk by one cell on every side: 12x4 at the origin gives {1, 1, 10,
// 2}. The title starts right after the top-left corner, so 'T' is at x=2, while x=9 is a border
// dash.
TEST(DrawBox, BorderTitleAndInner) {
  Buffer buf(12, 4);
  const Rect inner = draw_box(buf, buf.area(), " Title ", fg(colors::kRed));
  EXPECT_EQ(inner, (Rect{1, 1, 10, 2}));
  EXPECT_EQ(support::screen_text(buf),
            "┌ Title ───┐\n"
            "│          │\n"
            "│          │\n"
            "└──────────┘");
  EXPECT_EQ(buf.at(0, 0).fg, colors::kRed);
  EXPECT_EQ(buf.at(9, 0).fg, colors::kRed);
  EXPECT_EQ(buf.at(2, 0).fg, Color::reset()) << "the title keeps the cells' own style";
  EXPECT_EQ(buf.at(5, 1).fg, Color::reset()) << "the inside is left alone";
}

// Width 8 leaves cells 1 to 6 between the corners. The 19-character title is cut to its first 6
// characters, " Amber", and the right corner is still drawn.
TEST(DrawBox, TitleIsCutBeforeTheCorner) {
  Buffer buf(8, 3);
  draw_box(buf, buf.area(), " Ambertide Scanner ");
  EXPECT_EQ(support::screen_text(buf),
            "┌ Amber┐\n"
            "│      │\n"
            "└──────┘");
}

TEST(DrawBox, SmallAreasDrawWhatFits) {
  struct Case {
    Rect area;
    std::string shown;
    Rect inner;
  };
  // A 2x2 area has room only for corners, and a 1-wide area only for its left column. A 1-high
  // area gets just its top row with the title. A 0-wide area draws nothing and returns an all-zero
  // rect. The last case is clipped to a 2x2 area at (2,1), so its inner rect starts one cell
  // further in, at (3,2), with no size.
  const Case cases[] = {
      {{1, 0, 2, 2}, " ┌┐ \n └┘ \n    ", {2, 1, 0, 0}}, {{1, 0, 1, 3}, " ┌  \n │  \n └  ", {2, 1, 0, 0}},
      {{0, 1, 4, 1}, "    \n┌T─┐\n    ", {1, 2, 0, 0}}, {{0, 0, 0, 3}, "    \n    \n    ", {0, 0, 0, 0}},
      {{2, 1, 5, 5}, "    \n  ┌┐\n  └┘", {3, 2, 0, 0}},  // clipped to the buffer
  };
  for (const Case& c : cases) {
    Buffer buf(4, 3);
    EXPECT_EQ(draw_box(buf, c.area, "T"), c.inner) << c.shown;
    EXPECT_EQ(support::screen_text(buf), c.shown);
  }
}

// Only the first row of the area is drawn (y=1). The 8 columns from x=2 to x=9 hold "ab", " " and
// the first 5 letters of the third piece, so x=10 stays untouched.
TEST(DrawLine, PiecesLeftToRightCutAtTheRightEdge) {
  Buffer buf(12, 2);
  const Line line{{"ab", fg(colors::kYellow)}, {" ", {}}, {"cdefghijklmn", fg(colors::kCyan).with_bold()}};
  draw_line(buf, Rect{2, 1, 8, 3}, line);
  EXPECT_EQ(support::screen_text(buf),
            "            \n"
            "  ab cdefg  ");
  EXPECT_EQ(buf.at(2, 1).fg, colors::kYellow);
  EXPECT_EQ(buf.at(4, 1).fg, Color::reset());
  EXPECT_EQ(buf.at(5, 1).fg, colors::kCyan);
  EXPECT_TRUE(buf.at(9, 1).bold);
  EXPECT_EQ(buf.at(10, 1).fg, Color::reset()) << "nothing beyond the area";

  // A wide character cut at the edge ends the line: no later piece fills the gap.
  Buffer wide(4, 1);
  // The wide character needs 2 cells but only x=3 is left, so nothing more is drawn. The "d" piece
  // does not move into the blank cell either.
  draw_line(wide, wide.area(), Line{{"abc中", {}}, {"d", {}}});
  EXPECT_EQ(support::screen_text(wide), "abc ");
}

TEST(DrawLine, BaseStyleCoversTheRow) {
  Buffer buf(6, 1);
  // The base style is laid over the whole row width first. Each piece's own style is then applied
  // on top, so its foreground shows over the base background.
  draw_line(buf, buf.area(), Line{{"ab", fg(colors::kRed)}}, Style{}.with_bg(colors::kDarkGray));
  EXPECT_EQ(buf.at(0, 0).bg, colors::kDarkGray);
  EXPECT_EQ(buf.at(0, 0).fg, colors::kRed);
  EXPECT_EQ(buf.at(5, 0).bg, colors::kDarkGray);
}

TEST(DrawParagraph, LinesBeyondTheHeightAreCut) {
  Buffer buf(6, 4);
  const std::array<Line, 4> lines{Line{{"one", {}}}, Line{{"two", {}}, {"+", fg(colors::kGreen)}}, Line{{"three", {}}},
                                  Line{{"four", {}}}};
  // The area is 4 columns by 2 rows at (1,1), so only "one" and "two+" appear. The green "+" lands
  // at x=4, the area's last column.
  draw_paragraph(buf, Rect{1, 1, 4, 2}, lines);
  EXPECT_EQ(support::screen_text(buf),
            "      \n"
            " one  \n"
            " two+ \n"
            "      ");
  EXPECT_EQ(buf.at(4, 2).fg, colors::kGreen);
}

// Columns are separated by one blank cell: x 0-3, 5-7 and 9-13, with x 14-16 left blank. "ABCDEF"
// is cut to 4 cells and "12345" to 3. The row argument is the offset from the area's top, so row 3
// falls outside a 3-row area and draws nothing.
TEST(DrawTableRow, ColumnsGapsAndRowStyles) {
  const std::array<uint16_t, 3> widths{4, 3, 5};
  const Color stripe = Color::rgb(20, 20, 28);
  const std::array<CellSpan, 3> header{{{"Sym", {}}, {"Px", {}}, {"Chg", {}}}};
  const std::array<CellSpan, 3> first{
      {{"ABCDEF", fg(colors::kWhite).with_bold()}, {"1.5", {}}, {"+2%", fg(colors::kGreen)}}};
  const std::array<CellSpan, 2> second{{{"XY", {}}, {"12345", {}}}};  // long text cut, missing cell blank
  Buffer buf(17, 3);
  draw_table_row(buf, buf.area(), 0, widths, header, fg(colors::kWhite).with_bold().with_underlined());
  draw_table_row(buf, buf.area(), 1, widths, first, {});
  draw_table_row(buf, buf.area(), 2, widths, second, Style{}.with_bg(stripe));
  draw_table_row(buf, buf.area(), 3, widths, second, {});  // below the area: nothing
  EXPECT_EQ(support::screen_text(buf),
            "Sym  Px  Chg     \n"
            "ABCD 1.5 +2%     \n"
            "XY   123         ");

  for (uint16_t x = 0; x < 17; ++x) {
    EXPECT_TRUE(buf.at(x, 0).underlined) << "header style over the whole width, gaps included: " << x;
    EXPECT_EQ(buf.at(x, 2).bg, stripe) << "row style over the whole width: " << x;
    EXPECT_EQ(buf.at(x, 1).bg, Color::reset());
  }
  EXPECT_EQ(buf.at(9, 1).fg, colors::kGreen);
  EXPECT_EQ(buf.at(9, 2).fg, Color::reset());
  EXPECT_EQ(buf.at(9, 2).bg, stripe) << "the cell's text keeps the row background";
  EXPECT_TRUE(buf.at(0, 1).bold);
  EXPECT_FALSE(buf.at(4, 1).bold) << "gap keeps the row style only";
}

// The area covers x 1 to 7. The second column would span x 6 to 8, so "1.5" keeps only "1.", and
// the header underline stops at x=7.
TEST(DrawTableRow, AreaNarrowerThanTheColumnsCutsAtItsRightEdge) {
  const std::array<uint16_t, 3> widths{4, 3, 5};
  const std::array<CellSpan, 3> header{{{"Sym", {}}, {"Px", {}}, {"Chg", {}}}};
  const std::array<CellSpan, 3> row{{{"AB", {}}, {"1.5", {}}, {"+2%", {}}}};
  Buffer buf(12, 3);
  const Rect area{1, 0, 7, 3};
  draw_table_row(buf, area, 0, widths, header, Style{}.with_underlined());
  draw_table_row(buf, area, 1, widths, row, {});
  EXPECT_EQ(support::screen_text(buf),
            " Sym  Px    \n"
            " AB   1.    \n"
            "            ");
  EXPECT_TRUE(buf.at(7, 0).underlined);
  EXPECT_FALSE(buf.at(8, 0).underlined) << "nothing right of the area";
}

}  // namespace
}  // namespace tui
