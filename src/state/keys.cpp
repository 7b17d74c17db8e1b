#include "state/keys.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <tuple>

#include "tui/utf8.hpp"

namespace state {
namespace {

using tui::KeyCode;
using tui::KeyEvent;

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint64_t saturating_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

// The largest scroll that still fills a page.
uint64_t bottom_limit(uint64_t row_count, uint16_t page_height) { return saturating_sub(row_count, page_height); }

// Edits of the search text note how much of it stays as it was (App.changes).
void clear_search(App& app) {
  app.search.clear();
  app.changes.search_kept = 0;
}
void pop_search(App& app) {
  tui::utf8::pop_last(app.search);
  app.changes.search_kept = std::min(app.changes.search_kept, app.search.size());
}

void search_mode_key(const KeyEvent& key, App& app) {
  switch (key.code) {
    case KeyCode::kChar:
      // Modifiers do not matter here: Ctrl+C types a c. A code that is no Unicode
      // scalar value cannot be encoded, so it is dropped.
      if (!tui::utf8::is_scalar_value(key.ch)) return;
      tui::utf8::append(app.search, key.ch);
      app.scroll = 0;
      return;
    case KeyCode::kBackspace:
      pop_search(app);
      app.scroll = 0;
      return;
    case KeyCode::kEnter: app.search_mode = false; return;
    case KeyCode::kEsc:
      app.search_mode = false;
      clear_search(app);
      app.scroll = 0;
      return;
    default: return;
  }
}

bool normal_mode_key(const KeyEvent& key, App& app, uint16_t page_height, uint64_t row_count) {
  switch (key.code) {
    case KeyCode::kUp: app.scroll = saturating_sub(app.scroll, 1); return false;
    case KeyCode::kDown:
      app.scroll = std::min(saturating_add(app.scroll, 1), bottom_limit(row_count, page_height));
      return false;
    case KeyCode::kPageUp: app.scroll = saturating_sub(app.scroll, page_height); return false;
    case KeyCode::kPageDown:
      app.scroll = std::min(saturating_add(app.scroll, page_height), bottom_limit(row_count, page_height));
      return false;
    case KeyCode::kEsc:
      clear_search(app);
      app.scroll = 0;
      return false;
    case KeyCode::kChar: break;
    default: return false;
  }

  // Character keys: letters are case-sensitive; only c looks at Control.
  const char32_t c = key.ch;
  if (c == U'q') return true;
  if (c == U'c') return key.has(tui::kControl);
  if (c >= U'1' && c <= U'9') {
    app.tab = Tab(c - U'1');
    app.scroll = 0;
  } else if (c == U'k') {
    app.scroll = saturating_sub(app.scroll, 1);
  } else if (c == U'j') {
    app.scroll = std::min(saturating_add(app.scroll, 1), bottom_limit(row_count, page_height));
  } else if (c == U'/') {
    app.search_mode = true;
    clear_search(app);
    app.scroll = 0;
  }
  return false;
}

}  // namespace

bool handle_key(const KeyEvent& key, App& app, uint16_t page_height, uint64_t row_count) {
  // Every change of `search` changes its length, so these tell whether a field changed.
  const auto fields = [&app] { return std::tuple(app.tab, app.scroll, app.search_mode, app.search.size()); };
  const auto before = fields();
  bool quit = false;
  if (app.search_mode)
    search_mode_key(key, app);
  else
    quit = normal_mode_key(key, app, page_height, row_count);
  if (fields() != before) app.revision.advance();
  return quit;
}

}  // namespace state
