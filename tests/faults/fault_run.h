// The real binary with the fault library preloaded, on a catalogue of more than one host read.
#pragma once

#include <string>

#include "tests/e2e/fixture.h"

namespace vant::e2e {

class FaultRun : public RealRun {
 protected:
  void SetUp() override {
    RealRun::SetUp();
    // More than one host read (256 KiB), so that a later read can fail part way.
    for (int i = 0; i < 16000; ++i) {
      catalogue_ += i % 500 == 7 ? "bad line\r\n" : "aaaaaaa,bbbbbbb,ccccccc\r\n";
    }
    Write("DIR.CAT", catalogue_);
  }
  // A launch whose host calls fail as `fault` says (see fault_preload.cpp), each after delayUs.
  Launch At(const std::string& fault, const std::string& delayUs = "") {
    Launch l = BaseLaunch();
    l.env.push_back("LD_PRELOAD=" + std::string(VANT_PRELOAD));
    l.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    l.env.push_back("VANT_FAULT=" + fault);
    l.env.push_back("VANT_FAULT_PATH=" + dir_);
    if (!delayUs.empty()) l.env.push_back("VANT_FAULT_DELAY_US=" + delayUs);
    return l;
  }

  std::string catalogue_; // DIR.CAT as written
};

} // namespace vant::e2e
