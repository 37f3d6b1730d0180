#include "platform/posix/speaker.h"

#include <alsa/asoundlib.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace vant {

namespace {

// One tick of the timer in whole nanoseconds, for rounding to ticks.
constexpr std::int64_t kTickNs =
    TickClock::kPeriodsPerTick * TickClock::kNsPerSecond / TickClock::kTimerHz;
constexpr unsigned kLatencyUs = 40'000;
// A sound device that is not up this long after the open began counts as missing for the tune.
constexpr std::int64_t kOpenNs = 200'000'000;
// The longest the worker waits for the device to take sound before it gives the device up.
constexpr int kWriteMs = 1000;
// The longest the end waits for the last note to play out, past its own length.
constexpr std::int64_t kEndSlackMs = 200;
constexpr std::int64_t kEndMaxMs = 1000;
// Notes held for a device that takes none; more are dropped.
constexpr std::size_t kMaxQueued = 64;

std::atomic<int> g_workers{0};

// The Linux virtual consoles are character devices of major 4, minors 1 to 63 (tty1 to tty63).
constexpr unsigned kConsoleMajor = 4;
constexpr unsigned kFirstConsoleMinor = 1;
constexpr unsigned kLastConsoleMinor = 63;

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

} // namespace

bool IsVirtualConsole(int fd) {
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned minorNumber = minor(st.st_rdev);
  if (major(st.st_rdev) != kConsoleMajor || minorNumber < kFirstConsoleMinor ||
      minorNumber > kLastConsoleMinor) {
    return false;
  }
  char type = 0;
  return ::ioctl(fd, KDGKBTYPE, &type) == 0;
}

SpeakerPorts::SpeakerPorts(TickClock& clock, int consoleFd, std::function<void()> bell)
    : clock_(clock), consoleFd_(consoleFd), bell_(std::move(bell)) {}

SpeakerPorts::~SpeakerPorts() {
  if (sounding_) {
    ports_.port61 = static_cast<std::uint8_t>(ports_.port61 & ~unsigned{port::kSpeakerOn});
    Change();
  }
  std::unique_lock<std::mutex> lock(shared_->mu);
  shared_->stop = true;
  shared_->cv.notify_all();
  // The last note may still be playing: it is given its length and a little more, never longer.
  // A worker stuck in the sound system is left behind; it owns what it uses.
  std::size_t frames = 0;
  for (const Chunk& c : shared_->queue) frames += c.samples.size();
  if (shared_->output == Output::kAlsa) {
    const auto ms = std::min<std::int64_t>(
        kEndMaxMs, static_cast<std::int64_t>(frames) * 1000 / SquareSynth::kRate + kEndSlackMs);
    shared_->cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return shared_->done; });
  }
}

bool SpeakerPorts::WorkerBusy() {
  return g_workers.load() != 0;
}

void SpeakerPorts::OpenInBackground() {
  if (started_) return;
  started_ = true;
  openStartNs_ = clock_.NowNs();
  ++g_workers;
  std::thread(Worker, shared_, consoleFd_ >= 0).detach();
}

void SpeakerPorts::WaitUntilOpened() {
  std::unique_lock<std::mutex> lock(shared_->mu);
  shared_->cv.wait(lock, [this] { return shared_->output != Output::kUnknown; });
}

SpeakerPorts::Output SpeakerPorts::CurrentOutput() {
  Output output;
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    output = shared_->output;
  }
  if (output == Output::kUnknown && started_ && clock_.NowNs() - openStartNs_ >= kOpenNs) {
    return Output::kBell;
  }
  return output;
}

std::uint8_t SpeakerPorts::In(std::uint16_t port) {
  return ports_.Read(port);
}

void SpeakerPorts::Out(std::uint16_t port, std::uint8_t value) {
  // The sound device is opened with the first tune, by the worker: the first note is held until
  // the second comes anyway, so the open delays no sound, and a run that plays nothing never
  // pays for it.
  if (port == port::kTimerMode) OpenInBackground();
  if (ports_.Apply(port, value)) Change();
}

std::int64_t SpeakerPorts::TickIndex(std::int64_t nowNs) const {
  // The program changes the speaker right after tick boundaries; rounding to the nearest
  // boundary gives the note lengths in whole ticks, as the tune table has them.
  return (nowNs - tuneStartNs_ + kTickNs / 2) / kTickNs;
}

void SpeakerPorts::EndSegment(std::int64_t nowNs, bool last) {
  const std::int64_t endTick = TickIndex(nowNs);
  const std::int64_t frames =
      SquareSynth::FramesAtTick(endTick) - SquareSynth::FramesAtTick(segmentTick_);
  Chunk chunk{{}, firstSegment_, last};
  if (frames > 0) {
    synth_.Tone(SquareSynth::DivisorHz(segmentDivisor_), static_cast<std::size_t>(frames),
                chunk.samples);
  }
  segmentTick_ = endTick;
  if (chunk.samples.empty() && !last) return;
  firstSegment_ = false;
  SquareSynth::Fade(chunk.samples, chunk.first, chunk.last);
  const Output output = CurrentOutput();
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    if ((output == Output::kAlsa || output == Output::kUnknown) &&
        shared_->queue.size() < kMaxQueued) {
      shared_->queue.push_back(std::move(chunk));
    }
  }
  shared_->cv.notify_all();
}

void SpeakerPorts::Change() {
  const bool on = port::SpeakerSounds(ports_.port61);
  Output output = CurrentOutput();
  if (output == Output::kConsole &&
      ::ioctl(consoleFd_, KIOCSOUND, on ? static_cast<unsigned long>(ports_.divisor) : 0ul) != 0) {
    // The console refused its tone: the bell stands in from now on.
    std::lock_guard<std::mutex> lock(shared_->mu);
    shared_->output = Output::kBell;
    output = Output::kBell;
  }
  const std::int64_t now = clock_.NowNs();
  if (on && !sounding_) {
    sounding_ = true;
    tuneStartNs_ = now;
    segmentTick_ = 0;
    segmentDivisor_ = ports_.divisor;
    firstSegment_ = true;
    synth_.Reset();
    bellRung_ = false;
    if (output == Output::kBell) {
      bell_();
      bellRung_ = true;
    }
    return;
  }
  if (!sounding_) return;
  if (on && ports_.divisor == segmentDivisor_) return;
  // Each note goes to the sound device as it ends, so the sound follows the program's own
  // ticks one note behind.
  EndSegment(now, !on);
  if (on) {
    segmentDivisor_ = ports_.divisor;
  } else {
    sounding_ = false;
    // The device turned out to be missing while the tune played: the bell stands in for it.
    if (!bellRung_ && CurrentOutput() == Output::kBell) {
      bell_();
      bellRung_ = true;
    }
  }
}

void SpeakerPorts::Worker(const std::shared_ptr<Shared>& shared, bool console) {
  snd_lib_error_set_handler(QuietAlsa);
  snd_pcm_t* pcm = nullptr;
  // Non-blocking: a device that cannot take sound now makes the calls return, not wait.
  bool ok = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) == 0;
  if (ok) {
    ok = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                            SquareSynth::kRate, 1, kLatencyUs) == 0;
    if (!ok) {
      snd_pcm_close(pcm);
      pcm = nullptr;
    }
  }
  {
    std::lock_guard<std::mutex> lock(shared->mu);
    if (ok) {
      shared->output = Output::kAlsa;
    } else {
      shared->output = console ? Output::kConsole : Output::kBell;
      shared->queue.clear();
    }
  }
  shared->cv.notify_all();
  bool alive = ok;
  while (alive) {
    Chunk chunk;
    {
      std::unique_lock<std::mutex> lock(shared->mu);
      shared->cv.wait(lock, [&] { return shared->stop || !shared->queue.empty(); });
      if (shared->queue.empty()) break;
      // A tune's first note is held until its second arrives (or the tune ends), so that each
      // later note reaches the device a whole note before it is needed: no gap between notes.
      if (shared->queue.front().first && !shared->queue.front().last) {
        shared->cv.wait(lock, [&] { return shared->stop || shared->queue.size() >= 2; });
      }
      chunk = std::move(shared->queue.front());
      shared->queue.pop_front();
    }
    const std::int16_t* p = chunk.samples.data();
    auto left = static_cast<snd_pcm_uframes_t>(chunk.samples.size());
    while (left > 0) {
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm, p, left);
      if (n == -EAGAIN) {
        // Full: wait for room, but not for ever; a device that takes nothing is given up.
        if (snd_pcm_wait(pcm, kWriteMs) <= 0) {
          alive = false;
          break;
        }
        continue;
      }
      if (n < 0) {
        if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) {
          alive = false;
          break;
        }
        continue;
      }
      p += n;
      left -= static_cast<snd_pcm_uframes_t>(n);
    }
  }
  if (pcm != nullptr) {
    if (alive) {
      // The last note plays out before the device closes.
      snd_pcm_nonblock(pcm, 0);
      snd_pcm_drain(pcm);
    }
    snd_pcm_close(pcm);
  }
  {
    std::lock_guard<std::mutex> lock(shared->mu);
    shared->done = true;
    if (ok && !alive) shared->output = Output::kBell; // the device was given up
  }
  shared->cv.notify_all();
  --g_workers;
}

} // namespace vant
