// Keyboard line entry and waits: a prompt with an editor for one line of up to 255
// characters, the splitting of the accepted line into values, and waits for a number of
// seconds or for a key that leave the key for the next reader.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/failure.h"
#include "console/screen.h"
#include "console/strings.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/streams.h"

namespace vant {

// What PromptLine expects of the answer.
struct InputDescriptor {
  std::uint16_t count = 2;               // one more than the number of values
  std::uint8_t flags = 0x01;             // bit 0: no "? "; bit 1: no line end after the entry
  std::vector<std::uint8_t> types{0x03}; // one type per value; 3 is a string
};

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

class LineEntry {
 public:
  LineEntry(Screen& screen, Keyboard& keyboard, StdStreams& streams, StringSpace& strings,
            TickClock& clock);

  // Shows the prompt, edits a line until one is accepted whose values fit the descriptor, and
  // leaves the values pending. Ctrl-C and Ctrl-Break end the program (BreakRequest); the end
  // of a redirected standard input ends it with error 62.
  void PromptLine(std::string_view prompt, const InputDescriptor& descriptor,
                  const Site& site = Site::current());
  // Assigns the next pending value to target. length 0 names a variable-length string.
  void StoreInputString(Str& target, std::int16_t length, const Site& site = Site::current());
  // Ends the entry statement: values not taken are dropped.
  void EndStatement(const Site& site = Site::current());

  // Returns after the given seconds, or at the first key press after the call, whichever comes
  // first; 0, negative counts and counts from 131072 on wait for a key only. The key is left
  // for the next reader.
  void WaitKeyOrSeconds(std::int32_t seconds);

  // The number of ticks that a timed wait of `seconds` lasts.
  static std::uint32_t WaitTicksFor(std::int32_t seconds);

 private:
  // The accepted line, split; false when it does not fit (a Redo).
  enum class Split : std::uint8_t { kOk, kRedo, kNoRoom };
  Split SplitValues(const std::string& line, const InputDescriptor& descriptor);
  Key NextKey(bool& endOfInput);
  void Write(std::string_view text);

  Screen& screen_;
  Keyboard& keyboard_;
  StdStreams& streams_;
  StringSpace& strings_;
  TickClock& clock_;
  std::deque<Str> values_; // values of the accepted line, not yet stored
  bool afterCR_ = false;   // redirected input: the last byte was a CR
};

// Splits an accepted line into `count` string values: false when the line does not hold that
// many (a comma after the last value, anything but a comma after an earlier one).
bool SplitAnswer(std::string_view line, std::size_t count, std::vector<std::string>& values);

// Compares two strings byte by byte as unsigned numbers: negative, 0 or positive.
int CompareStrings(std::string_view left, std::string_view right);

} // namespace vant
