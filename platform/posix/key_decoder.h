// Decoding of the bytes that terminals send into the keyboard's keys.
//
// Sequences read (xterm, tmux, rxvt and the Linux console):
//   CSI A B C D (also SS3 A-D)        arrows; a modifier parameter 1 + (Shift 1|Alt 2|Ctrl 4)
//   CSI H / CSI F, SS3 H / SS3 F      Home / End
//   CSI 1~ 7~ / CSI 4~ 8~             Home / End (tmux and Linux; rxvt)
//   CSI 2~ 3~ 5~ 6~                   Ins, Del, PgUp, PgDn
//   SS3 P-S, CSI 11~-14~, ESC [ [ A-E F1 to F4 (xterm; rxvt; Linux, F1 to F5)
//   CSI 15~ 17~ 18~ 19~ 20~ 21~ 23~ 24~   F5 to F12
//   CSI Z                             Shift-Tab
//   SS3 a-d, CSI 7^ 8^ 5^ 6^          rxvt's Ctrl-arrows, Ctrl-Home, -End, -PgUp, -PgDn
//   CSI 200~ ... CSI 201~             a bracketed paste, taken as typed text
//   ESC x                             Alt with x
//   ESC alone, after a quiet spell    Esc
//   DCS, OSC, APC, PM, SOS strings    replies, dropped whatever their length and never held
//                                     whole: while a query of the program's own is
//                                     outstanding, however slowly they come (a DCS reply's
//                                     start is kept); at other times when their end (ST, the
//                                     8-bit ST 9Ch outside a UTF-8 character, or BEL for OSC)
//                                     comes in the same burst, with no quiet spell between.
//                                     Else ESC P, ESC ], ESC _, ESC ^ and ESC X are the Alt keys
//                                     that send them.
//   CSI row;col R                     while a query is outstanding, the cursor report (kept);
//                                     else CSI 1;m R is a modified F3 and any other a report
//   CSI ? ... c and other CSI replies swallowed whole, as is any CSI that names no key
// While a query is outstanding a reply's pieces are joined across any gap: only a lone ESC
// becomes the Esc key after the quiet spell.
// Bytes: 7Fh and 08h are Backspace, 0Dh Enter, 09h Tab, 00h the NUL key; other control bytes
// are their Ctrl keys, 0Ah among them Ctrl-J, but in bytes that came through the terminal's
// line mode, which made a LF of Enter, where it is Enter. Text is UTF-8: a character that code
// page 437 has at 20h to FFh is that byte (a typed U+2302 is 7Fh); any other is a refused key.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keyboard.h"

namespace vant {

// Where a UTF-8 character stands in a run of bytes, so that a byte that continues one (the 9Ch
// of U+201C, E2 80 9C) is told from the same byte on its own.
class Utf8Position {
 public:
  // Takes the next byte; true when it continues the character begun before it.
  bool Continues(unsigned char b);

 private:
  int left_ = 0; // continuation bytes still due of the character begun
};

// The cursor's position as the terminal reported it.
struct CursorReport {
  int row = 0;             // from 1
  int col = 0;             // from 1
  int afterAttributes = 0; // how many device-attribute replies came before it
};

class KeyDecoder {
 public:
  // Adds bytes as they came from the terminal; a sequence may be split anywhere.
  void Feed(std::string_view bytes);
  // Adds bytes that waited for the program while the terminal was still in its line mode, which
  // makes a LF of Enter (and of Ctrl-J alike): a LF among them is taken as the Enter key.
  void FeedFromLineMode(std::string_view bytes);

  // True while the bytes fed so far end inside a sequence that more bytes could complete, or
  // inside a paste or a reply string.
  bool Partial() const { return !buf_.empty() || paste_ || inReply_; }

  // Nothing more came for a short while, so the burst of input is over: a lone ESC becomes the
  // Esc key; a string start without its end becomes its Alt key, and the bytes after it keys;
  // a reply string between keys ends; any other unfinished sequence is dropped; a paste has
  // ended. While a query is outstanding, a reply string and a CSI begun wait on for the rest.
  void Timeout();

  // A run of queries went to the terminal, the device-attributes request last: reply strings
  // are taken as such until the device-attributes reply that ends it arrives, however late.
  void ExpectReplies() { ++outstanding_; }
  // Whether a query is outstanding.
  bool AwaitingReplies() const { return outstanding_ > 0; }
  // How many runs of queries are still unanswered.
  int OutstandingQueries() const { return outstanding_; }
  // The terminal is taken not to answer the queries outstanding: from now on a string start is
  // a reply only by the burst rule, and a cursor report's shape is a key's. A reply string still
  // open is dropped; the bytes after it are keys.
  void GiveUpReplies();

  // The keys decoded so far, oldest first.
  std::deque<Key>& Keys() { return keys_; }
  // How many bytes it holds undecoded: at most what one sequence needs, a string start between
  // keys with what may still be typed behind it, or an ESC that may begin a string's ST.
  std::size_t HeldBytes() const { return buf_.size(); }

  // How many device-attribute replies (CSI ? ... c) came so far.
  int DeviceAttributeReplies() const { return daReplies_; }
  // The start of the latest DCS reply that came while a query was outstanding, and forgets it.
  bool TakeDcs(std::string& out) {
    if (!dcsReady_) return false;
    out = lastDcs_;
    dcsReady_ = false;
    return true;
  }
  // The latest cursor report that came while a query was outstanding, and forgets it.
  std::optional<CursorReport> TakeCursorReport() {
    const std::optional<CursorReport> r = report_;
    report_.reset();
    return r;
  }

 private:
  // Decodes from the front of buf_; returns false when more bytes are needed.
  bool Step();
  bool StepEscape();
  bool StepCsi(std::size_t start);
  // Drops the bytes of the reply string begun, up to its end.
  bool StepReply();
  // A string start with no query outstanding: a reply if its end comes in the same burst.
  enum class BurstReply { kTaken, kMore, kNone };
  BurstReply StepBurstReply(bool belEnds);
  // The string at the front of buf_ begins a reply: its start is dropped, and its bytes are
  // dropped as they come (StepReply).
  void BeginReply(std::size_t startLength, bool belEnds, bool keep, Utf8Position utf8);
  void Text(char32_t c);
  void Push(Key k) { keys_.push_back(k); }
  void CsiKey(char final, int p1, int p2, bool caretForm);

  std::string buf_;        // bytes not yet decoded
  std::deque<Key> keys_;   // keys decoded
  bool paste_ = false;     // inside a bracketed paste
  std::string lastDcs_;    // the start of the latest DCS reply
  bool dcsReady_ = false;  // a DCS reply came that nobody took yet
  int daReplies_ = 0;      // device-attribute replies seen
  int outstanding_ = 0;    // runs of queries not yet answered: string starts are replies
  bool burstOver_ = false; // the burst of input has ended: a string start has no end to come
  std::optional<CursorReport> report_; // the latest cursor report while a query was outstanding
  // A string start between keys, held whole in buf_ while it may still be keys: how much of it
  // was looked at, and where a UTF-8 character stands there.
  std::size_t burstScanned_ = 0;
  Utf8Position burstUtf8_;
  // A reply string whose start was taken: its bytes are dropped as they come, up to its end.
  bool inReply_ = false;
  bool replyBelEnds_ = false; // BEL ends it (an OSC)
  bool replyKeep_ = false;    // its start is kept (a DCS reply while a query is outstanding)
  Utf8Position replyUtf8_;
};

} // namespace vant
