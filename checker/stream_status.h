// The stream-mode images of the check: in stream mode every status text and every problem entry
// is sent, and after the first of each layout they are sent from bytes made here (an image of the
// status text with only its digits patched, an entry's texts with their line ends) instead of
// through the screen's operations. A layout is only sent so after its first write through the
// screen's operations gave exactly the bytes made for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "checker/report_rows.h"
#include "console/numbers.h"
#include "console/screen.h"

namespace vant {

class CountedDigits {
 public:
  void AdvanceTo(std::int64_t n) {
    if (n < value_ || n - value_ > 8 || value_ < 0) {
      length_ = n < 0 ? 0 : FormatMagnitude(n, digits_);
      value_ = n;
      return;
    }
    while (value_ < n) Increment();
  }
  std::string_view View() const { return std::string_view(digits_, length_); }

 private:
  void Increment() {
    std::size_t k = length_;
    while (k > 0 && digits_[k - 1] == '9') digits_[--k] = '0';
    if (k == 0) {
      std::memmove(digits_ + 1, digits_, length_);
      digits_[0] = '1';
      ++length_;
    } else {
      ++digits_[k - 1];
    }
    ++value_;
  }
  char digits_[24] = {'0'};
  std::size_t length_ = 1;
  std::int64_t value_ = 0;
};

// Holds back the screen work that nobody could see: the status text of good lines that a later

// The status texts and problem entries of the check in stream mode.
class StreamImages {
 public:
  StreamImages(Screen& screen, const ShownName& name) : screen_(screen), name_(name) {}

  // The status texts of the lines first to last.
  void GoodLines(std::int64_t first, std::int64_t last);
  // The entry of a problem line.
  void ProblemLine(const ProblemEntry& entry) { StreamProblem(entry); }

 private:
  // In stream mode every status text is sent. Its bytes depend only on the stream column it
  // starts at and the width of its number, so once written for real they are kept as an image
  // and sent again with only the digits changed.
  void StreamStatus(std::int64_t lineNumber);

  // In stream mode every problem entry is sent. Its bytes are its texts one after another, with
  // a line end wherever the fit rule starts a text on the next row; both depend only on the
  // column the entry starts at and the widths of its numbers (its layout). The first entry of
  // each layout is written for real and compared with the bytes made here, and later entries of
  // that layout are made here, straight into the screen's held output.
  void StreamProblem(const ProblemEntry& e);

  // What decides the bytes of an entry besides its digits.
  struct EntryLayout {
    bool made = false;          // the entry can be made here
    bool valid = false;         // entries of this layout are sent as made here
    int startCol = 0;           // the stream column it starts at
    std::size_t lineWidth = 0;  // the line number's field
    std::size_t countWidth = 0; // the entry's number in free format
    std::size_t length = 0;     // its bytes
    bool SameAs(const EntryLayout& o) const {
      return lineWidth == o.lineWidth && countWidth == o.countWidth && startCol == o.startCol;
    }
  };

  static constexpr std::string_view kRemove = "      Remove the ";
  static constexpr std::string_view kExtra = " Extra Comma(s) in Line: ";
  static constexpr std::string_view kToFix = " to fix problem - #";
  static constexpr std::size_t kEntryMost = 160;

  // An entry is made here when its surplus fits "##" in two places and its numbers are counted.
  EntryLayout LayoutOf(const ProblemEntry& e) const;

  // The bytes of a problem entry as its writes send them from column startCol on; returns their
  // number.
  std::size_t EntryText(const ProblemEntry& e, int startCol, char* out) const;

  // Whether the status text of this line is the image with one more counted on: the image
  // starts where it ends, the last text sent was the line before, and the number keeps its
  // width.
  bool RepeatsAt(std::int64_t line) const;

  // Sends the status texts from this line on, as far as the last or the last of the number's
  // width, straight into the screen's held output: each is the image copied whole with its last
  // digit set, and its other digits change only when the last one wraps. The held output is
  // sent at the same places as single appends would send it. Returns the next line.
  std::int64_t RepeatStatus(std::int64_t line, std::int64_t last);

  static constexpr std::size_t kWideCopy = StreamOutput::kSpare;

  // 10 to the power of len: the first number with more than len digits.
  static std::int64_t DigitsEnd(std::size_t len);

  // The number stands right after the template's lead, "  Line Number: ".
  static constexpr std::size_t kDigitsAt = 15;

  Screen& screen_;
  const ShownName& name_;
  // The status text as stream mode last sent it, for sending again.
  struct StatusImage {
    bool valid = false;
    std::string bytes;     // what was sent
    int startCol = 0;      // the stream column it started at
    std::size_t width = 0; // the width of its number
    int endCol = 0;        // the stream column it ended at
  } image_;
  EntryLayout entryLayout_;  // the layout of problem entries that may be sent as made here
  CountedDigits entryLine_;  // the digits of the last entry's line number
  CountedDigits entryCount_; // and of its number in the list
  std::string stage_;        // the image with the digits being sent
  char decimal_[24] = {'0'}; // the digits of decimalValue_
  std::size_t decimalLength_ = 1;
  std::int64_t decimalValue_ = 0;
};

} // namespace vant
