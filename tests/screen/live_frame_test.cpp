// What the program writes to the terminal, against the literal path: one terminal draws
// every frame afresh from the App alone (every row walked, every list sorted), the other
// as the program does (through the live view, and not rendering a state it has drawn at
// this size already). Through long random histories of feed messages, connection changes,
// keys, resizes and idle frames, both must write the same bytes, frame by frame.
#include <gtest/gtest.h>

#include <string>

#include "screen/panels.hpp"
#include "state/live_view.hpp"
#include "state/random_market.hpp"
#include "state/tabs.hpp"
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
  const tui::Size sizes[] = {{120, 40}, {80, 24}, {100, 13}, {60, 12}, {40, 10}, {30, 6}, {200, 60},
                             {7, 4},    {1, 1},   {88, 11}, {90, 17}};
  for (uint64_t seed = 1; seed <= 150; ++seed) {
    state_test::RandomMarket market(seed);
    const uint64_t caps[] = {0, 2, 5, 50, std::numeric_limits<uint64_t>::max()};
    state::AppHandle shared = state::make_app(caps[market.below(std::size(caps))]);
    state::App& app = shared->app;
    state::LiveView view(seed % 3);  // few places kept: rankings run short and are taken anew
    CaptureOutput literal_out, live_out;
    auto literal = tui::Terminal::create(literal_out);
    auto live = tui::Terminal::create(live_out);
    ASSERT_TRUE(literal && live);

    for (int step = 0; step < 300; ++step) {
      const size_t what = market.below(12);
      if (what < 5) {
        state_test::apply(*shared, market.message(app));
      } else if (what == 5) {
        state::set_connected(app, !app.connected);
      } else if (what < 9) {
        const uint16_t page = uint16_t(market.below(30));
        (void)state::handle_key(market.key(), app, page, [&] {
          view.sync(app);
          return view.total_rows();
        });
      } else if (what == 9) {
        literal_out.size_now = live_out.size_now = sizes[market.below(std::size(sizes))];
      }
      // else: an idle frame.
      literal_out.bytes.clear();
      live_out.bytes.clear();
      ASSERT_TRUE(literal->draw([&](tui::Buffer& buf) { draw_frame(buf, shared); }));
      ASSERT_TRUE(live->draw(app.revision.get(), [&](tui::Buffer& buf) { draw_frame(buf, *shared, view); }));
      ASSERT_EQ(live_out.bytes, literal_out.bytes)
          << "seed " << seed << " step " << step << " tab " << app.tab << " search '" << app.search << "'";
    }
  }
}

// A frame whose state and size were drawn already renders nothing and writes what an
// unchanged frame writes; any change of either draws again.
TEST(LiveFrame, UnchangedStateIsNotRenderedAgain) {
  state::AppHandle shared = state::make_app(50);
  state::LiveView view;
  CaptureOutput out;
  auto terminal = tui::Terminal::create(out);
  ASSERT_TRUE(terminal);
  int renders = 0;
  const auto frame = [&] {
    out.bytes.clear();
    EXPECT_TRUE(terminal->draw(shared->app.revision.get(), [&](tui::Buffer& buf) {
      ++renders;
      draw_frame(buf, *shared, view);
    }));
  };
  frame();
  frame();
  EXPECT_EQ(renders, 1);
  EXPECT_EQ(out.bytes, "\x1b[?25l");

  state::set_connected(shared->app, true);
  frame();
  EXPECT_EQ(renders, 2);
  EXPECT_NE(out.bytes, "\x1b[?25l");

  out.size_now = {80, 24};
  frame();
  EXPECT_EQ(renders, 3);

  (void)state::handle_key(tui::KeyEvent::character(U'x'), shared->app, 10);  // no effect in normal mode
  frame();
  EXPECT_EQ(renders, 3);
  EXPECT_EQ(out.bytes, "\x1b[?25l");
  (void)state::handle_key(tui::KeyEvent::character(U'2'), shared->app, 10);
  frame();
  EXPECT_EQ(renders, 4);
}

}  // namespace
}  // namespace screen
