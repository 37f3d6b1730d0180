// The program's error numbers for what reading a catalogue can meet: a device failure during an
// open or a read, a refused read, a line that cannot be read. Written once for the file table's
// operations and the check.
#pragma once

#include "checker/reading/line_runs.h"
#include "checker/reading/read_failure.h"
#include "platform/disk.h"

namespace vant {

// The program's error for a device failure during an open or a read (the disk's critical error).
int DeviceFailureError(CriticalKind kind);

// The program's error for a read that failed.
int ErrorOfFailedRead(const ReadFailure& failure);

// ReadLine's error for a line that cannot be read (kTooLong or kNoRoom).
int ErrorOfUnreadableLine(RunEnd why);

} // namespace vant
