// The text screen: 80 x 25 cells, one cursor, a text window of whole rows that confines line
// ends and scrolling, the writing of texts and of numbers (free format or through a digit
// template), and stream mode for when standard output is not the console.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "console/failure.h"
#include "console/stream_output.h"
#include "platform/display.h"
#include "platform/streams.h"

namespace vant {

// Output that a writer keeps back because nobody can see it yet. The screen asks for it to be
// written before anything else touches the screen, before a frame and at the end, so the
// grid always ends exactly as if it had been written at once.
class DeferredOutput {
 public:
  virtual ~DeferredOutput() = default;
  // Writes what is held back, through the screen's ordinary operations.
  virtual void WriteDeferred() = 0;
};

// A text of the program's own, checked when the program is compiled to hold no CR, LF or NUL,
// so that writing it needs no look at its bytes.
struct PlainText {
  consteval PlainText(const char* s) : text(s) { // NOLINT: made from literals on purpose
    for (char c : text) {
      if (c == '\r' || c == '\n' || c == '\0') throw "a plain text holds no CR, LF or NUL";
    }
  }
  std::string_view text;
};

class Screen {
 public:
  static constexpr int kRows = TextPage::kRows;
  static constexpr int kCols = TextPage::kCols;
  static constexpr std::uint8_t kAttr = 0x07;

  // stdoutIsConsole false puts the screen into stream mode for the whole run.
  Screen(Display& display, StdStreams& streams, bool stdoutIsConsole);

  // --- operations of the program ---

  // Blanks the window's rows and row 25; cursor to column 1 of the window's top row.
  void ClearScreen(const Site& site = Site::current());
  // Moves the cursor; an omitted value keeps the cursor's row or column. Error 5 when refused.
  void LocateCursor(std::optional<int> row, std::optional<int> col,
                    const Site& site = Site::current());
  // Rows top to bottom become the window; cursor to column 1 of row top. Error 5 when refused.
  void SetTextWindow(int top, int bottom, const Site& site = Site::current());
  // The whole screen becomes the window; cursor to row 1, column 1.
  void ResetTextWindow(const Site& site = Site::current());
  // Writes text at the cursor by the fit rule and the character rule; then a line end if asked.
  void WriteText(std::string_view text, bool endLine, const Site& site = Site::current());
  // The same for a text known to hold no CR, LF or NUL: a constant of the program, or a text
  // that the caller has checked once (see IsPlain).
  void WriteConstant(PlainText text, bool endLine, const Site& site = Site::current()) {
    WritePlain(text.text, endLine, site);
  }
  void WritePlain(std::string_view text, bool endLine, const Site& site = Site::current());
  static bool IsPlain(std::string_view text);
  // Writes n through the active template, or in free format when none is active.
  void WriteNumber(std::int64_t n, const Site& site = Site::current());
  // Makes a copy of tpl the active digit template.
  void BeginTemplate(std::string_view tpl, const Site& site = Site::current());
  // Drops the active template. Writes nothing.
  void EndStatement(const Site& site = Site::current());

  // --- services of the console layer ---

  // One byte by the character rule (control bytes act), no fit rule.
  void PutByte(std::uint8_t b);
  // Each byte of text as PutByte writes it.
  void PutBytes(std::string_view text);
  // A line end, as ending a line does.
  void LineEnd();
  // The same two on the grid even in stream mode (the line editor's echo).
  void GridByte(std::uint8_t b);
  void GridLineEnd();
  // Direct console output: where standard output is the console, plain console output at the
  // cursor (CR, LF scrolling the whole screen, BEL); otherwise the byte goes to standard output
  // as it is.
  void ConsoleOut(std::uint8_t b);
  // Sends held-back stream output on its way.
  void FlushStream();

  // Stream mode's output, for a writer that makes the bytes of the screen's texts itself and
  // sends them as the texts would have been sent.
  StreamOutput& Stream() { return stream_; }

  // Deferred output, written before anything else touches the screen.
  void SetDeferred(DeferredOutput* deferred) {
    deferred_ = deferred;
    deferredHeld_ = deferred != nullptr;
  }
  // The deferred writer tells when it holds something back, so that the many operations that
  // find nothing held cost one test.
  void MarkDeferred() { deferredHeld_ = deferred_ != nullptr; }
  void WriteDeferred() {
    if (deferredHeld_) WriteDeferredNow();
  }

  // Called often during long work: shows the screen when a frame is due.
  void Idle();
  // Shows the screen now: deferred output written, stream output flushed, frame sent.
  void Present();

  // The visible cursor, shown while the line editor waits for a key.
  void ShowCursor(CursorShape shape);
  void HideCursor();

  int Row() const { return row_; }
  int Col() const { return col_; }
  // Places the cursor without checks (the line editor's own movements).
  void SetCursor(int row, int col);
  int WindowTop() const { return top_; }
  int WindowBottom() const { return bottom_; }
  bool StreamMode() const { return streamMode_; }
  int StreamColumn() const { return stream_.Column(); }
  std::uint64_t ScrollCount() const { return scrolls_; }
  TextPage& Page() { return display_.Page(); }

  // Blanks one row (used for the function-key line).
  void BlankRow(int row);
  // Whether the function-key line counts as shown on the last row (function_key_line.h).
  bool FunctionKeyLineShown() const { return functionKeyLineShown_; }
  void SetFunctionKeyLineShown(bool shown) { functionKeyLineShown_ = shown; }

 private:
  friend struct ScreenForTest;

  void WriteDeferredNow();
  void FitItem(std::size_t length);
  void PutGlyph(std::uint8_t b);
  void ScrollWindow();
  void ScrollWholeScreen();
  void BlankRows(int first, int last);
  void ClearWindowAndLastRow();
  void SyncCursor();
  void EmitPlain(std::string_view text); // PutBytes for a text without CR, LF or NUL
  void TemplateValue(const std::int64_t* number, std::string_view text, const Site& site);
  void WriteLiteralsUntilField(const Site& site, bool mustFindField);

  Display& display_;
  StdStreams& streams_;
  bool stdoutIsConsole_;        // false: stream mode
  bool streamMode_;             // output goes to standard output, not the grid
  int row_ = 1;                 // cursor row, 1 to 25
  int col_ = 1;                 // cursor column, 1 to 81 (81: past the end of the row)
  int top_ = 1;                 // window top row
  int bottom_ = kRows - 1;      // window bottom row; the start-up window is rows 1 to 24
  bool templateActive_ = false; // a digit template is active
  std::string templateText_;    // the active (or last) template
  // The active template when it is literal text and one run of "#" at its end, parsed.
  struct SimpleTemplate {
    std::string lead; // the text before the digit positions
    int width;        // the digit positions
    bool plainLead;   // the lead holds no CR, LF or NUL
  };
  std::optional<SimpleTemplate> simple_;
  std::size_t templatePos_ = 0;        // where in the template the next value goes
  StreamOutput stream_;                // where stream mode's bytes go
  DeferredOutput* deferred_ = nullptr; // output held back by a busy writer
  bool writingDeferred_ = false;       // the deferred writer is running
  bool deferredHeld_ = false;          // the deferred writer may hold something back
  bool functionKeyLineShown_ = false;  // the labels were drawn and not taken away
  std::uint64_t scrolls_ = 0;          // window scrolls so far, for writers that defer
};

} // namespace vant
