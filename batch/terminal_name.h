// A file name (or any argument) as it may be written to a terminal: control characters in it
// could retitle the window, clear the screen or make the terminal type an answer into the
// shell's input, so a name that holds one is shown quoted instead.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vant {

// The length of the valid UTF-8 sequence of two to four bytes that begins at text[at], or 0
// where none does (an ASCII byte, a stray or cut byte, an overlong form, a surrogate, a code
// point past U+10FFFF).
std::size_t Utf8Length(std::string_view text, std::size_t at);

// The name as it is when every byte of it shows as itself on a terminal that reads UTF-8: no C0
// control (00h-1Fh), no DEL (7Fh), no C1 control written in UTF-8 (U+0080-U+009F), and no byte
// of 80h or more outside a valid UTF-8 sequence (a terminal drops or replaces those, and the
// name shown would be another file's). Else the whole name in the shell's $'...' quoting, each
// such byte, each backslash and each quote escaped (\a \b \t \n \v \f \r, else three octal digits
// such as \033 or \351), which a shell turns back into the very same bytes.
std::string NameForTerminal(std::string_view name);

// The name as it is written to a stream: as NameForTerminal shows it when the stream is a
// terminal, else exactly as given, so that a script gets its bytes.
std::string NameOnStream(std::string_view name, bool terminal);

} // namespace vant
