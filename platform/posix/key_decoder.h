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
//   DCS, OSC, APC, PM, SOS strings    replies, swallowed: while a query of the program's own is
//                                     outstanding, however slowly they come (a DCS reply is
//                                     reported); at other times when their end (ST, or BEL for
//                                     OSC) comes in the same burst, with no quiet spell between.
//                                     Else ESC P, ESC ], ESC _, ESC ^ and ESC X are the Alt keys
//                                     that send them.
//   CSI row;col R                     while a query is outstanding, the cursor report (kept);
//                                     else CSI 1;m R is a modified F3 and any other a report
//   CSI ? ... c and other CSI replies swallowed whole, as is any CSI that names no key
// Bytes: 7Fh and 08h are Backspace, 0Dh Enter, 09h Tab, 00h the NUL key; other control bytes
// are their Ctrl keys. Text is UTF-8: a character that code page 437 has at 20h to FFh is that
// byte (a typed U+2302 is 7Fh); any other is a refused key.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/keyboard.h"

namespace vant {

class KeyDecoder {
 public:
  // Adds bytes as they came from the terminal; a sequence may be split anywhere.
  void Feed(std::string_view bytes);

  // True while the bytes fed so far end inside a sequence that more bytes could complete, or
  // inside a paste.
  bool Partial() const { return !buf_.empty() || paste_; }

  // Nothing more came for a short while, so the burst of input is over: a lone ESC becomes the
  // Esc key; a string start without its end becomes its Alt key, and the bytes after it keys;
  // any other unfinished sequence (but a reply string to the program's own query, which may
  // arrive slowly) is dropped; a paste has ended.
  void Timeout();
  // Nothing came for a long while: a reply string that never ended is dropped too, so that a
  // stray string start cannot swallow the keys that follow.
  void LongTimeout();

  // A query went to the terminal: reply strings are taken as such until the device-attributes
  // reply that follows every query of the program arrives, however late.
  void ExpectReplies() { awaiting_ = true; }
  // Whether a query is outstanding.
  bool AwaitingReplies() const { return awaiting_; }

  // The keys decoded so far, oldest first.
  std::deque<Key>& Keys() { return keys_; }

  // How many device-attribute replies (CSI ? ... c) came so far.
  int DeviceAttributeReplies() const { return daReplies_; }
  bool TakeDcs(std::string& out) {
    if (!dcsReady_) return false;
    out = lastDcs_;
    dcsReady_ = false;
    return true;
  }
  // The cursor position (row, column from 1) of the latest cursor report that came while a
  // query was outstanding, and forgets it; false when none came.
  bool TakeCursorReport(int& row, int& col) {
    if (reportRow_ == 0) return false;
    row = reportRow_;
    col = reportCol_;
    reportRow_ = reportCol_ = 0;
    return true;
  }

 private:
  // Decodes from the front of buf_; returns false when more bytes are needed.
  bool Step();
  bool StepEscape();
  bool StepCsi(std::size_t start);
  bool StepString(std::size_t start, bool belEnds, bool keep);
  // A string start with no query outstanding: a reply if its end comes in the same burst.
  enum class BurstReply { kTaken, kMore, kNone };
  BurstReply StepBurstReply(bool belEnds);
  void Text(char32_t c);
  void Push(Key k) { keys_.push_back(k); }
  void CsiKey(char final, int p1, int p2, bool caretForm);

  std::string buf_;        // bytes not yet decoded
  std::deque<Key> keys_;   // keys decoded
  bool paste_ = false;     // inside a bracketed paste
  std::string lastDcs_;    // the content of the latest DCS string
  bool dcsReady_ = false;  // a DCS string came that nobody took yet
  int daReplies_ = 0;      // device-attribute replies seen
  bool awaiting_ = false;  // a query is outstanding: string starts are replies
  bool burstOver_ = false; // the burst of input has ended: a string start has no end to come
  int reportRow_ = 0;      // the latest cursor report while a query was outstanding; 0: none
  int reportCol_ = 0;      // its column
};

} // namespace vant
