#include "checker/stream_status.h"

#include <algorithm>
#include <cstring>

namespace vant {

void StreamImages::StreamStatus(std::int64_t lineNumber) {
  // The decimal digits of the line number, counted on from the last ones: the lines come one
  // after another, so this is a carry through a digit or two, not a conversion.
  if (lineNumber > decimalValue_ && lineNumber - decimalValue_ <= 4) {
    while (decimalValue_ < lineNumber) {
      std::size_t k = decimalLength_;
      while (k > 0 && decimal_[k - 1] == '9') decimal_[--k] = '0';
      if (k == 0) {
        for (std::size_t m = decimalLength_; m > 0; --m) decimal_[m] = decimal_[m - 1];
        decimal_[0] = '1';
        ++decimalLength_;
      } else {
        ++decimal_[k - 1];
      }
      ++decimalValue_;
    }
  } else {
    decimalLength_ = FormatMagnitude(lineNumber, decimal_);
    decimalValue_ = lineNumber;
  }
  char digits[24];
  std::size_t len;
  if (lineNumber < 100) {
    digits[0] = lineNumber < 10 ? ' ' : decimal_[0];
    digits[1] = decimal_[decimalLength_ - 1];
    len = 2;
  } else {
    digits[0] = '%';
    for (std::size_t k = 0; k < decimalLength_; ++k) digits[1 + k] = decimal_[k];
    len = 1 + decimalLength_;
  }
  const StreamOutput::Mark mark = screen_.Stream().MarkHere();
  if (image_.valid && image_.startCol == mark.col && image_.width == len) {
    name_.CheckRoom();
    screen_.Stream().AppendPatched(image_.bytes, kDigitsAt, std::string_view(digits, len),
                                   image_.endCol);
    return;
  }
  WriteStatus(screen_, name_, lineNumber);
  const auto written = screen_.Stream().Since(mark);
  image_.valid = written.has_value() && written->size() >= kDigitsAt + len &&
                 written->compare(kDigitsAt, len, digits, len) == 0;
  if (image_.valid) {
    image_.bytes.assign(*written);
    image_.startCol = mark.col;
    image_.width = len;
    image_.endCol = screen_.StreamColumn();
  }
}

void StreamImages::StreamProblem(const ProblemEntry& e) {
  entryLine_.AdvanceTo(e.lineNumber);
  entryCount_.AdvanceTo(e.problemRow - 6);
  const EntryLayout layout = LayoutOf(e);
  if (layout.made && entryLayout_.valid && entryLayout_.SameAs(layout)) {
    // The cursor ends where the entry's own placing puts it.
    const int row = ListRow(e);
    if (screen_.Row() != row || screen_.Col() != 1) screen_.LocateCursor(row, 1);
    EntryText(e, layout.startCol, screen_.Stream().Grow(entryLayout_.length));
    screen_.Stream().EndGrow(1);
    return;
  }
  char text[kEntryMost];
  const std::size_t len = layout.made ? EntryText(e, layout.startCol, text) : 0;
  const StreamOutput::Mark mark = screen_.Stream().MarkHere();
  WriteProblem(screen_, e);
  const auto written = screen_.Stream().Since(mark);
  entryLayout_ = layout;
  entryLayout_.length = len;
  entryLayout_.valid = layout.made && written.has_value() &&
                       *written == std::string_view(text, len) && screen_.StreamColumn() == 1;
}

StreamImages::EntryLayout StreamImages::LayoutOf(const ProblemEntry& e) const {
  EntryLayout layout;
  layout.startCol = screen_.StreamColumn();
  layout.made = e.surplus >= -9 && e.surplus <= 99 && e.lineNumber >= 0 && e.problemRow - 6 >= 0 &&
                layout.startCol >= 1;
  layout.lineWidth = e.lineNumber < 100 ? 2 : 1 + entryLine_.View().size();
  layout.countWidth = entryCount_.View().size() + 2;
  return layout;
}

std::size_t StreamImages::EntryText(const ProblemEntry& e, int startCol, char* out) const {
  char* p = out;
  int col = startCol;
  auto put = [&p, &col](std::string_view piece) {
    std::memcpy(p, piece.data(), piece.size());
    p += piece.size();
    col += static_cast<int>(piece.size());
  };
  auto putChar = [&p, &col](char c) {
    *p++ = c;
    ++col;
  };
  // A text that does not fit in the rest of the row starts on the next one; the template
  // statements are sent as they are.
  auto fit = [&p, &col](std::size_t length) {
    if (col != 1 && static_cast<long>(length) > 81L - col) {
      *p++ = '\r';
      *p++ = '\n';
      col = 1;
    }
  };
  put(kRemove);
  // "##" of a number from -9 to 99: right-aligned in two places, a minus sign taking one.
  const int surplus = e.surplus;
  const int magnitude = surplus < 0 ? -surplus : surplus;
  putChar(surplus < 0 ? '-' : magnitude >= 10 ? static_cast<char>('0' + magnitude / 10) : ' ');
  putChar(static_cast<char>('0' + magnitude % 10));
  put(kExtra);
  // The line number in "##", or in its overflow form from 100 on.
  if (e.lineNumber < 100) {
    putChar(e.lineNumber >= 10 ? static_cast<char>('0' + e.lineNumber / 10) : ' ');
    putChar(static_cast<char>('0' + e.lineNumber % 10));
  } else {
    putChar('%');
    put(entryLine_.View());
  }
  fit(kToFix.size());
  put(kToFix);
  // The entry's number in free format: a blank, the digits and a blank.
  fit(entryCount_.View().size() + 2);
  putChar(' ');
  put(entryCount_.View());
  putChar(' ');
  fit(1);
  put("!\r\n");
  return static_cast<std::size_t>(p - out);
}

void StreamImages::GoodLines(std::int64_t first, std::int64_t last) {
  std::int64_t line = first;
  while (line <= last) {
    if (RepeatsAt(line)) {
      line = RepeatStatus(line, last);
    } else {
      StreamStatus(line);
      ++line;
    }
  }
}

bool StreamImages::RepeatsAt(std::int64_t line) const {
  return image_.valid && image_.startCol == image_.endCol && line >= 100 &&
         decimalValue_ == line - 1 && image_.width == 1 + decimalLength_ &&
         line < DigitsEnd(decimalLength_) && screen_.StreamColumn() == image_.startCol;
}

std::int64_t StreamImages::RepeatStatus(std::int64_t line, std::int64_t last) {
  const std::size_t size = image_.bytes.size();
  const std::int64_t end = std::min(last, DigitsEnd(decimalLength_) - 1);
  // Sending a status text needs as much free string space as making the name afresh; nothing here
  // takes any, so one look answers for all of them.
  name_.CheckRoom();
  // The image with the digits of the line before.
  stage_.assign(image_.bytes);
  stage_.resize(std::max<std::size_t>(size, kWideCopy));
  const std::size_t len = decimalLength_;
  std::memcpy(stage_.data() + kDigitsAt + 1, decimal_, len);
  const std::size_t lastDigitAt = kDigitsAt + len;
  char digit = decimal_[len - 1];
  while (line <= end) {
    const auto room = static_cast<std::int64_t>((screen_.Stream().Room() + size - 1) / size);
    const std::int64_t take = std::min(end - line + 1, std::max<std::int64_t>(room, 1));
    char* out = screen_.Stream().Grow(static_cast<std::size_t>(take) * size);
    for (std::int64_t k = 0; k < take; ++k) {
      if (digit == '9') {
        // Not all nines: the line keeps the width of the one before.
        std::size_t at = len - 1;
        while (decimal_[at - 1] == '9') decimal_[--at] = '0';
        ++decimal_[at - 1];
        std::memcpy(stage_.data() + kDigitsAt + 1, decimal_, len - 1);
        digit = '0';
      } else {
        ++digit;
      }
      // Most images fit one wide copy; the copy may run into the room beyond, which the next
      // text overwrites.
      if (size <= kWideCopy) {
        std::memcpy(out, stage_.data(), kWideCopy);
      } else {
        std::memcpy(out, stage_.data(), size);
      }
      out[lastDigitAt] = digit;
      out += size;
    }
    screen_.Stream().EndGrow(image_.endCol);
    line += take;
  }
  decimal_[len - 1] = digit;
  decimalValue_ = line - 1;
  return line;
}

std::int64_t StreamImages::DigitsEnd(std::size_t len) {
  std::int64_t end = 1;
  for (std::size_t k = 0; k < len; ++k) {
    if (end > INT64_MAX / 10) return INT64_MAX;
    end *= 10;
  }
  return end;
}

} // namespace vant
