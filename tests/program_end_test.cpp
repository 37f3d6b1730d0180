#include "console/program_end.h"

#include <gtest/gtest.h>

#include <string>

#include "console/function_key_line.h"
#include "platform/sim/sim_machine.h"

namespace vant {
namespace {

struct NoFiles final : public FileCloser {
  void CloseAll() override {}
};

const std::string kLabels =
    "1       2       3       4       5       6       7       8       9       10";

// The function-key line drawn on row 25, then `flagged` says whether the program still counts
// it as shown; the exit sequence erases the line only where it is.
struct EndRig {
  explicit EndRig(bool flagged) {
    DrawFunctionKeyLine(screen);
    screen.SetFunctionKeyLineShown(flagged);
    screen.ResetTextWindow();
  }
  // Ends the program with error n (0: the orderly end); the screen then.
  std::string End(int n) {
    m.keyboard.PressAt(m.clock.NowNs() + 1'000'000'000, Key{'k', 0x25});
    ProgramEnd end(m.Get(), screen, files);
    if (n == 0) {
      end.Normal();
    } else {
      end.Report(n, Site::current());
    }
    return m.display.Dump();
  }

  sim::SimMachine m;
  Screen screen{m.display, m.streams, true};
  NoFiles files;
};

TEST(ProgramEnd, TheFunctionKeyLineGoesOnlyWhileItShowsAsDrawn) {
  struct Case {
    const char* what;
    int row;          // where the cursor goes before the end
    const char* text; // written there, without a line end
    int error;        // the end: 0 orderly, else the report of that error
    bool erased;      // whether the exit erases row 25
  };
  const Case cases[] = {
      {"the labels as drawn", 3, "", 0, true},
      {"the end prompt over the labels", 25, "        ---> Press Any Key to END <---", 0, false},
      {"one byte over the labels", 25, "       x", 0, false},
      {"a report and its notice above the labels", 3, "", 53, true},
      {"a notice over the labels, then its line end", 22, "", 53, false},
      {"a notice after a line end on the labels' row", 23, "", 53, false},
  };
  for (const auto& c : cases) {
    EndRig shown(true);
    EndRig notShown(false); // the same screen, but no line to erase at the end
    for (EndRig* rig : {&shown, &notShown}) {
      rig->screen.LocateCursor(c.row, 1);
      rig->screen.WriteText(c.text, false);
    }
    std::string expected = notShown.End(c.error);
    if (c.erased) {
      ASSERT_EQ(kLabels, notShown.m.display.Trimmed(25)) << c.what;
      expected = expected.substr(0, expected.rfind('\n') + 1);
    }
    EXPECT_EQ(expected, shown.End(c.error)) << c.what;
    EXPECT_FALSE(shown.screen.FunctionKeyLineShown()) << c.what;
  }
}

} // namespace
} // namespace vant
