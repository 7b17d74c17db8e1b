// What the program writes to the terminal, against the literal path: one terminal draws
// every frame afresh from the App alone (every row walked, every list sorted), the other
// as the program does (LiveScreen: through the live view, and not drawing a frame whose
// model is the one on screen; keys take the list's length from the same view). Through long random histories of feed
// messages, connection changes, keys, resizes and idle frames, both must write the same bytes, frame by frame.
#include <gtest/gtest.h>

#include <string>

#include "reference/frame.hpp"
#include "reference/rows.hpp"
#include "screen/live_screen.hpp"
#include "state/tabs.hpp"
#include "support/random_market.hpp"
#include "tui/terminal.hpp"

namespace screen {
namespace {

class CaptureOutput final : public tui::Output {
 public:
  tui::Status write(std::string_view b) override {
    bytes += b;
    return {};
  }
  tui::Status flush() override { return {}; }
  tui::Result<tui::Size> size() override { return size_now; }

  std::string bytes;
  tui::Size size_now{120, 40};
};

// 150 histories of 300 steps: 45,000 frames compared byte for byte.
TEST(LiveFrame, WritesWhatTheLiteralPathWrites) {
  const tui::Size sizes[] = {{120, 40}, {80, 24}, {100, 13}, {60, 12}, {40, 10}, {30, 6},
                             {200, 60}, {7, 4},   {1, 1},    {88, 11}, {90, 17}};
  for (uint64_t seed = 1; seed <= 150; ++seed) {
    state_test::RandomMarket market(seed);
    const uint64_t caps[] = {0, 2, 5, 50, std::numeric_limits<uint64_t>::max()};
    state::AppHandle shared = state::make_app(caps[market.below(std::size(caps))]);
    state::App& app = shared->app;
    state::MessageApplier applier;
    state::LiveView view(seed % 3);  // few places kept: rankings run short and are taken anew
    LiveScreen screen;
    CaptureOutput literal_out, live_out;
    auto literal = tui::Terminal::create(literal_out);
    auto live = tui::Terminal::create(live_out);
    ASSERT_TRUE(literal && live);

    for (int step = 0; step < 300; ++step) {
      const size_t what = market.below(12);
      if (what < 5) {
        state_test::apply(*shared, applier, market.message(app));
      } else if (what == 5) {
        state::set_connected(app, !app.connected);
      } else if (what < 9) {
        const uint16_t page = uint16_t(market.below(30));
        view.sync(app);
        (void)state::handle_key(market.key(), app, page, view.total_rows());
      } else if (what == 9) {
        literal_out.size_now = live_out.size_now = sizes[market.below(std::size(sizes))];
      }
      // else: an idle frame.
      literal_out.bytes.clear();
      live_out.bytes.clear();
      ASSERT_TRUE(literal->draw([&](tui::Buffer& buf) { reference::draw_frame(buf, shared); }));
      ASSERT_TRUE(screen.draw(*live, *shared, view));
      ASSERT_EQ(live_out.bytes, literal_out.bytes)
          << "seed " << seed << " step " << step << " tab " << int(app.tab) << " search '" << app.search << "'";
    }
  }
}

// A frame that would show what the screen shows draws nothing and writes what an
// unchanged frame writes; a change of the state or the size that shows draws again.
TEST(LiveFrame, UnchangedPictureIsNotDrawnAgain) {
  state::AppHandle shared = state::make_app(50);
  state::LiveView view;
  LiveScreen screen;
  CaptureOutput out;
  auto terminal = tui::Terminal::create(out);
  ASSERT_TRUE(terminal);
  const auto frame = [&] {
    out.bytes.clear();
    EXPECT_TRUE(screen.draw(*terminal, *shared, view));
  };
  frame();
  EXPECT_NE(out.bytes, "\x1b[?25l");
  frame();
  EXPECT_EQ(out.bytes, "\x1b[?25l");

  state::set_connected(shared->app, true);
  frame();
  EXPECT_NE(out.bytes, "\x1b[?25l");

  out.size_now = {80, 24};
  frame();
  EXPECT_NE(out.bytes, "\x1b[?25l");
  out.size_now = {120, 40};  // wide enough for the search in the tab bar
  frame();

  const auto type = [&](char32_t c) {
    (void)state::handle_key(tui::KeyEvent::character(c), shared->app, 10, reference::total_rows(shared->app));
  };
  type(U'/');
  frame();
  EXPECT_NE(out.bytes, "\x1b[?25l");  // "Search: _"
  // A search text longer than the tab bar: typing on changes nothing that shows.
  for (int i = 0; i < 200; ++i) type(U'x');
  frame();
  EXPECT_NE(out.bytes, "\x1b[?25l");
  type(U'y');
  frame();
  EXPECT_EQ(out.bytes, "\x1b[?25l");
}

}  // namespace
}  // namespace screen
