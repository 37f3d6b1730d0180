// The counted scan at level 2, with 256-bit compares and a fast gather of bits: runs are swept a
// word at a time. Built only where the processor may have these instructions (VANT_WIDE_SCAN), and
// chosen only where it runs them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "checker/reading/scan_core.h"

#if defined(VANT_WIDE_SCAN)
#include <immintrin.h>

#include "checker/reading/target_region.h"

VANT_TARGET_REGION("avx2,popcnt,bmi,bmi2")

namespace vant {
namespace scan_level2 {

#include "checker/reading/vectors_avx2.h"

struct Vectors : Avx2Vectors {
  static constexpr bool kSweeps = true;
  // The bits of x where mask has them, packed to the bottom in order.
  [[gnu::always_inline]] static std::uint64_t Gather(std::uint64_t x, std::uint64_t mask) {
    return _pext_u64(x, mask);
  }
  // The lowest n bits (n up to 64).
  [[gnu::always_inline]] static std::uint64_t LowBits(unsigned n) {
    return _bzhi_u64(~std::uint64_t{0}, n);
  }
};
// clang-format off: the algorithm is written over the vector layer above, in this order.
#include "checker/reading/line_sweep.h"
#include "checker/reading/scan_steps.h"
// clang-format on

} // namespace scan_level2

const ScanKernels kScanLevel2 = scan_level2::ScanSteps<scan_level2::Vectors>::Kernels();

} // namespace vant

VANT_END_TARGET_REGION

#endif
