// Band-limited square waves for the speaker's tones, with the phase kept across notes.
#pragma once

#include <cstdint>
#include <vector>

namespace vant {

class SquareSynth {
 public:
  static constexpr int kRate = 48000;         // frames a second, mono
  static constexpr double kAmplitude = 0.251; // about -12 dBFS for the square's fundamental sum
  static constexpr double kFadeSeconds = 0.0015;

  // Appends frames of a square wave at hz, continuing the phase of the previous call. The
  // harmonics stop below 0.45 of the rate, so nothing aliases.
  void Tone(double hz, std::size_t frames, std::vector<std::int16_t>& out);

  // Fades in the first frames (in) and out the last frames (out), in place.
  static void Fade(std::vector<std::int16_t>& samples, bool in, bool out);

  // Frames from the start of a tune to the k-th tick boundary: round(k * tick * rate).
  static std::int64_t FramesAtTick(std::int64_t k);

  // The frequency that a timer divisor sounds at.
  static double DivisorHz(std::uint16_t divisor);

  void Reset() { phase_ = 0; }

 private:
  double phase_ = 0; // in cycles, 0 to 1
};

} // namespace vant
