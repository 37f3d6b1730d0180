// The counted scan at level 3, with 512-bit compares and a fast gather of bits: runs are swept a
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

VANT_TARGET_REGION("avx512f,avx512bw,avx2,popcnt,bmi,bmi2")

namespace vant {
namespace scan_level3 {

#include "checker/reading/vectors_avx512.h"
// clang-format off: the algorithm is written over the vector layer above, in this order.
#include "checker/reading/line_sweep.h"
#include "checker/reading/scan_steps.h"
// clang-format on

} // namespace scan_level3

const ScanKernels kScanLevel3 = scan_level3::ScanSteps<scan_level3::Vectors>::Kernels();

} // namespace vant

VANT_END_TARGET_REGION

#endif
