// The terminal on a pseudo-terminal: what each frame sends, and what start and restore send.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/posix/resize_hold.h"
#include "platform/posix/terminal.h"
#include "platform/sim/sim_machine.h"
#include "tests/vterm_emulator.h"

namespace vant {
namespace {

class TerminalOutput : public ::testing::Test {
 protected:
  void SetUp() override { Open(25, 80, "\x1bP1$r4 q\x1b\\\x1b[?62;22c"); }
  // A terminal of rows x cols whose answer to the start-up query is already waiting, as a
  // quick terminal's would be (none: it never answers).
  void Open(int rows, int cols, const std::string& reply) {
    Close();
    if (master_ >= 0) ::close(master_);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ASSERT_EQ(0, ::openpty(&master_, &slave_, nullptr, nullptr, &ws));
    ASSERT_EQ(static_cast<ssize_t>(reply.size()), ::write(master_, reply.data(), reply.size()));
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    term_ = std::make_unique<Terminal>(clock_, slave_);
    term_->Begin();
    startup_ = Sent();
  }
  void TearDown() override {
    Close();
    ::close(master_);
  }
  // Ends the terminal's session once the answers still due to its queries would have had their
  // time (the virtual clock moves on), so that it does not wait for them.
  void Close() {
    clock_.Advance(1'000'000'000);
    term_.reset();
  }
  // What the terminal was sent since the last look.
  std::string Sent() {
    std::string out;
    char buf[65536];
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, 20) > 0) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

  // The terminal's new size, told to the program as a terminal tells it (the pty has no
  // process group of this test's to signal).
  void Resize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ASSERT_EQ(0, ::ioctl(master_, TIOCSWINSZ, &ws));
    ::raise(SIGWINCH);
  }
  // What the terminal answers, as if typed.
  void Answer(const std::string& bytes) {
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(master_, bytes.data(), bytes.size()));
  }

  std::string startup_; // what Begin sent
  sim::SimClock clock_;
  int master_ = -1;
  int slave_ = -1;
  std::unique_ptr<Terminal> term_;
};

TEST_F(TerminalOutput, AFrameSendsOnlyWhatChanged) {
  TextPage& page = term_->Page();
  page.At(3, 10).ch = 'A';
  page.At(3, 11).ch = 'B';
  page.At(20, 1).ch = 0x01; // a control-range byte shows its glyph, never itself
  page.cursorRow = 5;
  page.cursorCol = 7;
  term_->Present(true);
  // From the top left of the cleared screen: two rows down, nine columns on; the hidden cursor
  // is not moved.
  EXPECT_EQ("\n\n\x1b[9CAB\x1b[20H\xe2\x98\xba", Sent());
  // Nothing changed: nothing is sent.
  term_->Present(true);
  EXPECT_EQ("", Sent());
  // The cursor shown: placed, shaped, shown.
  page.cursorVisible = true;
  term_->Present(true);
  EXPECT_EQ("\x1b[5;7H\x1b[4 q\x1b[?25h", Sent());
}

TEST_F(TerminalOutput, OneProblemEntryOnABlankRowSendsAtMost85Bytes) {
  // The check screen's heading is shown; then one entry goes onto blank row 7, as the check
  // writes it. Every byte that reaches the terminal counts, the cursor's hiding and showing
  // and its last move included.
  const std::string heading = "                        BRAXEL (v5.0) DIR.CAT CHECKER!";
  const std::string entry = "      Remove the  1 Extra Comma(s) in Line:  2 to fix problem - # 1 !";
  for (bool shown : {false, true}) {
    Open(25, 80, "\x1bP1$r4 q\x1b\\\x1b[?62;22c");
    TextPage& page = term_->Page();
    for (std::size_t i = 0; i < heading.size(); ++i) {
      page.Write(2, 1 + static_cast<int>(i), Cell{static_cast<std::uint8_t>(heading[i]), 0x07});
    }
    page.cursorVisible = shown;
    page.cursorRow = 7;
    page.cursorCol = 1;
    term_->Present(true);
    Sent();
    for (std::size_t i = 0; i < entry.size(); ++i) {
      page.Write(7, 1 + static_cast<int>(i), Cell{static_cast<std::uint8_t>(entry[i]), 0x07});
    }
    page.cursorRow = 8;
    term_->Present(true);
    const std::string frame = Sent();
    EXPECT_LE(frame.size(), 85u) << testing::PrintToString(frame);
    EXPECT_NE(std::string::npos, frame.find("Remove the  1 Extra Comma(s) in Line:  2"));
    if (shown) {
      EXPECT_EQ(0u, frame.find("\x1b[?25l"));
      EXPECT_NE(std::string::npos, frame.find("\x1b[?25h"));
    }
    std::printf("one problem entry, cursor %s: %zu bytes\n", shown ? "shown" : "hidden",
                frame.size());
  }
}

TEST_F(TerminalOutput, TheFirstFrameClearsTheScreenAfterPushingUpTheRowsAboveTheCursor) {
  // The rows that hold the shell's output go up into the scrollback (line feeds from the bottom
  // row), then the screen, blank now, is cleared from its top left; the blank start page needs
  // nothing more. Where the terminal does not say where its cursor is, every row goes up.
  struct Case {
    const char* what;
    const char* reply; // what the terminal answers to the start-up queries
    int lineFeeds;     // -1: none, and no move to the bottom row either
  };
  const Case cases[] = {
      {"a cleared terminal", "\x1bP1$r4 q\x1b\\\x1b[1;1R\x1b[?62;22c", -1},
      {"the command line", "\x1bP1$r4 q\x1b\\\x1b[2;1R\x1b[?62;22c", 1},
      {"ten rows of output and the command line", "\x1b[12;1R\x1b[?62;22c", 11},
      {"the cursor after text on its row", "\x1b[12;7R\x1b[?62;22c", 12},
      {"the cursor on the bottom row", "\x1b[25;1R\x1b[?62;22c", 24},
      {"a report beyond the screen", "\x1b[99;99R\x1b[?62;22c", 25},
      {"no cursor report", "\x1bP1$r4 q\x1b\\\x1b[?62;22c", 25},
      {"no answer at all", "", 25},
  };
  for (const auto& c : cases) {
    Open(25, 80, c.reply);
    // The position is asked for with the cursor's shape, before the device attributes.
    EXPECT_NE(std::string::npos, startup_.find("\x1bP$q q\x1b\\\x1b[6n\x1b[c")) << c.what;
    const std::string tail =
        "\x1b[r" +
        (c.lineFeeds < 0 ? ""
                         : "\x1b[25H" + std::string(static_cast<std::size_t>(c.lineFeeds), '\n')) +
        "\x1b[H\x1b[J";
    ASSERT_GE(startup_.size(), tail.size()) << c.what;
    EXPECT_EQ(tail, startup_.substr(startup_.size() - tail.size()))
        << c.what << ": " << testing::PrintToString(startup_);
    EXPECT_EQ(std::string::npos, startup_.find("vantorellis")) << c.what; // no notice at 80 x 25
  }
}

TEST_F(TerminalOutput, TheLinuxConsoleIsAskedNothingAndPushesEveryRow) {
  const char* term = std::getenv("TERM");
  const std::string saved = term != nullptr ? term : "";
  ::setenv("TERM", "linux", 1);
  Open(25, 80, "");
  if (term != nullptr) {
    ::setenv("TERM", saved.c_str(), 1);
  } else {
    ::unsetenv("TERM");
  }
  EXPECT_EQ(std::string::npos, startup_.find("\x1b[6n"));
  EXPECT_EQ(std::string::npos, startup_.find("\x1bP"));
  const std::string tail = "\x1b[r\x1b[25H" + std::string(25, '\n') + "\x1b[H\x1b[J";
  ASSERT_GE(startup_.size(), tail.size());
  EXPECT_EQ(tail, startup_.substr(startup_.size() - tail.size()))
      << testing::PrintToString(startup_);
  // Nor after a resize: the grid is drawn again at once, from the top.
  term_->Page().At(1, 1).ch = 'T';
  term_->Present(true);
  Sent();
  Resize(30, 100);
  term_->Poll();
  const std::string redraw = Sent();
  EXPECT_EQ(std::string::npos, redraw.find("\x1b[6n")) << testing::PrintToString(redraw);
  EXPECT_EQ(0u, redraw.find("\x1b[HT")) << testing::PrintToString(redraw);
}

TEST_F(TerminalOutput, TheCursorShowsInTheShapeOfItsMode) {
  TextPage& page = term_->Page();
  page.cursorVisible = true;
  page.cursorShape = CursorShape::kHalfBlock;
  term_->Present(true);
  const std::string frame = Sent();
  EXPECT_NE(std::string::npos, frame.find("\x1b[2 q"));
  EXPECT_NE(std::string::npos, frame.find("\x1b[?25h"));
  page.cursorShape = CursorShape::kUnderline;
  term_->Present(true);
  EXPECT_NE(std::string::npos, Sent().find("\x1b[4 q"));
}

TEST_F(TerminalOutput, RestoreGivesBackTheShapeFoundAtStart) {
  term_->Restore();
  const std::string out = Sent();
  // The start-up query's answer was shape 4; it is put back, with the modes turned off.
  EXPECT_NE(std::string::npos, out.find("\x1b[?25h\x1b[4 q"));
  EXPECT_NE(std::string::npos, out.find("\x1b[?7h"));
  EXPECT_NE(std::string::npos, out.find("\x1b[?2004l"));
}

TEST_F(TerminalOutput, RestoreLeavesTheCursorOnAFreshRow) {
  TextPage& page = term_->Page();
  page.cursorRow = 25;
  page.cursorCol = 80;
  term_->Present(true);
  Sent();
  term_->Restore();
  // Column 1 of the last grid row, then a line feed: the shell's prompt begins below the grid.
  const std::string out = Sent();
  EXPECT_EQ("\x1b[25H\n", out.substr(out.size() - 6)) << testing::PrintToString(out);
}

TEST_F(TerminalOutput, ASmallerTerminalGetsOneLineOfNoticeAndShowsThePartWithTheCursor) {
  // One row of notice, cut to the terminal's width. Where the terminal says where its cursor
  // is, the notice goes on the row below the rows of output and up with them; else it is
  // written at the cursor, with autowrap on, before every row is pushed up. Either way it stays in
  // the scrollback above the grid; the title (OSC) is never touched.
  struct Case {
    int rows;
    int cols;
    const char* reply;
    std::string after; // the bytes just before the first frame's clear
  };
  const std::string on = "\x1b[?7h";
  const std::string off = "\r\n\x1b[?7l";
  const std::string cut = "vantorellis needs 80 x 25; this terminal";
  const Case cases[] = {
      {10, 40, "\x1b[3;1R\x1b[?62;22c", "\x1b[r\x1b[3H" + cut + "\x1b[10H\n\n\n"},
      {10, 40, "\x1b[1;1R\x1b[?62;22c", "\x1b[r\x1b[1H" + cut + "\x1b[10H\n"},
      {10, 40, "\x1b[10;5R\x1b[?62;22c",
       "\x1b[r\x1b[10H\n\x1b[10H" + cut + "\x1b[10H" + std::string(10, '\n')},
      {24, 80, "\x1b[2;1R\x1b[?62;22c",
       "\x1b[r\x1b[2Hvantorellis needs 80 x 25; this terminal is 80 x 24.\x1b[24H\n\n"},
      {1, 1, "\x1b[1;1R\x1b[?62;22c", "\x1b[r\x1b[1Hv\x1b[1H\n"},
      {10, 40, "\x1b[?62;22c", on + cut + off + "\x1b[r\x1b[10H" + std::string(10, '\n')},
      {5, 20, "", on + "vantorellis needs 80" + off + "\x1b[r\x1b[5H" + std::string(5, '\n')},
  };
  for (const auto& c : cases) {
    Open(c.rows, c.cols, c.reply);
    const std::string tail = c.after + "\x1b[H\x1b[J";
    ASSERT_GE(startup_.size(), tail.size());
    EXPECT_EQ(tail, startup_.substr(startup_.size() - tail.size()))
        << c.cols << " x " << c.rows << ": " << testing::PrintToString(startup_);
    EXPECT_EQ(std::string::npos, startup_.find("\x1b]"));
  }
  Open(10, 40, "\x1b[3;1R\x1b[?62;22c");
  TextPage& page = term_->Page();
  page.Write(3, 10, Cell{'A', 0x07});
  page.Write(20, 70, Cell{'Z', 0x07});
  // Hidden cursor: the cell written last is in view, at the bottom right of rows 11 to 20,
  // columns 31 to 70.
  term_->Present(true);
  std::string frame = Sent();
  EXPECT_NE(std::string::npos, frame.find("\x1b[10;40HZ")) << testing::PrintToString(frame);
  EXPECT_EQ(std::string::npos, frame.find('A'));
  // The cursor shown at row 3: rows 1 to 10 and columns 1 to 40 are in view again.
  page.cursorVisible = true;
  page.cursorRow = 3;
  page.cursorCol = 11;
  term_->Present(true);
  frame = Sent();
  EXPECT_NE(std::string::npos, frame.find('A')) << testing::PrintToString(frame);
  EXPECT_EQ(std::string::npos, frame.find('Z'));
}

TEST_F(TerminalOutput, AResizeRedrawsTheGridWhereTheTerminalMovedItsRows) {
  // The name prompt's cursor stands in row 7. Once the resize has settled the program asks
  // where the cursor went, and draws the grid from where that puts its top, after scrolling up
  // the rows above it where it no longer fits below them; the rows above are never written. An
  // answer without a cursor report, or none in time, leaves the grid at the top.
  struct Case {
    const char* what;
    int rows;
    int cols;
    std::string answer; // to the question; none: its time passes
    int brought;        // the user's rows the terminal brought back above the grid
    int top;            // where the grid is drawn
  };
  const Case cases[] = {
      {"18 rows brought back", 43, 132, "\x1b[25;45R\x1b[?62;22c", 18, 19},
      {"blank rows added below", 43, 132, "\x1b[7;45R\x1b[?62;22c", 0, 1},
      {"two rows brought back where none fit", 25, 100, "\x1b[9;45R\x1b[?62;22c", 2, 1},
      {"five rows back, three fit", 28, 80, "\x1b[12;45R\x1b[?62;22c", 5, 4},
      {"no cursor report", 43, 132, "\x1b[?62;22c", 0, 1},
      {"no answer in time", 43, 132, "", 0, 1},
  };
  for (const auto& c : cases) {
    Open(25, 80, "\x1bP1$r4 q\x1b\\\x1b[1;1R\x1b[?62;22c");
    TextPage& page = term_->Page();
    page.At(1, 1).ch = 'T';
    page.At(25, 80).ch = 'Z';
    page.cursorVisible = true;
    page.cursorRow = 7;
    page.cursorCol = 45;
    term_->Present(true);
    Sent();
    Resize(c.rows, c.cols);
    term_->Poll();
    // Held: nothing is drawn and nothing asked before the resizes have settled.
    term_->Present(true);
    EXPECT_EQ("", Sent()) << c.what;
    clock_.Advance(ResizeHold::kSettleNs - 1);
    term_->Poll();
    EXPECT_EQ("", Sent()) << c.what;
    clock_.Advance(1);
    term_->Poll();
    EXPECT_EQ("\x1b[6n\x1b[c", Sent()) << c.what;
    if (c.answer.empty()) {
      term_->Poll();
      EXPECT_EQ("", Sent()) << c.what << ": drawn before the answer's time passed";
      clock_.Advance(ResizeHold::kAnswerNs);
    } else {
      Answer(c.answer);
    }
    term_->Poll();
    // The terminal as the answer has it: the user's rows on top, the old grid's cells below.
    Emulator e(c.rows, c.cols);
    for (int r = 1; r <= c.rows; ++r) {
      e.Feed("\x1b[" + std::to_string(r) + "H" +
             std::string(static_cast<std::size_t>(c.cols), r <= c.brought ? '@' : '#'));
    }
    const std::string frame = Sent();
    e.Feed(frame);
    for (int r = 1; r < c.top; ++r) {
      EXPECT_EQ(U'@', e.At(r, 1)) << c.what << ", row " << r;
      EXPECT_EQ(U'@', e.At(r, c.cols)) << c.what << ", row " << r;
    }
    EXPECT_EQ(U'T', e.At(c.top, 1)) << c.what << testing::PrintToString(frame);
    EXPECT_EQ(U'Z', e.At(c.top + 24, 80)) << c.what;
    for (int r = c.top + 25; r <= c.rows; ++r) EXPECT_EQ(U' ', e.At(r, 1)) << c.what << r;
    EXPECT_EQ(c.top + 6, e.Cursor().row + 1) << c.what;
    // The end follows the grid: below its last row.
    term_->Restore();
    const std::string end = Sent();
    const std::string below = "\x1b[" + std::to_string(c.top + 24) + "H\n";
    ASSERT_GE(end.size(), below.size()) << c.what;
    EXPECT_EQ(below, end.substr(end.size() - below.size())) << c.what;
  }
}

TEST_F(TerminalOutput, ResizesAfterTheQuestionAskAgainAndATerminalThatNeverAnsweredIsNotAsked) {
  Open(25, 80, "\x1bP1$r4 q\x1b\\\x1b[1;1R\x1b[?62;22c");
  TextPage& page = term_->Page();
  page.At(1, 1).ch = 'T';
  term_->Present(true);
  Sent();
  Resize(30, 80);
  term_->Poll();
  clock_.Advance(ResizeHold::kSettleNs);
  term_->Poll();
  EXPECT_EQ("\x1b[6n\x1b[c", Sent());
  // Another resize before the answer: its answer may speak of rows moved before it, so the
  // question is asked again once this one settles, and only its own answer is taken.
  Resize(40, 80);
  term_->Poll();
  Answer("\x1b[30;1R\x1b[?62;22c");
  term_->Poll();
  EXPECT_EQ("", Sent());
  clock_.Advance(ResizeHold::kSettleNs);
  term_->Poll();
  EXPECT_EQ("\x1b[6n\x1b[c", Sent());
  Answer("\x1b[1;1R\x1b[?62;22c");
  term_->Poll();
  // Drawn from the top: the answer says the cursor stayed on row 1.
  const std::string drawn = Sent();
  EXPECT_EQ(0u, drawn.find("\x1b[HT\x1b[K")) << testing::PrintToString(drawn);
  // A terminal that answered nothing at the start is not asked after a resize, once its
  // queries are given up: the grid is drawn again at once, at the top.
  Open(25, 80, "");
  term_->Present(true);
  Sent();
  clock_.Advance(1'000'000'000);
  term_->Poll();
  Resize(30, 80);
  term_->Poll();
  const std::string redraw = Sent();
  EXPECT_EQ(std::string::npos, redraw.find("\x1b[6n")) << testing::PrintToString(redraw);
  EXPECT_EQ(0u, redraw.find("\x1b[H")) << testing::PrintToString(redraw);
}

TEST_F(TerminalOutput, WithoutAnAnswerTheDefaultShapeComesBack) {
  Open(25, 80, "\x1b[?62;22c"); // device attributes, but no cursor-shape report
  term_->Restore();
  EXPECT_NE(std::string::npos, Sent().find("\x1b[?25h\x1b[0 q"));
}

} // namespace
} // namespace vant
