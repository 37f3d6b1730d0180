// Events from the host system that can end the program from outside (a terminating signal).
#pragma once

namespace vant {

// The host asked the program to stop (a terminating signal): everything is put back, then the
// process ends as the signal would end it.
struct HostStop {
  int signo; // the signal to end with
};

class HostEvents {
 public:
  virtual ~HostEvents() = default;
  // Called at safe points of long work. When the host asked the program to stop, this does not
  // return: it throws HostStop.
  virtual void Poll() = 0;
};

} // namespace vant
