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
#include "console/line_editor.h"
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
  // The accepted line split into the pending values: kRedo when it does not hold the values the
  // descriptor asks for, kNoRoom when the string space cannot hold them.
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
