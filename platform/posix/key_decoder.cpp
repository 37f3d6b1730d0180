#include "platform/posix/key_decoder.h"

#include <algorithm>
#include <cstdlib>

#include "platform/cp437.h"

namespace vant {

namespace {

constexpr char kEsc = '\x1b';
constexpr unsigned char kDelByte = 0x7F; // what the Backspace key sends on most terminals
constexpr Key kEnterKey{ascii::kEnter, scan::kEnter};
constexpr std::size_t kMaxSequence = 4096; // a CSI longer than this is abandoned
// A string start between keys is held whole for this many bytes after it, since up to there it
// may still be keys (an Alt key and the text typed behind it, as many as the keyboard buffer
// holds). Past them, in one burst, it is no typing: it is dropped up to its end as it comes.
constexpr std::size_t kMaxBurstKeys = 256;
// The most of a DCS reply's start that is kept (the cursor-shape reply is a few bytes).
constexpr std::size_t kKeptDcs = 64;
constexpr unsigned char kEightBitSt = 0x9C; // ST as one byte
// The BIOS scan codes of the letter keys, a to z.
constexpr std::uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// These are the bits of the modifier parameter of a CSI sequence once 1 is taken off: a parameter
// of 5 gives 4, which is Ctrl, and 4 gives 3, which is Shift with Alt.
enum Mod : int { kShift = 1, kAlt = 2, kCtrl = 4 };

// A key with a modifier: the scans for plain, Ctrl and Alt.
Key Modified(std::uint8_t plain, std::uint8_t ctrl, std::uint8_t alt, int mods) {
  // Alt is tested first, so Ctrl with Alt counts as Alt. Shift alone gives the plain scan.
  if ((mods & kAlt) != 0) return Key{0, alt};
  if ((mods & kCtrl) != 0) return Key{0, ctrl};
  return Key{0, plain};
}

// F1 to F10 and F11 to F12 are two separate runs of scan codes, so each run has its own bases. Of
// several modifiers only one counts: Alt before Ctrl before Shift.
Key FunctionKey(int n, int mods) {
  // n is 1 to 12.
  if (n <= 10) {
    const auto i = static_cast<std::uint8_t>(n - 1);
    if ((mods & kAlt) != 0) return Key{0, static_cast<std::uint8_t>(scan::kAltF1 + i)};
    if ((mods & kCtrl) != 0) return Key{0, static_cast<std::uint8_t>(scan::kCtrlF1 + i)};
    if ((mods & kShift) != 0) return Key{0, static_cast<std::uint8_t>(scan::kShiftF1 + i)};
    return Key{0, static_cast<std::uint8_t>(scan::kF1 + i)};
  }
  const auto i = static_cast<std::uint8_t>(n - 11);
  if ((mods & kAlt) != 0) return Key{0, static_cast<std::uint8_t>(scan::kAltF11 + i)};
  if ((mods & kCtrl) != 0) return Key{0, static_cast<std::uint8_t>(scan::kCtrlF11 + i)};
  if ((mods & kShift) != 0) return Key{0, static_cast<std::uint8_t>(scan::kShiftF11 + i)};
  return Key{0, static_cast<std::uint8_t>(scan::kF11 + i)};
}

Key Arrow(char dir, int mods) {
  switch (dir) {
    case 'A':
      return Modified(scan::kUp, scan::kCtrlUp, scan::kAltUp, mods);
    case 'B':
      return Modified(scan::kDown, scan::kCtrlDown, scan::kAltDown, mods);
    case 'C':
      return Modified(scan::kRight, scan::kCtrlRight, scan::kAltRight, mods);
    default:
      return Modified(scan::kLeft, scan::kCtrlLeft, scan::kAltLeft, mods);
  }
}

// Both 08h and 7Fh become Backspace, whichever of them the terminal sends. Bytes without a case
// keep their value with scan 0, so Ctrl-A is {1, 0}.
Key ControlByte(unsigned char b) {
  switch (b) {
    case 0x00:
      return Key{0x00, scan::kNulKey};
    case ascii::kBackspace:
    case kDelByte:
      return Key{ascii::kBackspace, scan::kBackspace};
    case ascii::kTab:
      return Key{ascii::kTab, scan::kTab};
    case ascii::kLineFeed:
      return Key{ascii::kLineFeed, scan::kEnter};
    case ascii::kEnter:
      return kEnterKey;
    case ascii::kEsc:
      return Key{ascii::kEsc, scan::kEsc};
    default:
      return Key{b, 0};
  }
}

} // namespace

bool Utf8Position::Continues(unsigned char b) {
  if (left_ > 0 && (b & 0xC0) == 0x80) {
    --left_;
    return true;
  }
  left_ = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
  return false;
}

// Step reads the first byte unchecked, so the buffer must not be empty. The loop ends because a
// Step that returns true has shortened the buffer by at least one byte.
void KeyDecoder::Feed(std::string_view bytes) {
  buf_.append(bytes);
  while (!buf_.empty() && Step()) {
  }
}

void KeyDecoder::FeedFromLineMode(std::string_view bytes) {
  // Line mode made a LF of the CR that Enter sends; the CR is put back. Wherever the byte
  // stands, in a sequence or a paste, a CR and a LF decode alike but as a key of their own.
  std::string taken(bytes);
  std::replace(taken.begin(), taken.end(), '\n', '\r');
  Feed(taken);
}

void KeyDecoder::GiveUpReplies() {
  outstanding_ = 0;
  if (inReply_) {
    // What it holds is an ESC that may have begun the string's ST.
    inReply_ = false;
    buf_.clear();
  }
}

void KeyDecoder::Timeout() {
  paste_ = false;
  if (AwaitingReplies()) {
    // A reply's pieces are joined across any gap while its query is outstanding: a reply
    // string, and a CSI begun (a cursor report or the device attributes), wait for the rest.
    if (inReply_) return;
    if (buf_.size() >= 2 && buf_[0] == kEsc && buf_[1] == '[') return;
  }
  if (inReply_) {
    // A string between keys that ran past what typing could be ends with its burst, dropped.
    inReply_ = false;
    buf_.clear();
    return;
  }
  // The burst is over: a string start whose end did not come with it was the Alt key that
  // sends it, and the keys typed behind it are decoded now.
  burstOver_ = true;
  while (!buf_.empty() && Step()) {
  }
  burstOver_ = false;
  if (buf_ == std::string(1, kEsc)) Push(ControlByte(ascii::kEsc));
  buf_.clear();
}

void KeyDecoder::Text(char32_t c) {
  if (const auto b = Cp437FromUnicode(c)) {
    Push(Key{*b, 0});
  } else {
    // A character that code page 437 lacks still yields a key, so the program can tell that
    // something was typed.
    Push(Key{0, scan::kRefused});
  }
}

bool KeyDecoder::Step() {
  if (inReply_) return StepReply();
  const auto b0 = static_cast<unsigned char>(buf_[0]);
  if (b0 == ascii::kEsc) return StepEscape();
  if (b0 < 0x20 || b0 == kDelByte) {
    // Inside a paste, a line break is typed as Enter; other control bytes are dropped so that
    // pasted text can never drive the editor.
    if (paste_) {
      if (b0 == ascii::kEnter || b0 == ascii::kLineFeed) {
        Push(kEnterKey);
      } else if (b0 == ascii::kTab) {
        Push(ControlByte(b0));
      }
    } else {
      Push(ControlByte(b0));
    }
    buf_.erase(0, 1);
    return true;
  }
  if (b0 < 0x80) {
    Push(Key{b0, 0});
    buf_.erase(0, 1);
    return true;
  }
  const Utf8Step step = DecodeUtf8(buf_);
  if (step.length == 0) return false;
  Text(step.ch);
  buf_.erase(0, step.length);
  return true;
}

bool KeyDecoder::StepEscape() {
  if (buf_.size() < 2) return false;
  const char b1 = buf_[1];
  switch (b1) {
    case '[':
      return StepCsi(2);
    case 'O': {
      if (buf_.size() < 3) return false;
      const char c = buf_[2];
      buf_.erase(0, 3);
      if (paste_) return true;
      if (c >= 'A' && c <= 'D') {
        Push(Arrow(c, 0));
      } else if (c >= 'a' && c <= 'd') {
        Push(Arrow(static_cast<char>(c - 'a' + 'A'), kCtrl));
      } else if (c == 'H') {
        Push(Key{0, scan::kHome});
      } else if (c == 'F') {
        Push(Key{0, scan::kEnd});
      } else if (c >= 'P' && c <= 'S') {
        Push(FunctionKey(c - 'P' + 1, 0));
      } else if (c == 'M') {
        Push(kEnterKey);
      } else {
        Push(Key{0, scan::kIgnored});
      }
      return true;
    }
    case 'P':
    case ']':
    case '_':
    case '^':
    case 'X': {
      const bool belEnds = b1 == ']';
      if (AwaitingReplies()) {
        BeginReply(2, belEnds, b1 == 'P', Utf8Position{});
        return true;
      }
      switch (StepBurstReply(belEnds)) {
        case BurstReply::kTaken:
          return true;
        case BurstReply::kMore:
          return false;
        case BurstReply::kNone:
          break;
      }
      break;
    }
    default:
      break;
  }
  // ESC followed by a character: Alt with it.
  const auto c = static_cast<unsigned char>(b1);
  std::size_t used = 2;
  if (c >= 0x80) {
    const Utf8Step step = DecodeUtf8(std::string_view(buf_).substr(1));
    if (step.length == 0) return false;
    used = 1 + step.length;
  }
  buf_.erase(0, used);
  if (paste_) return true;
  if (c >= 'a' && c <= 'z') {
    Push(Key{0, kLetterScan[c - 'a']});
  } else if (c >= 'A' && c <= 'Z') {
    Push(Key{0, kLetterScan[c - 'A']});
  } else if (c >= '1' && c <= '9') {
    Push(Key{0, static_cast<std::uint8_t>(scan::kAlt1 + (c - '1'))});
  } else if (c == '0') {
    Push(Key{0, scan::kAlt0});
  } else if (c == '-') {
    Push(Key{0, scan::kAltMinus});
  } else if (c == '=') {
    Push(Key{0, scan::kAltEquals});
  } else if (c == ascii::kEsc) {
    // ESC ESC: the first was the Esc key; the second starts over.
    Push(ControlByte(ascii::kEsc));
    buf_.insert(0, 1, kEsc);
  } else {
    Push(Key{0, scan::kIgnored});
  }
  return true;
}

void KeyDecoder::BeginReply(std::size_t startLength, bool belEnds, bool keep, Utf8Position utf8) {
  buf_.erase(0, startLength);
  inReply_ = true;
  replyBelEnds_ = belEnds;
  replyKeep_ = keep;
  replyUtf8_ = utf8;
  if (keep) lastDcs_.clear();
}

bool KeyDecoder::StepReply() {
  // Only the bytes of this one read are looked at, and dropped, so that a reply of any length
  // holds no memory: at most an ESC at the end waits for the byte that tells whether it is ST.
  for (std::size_t i = 0; i < buf_.size(); ++i) {
    const auto c = static_cast<unsigned char>(buf_[i]);
    const bool inCharacter = replyUtf8_.Continues(c);
    std::size_t end = 0; // the bytes up to the string's end, the end included
    if (c == ascii::kEsc) {
      if (i + 1 == buf_.size()) {
        buf_.erase(0, i);
        return false;
      }
      if (buf_[i + 1] != '\\') {
        // An ESC that is not ST begins the next sequence: the string broke off before it.
        buf_.erase(0, i);
        inReply_ = false;
        return true;
      }
      end = i + 2;
    } else if ((replyBelEnds_ && c == '\a') || (c == kEightBitSt && !inCharacter)) {
      end = i + 1;
    } else if (replyKeep_ && lastDcs_.size() < kKeptDcs) {
      lastDcs_.push_back(static_cast<char>(c));
    }
    if (end != 0) {
      if (replyKeep_) dcsReady_ = true;
      buf_.erase(0, end);
      inReply_ = false;
      return true;
    }
  }
  buf_.clear();
  return false;
}

KeyDecoder::BurstReply KeyDecoder::StepBurstReply(bool belEnds) {
  // A reply holds printable bytes only, up to its end; a control byte or another sequence
  // shows that the start was a key. The bytes looked at before are not looked at again.
  burstScanned_ = std::max<std::size_t>(2, burstScanned_);
  for (std::size_t i = burstScanned_; i < buf_.size(); ++i) {
    const auto c = static_cast<unsigned char>(buf_[i]);
    if (c == ascii::kEsc) {
      if (i + 1 == buf_.size()) {
        burstScanned_ = i;
        if (!burstOver_) return BurstReply::kMore;
        break;
      }
      if (buf_[i + 1] != '\\') break;
      buf_.erase(0, i + 2);
      burstScanned_ = 0;
      burstUtf8_ = Utf8Position{};
      return BurstReply::kTaken;
    }
    const bool inCharacter = burstUtf8_.Continues(c);
    if ((belEnds && c == '\a') || (c == kEightBitSt && !inCharacter)) {
      buf_.erase(0, i + 1);
      burstScanned_ = 0;
      burstUtf8_ = Utf8Position{};
      return BurstReply::kTaken;
    }
    if (c < 0x20 || c == kDelByte) break;
    if (i - 1 > kMaxBurstKeys) {
      // Longer than any typing in one burst: a reply, dropped as it comes from here on.
      BeginReply(i + 1, belEnds, false, burstUtf8_);
      burstScanned_ = 0;
      burstUtf8_ = Utf8Position{};
      return BurstReply::kTaken;
    }
    burstScanned_ = i + 1;
  }
  if (burstScanned_ == buf_.size() && !burstOver_) return BurstReply::kMore;
  burstScanned_ = 0;
  burstUtf8_ = Utf8Position{};
  return BurstReply::kNone;
}

void KeyDecoder::CsiKey(char final, int p1, int p2, bool caretForm) {
  // The parameter is 1 plus the modifier bits, and 0 or 1 means none: CSI 1;5 A has p2 = 5, so
  // mods is 4 and the key is Ctrl-Up.
  const int mods = p2 > 1 ? p2 - 1 : 0;
  if (caretForm) {
    // rxvt's Ctrl forms: CSI n ^.
    switch (p1) {
      case 7:
        Push(Key{0, scan::kCtrlHome});
        return;
      case 8:
        Push(Key{0, scan::kCtrlEnd});
        return;
      case 5:
        Push(Key{0, scan::kCtrlPgUp});
        return;
      case 6:
        Push(Key{0, scan::kCtrlPgDn});
        return;
      default:
        Push(Key{0, scan::kIgnored});
        return;
    }
  }
  switch (final) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
      Push(Arrow(final, mods));
      return;
    case 'a':
    case 'b':
    case 'c':
    case 'd':
      Push(Arrow(static_cast<char>(final - 'a' + 'A'), 0)); // rxvt's Shift-arrows
      return;
    case 'H':
      Push(Modified(scan::kHome, scan::kCtrlHome, scan::kAltHome, mods));
      return;
    case 'F':
      Push(Modified(scan::kEnd, scan::kCtrlEnd, scan::kAltEnd, mods));
      return;
    case 'Z':
      Push(Key{0, scan::kShiftTab});
      return;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      if (p1 == 1 || p1 == 0) {
        Push(FunctionKey(final - 'P' + 1, mods));
      } else {
        Push(Key{0, scan::kIgnored});
      }
      return;
    case '~':
      break;
    default:
      Push(Key{0, scan::kIgnored});
      return;
  }
  switch (p1) {
    case 1:
    case 7:
      Push(Modified(scan::kHome, scan::kCtrlHome, scan::kAltHome, mods));
      return;
    case 4:
    case 8:
      Push(Modified(scan::kEnd, scan::kCtrlEnd, scan::kAltEnd, mods));
      return;
    case 2:
      Push(Modified(scan::kIns, scan::kCtrlIns, scan::kAltIns, mods));
      return;
    case 3:
      Push(Modified(scan::kDel, scan::kCtrlDel, scan::kAltDel, mods));
      return;
    case 5:
      Push(Modified(scan::kPgUp, scan::kCtrlPgUp, scan::kAltPgUp, mods));
      return;
    case 6:
      Push(Modified(scan::kPgDn, scan::kCtrlPgDn, scan::kAltPgDn, mods));
      return;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      // The numbers skip 16 and 22, hence three offsets: 15 - 10 is F5, 17 - 11 is F6 and 23 - 12
      // is F11.
      Push(FunctionKey(p1 - 10, mods));
      return;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      Push(FunctionKey(p1 - 11, mods));
      return;
    case 23:
    case 24:
      Push(FunctionKey(p1 - 12, mods));
      return;
    default:
      Push(Key{0, scan::kIgnored});
      return;
  }
}

bool KeyDecoder::StepCsi(std::size_t start) {
  // The Linux console's F1 to F5: ESC [ [ A to E; the second "[" is part of the sequence.
  if (start < buf_.size() && buf_[start] == '[') {
    if (buf_.size() < start + 2) return false;
    const char c = buf_[start + 1];
    buf_.erase(0, start + 2);
    if (!paste_) {
      if (c >= 'A' && c <= 'E') {
        Push(FunctionKey(c - 'A' + 1, 0));
      } else {
        Push(Key{0, scan::kIgnored});
      }
    }
    return true;
  }
  // Parameters (0x30-0x3F), intermediates (0x20-0x2F), then the final byte (0x40-0x7E).
  std::size_t i = start;
  while (i < buf_.size() && buf_[i] >= 0x30 && buf_[i] <= 0x3F) ++i;
  while (i < buf_.size() && buf_[i] >= 0x20 && buf_[i] <= 0x2F) ++i;
  if (i >= buf_.size()) {
    if (buf_.size() > kMaxSequence) buf_.clear();
    return false;
  }
  const char final = buf_[i];
  const std::string params = buf_.substr(start, i - start);
  buf_.erase(0, i + 1);
  if (static_cast<unsigned char>(final) < 0x40 || static_cast<unsigned char>(final) > 0x7E) {
    // Not a well-formed sequence: drop what came so far; the odd byte was consumed with it.
    return true;
  }
  // Replies (device attributes, cursor reports, modes) carry a private marker or name no key.
  const bool privateMarker = !params.empty() && (params[0] == '?' || params[0] == '>' ||
                                                 params[0] == '<' || params[0] == '=');
  int p1 = 0;
  int p2 = 0;
  bool extra = false;
  {
    std::size_t k = 0;
    int* slot = &p1;
    while (k < params.size()) {
      const char c = params[k];
      if (c >= '0' && c <= '9') {
        *slot = *slot * 10 + (c - '0');
        if (*slot > 100000) *slot = 100000;
      } else if (c == ';') {
        if (slot == &p1) {
          slot = &p2;
        } else {
          extra = true;
        }
      } else {
        extra = true;
      }
      ++k;
    }
  }
  if (final == '~' && p1 == 200 && !privateMarker) {
    paste_ = true;
    return true;
  }
  if (final == '~' && p1 == 201 && !privateMarker) {
    paste_ = false;
    return true;
  }
  if (privateMarker && final == 'c') {
    ++daReplies_;
    if (outstanding_ > 0) --outstanding_;
  }
  if (paste_ || privateMarker || extra) return true;
  if (final == 'R') {
    // A cursor report has the shape of a modified F3 (CSI 1;m R): while a query of the
    // program's own is outstanding it is the report; else a report of someone else's query.
    if (AwaitingReplies()) {
      if (p1 >= 1 && p2 >= 1) report_ = CursorReport{p1, p2, daReplies_};
    } else if (p1 == 1 && p2 >= 2) {
      CsiKey(final, p1, p2, false);
    }
    return true;
  }
  if (final == 'c' || final == 'n' || final == 'y' || final == 't') {
    if (final != 'c' || p1 != 0) return true; // reports; "CSI c" alone is rxvt's Shift-Right
  }
  CsiKey(final, p1, p2, final == '^');
  return true;
}

} // namespace vant
