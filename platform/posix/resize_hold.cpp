#include "platform/posix/resize_hold.h"

#include <algorithm>

namespace vant {

void ResizeHold::Resized(std::int64_t nowNs) {
  // A question already out is left to its answers, which the key decoder drops as replies: the
  // rows may have moved again since the terminal answered it.
  settleUntilNs_ = nowNs + kSettleNs;
  asked_ = false;
}

void ResizeHold::Ask(std::int64_t nowNs, int attributesBefore) {
  settleUntilNs_ = -1;
  asked_ = true;
  answerUntilNs_ = nowNs + kAnswerNs;
  attributesBefore_ = attributesBefore;
}

void ResizeHold::Done() {
  settleUntilNs_ = -1;
  asked_ = false;
}

std::optional<std::int64_t> ResizeHold::NextNs() const {
  if (settleUntilNs_ >= 0) return settleUntilNs_;
  if (asked_) return answerUntilNs_;
  return std::nullopt;
}

Placement PlaceAfterResize(const Viewport& before, int beforeTop, int cursorRow, int reportedRow,
                           const Viewport& after, int termRows) {
  // How far the terminal moved its rows down (up when negative): the cursor moved with them.
  const int moved = reportedRow - (beforeTop + cursorRow - 1);
  // The page's row after.top stood on the terminal's row beforeTop + (after.top - before.top).
  Placement p;
  p.top = std::max(1, beforeTop + (after.top - before.top) + moved);
  const int overflow = p.top + after.rows - 1 - termRows;
  if (overflow > 0) {
    p.scrollUp = overflow;
    p.top -= overflow;
  }
  return p;
}

} // namespace vant
