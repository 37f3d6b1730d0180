// The service result that a failed host call stands for: the one errno table of every disk
// that runs over the host.
#pragma once

#include <cstdint>

#include "platform/disk.h"

namespace vant {

// What the host call that failed was doing; some errno values mean different things for each.
enum class HostCall : std::uint8_t {
  kLookup, // looking at a folder on the way to the last part of a name
  kOpen,   // opening the last part of a name
  kRead,   // reading an open file
};

// The result for a host call that failed with err. A device failure (no medium, a medium of
// an unknown type, no such unit, an I/O error) is first reported to handler, when there is
// one, and then ends the call as a general failure whatever the answer; a handler that leaves
// the call by throwing leaves this function too. Every other errno is a service error code;
// one that has no closer code is access denied.
DosResult PosixError(int err, HostCall call, CriticalErrorHandler* handler);

} // namespace vant
