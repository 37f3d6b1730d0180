// What only the tests and the fuzz targets look at or change inside production classes: the
// classes name these structs as friends and nothing else uses them.
#pragma once

#include "console/screen.h"

namespace vant {

struct ScreenForTest {
  // A digit template is active.
  static bool TemplateActive(const Screen& screen) { return screen.templateActive_; }
};

} // namespace vant
