// The renderer on a pseudo-terminal: what each frame sends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <string>

#include "platform/posix/terminal.h"
#include "platform/sim/sim_machine.h"

namespace vant {
namespace {

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override { Open(25, 80, "\x1bP1$r4 q\x1b\\\x1b[?62;22c"); }
  // A terminal of rows x cols whose answer to the start-up query is already waiting, as a
  // quick terminal's would be (none: it never answers).
  void Open(int rows, int cols, const std::string& reply) {
    term_.reset();
    if (master_ >= 0) ::close(master_);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ASSERT_EQ(0, ::openpty(&master_, &slave_, nullptr, nullptr, &ws));
    ASSERT_EQ(static_cast<ssize_t>(reply.size()), ::write(master_, reply.data(), reply.size()));
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    term_ = std::make_unique<Terminal>(clock_, slave_);
    term_->Begin();
    Sent(); // the start-up output
  }
  void TearDown() override {
    term_.reset();
    ::close(master_);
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

  sim::SimClock clock_;
  int master_ = -1;
  int slave_ = -1;
  std::unique_ptr<Terminal> term_;
};

TEST_F(RendererTest, AFrameSendsOnlyWhatChanged) {
  TextPage& page = term_->Page();
  page.At(3, 10).ch = 'A';
  page.At(3, 11).ch = 'B';
  page.At(20, 1).ch = 0x01; // a control-range byte shows its glyph, never itself
  page.cursorRow = 5;
  page.cursorCol = 7;
  term_->Present(true);
  const std::string frame = Sent();
  EXPECT_NE(std::string::npos, frame.find("\x1b[3;10HAB")) << testing::PrintToString(frame);
  EXPECT_NE(std::string::npos, frame.find("\x1b[20;1H\xe2\x98\xba"))
      << testing::PrintToString(frame);
  EXPECT_NE(std::string::npos, frame.find("\x1b[5;7H"));
  EXPECT_EQ(std::string::npos, frame.find('\x01'));
  EXPECT_LT(frame.size(), 60u);
  // Nothing changed: nothing but the cursor is sent.
  term_->Present(true);
  EXPECT_LT(Sent().size(), 12u);
}

TEST_F(RendererTest, TheCursorShowsInTheShapeOfItsMode) {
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

TEST_F(RendererTest, RestoreGivesBackTheShapeFoundAtStart) {
  term_->Restore();
  const std::string out = Sent();
  // The start-up query's answer was shape 4; it is put back, with the modes turned off.
  EXPECT_NE(std::string::npos, out.find("\x1b[?25h\x1b[4 q"));
  EXPECT_NE(std::string::npos, out.find("\x1b[?7h"));
  EXPECT_NE(std::string::npos, out.find("\x1b[?2004l"));
}

TEST_F(RendererTest, ASmallerTerminalShowsTheTopLeftPart) {
  Open(10, 40, "\x1b[?62;22c");
  TextPage& page = term_->Page();
  page.At(3, 10).ch = 'A';
  page.At(20, 70).ch = 'Z';
  page.At(3, 41).ch = 'Y';
  term_->Present(true);
  const std::string frame = Sent();
  EXPECT_NE(std::string::npos, frame.find("\x1b[3;10HA"));
  EXPECT_EQ(std::string::npos, frame.find('Z'));
  EXPECT_EQ(std::string::npos, frame.find('Y'));
}

TEST_F(RendererTest, WithoutAnAnswerTheDefaultShapeComesBack) {
  Open(25, 80, "\x1b[?62;22c"); // device attributes, but no cursor-shape report
  term_->Restore();
  EXPECT_NE(std::string::npos, Sent().find("\x1b[?25h\x1b[0 q"));
}

} // namespace
} // namespace vant
