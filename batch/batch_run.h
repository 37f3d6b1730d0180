// The batch form of the program: `vantorellis [-q] [--] FILE...` checks each file and ends with
// an exit status that says what was found.
#pragma once

#include "platform/worker_threads.h"

namespace vant {

// Exit statuses, as grep and diff use them.
inline constexpr int kBatchClean = 0;
inline constexpr int kBatchProblems = 1;
inline constexpr int kBatchTrouble = 2;

// Runs the batch form on the count arguments after the program's name (at least one), writing
// the report to outFd and errors to errFd, the files checked on the threads that workers gives
// (several files at once, or one file's pieces); returns the exit status.
int RunBatch(int count, char** args, int outFd, int errFd, WorkerThreads& workers);

} // namespace vant
