// Stream mode's output: when standard output is not the console, the screen's texts go to it as
// bytes instead of to the grid. The bytes are gathered and sent in writes of about 64 KiB, and
// the column they have reached drives the fit rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "console/output_buffer.h"
#include "platform/streams.h"

namespace vant {

class StreamOutput {
 public:
  // The gathered bytes are sent once they reach this many.
  static constexpr std::size_t kHold = 1 << 16;
  // Bytes of room beyond a Grow that the filler may overwrite.
  static constexpr std::size_t kSpare = 64;

  explicit StreamOutput(StdStreams& streams) : streams_(streams) {}

  // The column that the bytes sent so far have reached, from 1.
  int Column() const { return col_; }

  // A byte of a text: CR and LF each send a line end (CR LF), NUL sends nothing.
  void Byte(std::uint8_t b);
  // The bytes of a text, each as Byte sends it.
  void Bytes(std::string_view bytes);
  // A text that holds no CR, LF or NUL.
  void Plain(std::string_view text) {
    buf_.append(text);
    col_ += static_cast<int>(text.size());
    if (buf_.size() >= kHold) Flush();
  }
  // A line end, CR LF.
  void LineEnd() {
    buf_.append("\r\n");
    col_ = 1;
    if (buf_.size() >= kHold) Flush();
  }
  // Sends the gathered bytes to standard output.
  void Flush();

  // For a writer that sends again bytes it has seen sent, with only known places changed: a
  // mark in the output, and the bytes sent since it (nothing when they were sent on meanwhile).
  struct Mark {
    std::size_t at;        // where in the gathered bytes
    int col;               // the column there
    std::uint64_t flushes; // flushes so far
  };
  Mark MarkHere() const { return Mark{buf_.size(), col_, flushes_}; }
  std::optional<std::string_view> Since(const Mark& mark) const {
    if (mark.flushes != flushes_ || mark.at > buf_.size()) return std::nullopt;
    return buf_.view().substr(mark.at);
  }
  // Sends bytes with patch (the same length as the part it replaces) standing at bytes[at]; the
  // column is then endCol.
  void AppendPatched(std::string_view bytes, std::size_t at, std::string_view patch, int endCol) {
    char* dst = buf_.Grow(bytes.size());
    std::memcpy(dst, bytes.data(), bytes.size());
    // Patched in the output, after the copy: a store into the source right before copying it
    // would stall the copy's wide loads.
    for (std::size_t k = 0; k < patch.size(); ++k) dst[at + k] = patch[k];
    col_ = endCol;
    if (buf_.size() >= kHold) Flush();
  }
  // The same for many such texts at once, filled in place: Grow hands out room for n bytes (with
  // kSpare more that may be overwritten), EndGrow sets the column they end at. A writer that
  // wants them sent where single appends would have sent them asks Room, the bytes left before
  // the gathered bytes are sent.
  std::size_t Room() const { return kHold - buf_.size(); }
  char* Grow(std::size_t n) { return buf_.Grow(n, kSpare); }
  void EndGrow(int endCol) {
    col_ = endCol;
    if (buf_.size() >= kHold) Flush();
  }

 private:
  StdStreams& streams_;
  OutputBuffer buf_{kHold + 4096}; // the bytes gathered for the next write
  int col_ = 1;                    // the column reached
  std::uint64_t flushes_ = 0;      // writes so far
};

} // namespace vant
