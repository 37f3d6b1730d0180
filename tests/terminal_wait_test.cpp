// The terminal's wait for a key press on a pseudo-terminal, on the real clock: which keys end it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/posix/monotonic_clock.h"
#include "platform/posix/terminal.h"

namespace vant {
namespace {

using std::chrono::milliseconds;
using Steady = std::chrono::steady_clock;

class TerminalWait : public ::testing::Test {
 protected:
  void SetUp() override { Open("\x1bP1$r2 q\x1b\\\x1b[?62;22c"); }
  // A terminal on which `typed` was typed while it was still in its line mode (with CR made LF
  // where icrnl), then its answer to the start-up query came (none: it has not answered yet),
  // and the program took it over.
  void Open(const std::string& reply, const std::string& typed = "", bool icrnl = true) {
    term_.reset();
    if (master_ >= 0) ::close(master_);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(0, ::openpty(&master_, &slave_, nullptr, nullptr, &ws));
    termios t{};
    ::tcgetattr(slave_, &t);
    if (icrnl) {
      t.c_iflag |= ICRNL;
    } else {
      t.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    }
    ::tcsetattr(slave_, TCSANOW, &t);
    ASSERT_EQ(static_cast<ssize_t>(typed.size()), ::write(master_, typed.data(), typed.size()));
    // Until line mode has taken in the typed line: its end makes it readable (a CR that is no
    // line end leaves a line unfinished, which is Enter all the same).
    pollfd p{slave_, POLLIN, 0};
    if (!typed.empty()) ::poll(&p, 1, 200);
    ASSERT_EQ(static_cast<ssize_t>(reply.size()), ::write(master_, reply.data(), reply.size()));
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    term_ = std::make_unique<Terminal>(clock_, slave_);
    term_->Begin();
  }
  void TearDown() override {
    if (typist_.joinable()) typist_.join();
    term_.reset();
    ::close(master_);
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(static_cast<ssize_t>(keys.size()), ::write(master_, keys.data(), keys.size()));
    // Until the bytes stand in the terminal's input queue.
    pollfd p{slave_, POLLIN, 0};
    ASSERT_EQ(1, ::poll(&p, 1, 1000));
  }
  // Types each of `keys` at its time after now, from a thread of its own, while the program
  // waits.
  void TypeLater(std::vector<std::pair<int, std::string>> keys) {
    typist_ = std::thread([this, keys = std::move(keys)] {
      const auto start = Steady::now();
      for (const auto& [ms, bytes] : keys) {
        std::this_thread::sleep_until(start + milliseconds(ms));
        [[maybe_unused]] const ssize_t n = ::write(master_, bytes.data(), bytes.size());
      }
    });
  }
  // What is still queued for the next reader of the terminal, taken from the queue.
  std::string Queued() {
    std::string out;
    char buf[256];
    ssize_t n = 0;
    while ((n = ::read(slave_, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
  WaitEnd WaitFor(std::int64_t ms) { return term_->WaitForPress(clock_.NowNs() + ms * 1'000'000); }
  static int MsSince(Steady::time_point t) {
    return static_cast<int>(std::chrono::duration_cast<milliseconds>(Steady::now() - t).count());
  }

  MonotonicClock clock_;
  int master_ = -1;
  int slave_ = -1;
  std::unique_ptr<Terminal> term_;
  std::thread typist_;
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

// Replies of the kinds a terminal sends: its own, or to someone else's query.
const char* const kReplies[] = {"\x1b]11;rgb:0000/0000/0000\x1b\\",
                                "\x1b]11;rgb:ffff/ffff/ffff\x07", "\x1bP1$r2 q\x1b\\",
                                "\x1b[12;40R", "\x1b[?62;22c"};

TEST_F(TerminalWait, ATimedWaitDropsRepliesAndGoesOn) {
  // A reply can be told from a key only by reading it: a timed wait reads what comes, drops the
  // replies and waits on; a key ends it, and is the next one read.
  for (const char* reply : kReplies) {
    term_->BeginWait();
    const auto start = Steady::now();
    TypeLater({{50, reply}});
    EXPECT_EQ(WaitEnd::kTimedOut, WaitFor(300)) << testing::PrintToString(std::string(reply));
    EXPECT_GE(MsSince(start), 290);
    typist_.join();
    EXPECT_FALSE(term_->KeyReady()) << testing::PrintToString(std::string(reply));
  }
  term_->BeginWait();
  TypeLater({{50, "\x1b]11;rgb:0/0/0\x07"}, {100, "k"}});
  const auto start = Steady::now();
  EXPECT_EQ(WaitEnd::kKeyPressed, WaitFor(3000));
  EXPECT_LT(MsSince(start), 1000);
  EXPECT_EQ('k', term_->ReadKey().ascii);
}

TEST_F(TerminalWait, AWaitForAKeyEndsAtAReplyButReadsAndDropsTheProgramsOwnAnswers) {
  // The start's query was answered long ago: a reply ends the wait for a key as a key would,
  // and stays queued unread, for the shell.
  term_->BeginWait();
  TypeLater({{50, kReplies[0]}});
  EXPECT_EQ(WaitEnd::kKeyPressed, term_->WaitForPress(std::nullopt));
  typist_.join();
  EXPECT_EQ(kReplies[0], Queued());
  // A terminal slow to answer the start's query: its answers and any reply that comes with
  // them are read and dropped, up to the device attributes' final byte and no further; the key
  // typed after it ends the wait, and stays queued.
  Open("");
  term_->BeginWait();
  TypeLater({{50, kReplies[0]},
             {100, kReplies[1]},
             {150, "\x1bP1$r2 q\x1b\\\x1b[3;1R"},
             {200, "\x1b[?62;22ck"}});
  const auto start = Steady::now();
  EXPECT_EQ(WaitEnd::kKeyPressed, term_->WaitForPress(std::nullopt));
  EXPECT_GE(MsSince(start), 190);
  typist_.join();
  EXPECT_EQ("k", Queued());
  EXPECT_FALSE(term_->KeyReady());
}

TEST_F(TerminalWait, AtTheEndTheAnswersStillDueAreReadUpToTheirLastByte) {
  // Leaving before a slow terminal's answers came (an empty answer typed at once, over a slow
  // link): they are waited for and dropped, and the key typed after them stays for the shell.
  Open("");
  TypeLater({{300, "\x1bP1$r2 q\x1b\\\x1b[6;1R\x1b[?62;22ck"}});
  auto start = Steady::now();
  term_->Restore();
  EXPECT_GE(MsSince(start), 290);
  typist_.join();
  EXPECT_EQ("k", Queued());
  // A terminal that never answers holds the end only until its queries are given up.
  start = Steady::now();
  Open("");
  term_->Restore();
  EXPECT_LT(MsSince(start), 1500);
  EXPECT_EQ("", Queued());
}

TEST_F(TerminalWait, WhatWasTypedBeforeTheTakeoverWentThroughLineMode) {
  // Typed while the shell started the program, Enter arrives as the LF that line mode made of
  // it: such a LF is Enter. Where the settings do not map CR to LF, a LF there was Ctrl-J. Typed
  // after the takeover, a LF is always Ctrl-J.
  const Key enter{ascii::kEnter, scan::kEnter};
  const Key ctrlJ{ascii::kLineFeed, scan::kEnter};
  struct Case {
    const char* what;
    std::string typed;
    bool icrnl;
    Key last;
  };
  const Case cases[] = {
      {"enter, CR made LF", "ab\r", true, enter},
      {"ctrl-j, made alike", "ab\n", true, enter},
      {"enter, CR kept", "ab\r", false, enter},
      {"ctrl-j, CR kept", "ab\n", false, ctrlJ},
  };
  for (const auto& c : cases) {
    Open("\x1b[?62;22c", c.typed, c.icrnl);
    EXPECT_EQ('a', term_->ReadKey().ascii) << c.what;
    EXPECT_EQ('b', term_->ReadKey().ascii) << c.what;
    EXPECT_EQ(c.last, term_->ReadKey()) << c.what;
    Type("\n");
    EXPECT_EQ(ctrlJ, term_->ReadKey()) << c.what << ", after the takeover";
  }
}

} // namespace
} // namespace vant
