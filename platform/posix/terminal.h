// The user's terminal as the program's display and keyboard.
//
// Sequences sent:
//   CSI ?7l / CSI ?7h          autowrap off while running (writing cell 25,80 cannot scroll) / on
//   CSI ?2004h / CSI ?2004l    bracketed paste on / off
//   CSI ?25l / CSI ?25h        cursor hidden / shown
//   CSI n SP q                 cursor shape, xterm-like: 4 underline, 2 block, 0 default
//   CSI ?2c CSI ?4c CSI ?0c    cursor shape on the Linux console: underline, lower half, default
//   DCS $ q SP q ST, CSI 6n, CSI c
//                              at start: ask for the cursor shape, the cursor's position, then
//                              device attributes (whose answer comes last: it says the others
//                              are in or never come)
//   CSI 6n, CSI c              after a burst of resizes has settled: ask where the cursor, and
//                              with it the grid, went
//   CSI 0m                     attributes reset (every cell is light grey on black)
//   CSI r                      scroll region reset, at start and at the end
//   LF x n                     at start: the user's earlier output is pushed into scrollback,
//                              the rows above the cursor (or every row when the terminal did
//                              not say where its cursor is), with one line of notice, cut to
//                              the width, on a terminal smaller than 80 x 25; after a resize,
//                              the rows above the grid where it no longer fits below them
//   CSI row H (LF)             at the end: the shell's prompt begins on a fresh row, the row
//                              counted from where the grid stands
//   BEL                        the beep
// The frames themselves: see frame_writer.h.
// Sequences read: see key_decoder.h. The signals it acts on: see signals.h.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/posix/frame_writer.h"
#include "platform/posix/key_decoder.h"
#include "platform/posix/resize_hold.h"
#include "platform/session.h"

namespace vant {

class Terminal final : public Display, public Keyboard, public Session, public HostEvents {
 public:
  // Opens nothing yet: the terminal is only touched by Begin.
  explicit Terminal(TickClock& clock);
  // The same on a terminal device already open (a pty in tests); the terminal owns fd.
  Terminal(TickClock& clock, int fd);
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Whether a controlling terminal exists; without one the page is kept in memory only.
  bool HasDevice() const { return fd_ >= 0; }
  // The terminal's device, to tell whether a standard handle is the console.
  int Fd() const { return fd_; }

  // Display
  TextPage& Page() override { return page_; }
  // While the redraw after a resize is held (at most the settle and the answer's wait, about
  // half a second), where the grid stands is not known: the frame goes out once the hold ends,
  // from the wait that follows.
  void Present(bool force) override;
  bool FrameDue() override;
  void Beep() override;

  // Keyboard
  bool KeyReady() override;
  Key ReadKey() override;
  void Flush() override;
  void BeginWait() override;
  WaitEnd WaitForPress(std::optional<std::int64_t> deadlineNs) override;

  // Session
  void Begin() override;
  void Restore() override;

  // HostEvents
  void Poll() override;

  // Bytes for the terminal outside the page (used by the speaker's last fallback).
  void WriteRaw(std::string_view bytes);
  // Whether the terminal is a Linux virtual console.
  bool IsLinuxConsole() const { return linuxConsole_; }

 private:
  // How far Drain reads: as far as the keyboard buffer has room, but not at all while it is half
  // full or more (kWhenHalfFree) or even then (kToRoom); or, while a query of the program's own
  // is outstanding, a byte at a time and no further than its answer's last byte (kToAnswer), so
  // that a key typed after it stays queued for whoever reads next.
  enum class Reading : std::uint8_t { kWhenHalfFree, kToRoom, kToAnswer };

  // Writes to the terminal, waiting while it takes no more: without a deadline until a stop or a
  // break is asked for, with one until then. What is not taken then is dropped.
  void Send(const std::string& bytes, std::optional<std::int64_t> deadlineNs = std::nullopt);
  // Sends what changed since the last frame; with full, writes every cell again.
  void Frame(bool full);
  // Reads what the terminal holds now (no waiting) into the decoder, as far as `reading` says.
  // False on hang-up.
  bool Drain(Reading reading = Reading::kWhenHalfFree);
  // Hands bytes read to the decoder, those that came through line mode as such.
  void Feed(const char* bytes, std::size_t n);
  // Reads, a byte at a time, until `replies` device-attribute replies have come in all (or the
  // queries are given up), untilNs passes, the keyboard buffer is full or the terminal hangs up;
  // nothing after the last reply's final byte is read.
  void ReadUntilAnswered(int replies, std::int64_t untilNs);
  // Sends a run of queries, the device-attributes request last, and expects their replies.
  void Ask(const std::string& queries);
  // Gives the queries up once they had their time: the terminal does not answer them.
  void ExpireReplies();
  // Acts on signals that arrived and on the redraw held after a resize; throws HostStop for a
  // stop.
  void Service();
  void HandleSignals();
  // Asks where the grid went once a burst of resizes settled, and redraws it there once the
  // answer is in or its time is up; nothing waits here.
  void FollowResize();
  // At the end, what FollowResize would do, waiting for the answer; where the key that ended
  // the last wait is queued in front of where the answer would come (stop: there is none to
  // keep), nothing is asked.
  void FinishResize(bool stop);
  // Redraws the grid in full where the terminal moved it: the reported row of the cursor, if
  // any, tells where; else it goes to the top of the screen.
  void PlaceGrid(std::optional<int> reportedRow);
  // Reads the terminal's size; true when it changed.
  bool ReadSize();
  // Whether the terminal answers queries: it answered one, or the start's is still outstanding.
  bool Answers() const;
  // When something is next due without input: a quiet spell to settle, the queries to give up,
  // the resize's question or its answer's deadline.
  std::optional<std::int64_t> NextDueNs() const;
  // Asks for the cursor's shape (kept in startShape_) and its position, which it returns (row,
  // column), if the terminal says.
  std::optional<std::pair<int, int>> QueryTerminal();
  void Suspend();
  void Resume();
  void TakeOver();
  // belowGrid: the shell's prompt begins below the grid (see FrameWriter::End).
  void GiveBack(bool belowGrid);
  // Settles a lone ESC, or the burst of input, once a quiet spell has passed.
  void SettleEscape();
  // Points the crash handler's bytes at the row below the grid as it stands now.
  void AimCrashBytes();

  TickClock& clock_;
  int fd_ = -1;                   // /dev/tty, or -1 without a terminal
  bool begun_ = false;            // Begin ran and Restore has not
  bool hungUp_ = false;           // the terminal went away
  bool waitBegun_ = false;        // BeginWait came, WaitForPress not yet
  std::size_t keysAtWait_ = 0;    // the keys in the buffer when the wait began
  bool linuxConsole_ = false;     // TERM=linux
  termios saved_{};               // the settings found at start
  std::optional<int> startShape_; // the cursor shape the terminal reported at start
  TextPage page_;                 // what the program wrote
  FrameWriter writer_;            // what the terminal shows, and the bytes to change it
  bool frontValid_ = false;       // the terminal shows what writer_ knows
  int termRows_ = 25;             // the terminal's size
  int termCols_ = 80;
  std::int64_t lastFrameNs_ = 0;     // when the last frame went out
  KeyDecoder decoder_;               // bytes to keys
  std::int64_t partialSinceNs_ = -1; // when the decoder began to wait for more bytes
  std::int64_t repliesDueNs_ = 0;    // the queries outstanding are given up at this time
  std::size_t lineModeBytes_ = 0;    // bytes still unread that came through line mode
  ResizeHold resize_;                // the redraw held after a resize
};

} // namespace vant
