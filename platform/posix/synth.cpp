/*
 * Builds square-wave samples from sines and converts timer divisors and ticks into frequencies and
 * frame counts. phase_ carries over between Tone calls, so the next note starts at the point of
 * the cycle where the last one stopped. Fade works afterwards on finished samples and needs no
 * state.
 */
#include "platform/posix/synth.h"

#include <cmath>

#include "platform/clock.h"

namespace vant {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kTimerHz = static_cast<double>(TickClock::kTimerHz);
constexpr double kTickSeconds = static_cast<double>(TickClock::kPeriodsPerTick) / kTimerHz;
// A divisor of 0 counts the whole 16-bit range.
constexpr double kDivisorZeroCount = 65536.0;
} // namespace

double SquareSynth::DivisorHz(std::uint16_t divisor) {
  return kTimerHz / (divisor == 0 ? kDivisorZeroCount : static_cast<double>(divisor));
}

std::int64_t SquareSynth::FramesAtTick(std::int64_t k) {
  // Rounded from the start each time, so note lengths taken as differences do not accumulate
  // error.
  return std::llround(static_cast<double>(k) * kTickSeconds * kRate);
}

void SquareSynth::Tone(double hz, std::size_t frames, std::vector<std::int16_t>& out) {
  const double step = hz / kRate;
  // At 1000 Hz the limit is 21600 Hz, which leaves the 11 odd harmonics 1 to 21.
  int harmonics = 0;
  while ((2 * harmonics + 1) * hz < 0.45 * kRate) ++harmonics;
  const double scale = kAmplitude * 32767.0 * 4.0 / kPi;
  out.reserve(out.size() + frames);
  for (std::size_t i = 0; i < frames; ++i) {
    double v = 0;
    const double w = 2 * kPi * phase_;
    for (int h = 0; h < harmonics; ++h) {
      const int k = 2 * h + 1;
      v += std::sin(k * w) / k;
    }
    out.push_back(static_cast<std::int16_t>(std::lround(v * scale)));
    phase_ += step;
    phase_ -= std::floor(phase_);
  }
}

void SquareSynth::Fade(std::vector<std::int16_t>& samples, bool in, bool out) {
  const auto n = static_cast<std::size_t>(kFadeSeconds * kRate);
  // The two fades would overlap in a shorter buffer, so it stays unchanged even when just one is
  // asked for.
  if (samples.size() < 2 * n) return;
  for (std::size_t i = 0; i < n; ++i) {
    const double g = static_cast<double>(i) / static_cast<double>(n);
    if (in) samples[i] = static_cast<std::int16_t>(std::lround(samples[i] * g));
    const std::size_t j = samples.size() - 1 - i;
    if (out) samples[j] = static_cast<std::int16_t>(std::lround(samples[j] * g));
  }
}

} // namespace vant
