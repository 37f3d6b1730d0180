// The redraw held after a resize: when the question of where the cursor went is due, when the
// wait for its answer ends, and where the grid goes by the answer.
#include "platform/posix/resize_hold.h"

#include <gtest/gtest.h>

#include <ostream>

namespace vant {

std::ostream& operator<<(std::ostream& out, const Placement& p) {
  return out << "top " << p.top << ", " << p.scrollUp << " rows scrolled up";
}

namespace {

constexpr std::int64_t kMs = 1'000'000;

Viewport View(int top, int rows) {
  Viewport v;
  v.top = top;
  v.rows = rows;
  return v;
}

TEST(PlaceAfterResize, EveryRowOfThePageStaysWhereTheTerminalMovedIt) {
  struct Case {
    const char* what;
    Viewport before;
    int beforeTop;
    int cursorRow; // in the view before
    int reported;  // the terminal's cursor row after
    Viewport after;
    int termRows;
    Placement want;
  };
  const Case cases[] = {
      {"blank rows added at the bottom", View(1, 25), 1, 7, 7, View(1, 25), 43, {1, 0}},
      {"18 rows brought back on a grow", View(1, 25), 1, 7, 25, View(1, 25), 43, {19, 0}},
      // tmux drops the blank rows below the cursor first: the grid stays, and no longer fits.
      {"shrunk back at the name prompt", View(1, 25), 19, 7, 25, View(1, 25), 25, {1, 18}},
      // At the end prompt the cursor is on the grid's last row: tmux pushes the rows above up.
      {"shrunk back at the end prompt", View(1, 25), 19, 25, 25, View(1, 25), 25, {1, 0}},
      {"one row brought back at 80 x 25", View(1, 24), 1, 7, 8, View(1, 25), 25, {1, 1}},
      {"the end prompt's row 1 brought back", View(2, 24), 1, 24, 25, View(1, 25), 25, {1, 0}},
      {"the end prompt's row 1 pushed up", View(1, 25), 1, 25, 24, View(2, 24), 24, {1, 0}},
      {"shrunk to 5 rows around the cursor", View(1, 25), 1, 7, 5, View(3, 5), 5, {1, 0}},
      {"rows moved up past the screen's top", View(1, 25), 1, 25, 1, View(1, 25), 25, {1, 0}},
      {"the cursor below the grid", View(1, 25), 1, 26, 31, View(1, 25), 30, {6, 0}},
      {"brought back more than fits", View(1, 25), 3, 7, 30, View(1, 25), 40, {16, 8}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want,
              PlaceAfterResize(c.before, c.beforeTop, c.cursorRow, c.reported, c.after, c.termRows))
        << c.what;
  }
}

TEST(ResizeHold, TheQuestionWaitsForTheBurstToSettleAndTheRedrawForItsAnswer) {
  ResizeHold hold;
  EXPECT_FALSE(hold.Holding());
  EXPECT_FALSE(hold.NextNs().has_value());
  const std::int64_t t = 1000 * kMs;
  hold.Resized(t);
  EXPECT_TRUE(hold.Holding());
  EXPECT_FALSE(hold.AskDue(t + ResizeHold::kSettleNs - 1));
  // Each resize of a burst starts the quiet spell again.
  hold.Resized(t + 200 * kMs);
  EXPECT_FALSE(hold.AskDue(t + ResizeHold::kSettleNs));
  EXPECT_EQ(t + 200 * kMs + ResizeHold::kSettleNs, hold.NextNs());
  const std::int64_t asked = t + 200 * kMs + ResizeHold::kSettleNs;
  EXPECT_TRUE(hold.AskDue(asked));
  // Two device-attribute replies are still due for earlier queries: the answer is the third.
  hold.Ask(asked, 2);
  EXPECT_TRUE(hold.Asked());
  EXPECT_FALSE(hold.AskDue(asked));
  EXPECT_EQ(3, hold.AttributesAnswered());
  EXPECT_EQ(asked + ResizeHold::kAnswerNs, hold.NextNs());
  EXPECT_FALSE(hold.Over(asked + kMs, 2));
  EXPECT_TRUE(hold.Over(asked + kMs, 3));
  EXPECT_TRUE(hold.Over(asked + ResizeHold::kAnswerNs, 2));
  EXPECT_TRUE(hold.Answers(CursorReport{25, 1, 2}));
  EXPECT_FALSE(hold.Answers(CursorReport{7, 45, 1})); // a late answer to an earlier query
  // A resize while the answer is awaited asks again, once the new burst settles.
  hold.Resized(asked + 50 * kMs);
  EXPECT_FALSE(hold.Asked());
  EXPECT_FALSE(hold.Over(asked + ResizeHold::kAnswerNs, 3));
  EXPECT_TRUE(hold.AskDue(asked + 50 * kMs + ResizeHold::kSettleNs));
  hold.Done();
  EXPECT_FALSE(hold.Holding());
  EXPECT_FALSE(hold.NextNs().has_value());
}

} // namespace
} // namespace vant
