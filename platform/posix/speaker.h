// The PC speaker on a POSIX host: the timer's channel 2 and the speaker bits of port 61h,
// turned into sound on ALSA's "default" device, or else into the Linux console's own tone, or
// else into one BEL for a tune, or else silence.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/posix/synth.h"
#include "platform/speaker_ports.h"

namespace vant {

// Whether fd is a Linux virtual console, which has the console's own tone: its device is the
// console's (major 4, minor 1 to 63) and it answers the keyboard-type request.
bool IsVirtualConsole(int fd);

class SpeakerPorts final : public Ports {
 public:
  // consoleFd: the terminal, when it is a Linux virtual console (for its own tone), else -1.
  // bell: writes one BEL to the terminal, the last fallback.
  SpeakerPorts(TickClock& clock, int consoleFd, std::function<void()> bell);
  ~SpeakerPorts() override;
  SpeakerPorts(const SpeakerPorts&) = delete;
  SpeakerPorts& operator=(const SpeakerPorts&) = delete;

  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;

  // Starts opening the sound device in the background; the program does not wait for it. The
  // first tune does this by itself.
  void OpenInBackground();
  // Blocks until the background open has decided where sound goes (for tests).
  void WaitUntilOpened();

  // Whether a sound worker is still running. It is never waited for past a short deadline, so
  // the process then ends without running the destructors of the libraries it is inside.
  static bool WorkerBusy();

 private:
  enum class Output : std::uint8_t { kUnknown, kAlsa, kConsole, kBell, kSilent };

  // One note of a tune, for the worker.
  struct Chunk {
    std::vector<std::int16_t> samples; // the note's frames
    bool first;                        // begins a tune (faded in)
    bool last;                         // ends it (faded out)
  };
  // What the program and the worker share. The worker holds it too, so it outlives the speaker
  // when the worker is stuck inside the sound system.
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Chunk> queue;          // sound for the worker to play
    Output output = Output::kUnknown; // decided by the worker's open
    bool stop = false;                // the speaker is gone
    bool done = false;                // the worker has ended
  };

  void Change();
  void EndSegment(std::int64_t nowNs, bool last);
  // Where sound goes now: a device that is not up within the deadline counts as missing.
  Output CurrentOutput();
  static void Worker(const std::shared_ptr<Shared>& shared, bool console);
  std::int64_t TickIndex(std::int64_t nowNs) const;

  TickClock& clock_;
  int consoleFd_;
  std::function<void()> bell_;
  SpeakerPortState ports_;       // ports 42h, 43h and 61h as the writes leave them
  bool sounding_ = false;        // gate and data on
  std::int64_t tuneStartNs_ = 0; // when the sound began
  std::int64_t segmentTick_ = 0; // tick index (from the start) where the current note began
  std::uint16_t segmentDivisor_ = 0;
  SquareSynth synth_;
  bool firstSegment_ = true; // the next segment begins a tune
  bool bellRung_ = false;    // the bell stood in for this tune
  bool started_ = false;     // the worker was started
  std::int64_t openStartNs_ = 0;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

} // namespace vant
