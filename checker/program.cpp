/*
 * Draws the start screen, asks for a file name until one is found to exist, hands it to the
 * catalogue check and waits for a key before ending. The procedure that does this has no ordinary
 * return: it leaves by an exception, and RunProgram turns the kind it catches into the matching
 * call of ProgramEnd. The objects it works with are locals of RunProgram, shared by reference and
 * built only once the start-up checks have passed.
 */
#include "checker/program.h"

#include "checker/check.h"
#include "checker/file_table.h"
#include "console/line_entry.h"
#include "console/messages.h"
#include "console/program_end.h"
#include "console/screen.h"
#include "console/strings.h"
#include "support/file_exists.h"
#include "support/tunes.h"

namespace vant {

namespace {

// The least string space that the program's own texts and one answer need.
constexpr std::size_t kMinStringSpace = 4096;

// Everything the main procedure works with.
struct Program {
  Machine& machine;
  Screen& screen;
  StringSpace& strings;
  FileTable& files;
  LineEntry& entry;
  ExistenceTest& existence;
  Speaker& speaker;
  ProgramVars& vars;
};

// Unwinds MainProcedure from wherever it stands; the NormalEnd handler in RunProgram then runs the
// exit sequence.
[[noreturn]] void EndProgram() {
  throw NormalEnd{};
}

void MainProcedure(Program& p) {
  Screen& screen = p.screen;
  ProgramVars& vars = p.vars;

  screen.ClearScreen();
  screen.LocateCursor(2, 30);
  screen.WriteText("*** VANTORELLIS V1.0 ***", true);
  screen.WriteText("", true);
  screen.WriteText("  A utility for checking your DIR.CAT file before attempting to use BRAXEL 5.0",
                   true);
  screen.WriteText("                  (In other words, a utility for a utility!!!)", true);

  const InputDescriptor oneString{2, 0x01, {0x03}};
  while (true) {
    // The prompt takes 26 characters from column 19, so the answer begins at column 45, and 36
    // blanks clear an earlier one through column 80. Row 8 is blanked from column 19, where the
    // not-found message starts.
    screen.LocateCursor(7, 45);
    screen.WriteText(Spaces(p.strings, 36).View(), true);
    screen.LocateCursor(8, 19);
    screen.WriteText(Spaces(p.strings, 60).View(), true);
    screen.LocateCursor(7, 19);
    p.entry.PromptLine("Name of DIR.CAT to Check: ", oneString);
    p.entry.StoreInputString(vars.CatalogName, 0);
    p.entry.EndStatement();
    // An empty answer ends the program before the existence test sees it.
    if (CompareStrings(vars.CatalogName.View(), "") == 0) EndProgram();
    if (p.existence.FileExists(vars.CatalogName.View()) == -1) break;
    vars.TuneNumber = 6;
    screen.Present();
    p.speaker.PlayTune(vars.TuneNumber);
    screen.LocateCursor(std::nullopt, 19);
    screen.WriteText(UpperCase(p.strings, vars.CatalogName.View()).View(), false);
    screen.WriteText(" does NOT exist!", true);
    p.entry.WaitKeyOrSeconds(3);
  }

  CheckContext check{screen, p.files, p.strings, p.machine.host, p.machine.workers};
  RunCatalogueCheck(check, vars);

  if (vars.ProblemFound >= 1) {
    screen.LocateCursor(25, 9);
    screen.WriteText("---> Press Any Key to End OR Print Screen to Print Error List <---", false);
  } else {
    screen.LocateCursor(25, 25);
    screen.WriteText("---> Press Any Key to END <---", false);
  }
  p.entry.WaitKeyOrSeconds(0);
  EndProgram();
}

} // namespace

RunResult RunProgram(Machine& machine) {
  // Start-up checks come before anything of the console is touched.
  const DosVersion version = machine.disk.Version();
  // A major version below 2 ends without a message, while 2.0 to 2.9 get the notice. The minor
  // number counts only when the major is 2, so 3.0 passes.
  if (version.major < 2) return RunResult{};
  if (version.major == 2 && version.minor < 10) {
    ProgramEnd::StartupFailure(machine.streams, msg::kRequiresDos);
    return RunResult{};
  }
  if (machine.stringSpace < kMinStringSpace) {
    ProgramEnd::StartupFailure(machine.streams, msg::kStartupOutOfMemory);
    return RunResult{};
  }

  machine.session.Begin();
  StringSpace strings(machine.stringSpace);
  Screen screen(machine.display, machine.streams, machine.streams.StdoutIsConsole());
  FileTable files(machine.disk);
  ConsoleCriticalHandler consoleHandler;
  // The handler is a local of this function, so the vector found here has to be put back before
  // returning. That happens after the exit sequence, whose disk calls still meet this handler.
  CriticalErrorHandler* const vectorAtStart = machine.disk.SetCriticalHandler(&consoleHandler);
  LineEntry entry(screen, machine.keyboard, machine.streams, strings, machine.clock);
  ExistenceTest existence(machine.disk);
  Speaker speaker(machine.ports, machine.clock);
  ProgramVars vars(strings);
  ProgramEnd end(machine, screen, files);
  Program program{machine, screen, strings, files, entry, existence, speaker, vars};

  RunResult result;
  // Two levels, because an exception thrown inside a handler passes by the handlers beside it: a
  // HostStop out of Normal, Report or Break is caught only by the outer try.
  try {
    try {
      MainProcedure(program);
    } catch (const NormalEnd&) {
      end.Normal();
    } catch (const RuntimeError& e) {
      end.Report(e.error, e.site);
    } catch (const BreakRequest&) {
      end.Break();
    }
  } catch (const HostStop& stop) {
    // Also reached from inside the exit sequence, when a stop arrives during its notice.
    end.HostStopped();
    result.stopSignal = stop.signo;
  }
  machine.disk.SetCriticalHandler(vectorAtStart);
  return result;
}

} // namespace vant
