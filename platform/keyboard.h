// The keyboard: a buffer of keys in the BIOS's form, and a wait for the next key press.
#pragma once

#include <cstdint>
#include <optional>

namespace vant {

// One key as the BIOS keyboard service delivers it: the character (0 for keys that have
// none) and the scan code that tells such keys apart.
struct Key {
  std::uint8_t ascii = 0; // the character, or 0 for an extended key
  std::uint8_t scan = 0;  // the scan code; with ascii 0 it names the key
  friend bool operator==(const Key&, const Key&) = default;
};

// The characters of the keys that are named by their character.
namespace ascii {
inline constexpr std::uint8_t kBackspace = 0x08;
inline constexpr std::uint8_t kTab = 0x09;
inline constexpr std::uint8_t kLineFeed = 0x0A; // Ctrl-Enter
inline constexpr std::uint8_t kEnter = 0x0D;
inline constexpr std::uint8_t kEsc = 0x1B;
} // namespace ascii

// Scan codes, as the BIOS reports them: with ascii 0 they name the keys that carry no
// character; beside a character they tell which key typed it.
namespace scan {
inline constexpr std::uint8_t kCtrlBreak = 0x00; // with ascii 0: the Ctrl-Break code 0000h
inline constexpr std::uint8_t kEsc = 0x01;
inline constexpr std::uint8_t kNulKey = 0x03; // Ctrl-2, Ctrl-Space: the character 00h
inline constexpr std::uint8_t kBackspace = 0x0E;
inline constexpr std::uint8_t kTab = 0x0F;      // with ascii 09h
inline constexpr std::uint8_t kShiftTab = 0x0F; // with ascii 0
inline constexpr std::uint8_t kAltQ = 0x10;     // Alt with Q W E R T Y U I O P: 10h to 19h
inline constexpr std::uint8_t kAltP = 0x19;
inline constexpr std::uint8_t kEnter = 0x1C; // Enter and Ctrl-Enter
inline constexpr std::uint8_t kAltA = 0x1E;  // Alt with A S D F G H J K L: 1Eh to 26h
inline constexpr std::uint8_t kAltL = 0x26;
inline constexpr std::uint8_t kAltZ = 0x2C; // Alt with Z X C V B N M: 2Ch to 32h
inline constexpr std::uint8_t kAltM = 0x32;
inline constexpr std::uint8_t kF1 = 0x3B; // F1 to F10 are 3Bh to 44h
inline constexpr std::uint8_t kHome = 0x47;
inline constexpr std::uint8_t kUp = 0x48;
inline constexpr std::uint8_t kPgUp = 0x49;
inline constexpr std::uint8_t kLeft = 0x4B;
inline constexpr std::uint8_t kRight = 0x4D;
inline constexpr std::uint8_t kEnd = 0x4F;
inline constexpr std::uint8_t kDown = 0x50;
inline constexpr std::uint8_t kPgDn = 0x51;
inline constexpr std::uint8_t kIns = 0x52;
inline constexpr std::uint8_t kDel = 0x53;
inline constexpr std::uint8_t kShiftF1 = 0x54; // Shift-F1 to Shift-F10: 54h to 5Dh
inline constexpr std::uint8_t kCtrlF1 = 0x5E;  // Ctrl-F1 to Ctrl-F10: 5Eh to 67h
inline constexpr std::uint8_t kAltF1 = 0x68;   // Alt-F1 to Alt-F10: 68h to 71h
inline constexpr std::uint8_t kAltF10 = 0x71;
inline constexpr std::uint8_t kCtrlPrtSc = 0x72;
inline constexpr std::uint8_t kCtrlLeft = 0x73;
inline constexpr std::uint8_t kCtrlRight = 0x74;
inline constexpr std::uint8_t kCtrlEnd = 0x75;
inline constexpr std::uint8_t kCtrlPgDn = 0x76;
inline constexpr std::uint8_t kCtrlHome = 0x77;
inline constexpr std::uint8_t kAlt1 = 0x78; // Alt-1 .. Alt-9, Alt-0, Alt--, Alt-=: 78h to 83h
inline constexpr std::uint8_t kAlt0 = 0x81;
inline constexpr std::uint8_t kAltMinus = 0x82;
inline constexpr std::uint8_t kAltEquals = 0x83;
inline constexpr std::uint8_t kCtrlPgUp = 0x84;
inline constexpr std::uint8_t kF11 = 0x85;
inline constexpr std::uint8_t kF12 = 0x86;
inline constexpr std::uint8_t kShiftF11 = 0x87; // Shift, Ctrl, Alt with F11 and F12: 87h to 8Ch
inline constexpr std::uint8_t kCtrlF11 = 0x89;
inline constexpr std::uint8_t kAltF11 = 0x8B;
inline constexpr std::uint8_t kAltF12 = 0x8C;
inline constexpr std::uint8_t kCtrlUp = 0x8D;
inline constexpr std::uint8_t kCtrlDown = 0x91;
inline constexpr std::uint8_t kCtrlIns = 0x92;
inline constexpr std::uint8_t kCtrlDel = 0x93;
inline constexpr std::uint8_t kAltHome = 0x97;
inline constexpr std::uint8_t kAltUp = 0x98;
inline constexpr std::uint8_t kAltPgUp = 0x99;
inline constexpr std::uint8_t kAltLeft = 0x9B;
inline constexpr std::uint8_t kAltRight = 0x9D;
inline constexpr std::uint8_t kAltEnd = 0x9F;
inline constexpr std::uint8_t kAltDown = 0xA0;
inline constexpr std::uint8_t kAltPgDn = 0xA1;
inline constexpr std::uint8_t kAltIns = 0xA2;
inline constexpr std::uint8_t kAltDel = 0xA3;
// Not the BIOS's: a key that the terminal sent but that stands for nothing here.
inline constexpr std::uint8_t kIgnored = 0xFF;
// Not the BIOS's: a typed character that code page 437 lacks; refused with the beep.
inline constexpr std::uint8_t kRefused = 0xFE;
} // namespace scan

// How a wait for a key press ended.
enum class WaitEnd : std::uint8_t { kKeyPressed, kTimedOut };

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // True when a key can be read at once. Takes in whatever the device already holds.
  virtual bool KeyReady() = 0;

  // Takes the next key from the buffer, waiting for one when the buffer is empty.
  virtual Key ReadKey() = 0;

  // Empties the keyboard buffer, the device's pending input included.
  virtual void Flush() = 0;

  // Begins the next wait for a press now: keys pressed from here on end it. Called before the
  // screen shows what the wait is for, so that no key typed after seeing it can count as typed
  // before. Without it the wait begins when WaitForPress is called.
  virtual void BeginWait() = 0;

  // Waits until a key is pressed after the wait began, or until the clock reaches deadlineNs
  // (none: no limit). Keys pressed earlier do not end the wait, and the key that ends it is not
  // taken: the next ReadKey, or the next program to read the device, gets it.
  virtual WaitEnd WaitForPress(std::optional<std::int64_t> deadlineNs) = 0;
};

} // namespace vant
