// A stretch of code compiled for an instruction set beyond the build's own: every function
// defined between VANT_TARGET_REGION(isa) and VANT_END_TARGET_REGION may use it. The scan's
// levels are each one such stretch of one file, their code in a namespace of the level's own, so
// that no function compiled for one level can stand in for another's at link time; functions
// defined before the region (the standard library's among them) keep the build's own set.
#pragma once

#define VANT_PRAGMA(text) _Pragma(#text)

#if defined(__clang__)
#define VANT_TARGET_REGION(isa) \
  VANT_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define VANT_END_TARGET_REGION VANT_PRAGMA(clang attribute pop)
#else
#define VANT_TARGET_REGION(isa) VANT_PRAGMA(GCC push_options) VANT_PRAGMA(GCC target(isa))
#define VANT_END_TARGET_REGION VANT_PRAGMA(GCC pop_options)
#endif
