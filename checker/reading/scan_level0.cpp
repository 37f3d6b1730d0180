// The counted scan at level 0, for any processor: the scan's steps over the plain vector layer,
// with no sweep (runs are taken CR by CR).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "checker/reading/scan_core.h"

namespace vant {
namespace scan_level0 {

#include "checker/reading/vectors_plain.h"
// clang-format off: the algorithm is written over the vector layer above, in this order.
#include "checker/reading/line_sweep.h"
#include "checker/reading/scan_steps.h"
// clang-format on

} // namespace scan_level0

const ScanKernels kScanLevel0 = scan_level0::ScanSteps<scan_level0::Vectors>::Kernels();

} // namespace vant
