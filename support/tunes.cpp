/*
 * Plays a tune from one flat table by setting the timer for each note and sleeping until the
 * note's ticks have passed. PlayTune finds the record, then for each note writes the divisor,
 * switches the speaker on and waits; the speaker stays on between notes and goes off after the
 * last.
 */
#include "support/tunes.h"

namespace vant {

const std::array<std::int16_t, 100> TuneTable = {
    -1,   1, 100,  5, -2,   1, 200,  5, -3,   1, 400, 5,  -4,  1, 800,  5, -5,   1, 1600, 5,
    -6,   4, 659,  1, 523,  1, 659,  1, 523,  1, -7,  10, 300, 1, 350,  1, 400,  1, 450,  1,
    500,  1, 550,  1, 600,  1, 650,  1, 700,  1, 750, 1,  -8,  8, 1000, 1, 1100, 1, 1200, 1,
    1300, 1, 1400, 1, 1500, 1, 1600, 1, 1700, 1, -9,  6,  200, 1, 400,  1, 800,  1, 1600, 1,
    3200, 1, 6400, 1, -10,  7, 220,  1, 330,  1, 440, 1,  660, 1, 880,  1, 1319, 1, 1760, 1,
};

namespace {

// Not the timer's own TickClock::kTimerHz: every tone sounds a little higher than its table
// value.
constexpr std::uint32_t kDivisorConstant = 1190000;

} // namespace

void Speaker::WaitTicks(const std::int16_t& n) {
  if (n <= 0) return;
  for (std::int16_t i = 0; i < n; ++i) {
    // Only a change of the low byte matters, so its wrap from 255 to 0 counts as a tick like any
    // other.
    const auto first = static_cast<std::uint8_t>(clock_.TickCount() & 0xFF);
    // Sleep to the next boundary rather than poll, so no core is burnt while a tune plays.
    while (static_cast<std::uint8_t>(clock_.TickCount() & 0xFF) == first) {
      clock_.SleepUntilNs(TickClock::TickStartNs(clock_.TickCount() + 1));
    }
  }
}

void Speaker::PlayTune(const std::int16_t& n) {
  // Starting on a tick boundary gives the first note its full length instead of losing part of a
  // tick.
  ticks_ = 1;
  WaitTicks(ticks_);
  // As unsigned, a negative number lands above 10: -3 becomes 65533 and is refused.
  const auto tune = static_cast<std::uint16_t>(n);
  if (tune == 0 || tune > 10) return;
  const auto tag = static_cast<std::int16_t>(-n);
  // Tags are the table's only negative values, so no frequency or duration can be taken for one.
  std::size_t at = 0;
  while (at < TuneTable.size() && TuneTable[at] != tag) ++at;
  if (at + 1 >= TuneTable.size()) return;
  const std::size_t count = static_cast<std::uint16_t>(TuneTable[at + 1]);
  std::size_t note = at + 2;
  ports_.Out(port::kTimerMode, 0xB6);
  for (std::size_t k = 0; k < count && note + 1 < TuneTable.size(); ++k, note += 2) {
    const auto freq = static_cast<std::uint16_t>(TuneTable[note]);
    const auto divisor = static_cast<std::uint16_t>(kDivisorConstant / freq);
    // The low byte must go first, as the channel expects after a mode write and after each
    // complete pair. For 440 the divisor is 2704, or 0x0A90, sent as 0x90 and then 0x0A.
    ports_.Out(port::kTimer2, static_cast<std::uint8_t>(divisor & 0xFF));
    ports_.Out(port::kTimer2, static_cast<std::uint8_t>(divisor >> 8));
    // The port is read first so that its other bits are written back as they were.
    ports_.Out(port::kSpeaker,
               static_cast<std::uint8_t>(ports_.In(port::kSpeaker) | port::kSpeakerOn));
    ticks_ = TuneTable[note + 1];
    WaitTicks(ticks_);
  }
  ports_.Out(port::kSpeaker,
             static_cast<std::uint8_t>(ports_.In(port::kSpeaker) & ~unsigned{port::kSpeakerOn}));
}

} // namespace vant
