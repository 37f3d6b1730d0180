#include "platform/posix/speaker.h"

#include <alsa/asoundlib.h>
#include <linux/kd.h>
#include <sys/ioctl.h>

#include <cmath>

namespace vant {

namespace {

constexpr std::int64_t kTickNs = 54'925'416; // 65536 / 1193182 s, for rounding to ticks
constexpr unsigned kLatencyUs = 40'000;

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

} // namespace

SpeakerPorts::SpeakerPorts(TickClock& clock, int consoleFd, std::function<void()> bell)
    : clock_(clock), consoleFd_(consoleFd), bell_(std::move(bell)) {}

SpeakerPorts::~SpeakerPorts() {
  if (sounding_) {
    port61_ = static_cast<std::uint8_t>(port61_ & ~0x03u);
    Change();
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void SpeakerPorts::OpenInBackground() {
  if (!worker_.joinable()) worker_ = std::thread([this] { Worker(); });
}

void SpeakerPorts::WaitUntilOpened() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return output_ != Output::kUnknown; });
}

std::uint8_t SpeakerPorts::In(std::uint16_t port) {
  if (port == port::kSpeaker) return port61_;
  return 0xFF;
}

void SpeakerPorts::Out(std::uint16_t port, std::uint8_t value) {
  // The sound device is opened with the first tune, by the worker: the first note is held until
  // the second comes anyway, so the open delays no sound, and a run that plays nothing never
  // pays for it.
  if (port == port::kTimerMode) OpenInBackground();
  switch (port) {
    case port::kTimerMode:
      count_.ModeWritten();
      break;
    case port::kTimer2:
      if (const auto divisor = count_.Byte(value)) {
        divisor_ = *divisor;
        Change();
      }
      break;
    case port::kSpeaker:
      port61_ = value;
      Change();
      break;
    default:
      break;
  }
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
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (output_ == Output::kAlsa || output_ == Output::kUnknown) queue_.push_back(std::move(chunk));
  }
  cv_.notify_all();
}

void SpeakerPorts::Change() {
  const bool on = (port61_ & 0x03) == 0x03;
  Output output;
  {
    std::lock_guard<std::mutex> lock(mu_);
    output = output_;
  }
  if (output == Output::kConsole) {
    ::ioctl(consoleFd_, KIOCSOUND, on ? static_cast<unsigned long>(divisor_) : 0ul);
  }
  const std::int64_t now = clock_.NowNs();
  if (on && !sounding_) {
    sounding_ = true;
    tuneStartNs_ = now;
    segmentTick_ = 0;
    segmentDivisor_ = divisor_;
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
  if (on && divisor_ == segmentDivisor_) return;
  // Each note goes to the sound device as it ends, so the sound follows the program's own
  // ticks one note behind.
  EndSegment(now, !on);
  if (on) {
    segmentDivisor_ = divisor_;
  } else {
    sounding_ = false;
    // The device turned out to be missing while the tune played: the bell stands in for it.
    if (!bellRung_) {
      bool missing;
      {
        std::lock_guard<std::mutex> lock(mu_);
        missing = output_ == Output::kBell;
      }
      if (missing) {
        bell_();
        bellRung_ = true;
      }
    }
  }
}

void SpeakerPorts::Worker() {
  snd_lib_error_set_handler(QuietAlsa);
  snd_pcm_t* pcm = nullptr;
  bool ok = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) == 0;
  if (ok) {
    ok = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                            SquareSynth::kRate, 1, kLatencyUs) == 0;
    if (!ok) {
      snd_pcm_close(pcm);
      pcm = nullptr;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (ok) {
      output_ = Output::kAlsa;
    } else {
      output_ = consoleFd_ >= 0 ? Output::kConsole : Output::kBell;
      queue_.clear();
    }
  }
  cv_.notify_all();
  if (!ok) return;
  while (true) {
    Chunk chunk;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) break;
      // A tune's first note is held until its second arrives (or the tune ends), so that each
      // later note reaches the device a whole note before it is needed: no gap between notes.
      if (queue_.front().first && !queue_.front().last) {
        cv_.wait(lock, [this] { return stop_ || queue_.size() >= 2; });
      }
      chunk = std::move(queue_.front());
      queue_.pop_front();
    }
    const std::int16_t* p = chunk.samples.data();
    auto left = static_cast<snd_pcm_uframes_t>(chunk.samples.size());
    while (left > 0) {
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm, p, left);
      if (n < 0) {
        if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) break;
        continue;
      }
      p += n;
      left -= static_cast<snd_pcm_uframes_t>(n);
    }
  }
  snd_pcm_drain(pcm);
  snd_pcm_close(pcm);
}

} // namespace vant
