#include "checker/held_writes.h"

#include <cstdint>

namespace vant {

namespace {

bool HasControlBytes(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

} // namespace

HeldWrites::HeldWrites(Screen& screen, const ShownName& name, const Str& catalogName, bool enabled)
    : screen_(screen),
      name_(name),
      enabled_(enabled),
      nameHasControlBytes_(HasControlBytes(catalogName.View())) {}

void HeldWrites::WriteDeferred() {
  // The kind held back last is written last.
  if (statusLast_) {
    WriteRing();
    WriteHeldStatus();
  } else {
    WriteHeldStatus();
    WriteRing();
  }
}

void HeldWrites::WriteHeldStatus() {
  if (!statusPending_) return;
  statusPending_ = false;
  WriteStatus(screen_, name_, statusLine_);
}

void HeldWrites::WriteRing() {
  if (ringCount_ == 0) return;
  const std::size_t n = ringCount_ < kRingSize ? ringCount_ : kRingSize;
  std::size_t at = (ringNext_ + kRingSize - n) % kRingSize;
  ringCount_ = 0;
  for (std::size_t k = 0; k < n; ++k) {
    WriteProblem(screen_, ring_[at]);
    at = (at + 1) % kRingSize;
  }
}

ScreenWritesHeldFirst::~ScreenWritesHeldFirst() {
  // A second failure while unwinding from the first is dropped, since the first is the one
  // reported.
  try {
    screen_.WriteDeferred();
  } catch (...) {
  }
  screen_.SetDeferred(nullptr);
}

} // namespace vant
