// The batch check of one file: its problem lines and its summary in the GNU form, its errors
// as the system words them, and what it found for the exit status.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "batch/output.h"
#include "checker/reading/piece_reader.h"
#include "platform/worker_threads.h"

namespace vant {

enum class FileVerdict { kClean, kProblems, kFailed };

struct FileCheckContext {
  FdOutput& out;              // problem lines and summaries
  FdOutput& err;              // errors
  bool quiet;                 // nothing to out
  bool outIsFile;             // standard output is a regular file, the one below
  dev_t outDevice;            // with outIsFile: its device
  ino_t outInode;             // with outIsFile: its inode
  std::uint8_t* buffer;       // for the host reads, page-aligned
  std::size_t bufferSize;     // the bytes of buffer
  WorkerThreads& workers;     // threads that may check pieces of a large file
  PieceSettings pieces;       // when and how a large file is checked in pieces
  bool outIsTerminal = false; // out is a terminal: names are shown as NameForTerminal shows them
  bool errIsTerminal = false; // err is a terminal, likewise
};

// Checks the file named on the command line ("-" is standard input), read as the interactive
// check reads a catalogue, with the same line numbers. A report that cannot be written stops the
// check (kFailed, with out.Error() set and nothing said about it here).
FileVerdict CheckNamedFile(std::string_view name, FileCheckContext& ctx);

} // namespace vant
