// Test rigs: the program's parts wired on the simulated machine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "checker/catalog_file.h"
#include "checker/check.h"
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
    CheckContext ctx{screen, files, strings, m.host};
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

inline std::string Dashes() { return " " + std::string(78, '-'); }

} // namespace vant::test
