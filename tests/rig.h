// Test rigs: the program's parts wired on the simulated machine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "checker/check.h"
#include "checker/file_table.h"
#include "checker/program.h"
#include "console/program_end.h"
#include "console/screen.h"
#include "console/strings.h"
#include "platform/sim/sim_machine.h"

namespace vant::test {

// The catalogue check on a simulated machine, with the screen set up as at program start.
struct CheckRig {
  explicit CheckRig(bool stdoutConsole = true, std::size_t space = 1 << 20)
      : strings(space),
        screen((m.streams.stdoutConsole = stdoutConsole, m.display), m.streams, stdoutConsole),
        files(m.disk),
        vars(strings) {
    m.disk.SetCriticalHandler(&handler);
  }

  // Runs the check on the catalogue name; the error number when it failed.
  std::optional<int> Run(const std::string& name) {
    vars.CatalogName.Assign(name, Site::current());
    CheckContext ctx{screen, files, strings, m.host, m.workers};
    try {
      RunCatalogueCheck(ctx, vars);
    } catch (const RuntimeError& e) {
      return e.error;
    }
    return std::nullopt;
  }

  // Writes the catalogue and runs the check on it.
  std::optional<int> Check(const std::string& bytes, const std::string& name = "dir.cat") {
    m.disk.WriteFile("DIR.CAT", bytes);
    return Run(name);
  }

  std::string Row(int r) const { return m.display.Trimmed(r); }

  sim::SimMachine m;
  StringSpace strings;
  Screen screen;
  FileTable files;
  ProgramVars vars;
  ConsoleCriticalHandler handler;
};

// "  Line Number: ..." style expected screens: rows given as {row, text}; all others blank.
struct Expected {
  int row;
  std::string text;
};

inline std::string Screen25(const std::vector<Expected>& rows) {
  std::string out;
  for (int r = 1; r <= 25; ++r) {
    for (const auto& e : rows) {
      if (e.row == r) {
        std::string text = e.text;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out += text;
      }
    }
    if (r != 25) out.push_back('\n');
  }
  return out;
}

inline std::string Dashes() {
  return " " + std::string(78, '-');
}

// The five-line example catalogue, and the rows that its check leaves on the screen.
inline const char* FiveLines() {
  return "P,Q,R\r\nS,T,U,V\r\nW,X,Y\r\n\r\nK,L\r\n";
}
inline std::vector<Expected> FiveLineRows() {
  return {
      {2, std::string(24, ' ') + "BRAXEL (v5.0) DIR.CAT CHECKER!"},
      {4, Dashes()},
      {5, "  Line Number:  3 of DIR.CAT checks out OK!"},
      {6, Dashes()},
      {7, "      Remove the  1 Extra Comma(s) in Line:  2 to fix problem - # 1 !"},
      {8, "      Remove the -2 Extra Comma(s) in Line:  4 to fix problem - # 2 !"},
      {9, "      Remove the -1 Extra Comma(s) in Line:  5 to fix problem - # 3 !"},
      {22, Dashes()},
      {23, "  Fix the -2 problem(s) with DIR.CAT before using TARNSET"},
      {24, Dashes()},
  };
}

} // namespace vant::test
