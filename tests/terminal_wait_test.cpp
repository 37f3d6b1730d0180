// The terminal's wait for a key press on a pseudo-terminal, on the real clock: which keys end it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/posix/monotonic_clock.h"
#include "platform/posix/terminal.h"

namespace vant {
namespace {

class TerminalWait : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(0, ::openpty(&master_, &slave_, nullptr, nullptr, &ws));
    const std::string reply = "\x1bP1$r2 q\x1b\\\x1b[?62;22c";
    ASSERT_EQ(static_cast<ssize_t>(reply.size()), ::write(master_, reply.data(), reply.size()));
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    term_ = std::make_unique<Terminal>(clock_, slave_);
    term_->Begin();
  }
  void TearDown() override {
    term_.reset();
    ::close(master_);
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(static_cast<ssize_t>(keys.size()), ::write(master_, keys.data(), keys.size()));
    // Until the bytes stand in the terminal's input queue.
    pollfd p{slave_, POLLIN, 0};
    ASSERT_EQ(1, ::poll(&p, 1, 1000));
  }
  WaitEnd WaitFor(std::int64_t ms) { return term_->WaitForPress(clock_.NowNs() + ms * 1'000'000); }

  MonotonicClock clock_;
  int master_ = -1;
  int slave_ = -1;
  std::unique_ptr<Terminal> term_;
};

TEST_F(TerminalWait, KeysTypedBeforeTheWaitBeganDoNotEndIt) {
  Type("a");
  EXPECT_EQ(WaitEnd::kTimedOut, WaitFor(150));
  // Begun by hand, then typed before: the same.
  Type("b");
  term_->BeginWait();
  EXPECT_EQ(WaitEnd::kTimedOut, WaitFor(150));
  // Both stay in the program's buffer, in order.
  EXPECT_EQ('a', term_->ReadKey().ascii);
  EXPECT_EQ('b', term_->ReadKey().ascii);
}

TEST_F(TerminalWait, AKeyTypedAfterTheWaitBeganEndsIt) {
  // The wait begins, the screen shows what it is for, and a quick typist answers before the
  // program is back to wait: the key ends the wait all the same, and is left to be read.
  term_->BeginWait();
  term_->Present(true);
  Type("k");
  const std::int64_t t0 = clock_.NowNs();
  EXPECT_EQ(WaitEnd::kKeyPressed, WaitFor(3000));
  EXPECT_LT(clock_.NowNs() - t0, 1'000'000'000);
  EXPECT_EQ('k', term_->ReadKey().ascii);
}

} // namespace
} // namespace vant
