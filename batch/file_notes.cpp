#include "batch/file_notes.h"

#include "batch/counted_words.h"
#include "batch/file_kind.h"
#include "batch/terminal_name.h"

namespace vant {

namespace {

bool PlainInShell(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("%+,-./:=@_").find(c) != std::string_view::npos;
}

// The name as a shell takes it back in a command that names the file: as it is where no byte
// needs quoting, else in single quotes; on a terminal, a name that holds a control character in
// the $'...' form that shows it, which a shell reads too. A name that begins with a dash gets
// "./" before it, so that no command takes it for an option.
std::string ShellWord(std::string_view name, bool terminal) {
  std::string path = name.starts_with('-') ? "./" : "";
  path.append(name);
  if (terminal) {
    std::string shown = NameForTerminal(path);
    if (shown != path) return shown;
  }
  bool plain = !path.empty();
  for (const char c : path) plain = plain && PlainInShell(c);
  if (plain) return path;
  std::string quoted = "'";
  for (const char c : path) {
    if (c == '\'') {
      quoted.append("'\\''");
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

// The format's name and the command that writes what it holds, for a file and for a stream.
struct Decompressor {
  std::string_view format;
  std::string_view ofFile;
  std::string_view ofStream;
};

Decompressor DecompressorOf(FileKind kind) {
  switch (kind) {
    case FileKind::kGzip:
      return {"gzip", "zcat", "zcat"};
    case FileKind::kBzip2:
      return {"bzip2", "bzcat", "bzcat"};
    case FileKind::kXz:
      return {"xz", "xzcat", "xzcat"};
    case FileKind::kZstd:
      return {"zstd", "zstdcat", "zstdcat"};
    default:
      // A zip archive's directory is at its end, which a stream cannot go back to: funzip
      // writes its first member as it comes.
      return {"zip", "unzip -p", "funzip"};
  }
}

// Whether the kind is a compressor's data (and not a byte-order mark).
bool DecompressorKind(FileKind kind) {
  return kind != FileKind::kUtf8Mark && kind != FileKind::kUtf16Le && kind != FileKind::kUtf16Be &&
         kind != FileKind::kUtf32Le && kind != FileKind::kUtf32Be && kind != FileKind::kPlain;
}

std::string_view EncodingOf(FileKind kind) {
  switch (kind) {
    case FileKind::kUtf8Mark:
      return "UTF-8";
    case FileKind::kUtf16Le:
      return "UTF-16 LE";
    case FileKind::kUtf16Be:
      return "UTF-16 BE";
    case FileKind::kUtf32Le:
      return "UTF-32 LE";
    default:
      return "UTF-32 BE";
  }
}

void KindNote(std::string& text, FileKind kind, std::string_view word, bool nameable) {
  if (kind == FileKind::kUtf8Mark) {
    text.append(
        "the file begins with a UTF-8 byte-order mark; the old program reads single "
        "bytes and takes the mark's three as text at the start of line 1");
    return;
  }
  if (kind == FileKind::kUtf16Le || kind == FileKind::kUtf16Be || kind == FileKind::kUtf32Le ||
      kind == FileKind::kUtf32Be) {
    const std::string_view encoding = EncodingOf(kind);
    text.append("the file begins with a ");
    text.append(encoding);
    text.append(" byte-order mark: its text is ");
    text.append(encoding.substr(0, 6));
    text.append(
        ", and the old program reads single bytes, so it sees neither the characters nor "
        "the lines that an editor shows; save it as text of one byte a character (iconv "
        "-f ");
    text.append(encoding.substr(0, 6));
    text.append(" -t CP437 converts it)");
    return;
  }
  const Decompressor d = DecompressorOf(kind);
  text.append("the file is compressed (");
  text.append(d.format);
  text.append("), and the old program would read the compressed bytes as text; ");
  if (nameable) {
    text.append("check what it holds with: vantorellis <(");
    text.append(d.ofFile);
    text.push_back(' ');
    text.append(word);
    text.push_back(')');
  } else {
    text.append("check what it holds by decompressing it on the way in: ... | ");
    text.append(d.ofStream);
    text.append(" | vantorellis -");
  }
}

void LoneLfNote(std::string& text, const LoneLfCount& count, std::string_view word, bool nameable) {
  AppendCounted(text, static_cast<std::uint64_t>(count.lfs), "lone LF", "lone LFs");
  text.append(" in ");
  AppendCounted(text, static_cast<std::uint64_t>(count.lines), "line", "lines");
  text.append(
      ": the old program keeps a LF that follows no CR as text in its line, so lines "
      "that end in a LF alone run together; ");
  if (nameable) {
    text.append("to end every line with CR LF, keeping a .bak copy: sed -i.bak 's/\\r\\?$/\\r/' ");
    text.append(word);
  } else {
    text.append(
        "to end every line with CR LF on the way in: ... | sed 's/\\r\\?$/\\r/' | "
        "vantorellis -");
  }
}

void CtrlZNote(std::string& text, const NoteFacts& facts) {
  text.append("the data ends at a Ctrl-Z ");
  if (facts.ctrlZInLine) {
    text.append("in line ");
    AppendNumber(text, static_cast<std::uint64_t>(facts.lines));
  } else if (facts.lines > 0) {
    text.append("after line ");
    AppendNumber(text, static_cast<std::uint64_t>(facts.lines));
  } else {
    text.append("before line 1");
  }
  text.append(": the old program reads nothing after it");
  if (!facts.unreadKnown && facts.readAfter == 0) {
    text.append(", and nothing after it was read");
  } else if (!facts.unreadKnown) {
    // A file whose size says nothing (those of /proc say 0): what is known is what was read.
    text.append(", so ");
    text.append(facts.readAfter == 1 ? "the byte" : "the ");
    if (facts.readAfter != 1) AppendNumber(text, facts.readAfter);
    text.append(facts.readAfter == 1 ? " read after it, and any after that, is"
                                     : " bytes read after it, and any after them, are");
    text.append(" not checked");
  } else if (facts.unread == 1) {
    text.append(", so the last byte of the file is not checked");
  } else {
    text.append(", so the last ");
    AppendNumber(text, facts.unread);
    text.append(" bytes of the file are not checked");
  }
}

} // namespace

std::string_view NoteKindName(FileNote::Kind kind) {
  switch (kind) {
    case FileNote::Kind::kByteOrderMark:
      return "byte-order-mark";
    case FileNote::Kind::kEncoding:
      return "encoding";
    case FileNote::Kind::kCompressed:
      return "compressed";
    case FileNote::Kind::kLoneLfs:
      return "lone-lf";
    case FileNote::Kind::kCtrlZ:
      break;
  }
  return "ctrl-z";
}

std::vector<FileNote> NotesOn(std::string_view name, bool terminal, const NoteFacts& facts) {
  std::vector<FileNote> notes;
  const std::string word = facts.nameable ? ShellWord(name, terminal) : std::string();
  const FileKind kind = KindOfFile(facts.head.bytes.data(), facts.head.size);
  if (kind != FileKind::kPlain) {
    FileNote note{kind == FileKind::kUtf8Mark ? FileNote::Kind::kByteOrderMark
                  : TextIsNotSingleBytes(kind) && DecompressorKind(kind)
                      ? FileNote::Kind::kCompressed
                      : FileNote::Kind::kEncoding,
                  {}};
    KindNote(note.text, kind, word, facts.nameable);
    notes.push_back(std::move(note));
    if (TextIsNotSingleBytes(kind)) return notes;
  }
  if (facts.loneLfs.lfs > 0) {
    FileNote note{FileNote::Kind::kLoneLfs, {}};
    LoneLfNote(note.text, facts.loneLfs, word, facts.nameable);
    notes.push_back(std::move(note));
  }
  // A Ctrl-Z that is the file's last byte leaves nothing unread: an old end-of-file mark.
  if (facts.ctrlZ && (!facts.unreadKnown || facts.unread > 0)) {
    FileNote note{FileNote::Kind::kCtrlZ, {}};
    CtrlZNote(note.text, facts);
    notes.push_back(std::move(note));
  }
  return notes;
}

} // namespace vant
