// The real machine: the user's terminal, the host clock, disk, standard handles and sound.
#pragma once

#include <memory>

#include "platform/machine.h"

namespace vant {

class PosixMachine {
 public:
  PosixMachine();
  ~PosixMachine();
  PosixMachine(const PosixMachine&) = delete;
  PosixMachine& operator=(const PosixMachine&) = delete;

  Machine& Get();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

} // namespace vant
