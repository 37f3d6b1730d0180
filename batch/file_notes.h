// The notes of the batch form: a word on what the old program reads otherwise than an editor of
// today shows it, one line per kind and file, `FILE: note: TEXT`, for standard error after the
// file's lines. The verdict never changes with them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "checker/reading/line_runs.h"

namespace vant {

// What the check of one file found that the notes speak of.
struct NoteFacts {
  FileHead head;               // the file's first bytes
  LoneLfCount loneLfs;         // the LFs kept as text in the lines read
  std::int64_t lines = 0;      // the lines read
  bool ctrlZ = false;          // the data ended at a Ctrl-Z
  bool ctrlZInLine = false;    // with ctrlZ: inside the last line, not after it
  bool unreadKnown = false;    // with ctrlZ: the file is a regular file, whose size tells
  std::uint64_t unread = 0;    // with unreadKnown: the bytes after the Ctrl-Z
  std::uint64_t readAfter = 0; // with ctrlZ: the bytes after it that the reading was given
  bool nameable = false;       // a command may name the file again: a regular file given by name
};

// One note: what it is about, and its text (which names the file only in the commands it offers).
struct FileNote {
  enum class Kind : std::uint8_t {
    kByteOrderMark, // a UTF-8 byte-order mark at the start
    kEncoding,      // a mark of UTF-16 or UTF-32: the text is not of single bytes
    kCompressed,    // a compressor's data
    kLoneLfs,       // LFs kept as text
    kCtrlZ,         // a Ctrl-Z before the end
  };
  Kind kind;
  std::string text;
};

// The name of a kind, as the machine-readable reports give it ("lone-lf").
std::string_view NoteKindName(FileNote::Kind kind);

// The notes on the file given as name, in order; none when there is nothing to say. Their
// commands name the file as a shell takes it back (on a terminal, as NameForTerminal shows it,
// where `terminal`). One kind says the file is not text of single bytes (compressed, or UTF-16 or
// UTF-32 by its mark): the notes of the others would be about bytes that are not its text, and
// their commands of no use, so that one stands alone.
std::vector<FileNote> NotesOn(std::string_view name, bool terminal, const NoteFacts& facts);

} // namespace vant
