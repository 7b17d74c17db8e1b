/*
 * Drives handle_key through scripted key sequences and checks, after each key, its quit result and
 * whichever of scroll, search text, search mode and tab the step names. A Scenario sets the
 * starting state and the page height. run replays its steps, passing the reference's total_rows
 * for the current state as the list length each time, so a search typed mid-scenario narrows the
 * scroll bound at once. The tables pin scroll clamping, the keys search mode takes as text, tab
 * selection by digit, and which key and modifier pairs quit.
 */
#include "state/keys.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "reference/rows.hpp"
#include "row_fixture.hpp"
#include "state/tabs.hpp"

namespace state {
namespace {

using tui::KeyCode;
using tui::KeyEvent;

// Shorthands for a character key with optional modifiers, a Control character, and a non-character
// key.
KeyEvent ch(char32_t c, uint8_t mods = tui::kNoModifier) { return KeyEvent::character(c, mods); }
KeyEvent ctrl(char32_t c) { return KeyEvent::character(c, tui::kControl); }
KeyEvent key(KeyCode code, uint8_t mods = tui::kNoModifier) { return KeyEvent::key(code, mods); }

// What the record looks like after one key; unset fields are not checked.
struct After {
  // Each optional is compared only when set, so a step states just what it cares about.
  std::optional<uint64_t> scroll = std::nullopt;
  std::optional<std::string> search = std::nullopt;
  std::optional<bool> search_mode = std::nullopt;
  std::optional<Tab> tab = std::nullopt;
  // Always compared, unlike the optionals: every step asserts handle_key's return, so leaving this
  // false asserts the key does not quit.
  bool quit = false;
};

struct Step {
  KeyEvent key;
  After after;
};

struct Scenario {
  const char* name;
  size_t rows = 0;  // priced symbol rows S0..S<rows-1>
  // Passed to app_with_rows with rows. The cap test shows a cap below rows shortening the symbol
  // tab: 80 rows, cap 50 and page 30 put the bottom at scroll 20.
  uint64_t max_rows = 1000;
  size_t ah_rows = 0;
  Tab tab = Tab::kVolume;
  uint64_t scroll = 0;
  std::string search = {};
  bool search_mode = false;
  // Page height handed to handle_key. PageUp and PageDown move by it, and the bottom scroll is the
  // list length minus it, floored at 0.
  uint16_t page = 30;
  std::vector<Step> steps = {};
};

void run(const Scenario& s) {
  SCOPED_TRACE(s.name);
  App app = state_test::app_with_rows(s.rows, s.max_rows);
  for (size_t i = 0; i < s.ah_rows; ++i) app.ah_rows.push_back(state_test::ah_row("H" + std::to_string(i)));
  app.tab = s.tab;
  app.scroll = s.scroll;
  app.search = s.search;
  app.search_mode = s.search_mode;
  for (size_t i = 0; i < s.steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    const After& want = s.steps[i].after;
    // The length is recomputed from the reference before every key, because typing or clearing a
    // search changes it between steps.
    EXPECT_EQ(handle_key(s.steps[i].key, app, s.page, reference::total_rows(app)), want.quit);
    if (want.scroll) {
      EXPECT_EQ(app.scroll, *want.scroll);
    }
    if (want.search) {
      EXPECT_EQ(app.search, *want.search);
    }
    if (want.search_mode) {
      EXPECT_EQ(app.search_mode, *want.search_mode);
    }
    if (want.tab) {
      EXPECT_EQ(app.tab, *want.tab);
    }
  }
}

After scroll(uint64_t v) { return After{.scroll = v}; }
// For keys typed in search mode: the text, search mode still on, and scroll, which typing resets
// to 0 unless the step says otherwise.
After text(std::string search, uint64_t scroll_after = 0) {
  return After{.scroll = scroll_after, .search = std::move(search), .search_mode = true};
}

// With 100 rows and page 30 the bottom is 100 - 30 = 70, so PageDown goes 30, 60, then clamps at
// 70. Up, k and PageUp walk back and stop at 0.
TEST(Keys, Scrolling) {
  // In the shrunk list (20 rows, page 10, scroll 50) Down clamps straight to 10, while Up and
  // PageUp only subtract (49, 39) until PageDown clamps again. Search s1 leaves 11 rows, so page 5
  // stops at 6. PageUp from UINT64_MAX subtracts without wrapping.
  const Scenario scenarios[] = {
      {.name = "100 rows, page 30",
       .rows = 100,
       .steps = {{key(KeyCode::kPageDown), scroll(30)},
                 {key(KeyCode::kPageDown), scroll(60)},
                 {key(KeyCode::kPageDown), scroll(70)},
                 {key(KeyCode::kPageDown), scroll(70)},
                 {key(KeyCode::kDown), scroll(70)},
                 {ch('j'), scroll(70)},
                 {key(KeyCode::kUp), scroll(69)},
                 {ch('k'), scroll(68)},
                 {key(KeyCode::kPageUp), scroll(38)},
                 {key(KeyCode::kPageUp), scroll(8)},
                 {key(KeyCode::kPageUp), scroll(0)},
                 {key(KeyCode::kUp), scroll(0)},
                 {ch('k'), scroll(0)},
                 {ch('j'), scroll(1)},
                 {key(KeyCode::kDown), scroll(2)}}},
      {.name = "10 rows, page 30",
       .rows = 10,
       .steps = {{key(KeyCode::kDown), scroll(0)}, {key(KeyCode::kPageDown), scroll(0)}, {ch('j'), scroll(0)}}},
      {.name = "shrunk list, Down", .rows = 20, .scroll = 50, .page = 10, .steps = {{key(KeyCode::kDown), scroll(10)}}},
      {.name = "shrunk list, Up then PageDown",
       .rows = 20,
       .scroll = 50,
       .page = 10,
       .steps = {{key(KeyCode::kUp), scroll(49)},
                 {key(KeyCode::kPageUp), scroll(39)},
                 {key(KeyCode::kPageDown), scroll(10)}}},
      {.name = "symbol tab bounded by its cap",
       .rows = 80,
       .max_rows = 50,
       .steps = {{key(KeyCode::kPageDown), scroll(20)}, {key(KeyCode::kPageDown), scroll(20)}}},
      {.name = "after-hours tab bounded by its own list",
       .rows = 5,
       .ah_rows = 80,
       .tab = AH_TAB,
       .steps = {{key(KeyCode::kPageDown), scroll(30)},
                 {key(KeyCode::kPageDown), scroll(50)},
                 {key(KeyCode::kDown), scroll(50)}}},
      {.name = "bottom limit under the current search",  // S1, S10..S19: 11 rows
       .rows = 100,
       .search = "s1",
       .page = 5,
       .steps = {{key(KeyCode::kPageDown), scroll(5)}, {key(KeyCode::kPageDown), scroll(6)}}},
      {.name = "huge scroll saturates",
       .rows = 100,
       .scroll = UINT64_MAX,
       .steps = {{key(KeyCode::kPageUp), scroll(UINT64_MAX - 30)}, {key(KeyCode::kPageDown), scroll(70)}}},
      {.name = "page height 0 moves nothing by page",
       .rows = 3,
       .page = 0,
       .steps = {{key(KeyCode::kPageDown), scroll(0)}, {key(KeyCode::kDown), scroll(1)}}},
  };
  for (const Scenario& s : scenarios) run(s);
}

// '/' opens search with empty text and scroll 0, dropping the old filter. Enter leaves the mode
// keeping text and scroll, and Esc leaves it and empties the text.
TEST(Keys, SearchMode) {
  // While searching, q, Control c and a digit are typed as text instead of quitting or picking a
  // tab. Backspace removes a whole UTF-8 character of two, three or four bytes. Surrogates and
  // codes past U+10FFFF are not added.
  const Scenario scenarios[] = {
      {.name = "/abc, Backspace, Enter, then Esc",
       .rows = 100,
       .scroll = 5,
       .search = "old",
       .steps = {{ch('/'), text("")},
                 {ch('a'), text("a")},
                 {ch('b'), text("ab")},
                 {ch('c'), text("abc")},
                 {key(KeyCode::kBackspace), text("ab")},
                 {key(KeyCode::kEnter), {.scroll = 0, .search = "ab", .search_mode = false}},
                 {key(KeyCode::kEsc), {.scroll = 0, .search = "", .search_mode = false}}}},
      {.name = "quit, tab and scroll keys are typed",
       .tab = Tab::kGaps,
       .search_mode = true,
       .steps = {{ch('q'), text("q")},
                 {ctrl('c'), text("qc")},
                 {ch('q', tui::kAlt | tui::kControl), text("qcq")},
                 {ch('2'), {.search = "qcq2", .tab = Tab::kGaps}},
                 {ch('j'), text("qcq2j")},
                 {ch('/'), text("qcq2j/")},
                 {ch('Q', tui::kShift), text("qcq2j/Q")}}},
      {.name = "Backspace removes one whole character",
       .search = "x",
       .search_mode = true,
       .steps = {{ch(U'é'), text("xé")},
                 {key(KeyCode::kBackspace), text("x")},
                 {ch(U'€'), text("x€")},
                 {key(KeyCode::kBackspace), text("x")},
                 {ch(U'😀'), text("x😀")},
                 {key(KeyCode::kBackspace), text("x")},
                 {key(KeyCode::kBackspace), text("")},
                 {key(KeyCode::kBackspace), text("")}}},
      {.name = "Backspace on an empty search still resets scroll",
       .scroll = 9,
       .search_mode = true,
       .steps = {{key(KeyCode::kBackspace), text("", 0)}}},
      {.name = "Enter keeps the scroll and the filter",
       .scroll = 9,
       .search = "ab",
       .search_mode = true,
       .steps = {{key(KeyCode::kEnter), {.scroll = 9, .search = "ab", .search_mode = false}}}},
      {.name = "Esc leaves search mode and empties the text",
       .scroll = 9,
       .search = "ab",
       .search_mode = true,
       .steps = {{key(KeyCode::kEsc), {.scroll = 0, .search = "", .search_mode = false}}}},
      {.name = "other keys do nothing",
       .rows = 100,
       .scroll = 9,
       .search = "s",
       .search_mode = true,
       .steps = {{key(KeyCode::kUp), text("s", 9)},
                 {key(KeyCode::kDown), text("s", 9)},
                 {key(KeyCode::kPageDown), text("s", 9)},
                 {key(KeyCode::kLeft), text("s", 9)},
                 {key(KeyCode::kHome), text("s", 9)},
                 {key(KeyCode::kTab), text("s", 9)},
                 {key(KeyCode::kDelete), text("s", 9)},
                 {KeyEvent{KeyCode::kF, 0, 1}, text("s", 9)},
                 {key(KeyCode::kNull), text("s", 9)}}},
      {.name = "a code that is no Unicode scalar value is dropped",
       .scroll = 4,
       .search = "a",
       .search_mode = true,
       .steps = {{ch(char32_t(0xD800)), text("a", 4)}, {ch(char32_t(0x110000)), text("a", 4)}}},
  };
  for (const Scenario& s : scenarios) run(s);
}

// Outside search mode a digit picks a tab and resets scroll, even when that tab is already active.
TEST(Keys, NormalMode) {
  // '9' picks AH_TAB, and both '8' and '0' pick Tab::kAll. Control is dropped for digits and for
  // j, k and /. Shifted capitals do nothing, so Shift Q and Control Shift C do not quit. Esc
  // clears the search without entering search mode.
  const Scenario scenarios[] = {
      {.name = "re-selecting the active tab resets scroll",
       .rows = 100,
       .tab = Tab::kGainers,
       .scroll = 15,
       .steps = {{ch('2'), {.scroll = 0, .tab = Tab::kGainers}}}},
      {.name = "digits select tabs",
       .rows = 100,
       .scroll = 15,
       .steps = {{ch('9'), {.scroll = 0, .tab = AH_TAB}},
                 {ch('1'), {.scroll = 0, .tab = Tab::kVolume}},
                 {ctrl('3'), {.scroll = 0, .tab = Tab::kLosers}},
                 {ch('8'), {.scroll = 0, .tab = Tab::kAll}},
                 {ch('0'), {.scroll = 0, .tab = Tab::kAll}}}},
      {.name = "letters are case-sensitive",
       .rows = 100,
       .scroll = 5,
       .steps = {{ch('Q', tui::kShift), scroll(5)},
                 {ch('C', tui::kControl | tui::kShift), scroll(5)},
                 {ch('J', tui::kShift), scroll(5)},
                 {ch('K', tui::kShift), scroll(5)},
                 {ch('c'), scroll(5)}}},
      {.name = "Control is ignored but for c",
       .rows = 100,
       .steps = {{ctrl('j'), scroll(1)},
                 {ch('j', tui::kAlt), scroll(2)},
                 {ctrl('k'), scroll(1)},
                 {ctrl('/'), {.scroll = 0, .search = "", .search_mode = true}}}},
      {.name = "Esc empties the search and stays in normal mode",
       .rows = 100,
       .scroll = 7,
       .search = "ab",
       .steps = {{key(KeyCode::kEsc), {.scroll = 0, .search = "", .search_mode = false}}}},
      {.name = "other keys do nothing",
       .rows = 100,
       .scroll = 7,
       .search = "s",
       .steps = {{key(KeyCode::kLeft), {.scroll = 7, .search = "s", .search_mode = false, .tab = Tab::kVolume}},
                 {key(KeyCode::kRight), scroll(7)},
                 {key(KeyCode::kHome), scroll(7)},
                 {key(KeyCode::kEnd), scroll(7)},
                 {key(KeyCode::kTab), scroll(7)},
                 {key(KeyCode::kBackTab), scroll(7)},
                 {key(KeyCode::kInsert), scroll(7)},
                 {key(KeyCode::kDelete), scroll(7)},
                 {key(KeyCode::kEnter), scroll(7)},
                 {key(KeyCode::kBackspace), {.scroll = 7, .search = "s", .search_mode = false}},
                 {KeyEvent{KeyCode::kF, 0, 5}, scroll(7)},
                 {ch('x'), {.scroll = 7, .search = "s", .search_mode = false, .tab = Tab::kVolume}}}},
  };
  for (const Scenario& s : scenarios) run(s);
}

// q quits with every modifier tried here, c only with Control (alone or with Alt). Esc, Shift Q,
// plain c, Alt c, and a kChar event built by KeyEvent::key with Control do not.
TEST(Keys, QuitKeys) {
  struct Case {
    KeyEvent key;
    bool quit;
  };
  const Case cases[] = {
      {ch('q'), true},
      {ch('q', tui::kAlt), true},
      {ctrl('q'), true},
      {ctrl('c'), true},
      {ch('c', tui::kControl | tui::kAlt), true},
      {ch('c'), false},
      {ch('c', tui::kAlt), false},
      {ch('Q', tui::kShift), false},
      {key(KeyCode::kEsc), false},
      {key(KeyCode::kChar, tui::kControl), false},
  };
  for (const Case& c : cases) {
    // No rows are added, so the length passed is 0. Scroll is set to 3 to see whether a quitting
    // key leaves it.
    App app(50);
    app.scroll = 3;
    EXPECT_EQ(handle_key(c.key, app, 30, reference::total_rows(app)), c.quit)
        << char(c.key.ch) << " mods " << int(c.key.modifiers);
    // A quitting key changes no state: scroll stays 3 and search mode stays off.
    if (c.quit) {
      EXPECT_EQ(app.scroll, 3u);
      EXPECT_FALSE(app.search_mode);
    }
  }
}

}  // namespace
}  // namespace state
