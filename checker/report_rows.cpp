#include "checker/report_rows.h"

namespace vant {

void WriteRule(Screen& screen, StringSpace& strings, int row, bool endLine, const Site& site) {
  screen.LocateCursor(row, 2, site);
  screen.WriteText(RepeatChar(strings, 78, "-", site).View(), endLine, site);
}

void WriteStatus(Screen& screen, const ShownName& name, std::int64_t lineNumber) {
  screen.SetTextWindow(5, 7);
  screen.BeginTemplate("  Line Number: ##");
  screen.WriteNumber(lineNumber);
  screen.EndStatement();
  screen.WriteConstant(PlainText(" of "), false);
  name.Write(screen);
  screen.WriteConstant(PlainText(" checks out OK!"), true);
}

void WriteProblem(Screen& screen, const ProblemEntry& e) {
  screen.SetTextWindow(kListTop, kListBottom);
  // From the 18th entry on, each is written like the 17th, on the list's bottom row, whose line
  // end scrolls the list up; the list then always shows the latest entries.
  screen.LocateCursor(ListRow(e), 1);
  screen.BeginTemplate("      Remove the ##");
  screen.WriteNumber(e.surplus);
  screen.EndStatement();
  screen.BeginTemplate(" Extra Comma(s) in Line: ##");
  screen.WriteNumber(e.lineNumber);
  screen.EndStatement();
  screen.WriteConstant(PlainText(" to fix problem - #"), false);
  screen.WriteNumber(e.problemRow - 6);
  screen.WriteText("!", true);
}

// The decimal digits of a number that mostly grows by a little, counted on from the last ones:

} // namespace vant
