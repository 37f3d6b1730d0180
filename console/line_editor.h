// The line editor: the state machine of one line of up to 255 characters, fed one key at a time,
// drawing the line on the screen as it changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/screen.h"
#include "platform/keyboard.h"

namespace vant {

// The editor for one line, fed one key at a time. It knows nothing of where keys come from,
// so scripted keys drive it exactly as the keyboard does.
class LineEditor {
 public:
  static constexpr std::size_t kMaxLine = 255;
  static constexpr std::size_t kMaxPending = 16;

  // echo false: nothing is shown (standard input and output both redirected).
  LineEditor(Screen& screen, bool echo);

  // What a key did.
  enum class Outcome : std::uint8_t { kContinue, kAccepted, kBreak };

  // A character key: gathered with the other pending keys.
  void AddPending(std::uint8_t ch);
  // Puts the pending keys into the line.
  void FlushPending();
  // Any key: character keys go to the pending keys, others act.
  Outcome Feed(const Key& key);

  const std::string& Line() const { return line_; }
  std::size_t EditPos() const { return pos_; }
  bool InsertMode() const { return insert_; }
  // The cursor shape of the current mode.
  CursorShape Shape() const { return insert_ ? CursorShape::kHalfBlock : CursorShape::kUnderline; }
  // Puts the visible cursor's position at the edit position.
  void PlaceCursor();

 private:
  void Insert(std::string_view text);
  void Erase(std::size_t from, std::size_t count);
  void Redraw(std::size_t from);
  void PutAt(std::size_t index, std::uint8_t b);
  void Beep();
  void ToggleFunctionKeyLine();

  // What a key that acts did: its outcome, and whether it ends insert mode.
  struct Done {
    Outcome outcome;
    bool resetsInsert;
  };
  // The keys that act: a control character, and a key of the extended set (by its scan code).
  Done ControlKey(std::uint8_t ascii);
  Done ExtendedKey(std::uint8_t scanCode);
  // Backspace: the character before the edit position goes, or at the line's start the first.
  void EraseBefore();
  // Where the word before p begins, and where the word after the one at p begins.
  std::size_t WordStartBefore(std::size_t p) const;
  std::size_t NextWordStart(std::size_t p) const;

  Screen& screen_;
  bool echo_;
  std::string line_;    // the text typed so far
  std::size_t pos_ = 0; // the edit position, 0 to line length
  bool insert_ = false; // insert mode
  std::string pending_; // typed characters not yet in the line
  int startRow_;        // where the line's first character is shown
  int startCol_;
  std::size_t shown_ = 0; // characters of the line shown on the screen
};

} // namespace vant
