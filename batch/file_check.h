// The batch check of one file: its problem lines and its summary in the GNU form, its errors
// as the system words them, and what it found for the exit status.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "batch/report_writer.h"
#include "checker/reading/piece_reader.h"
#include "platform/worker_threads.h"

namespace vant {

enum class FileVerdict { kClean, kProblems, kFailed };

struct FileCheckContext {
  ReportWriter& writer;          // the report, in its format
  bool quiet;                    // nothing reported (-q)
  bool count;                    // only each file's summary (-c)
  std::int64_t cap;              // the problem lines after which a file's check stops; 0: none
  bool outIsFile;                // standard output is a regular file, the one below
  dev_t outDevice;               // with outIsFile: its device
  ino_t outInode;                // with outIsFile: its inode
  std::uint8_t* buffer;          // for the host reads, page-aligned
  std::size_t bufferSize;        // the bytes of buffer
  WorkerThreads& workers;        // threads that may check pieces of a large file
  PieceSettings pieces;          // when and how a large file is checked in pieces
  bool notesForTerminal = false; // the notes' commands are shown on a terminal
  std::string_view name;         // (for the file being checked) its name, as given
  bool namesItself = false;      // the name is known to name no descriptor (NamesADescriptor)
};

// Checks the file named on the command line ("-" is standard input), read as the interactive
// check reads a catalogue, with the same line numbers, its report to ctx.writer. A report that
// cannot be written stops the check (kFailed, with the output's error set and nothing said
// about it here). A file stopped at its cap counts as one with problem lines.
FileVerdict CheckNamedFile(std::string_view name, FileCheckContext& ctx);

// Whether the name reaches its file through one of the host's names for an open descriptor
// (/dev/stdin, /dev/fd/N, /proc/self/fd/N, or a link to one): a command that names it again
// would read whatever that descriptor is then, a terminal say, not the file; and it is not read
// ahead of its turn. mayBeLink false: the name's last part is known to be no link (an lstat
// said so), and only the name itself is looked at.
bool NamesADescriptor(std::string_view name, bool mayBeLink = true);

// The two halves of CheckNamedFile. OpenOperand opens the file named (standard input for "-")
// as the check opens it, and returns the open's errno, 0 where it opened; CheckOpenedFile checks
// what it opened, or reports openError, and closes the descriptor; opened, where given, is what
// an fstat of the descriptor said.
int OpenOperand(std::string_view name, int& fd);
FileVerdict CheckOpenedFile(std::string_view name, int fd, int openError, FileCheckContext& ctx,
                            const struct stat* opened = nullptr);

} // namespace vant
