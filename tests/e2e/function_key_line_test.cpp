// The function-key line (Ctrl-T) on the real binary, up to the end: the exit erases it only
// while row 25 still shows it as drawn.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/fixture.h"

namespace vant::e2e {
namespace {

const std::string kLabels =
    "1       2       3       4       5       6       7       8       9       10";
const std::string kEndPrompt =
    "        ---> Press Any Key to End OR Print Screen to Print Error List <---";
const std::string kTitle = std::string(29, ' ') + "*** VANTORELLIS V1.0 ***";
const std::string kCheckTitle = std::string(24, ' ') + "BRAXEL (v5.0) DIR.CAT CHECKER!";

// A row of the program's grid once the program has ended. The terminal may have moved the
// grid up by one row at the end (a line feed below it), so the grid is found by a row whose
// text is known: `anchor` on grid row `anchorRow`.
std::string GridRowAfterEnd(const PtyTerm& t, int row, int anchorRow, const std::string& anchor) {
  for (int shift = 0; shift <= 1; ++shift) {
    if (anchorRow - shift >= 1 && t.Row(anchorRow - shift) == anchor) return t.Row(row - shift);
  }
  return "(the grid is not on the screen)";
}

class FunctionKeyLine : public RealRun {
 protected:
  void SetUp() override {
    RealRun::SetUp();
    Write("DIR.CAT", "P,Q,R\r\nS,T,U,V\r\n");
  }
};

TEST_F(FunctionKeyLine, TheEndPromptOverTheLabelsStays) {
  auto t = Start(BaseLaunch());
  t->Send("\x14");
  ASSERT_TRUE(t->WaitForText(25, kLabels)) << t->Screen();
  t->Send("dir.cat\r");
  ASSERT_TRUE(t->WaitForText(25, "Print Screen")) << t->Screen();
  EXPECT_EQ(kEndPrompt, t->Row(25));
  t->Send("x");
  ExpectCleanEnd(*t);
  EXPECT_EQ(kEndPrompt, GridRowAfterEnd(*t, 25, 2, kCheckTitle)) << t->Screen();
}

TEST_F(FunctionKeyLine, LabelsStillAsDrawnAreErased) {
  auto t = Start(BaseLaunch());
  t->Send("\x14");
  ASSERT_TRUE(t->WaitForText(25, kLabels)) << t->Screen();
  EXPECT_EQ(kLabels, t->Row(25));
  t->Send("\r");
  ExpectCleanEnd(*t);
  EXPECT_EQ("", GridRowAfterEnd(*t, 25, 2, kTitle)) << t->Screen();
}

} // namespace
} // namespace vant::e2e
