// The function-key line that Ctrl-T shows on the last screen row: ten labels of 8 columns, for
// the keys 1 to 10, each the key's number in the normal colours, since no key has a text here.
#pragma once

#include "console/screen.h"
#include "platform/display.h"

namespace vant {

// Writes the labels over the whole last row.
void DrawFunctionKeyLine(Screen& screen);

// Whether the last row still shows the labels exactly as DrawFunctionKeyLine drew them: false
// once anything has been written over that row or the row has scrolled.
bool ShowsFunctionKeyLine(const TextPage& page);

} // namespace vant
