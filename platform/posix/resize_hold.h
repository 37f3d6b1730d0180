// The redraw after a change of the terminal's size, held until the terminal says where its rows
// went, and where the grid goes then.
//
// A terminal that grows taller may bring rows of its scrollback back onto the screen, moving
// everything down (tmux, xterm with its default resize gravity, the VTE terminals, kitty), or
// add blank rows at the bottom (libvterm, xterm with NorthWest gravity); shrinking, it drops
// blank rows at the bottom and pushes rows from the top into its scrollback. Either way its
// cursor moves with the rows, so the cursor's position, asked for once a burst of resizes has
// settled, tells where the grid's rows stand now: the rows above them (the user's own) are never
// written, and where the grid no longer fits below its top, they are scrolled up into the
// scrollback first. Nothing here touches the terminal; the times are the caller's clock.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/posix/frame_writer.h"
#include "platform/posix/key_decoder.h"

namespace vant {

class ResizeHold {
 public:
  // The question goes out this long after the last resize signal of a burst. tmux tells a
  // program of a change of its size at most every quarter of a second, while it makes the
  // changes that come meanwhile on its screen at once; a question asked sooner could be answered
  // from a screen of a size the program has not been told of yet.
  static constexpr std::int64_t kSettleNs = 300'000'000;
  // The redraw waits at most this long after the question for its answer.
  static constexpr std::int64_t kAnswerNs = 200'000'000;

  // A resize signal came: the redraw waits, and the question waits for the burst to settle.
  void Resized(std::int64_t nowNs);
  // Whether the redraw waits (for the resizes to settle, or for the answer).
  bool Holding() const { return settleUntilNs_ >= 0 || asked_; }
  // Whether the burst has settled and the question is due.
  bool AskDue(std::int64_t nowNs) const { return settleUntilNs_ >= 0 && nowNs >= settleUntilNs_; }
  // Whether the question went out and its answer is awaited.
  bool Asked() const { return asked_; }
  // The question went out now; its answer is the one that comes after attributesBefore
  // device-attribute replies in all (the replies to the queries still outstanding before it).
  void Ask(std::int64_t nowNs, int attributesBefore);
  // How many device-attribute replies in all mean the answer is in.
  int AttributesAnswered() const { return attributesBefore_ + 1; }
  // When the redraw stops waiting for the answer.
  std::int64_t AnswerDeadlineNs() const { return answerUntilNs_; }
  // Whether the wait is over: the answer came (attributeReplies of them in all), or its time
  // passed.
  bool Over(std::int64_t nowNs, int attributeReplies) const {
    return asked_ && (attributeReplies >= AttributesAnswered() || nowNs >= answerUntilNs_);
  }
  // Whether a cursor report is the answer to the question (and not a late one of an earlier
  // query).
  bool Answers(const CursorReport& report) const {
    return report.afterAttributes == attributesBefore_;
  }
  // The redraw is made: nothing is held any more.
  void Done();
  // When something is next due: the question, or the end of the wait for its answer.
  std::optional<std::int64_t> NextNs() const;

 private:
  std::int64_t settleUntilNs_ = -1; // when the question is due; -1: not before a resize
  bool asked_ = false;              // the question went out, the answer is awaited
  std::int64_t answerUntilNs_ = 0;  // when the redraw stops waiting for it
  int attributesBefore_ = 0;        // device-attribute replies due before its answer
};

// Where the grid goes after the terminal moved its rows: the terminal's row for the view's first
// row, and how many rows at the top of the screen are first scrolled up into the scrollback.
struct Placement {
  int top = 1;      // the terminal's row of the view's first row
  int scrollUp = 0; // line feeds on the bottom row before the grid is drawn
  friend bool operator==(const Placement&, const Placement&) = default;
};

// The view `after` on a terminal of termRows, where before the resize the view `before` stood
// from terminal row beforeTop with the terminal's cursor on its row cursorRow (counted in the
// view, 1 for its first row; below it for a row under the grid), and after it the terminal
// reports its cursor on row reportedRow: every row of the page stays where the terminal moved
// it, as far as the view then fits the screen. Rows above the screen (pushed into the
// scrollback) are not brought back: the view then starts on row 1.
Placement PlaceAfterResize(const Viewport& before, int beforeTop, int cursorRow, int reportedRow,
                           const Viewport& after, int termRows);

} // namespace vant
