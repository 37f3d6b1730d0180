// The notes of the batch form: a word on what the old program reads otherwise than an editor of
// today shows it, one line per kind and file, `FILE: note: TEXT`, for standard error after the
// file's lines. The verdict never changes with them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "checker/reading/line_runs.h"

namespace vant {

// What the check of one file found that the notes speak of.
struct NoteFacts {
  FileHead head;            // the file's first bytes
  LoneLfCount loneLfs;      // the LFs kept as text in the lines read
  std::int64_t lines = 0;   // the lines read
  bool ctrlZ = false;       // the data ended at a Ctrl-Z
  bool ctrlZInLine = false; // with ctrlZ: inside the last line, not after it
  bool unreadKnown = false; // with ctrlZ: the file is a regular file, whose size tells
  std::uint64_t unread = 0; // with unreadKnown: the bytes after the Ctrl-Z
  bool nameable = false;    // a command may name the file again: a regular file given by name
};

// The notes on the file given as name (shown on a terminal as NameForTerminal shows it), each
// ending in a line end; empty when there is nothing to say. One kind says the file is not text
// of single bytes (compressed, or UTF-16 or UTF-32 by its mark): the notes of the others would
// be about bytes that are not its text, and their commands of no use, so that one stands alone.
std::string FileNotes(std::string_view name, bool terminal, const NoteFacts& facts);

} // namespace vant
