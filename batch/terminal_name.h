// A file name (or any argument) as it may be written to a terminal: control characters in it
// could retitle the window, clear the screen or make the terminal type an answer into the
// shell's input, so a name that holds one is shown quoted instead.
#pragma once

#include <string>
#include <string_view>

namespace vant {

// The name as it is when it holds no control character: no C0 (00h-1Fh), no DEL (7Fh), no
// byte of 80h-9Fh outside a valid UTF-8 sequence and no C1 control written in UTF-8
// (U+0080-U+009F). Else the whole name in the shell's $'...' quoting, each such byte, each
// backslash and each quote escaped (\a \b \t \n \v \f \r, else three octal digits such as \033),
// which a shell turns back into the very same bytes.
std::string NameForTerminal(std::string_view name);

// The name as it is written to a stream: as NameForTerminal shows it when the stream is a
// terminal, else exactly as given, so that a script gets its bytes.
std::string NameOnStream(std::string_view name, bool terminal);

} // namespace vant
