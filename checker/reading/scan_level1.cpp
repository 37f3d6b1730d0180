// The counted scan at level 1, with 256-bit compares and the popcount instruction, but no fast
// gather of bits: runs are taken CR by CR. Built only where the processor may have these
// instructions (VANT_WIDE_SCAN), and chosen only where it runs them.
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

VANT_TARGET_REGION("avx2,popcnt,bmi")

namespace vant {
namespace scan_level1 {

#include "checker/reading/vectors_avx2.h"

// No fast gather of bits here (it is microcoded on some processors that have the rest).
struct Vectors : Avx2Vectors {
  static constexpr bool kSweeps = false;
};
// clang-format off: the algorithm is written over the vector layer above, in this order.
#include "checker/reading/line_sweep.h"
#include "checker/reading/scan_steps.h"
// clang-format on

} // namespace scan_level1

const ScanKernels kScanLevel1 = scan_level1::ScanSteps<scan_level1::Vectors>::Kernels();

} // namespace vant

VANT_END_TARGET_REGION

#endif
