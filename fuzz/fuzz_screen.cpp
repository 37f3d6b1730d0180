// The screen model under random operations: the cursor and the window stay in range, and stream
// mode never sends a NUL.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/screen.h"
#include "platform/sim/sim_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vant;
  if (size < 1) return 0;
  sim::SimMachine m;
  const bool stream = (data[0] & 1) != 0;
  m.streams.stdoutConsole = !stream;
  Screen screen(m.display, m.streams, !stream);
  std::size_t i = 1;
  bool direct = false; // direct console output ran: its bytes go raw, NULs included
  auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
  while (i < size) {
    const std::uint8_t op = next();
    try {
      switch (op % 10) {
        case 0:
          screen.ClearScreen();
          break;
        case 1:
          screen.LocateCursor(static_cast<int>(next()) - 2, static_cast<int>(next()) - 2);
          break;
        case 2:
          screen.LocateCursor(std::nullopt, static_cast<int>(next() % 90));
          break;
        case 3:
          screen.SetTextWindow(next() % 28, next() % 28);
          break;
        case 4:
          screen.ResetTextWindow();
          break;
        case 5: {
          std::string text;
          const std::size_t n = next() % 100;
          for (std::size_t k = 0; k < n; ++k) text.push_back(static_cast<char>(next()));
          screen.WriteText(text, (op & 0x10) != 0);
          break;
        }
        case 6:
          screen.WriteNumber(static_cast<std::int16_t>(next() << 8 | next()));
          break;
        case 7: {
          std::string tpl;
          const std::size_t n = next() % 8;
          for (std::size_t k = 0; k < n; ++k) tpl.push_back("#ab !&\\_$*+.,^-"[next() % 15]);
          screen.BeginTemplate(tpl);
          break;
        }
        case 8:
          screen.EndStatement();
          break;
        case 9:
          direct = true;
          screen.ConsoleOut(next());
          break;
        default:
          break;
      }
    } catch (const RuntimeError&) {
      // A refused operation changes nothing that is checked below.
    }
    if (screen.Row() < 1 || screen.Row() > 25 || screen.Col() < 1 || screen.Col() > 81)
      std::abort();
    if (screen.WindowTop() < 1 || screen.WindowTop() > screen.WindowBottom() ||
        screen.WindowBottom() > 25) {
      std::abort();
    }
    const TextPage& page = m.display.Page();
    if (page.cursorRow < 1 || page.cursorRow > 25 || page.cursorCol < 1 || page.cursorCol > 80) {
      std::abort();
    }
  }
  screen.FlushStream();
  if (stream) {
    // The report's own bytes (direct console output) go raw and may hold anything; the stream
    // of the screen's text is all of the output when no direct output ran.
    if (!direct && m.streams.out.find('\0') != std::string::npos) std::abort();
  }
  return 0;
}
