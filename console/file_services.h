// What the console layer needs of the program's files: closing them at the end, and the way a
// device failure leaves a file operation.
#pragma once

#include "platform/disk.h"

namespace vant {

// Where the program's open files are closed at the end.
class FileCloser {
 public:
  virtual ~FileCloser() = default;
  virtual void CloseAll() = 0;
};

// A device failure met while a file operation was in the disk: the console layer's
// critical-error handler leaves the disk call with this, and the file operation turns it into
// the program's error for it.
struct CriticalFailure {
  CriticalKind kind; // what the device reported
};

} // namespace vant
