#include "console/program_end.h"

#include <cstring>

#include "console/function_key_line.h"
#include "console/messages.h"

namespace vant {

namespace {

// The pause before the notice's key is awaited.
constexpr std::int64_t kNoticePauseNs = 300'000'000;

std::uint16_t Crc16(std::string_view bytes) {
  std::uint16_t crc = 0xFFFF;
  for (char c : bytes) {
    crc ^= static_cast<std::uint16_t>(static_cast<unsigned char>(c) << 8);
    for (int i = 0; i < 8; ++i) {
      crc = (crc & 0x8000) != 0 ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                : static_cast<std::uint16_t>(crc << 1);
    }
  }
  return crc;
}

} // namespace

Place PlaceOf(const Site& site) {
  std::string_view file = site.file_name();
  const std::size_t slash = file.find_last_of('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  return Place{Crc16(file), static_cast<std::uint16_t>(site.line())};
}

std::string FormatPlace(const Place& place) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(9, ':');
  for (int i = 0; i < 4; ++i) {
    out[static_cast<std::size_t>(i)] = kHex[(place.segment >> (12 - 4 * i)) & 0xF];
    out[5 + static_cast<std::size_t>(i)] = kHex[(place.offset >> (12 - 4 * i)) & 0xF];
  }
  return out;
}

CriticalAnswer ConsoleCriticalHandler::OnCriticalError(CriticalKind kind) {
  throw CriticalFailure{kind};
}

ProgramEnd::ProgramEnd(Machine& machine, Screen& screen, FileCloser& files)
    : machine_(machine), screen_(screen), files_(files) {}

void ProgramEnd::Out(std::string_view text) {
  for (char c : text) screen_.ConsoleOut(static_cast<std::uint8_t>(c));
}

void ProgramEnd::Normal() {
  errorCode_ = 0;
  files_.CloseAll();
  ExitSequence();
}

void ProgramEnd::Report(int n, const Site& site) {
  errorCode_ = static_cast<std::uint16_t>(msg::kErrorBase + n);
  // The failing statement is given up with whatever template it had begun.
  screen_.EndStatement();
  Out("\r\n");
  Out(MessageText(errorCode_));
  Out(MessageText(msg::kIn));
  Out(MessageText(msg::kModule));
  Out(kModuleName);
  Out(MessageText(msg::kAtAddress));
  Out(FormatPlace(PlaceOf(site)));
  Out("\r\n");
  files_.CloseAll();
  ExitSequence();
}

void ProgramEnd::Break() {
  machine_.keyboard.Flush();
  errorCode_ = msg::kBreak;
  Out(MessageText(msg::kBreak));
  files_.CloseAll();
  ExitSequence();
}

void ProgramEnd::HostStopped() {
  if (exited_) {
    // The stop came while the exit sequence was waiting: finish putting things back.
    machine_.session.Restore();
    return;
  }
  errorCode_ = 0;
  files_.CloseAll();
  ExitSequence();
}

void ProgramEnd::StartupFailure(StdStreams& streams, std::uint16_t code) {
  const std::string_view text = MessageText(code);
  streams.Write(reinterpret_cast<const std::uint8_t*>("\r\n"), 2);
  streams.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  streams.Write(reinterpret_cast<const std::uint8_t*>("\r\n"), 2);
  streams.Flush();
}

void ProgramEnd::ExitSequence() {
  if (exited_) return;
  exited_ = true;
  files_.CloseAll();
  // Silence the speaker.
  const std::uint8_t speaker = machine_.ports.In(port::kSpeaker);
  machine_.ports.Out(port::kSpeaker, static_cast<std::uint8_t>(speaker & ~0x03u));
  screen_.WriteDeferred();
  screen_.FlushStream();
  machine_.streams.Flush();

  if (errorCode_ != 0 && errorCode_ < 0x9800 && machine_.streams.StdinIsConsole() &&
      machine_.streams.StdoutIsConsole()) {
    Out("\r\n");
    Out(MessageText(msg::kHitAnyKey));
    screen_.Present();
    // The pause is a wait like the others, so that a stop or a hang-up ends it as it ends them;
    // keys pressed meanwhile only go into the buffer that the flush below empties.
    const std::int64_t pauseEnd = machine_.clock.NowNs() + kNoticePauseNs;
    do {
      machine_.keyboard.BeginWait();
    } while (machine_.keyboard.WaitForPress(pauseEnd) == WaitEnd::kKeyPressed);
    machine_.keyboard.Flush();
    machine_.keyboard.ReadKey();
    Out("\r\n");
  }

  // Put the screen back: the function-key line goes, the text stays, the cursor shows again.
  // Once something has been written over the labels (the end prompt, the notice), that row is
  // the program's own text and stays as it stands.
  if (screen_.FunctionKeyLineShown()) {
    if (ShowsFunctionKeyLine(screen_.Page())) screen_.BlankRow(Screen::kRows);
    screen_.SetFunctionKeyLineShown(false);
  }
  screen_.Present();
  machine_.session.Restore();
}

} // namespace vant
