// The speaker on the real sound system: tunes played through ALSA into a file, their notes
// measured in the samples, and the bell when there is no sound device.
#include "platform/posix/speaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/posix/synth.h"
#include "platform/sim/sim_machine.h"
#include "support/tunes.h"

namespace vant {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The amplitude of frequency hz in samples, Hann-windowed.
double Magnitude(const std::vector<std::int16_t>& x, std::size_t from, std::size_t n, double hz) {
  // Sums of the samples against a cosine and a sine; the root of their squares does not depend on
  // the phase of the note. The result is not divided by n, so only values taken over the same
  // number of samples can be compared.
  double re = 0;
  double im = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The weight falls to 0 at both ends of the stretch, so that cutting a note out of the tune
    // spreads little of its strength to other frequencies. It needs n of at least 2.
    const double w =
        0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(n - 1));
    const double ph = 2 * kPi * hz * static_cast<double>(i) / SquareSynth::kRate;
    re += w * x[from + i] * std::cos(ph);
    im -= w * x[from + i] * std::sin(ph);
  }
  return std::sqrt(re * re + im * im);
}

// The frequency of the strongest component near guess, found to a hundredth of a hertz.
double Pitch(const std::vector<std::int16_t>& x, std::size_t from, std::size_t n, double guess) {
  double best = guess;
  double bestMag = -1;
  // Each pass tries 41 frequencies, 20 steps to either side of the best so far: 20 Hz, then 2 Hz,
  // then 0.2 Hz. A guess more than about 22 Hz off is therefore out of reach.
  for (double step : {1.0, 0.1, 0.01}) {
    // Fixed before the inner loop, because best changes while that loop runs.
    const double lo = best - 20 * step;
    for (int k = 0; k <= 40; ++k) {
      const double hz = lo + k * step;
      const double mag = Magnitude(x, from, n, hz);
      if (mag > bestMag) {
        bestMag = mag;
        best = hz;
      }
    }
  }
  return best;
}

std::vector<std::int16_t> ReadWav(const std::string& path) {
  // Opened at the end so that tellg gives the file's size.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<std::size_t>(f.tellg()), '\0');
  f.seekg(0);
  f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Find the "data" chunk.
  const std::size_t at = bytes.find("data");
  if (at == std::string::npos) return {};
  // Skips the 4 letters of "data" and the 4-byte length after them. The length is not read:
  // everything up to the end of the file counts as 16-bit samples.
  std::vector<std::int16_t> samples((bytes.size() - at - 8) / 2);
  std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 2);
  return samples;
}

class AlsaFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = m.disk.Root();
    conf_ = dir_ + "/asound.conf";
    wav_ = dir_ + "/out.wav";
  }
  // Plays the tune through ALSA's file plugin and gives the samples written.
  std::vector<std::int16_t> PlayToWav(std::int16_t tune) {
    // The temporary stream closes at the end of this statement, so the configuration is complete
    // on disk before ALSA reads it. The null slave means that no sound hardware is needed.
    std::ofstream(conf_) << "pcm.!default { type file; slave { pcm { type null } }; file \"" << wav_
                         << "\"; format \"wav\" }\n";
    ::setenv("ALSA_CONFIG_PATH", conf_.c_str(), 1);
    {
      // Lives in an inner block so that it is destroyed, and the sound file finished, before the
      // samples are read back.
      SpeakerPorts speaker(m.clock, -1, [this] { ++bells_; });
      speaker.OpenInBackground();
      // The device is opened in the background; without the wait the tune could start before it is
      // known whether there is one.
      speaker.WaitUntilOpened();
      Speaker tunes(speaker, m.clock);
      tunes.PlayTune(tune);
    }
    ::unsetenv("ALSA_CONFIG_PATH");
    return ReadWav(wav_);
  }

  sim::SimMachine m; // its clock times the notes; its disk gives a private directory
  std::string dir_, conf_, wav_;
  int bells_ = 0;
};

TEST_F(AlsaFile, TheAlertSoundsItsFourNotesAtTheirPitches) {
  const std::vector<std::int16_t> s = PlayToWav(6);
  // Stops the test on a wrong length, since the note ranges below index into the samples without
  // further checks.
  ASSERT_EQ(10546u, s.size());
  EXPECT_EQ(0, bells_);
  const double expected[] = {1193182.0 / 1805, 1193182.0 / 2275, 1193182.0 / 1805,
                             1193182.0 / 2275};
  EXPECT_NEAR(661.04, expected[0], 0.01);
  EXPECT_NEAR(524.48, expected[1], 0.01);
  // Each note lasts one tick, so note k fills the frames from tick k up to tick k + 1.
  for (int k = 0; k < 4; ++k) {
    const auto from = static_cast<std::size_t>(SquareSynth::FramesAtTick(k));
    const auto to = static_cast<std::size_t>(SquareSynth::FramesAtTick(k + 1));
    EXPECT_NEAR(expected[k], Pitch(s, from, to - from, expected[k]), 0.5) << k;
  }
  // Nothing inside the tune is silent and nothing clips.
  int peak = 0;
  // Checks the root mean square of each block of 480 samples, leaving out 96 samples at either end
  // of the tune. A gap between notes would pull its block below the limit.
  for (std::size_t b = 96; b + 480 <= s.size() - 96; b += 480) {
    double sum = 0;
    for (std::size_t i = b; i < b + 480; ++i) sum += static_cast<double>(s[i]) * s[i];
    EXPECT_GT(std::sqrt(sum / 480), 2000.0) << b;
  }
  for (std::int16_t v : s) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_LT(peak, 32767);
  EXPECT_GT(peak, 8000);
}

TEST_F(AlsaFile, TheHighestNoteDoesNotAlias) {
  const std::vector<std::int16_t> s = PlayToWav(9);
  ASSERT_EQ(static_cast<std::size_t>(SquareSynth::FramesAtTick(6)), s.size());
  const auto from = static_cast<std::size_t>(SquareSynth::FramesAtTick(5));
  const std::size_t n = s.size() - from;
  // The inner division is between integers: 1190000 / 6400 gives 185, not 185.94, and 1193182 /
  // 185 is 6449.6. With the fraction kept the pitch would come out near 6417.
  const double hz = 1193182.0 / (1190000 / 6400);
  EXPECT_NEAR(6449.6, hz, 0.05);
  EXPECT_NEAR(hz, Pitch(s, from, n, hz), 0.5);
  const double signal = Magnitude(s, from, n, hz);
  const double alias = Magnitude(s, from, n, 2852.6);
  // 60 decibels is a ratio of 1000 in amplitude. Both magnitudes cover the same samples, so their
  // missing scale cancels out.
  EXPECT_GT(20 * std::log10(signal / alias), 60.0);
}

TEST_F(AlsaFile, WithoutASoundDeviceTheBellRingsAndTheTimingHolds) {
  // Defines a device, but none named default, so opening the default one fails.
  std::ofstream(conf_) << "pcm.nothing { type null }\n";
  ::setenv("ALSA_CONFIG_PATH", conf_.c_str(), 1);
  {
    SpeakerPorts speaker(m.clock, -1, [this] { ++bells_; });
    speaker.OpenInBackground();
    speaker.WaitUntilOpened();
    Speaker tunes(speaker, m.clock);
    const std::uint64_t t0 = m.clock.TickCount();
    tunes.PlayTune(6);
    // The silent tune must still take its five ticks on the simulated clock.
    EXPECT_EQ(5u, m.clock.TickCount() - t0);
  }
  ::unsetenv("ALSA_CONFIG_PATH");
  // One bell stands for the whole tune, not one for each note.
  EXPECT_EQ(1, bells_);
}

} // namespace
} // namespace vant
