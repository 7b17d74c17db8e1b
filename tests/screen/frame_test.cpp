/*
 * Tests reference::draw_frame on a freshly made App drawn into 100-column buffers. It checks that
 * the summary band keeps its rows while the table band grows and shrinks with the screen height.
 * It also checks that an empty App draws placeholder figures and an empty table ending in 0/0.
 * Finally, it checks that drawing waits for the App's mutex and releases it afterwards. Expected
 * screens are compared as whole text, row by row, so any shift of a band or border shows up as a
 * mismatch.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "reference/frame.hpp"
#include "screen_support.hpp"
#include "state/app.hpp"
#include "support/buffer_text.hpp"

namespace screen {
namespace {

using namespace screen_test;

// At height 12 the summary takes six rows and the table the other six. At height 6 the table band
// has no rows and draws nothing. At height 4 the summary alone fills the screen and shows only its
// first two lines.
TEST(Frame, BandsFollowTheScreenHeight) {
  const struct {
    uint16_t height;
    std::string screen;
  } cases[] = {
      // The table's inner height is 4: it draws its contents.
      {12,
       "┌ Ambertide Scanner ───────────────────────────────────────────────────────────────────────────────┐\n"
       "│● Disconnected  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0                                                    │\n"
       "│Sectors:  no data                                                                                 │\n"
       "│$ Leaders:  no data                                                                               │\n"
       "│HOD Breaks:  0 symbols                                                                            │\n"
       "└──────────────────────────────────────────────────────────────────────────────────────────────────┘\n"
       "┌──────────────────────────────────────────────────────────────────────────────────────────────────┐\n"
       "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]          │\n"
       "│                                                                                                  │\n"
       "│ Sym     Last     Chg%     Vol      RVol    Gap%     HOD      HOD#    $Vol     VPM                │\n"
       "│1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  0/0                           │\n"
       "└──────────────────────────────────────────────────────────────────────────────────────────────────┘"},
      // A table band of height 0.
      {6,
       "┌ Ambertide Scanner ───────────────────────────────────────────────────────────────────────────────┐\n"
       "│● Disconnected  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0                                                    │\n"
       "│Sectors:  no data                                                                                 │\n"
       "│$ Leaders:  no data                                                                               │\n"
       "│HOD Breaks:  0 symbols                                                                            │\n"
       "└──────────────────────────────────────────────────────────────────────────────────────────────────┘"},
      // The summary takes all four rows.
      {4,
       "┌ Ambertide Scanner ───────────────────────────────────────────────────────────────────────────────┐\n"
       "│● Disconnected  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0                                                    │\n"
       "│Sectors:  no data                                                                                 │\n"
       "└──────────────────────────────────────────────────────────────────────────────────────────────────┘"},
  };
  // Each height gets its own App and buffer so nothing carries over between cases.
  for (const auto& c : cases) {
    auto shared = state::make_app(50);
    tui::Buffer buf(100, c.height);
    // draw_frame takes the lock itself, so the test must not hold it here.
    reference::draw_frame(buf, shared);
    // Streaming the height names the failing case.
    EXPECT_EQ(support::screen_text(buf), c.screen) << c.height;
  }
}

// At 24 rows the table band gets 18. Inside its border come the tab line, a blank line, the header
// and twelve empty rows, because the map has no rows. The footer sits on the band's last inner
// row.
TEST(Frame, TwentyFourRows) {
  auto shared = state::make_app(50);
  tui::Buffer buf(100, 24);
  // A new App has no rows, so every summary line shows its empty form and every count is zero.
  reference::draw_frame(buf, shared);
  EXPECT_EQ(support::screen_text(buf),
            "┌ Ambertide Scanner ───────────────────────────────────────────────────────────────────────────────┐\n"
            "│● Disconnected  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0                                                    │\n"
            "│Sectors:  no data                                                                                 │\n"
            "│$ Leaders:  no data                                                                               │\n"
            "│HOD Breaks:  0 symbols                                                                            │\n"
            "└──────────────────────────────────────────────────────────────────────────────────────────────────┘\n"
            "┌──────────────────────────────────────────────────────────────────────────────────────────────────┐\n"
            "│[1:Volume] [2:Gainers] [3:Losers] [4:Gaps] [5:Active] [6:HOD] [7:Vol/Min] [8:All] [9:AH]          │\n"
            "│                                                                                                  │\n"
            "│ Sym     Last     Chg%     Vol      RVol    Gap%     HOD      HOD#    $Vol     VPM                │\n"
            "│                                                                                                  │\n"
            "│                                                                                                  │\n"
            "│                                                                                                  │\n"
            "│                                                                                                  │\n"
            "│                                                                                                  │\n"
            "│                                                                                                  │\n"
            "│                                                                                                  │\n"
            "│                                                                                                  │\n"
            "│                                                                                                  │\n"
            "│                                                                                                  │\n"
            "│                                                                                                  │\n"
            "│                                                                                                  │\n"
            "│1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  0/0                           │\n"
            "└──────────────────────────────────────────────────────────────────────────────────────────────────┘");
}

// Checks both sides of the locking: drawing cannot proceed while another thread holds the mutex,
// and it leaves the mutex free once it returns.
TEST(Frame, RendersUnderTheLockAndReleasesIt) {
  auto shared = state::make_app(50);
  tui::Buffer buf(100, 24);
  // The test thread takes the mutex first, so the drawing thread must block in its own lock_guard.
  std::unique_lock held(shared->mutex);
  // std::launch::async forces a separate thread; under the default policy the task could be
  // deferred, and wait_for would then report deferred instead of timeout.
  auto done = std::async(std::launch::async, [&] { reference::draw_frame(buf, shared); });
  // While the lock is held elsewhere the frame cannot be rendered.
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // Releasing lets the blocked draw take the lock and finish; the 30-second bound only keeps a
  // hang from stalling the suite.
  held.unlock();
  EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // try_lock succeeding shows draw_frame released the mutex on return; the unlock after it leaves
  // the mutex unheld for teardown.
  EXPECT_TRUE(shared->mutex.try_lock());
  shared->mutex.unlock();
}

}  // namespace
}  // namespace screen
