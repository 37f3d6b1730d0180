/*
 * Checks the tune table's layout, then runs the speaker code on a simulated machine and compares
 * what it did with that table. The simulated ports record tones and writes, and the simulated
 * clock supplies the tick counts and sleeps. Most tests build their own machine per case, because
 * both the recorded tones and the clock carry over from one call to the next.
 */
#include "support/tunes.h"

#include <gtest/gtest.h>

#include <numeric>

#include "platform/sim/sim_machine.h"

namespace vant {
namespace {

// A record is the negated tune number, a note count, then that many frequency and tick pairs. A
// record with 4 notes therefore takes 2 + 2 * 4 = 10 words.
TEST(TuneTable, TenRecordsFillExactlyOneHundredWords) {
  std::size_t at = 0;
  for (int tune = 1; tune <= 10; ++tune) {
    // Stops the test before a wrong count in an earlier record leads to a header read past the
    // end.
    ASSERT_LT(at + 1, TuneTable.size());
    EXPECT_EQ(-tune, TuneTable[at]);
    const auto count = static_cast<std::size_t>(TuneTable[at + 1]);
    for (std::size_t k = 0; k < count; ++k) {
      EXPECT_GE(TuneTable[at + 2 + 2 * k], 100);
      EXPECT_GT(TuneTable[at + 3 + 2 * k], 0);
    }
    at += 2 + 2 * count;
  }
  EXPECT_EQ(100u, at);
}

struct Note {
  std::uint16_t divisor;
  std::uint64_t ticks;
};

// Returns every tone the machine has recorded, including those from earlier calls on the same
// machine.
std::vector<Note> Play(std::int16_t tune, sim::SimMachine& m) {
  Speaker speaker(m.ports, m.clock);
  speaker.PlayTune(tune);
  std::vector<Note> notes;
  for (const auto& t : m.ports.Tones()) {
    // Length is the difference of two tick numbers, so it is exact only when tones start and end
    // on boundaries.
    notes.push_back({t.divisor, TickClock::TickAt(t.endNs) - TickClock::TickAt(t.startNs)});
  }
  return notes;
}

TEST(PlayTune, EveryTuneSoundsItsNotesForTheirTicks) {
  for (std::int16_t tune = 1; tune <= 10; ++tune) {
    sim::SimMachine m;
    const std::uint64_t t0 = m.clock.TickCount();
    const std::vector<Note> notes = Play(tune, m);
    std::size_t at = 0;
    while (TuneTable[at] != -tune) at += 2 + 2 * static_cast<std::size_t>(TuneTable[at + 1]);
    const auto count = static_cast<std::size_t>(TuneTable[at + 1]);
    // Notes of the same divisor in a row would merge; the table has none.
    ASSERT_EQ(count, notes.size()) << tune;
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const auto freq = static_cast<std::uint32_t>(TuneTable[at + 2 + 2 * k]);
      // Integer division drops the remainder: a frequency of 659 gives 1805.
      EXPECT_EQ(1190000 / freq, notes[k].divisor) << tune << " note " << k;
      EXPECT_EQ(static_cast<std::uint64_t>(TuneTable[at + 3 + 2 * k]), notes[k].ticks);
      total += notes[k].ticks;
    }
    // One tick boundary first, then the notes back to back.
    EXPECT_EQ(1 + total, m.clock.TickCount() - t0) << tune;
    EXPECT_EQ(0x30, m.ports.port61) << tune; // speaker off, the other bits as they were
    EXPECT_EQ(0xB6, m.ports.mode);
  }
}

TEST(PlayTune, TuneSixIsTheAlert) {
  sim::SimMachine m;
  const std::vector<Note> notes = Play(6, m);
  ASSERT_EQ(4u, notes.size());
  EXPECT_EQ(1805, notes[0].divisor);
  EXPECT_EQ(2275, notes[1].divisor);
  EXPECT_EQ(1805, notes[2].divisor);
  EXPECT_EQ(2275, notes[3].divisor);
  // The first note starts on a tick boundary.
  const auto tones = m.ports.Tones();
  EXPECT_EQ(TickClock::TickStartNs(TickClock::TickAt(tones[0].startNs)), tones[0].startNs);
  // Two calls in a row play the same notes.
  const std::vector<Note> again = Play(6, m);
  // The log now holds both runs, so the second starts at index 4.
  ASSERT_EQ(8u, again.size());
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(notes[i].divisor, again[4 + i].divisor);
}

TEST(PlayTune, NumbersOutsideOneToTenPlayNothingButWaitForATick) {
  // Negating -32768 gives 32768, which does not fit in 16 bits.
  for (int value : {0, 11, -1, -32768, 32767}) {
    const auto n = static_cast<std::int16_t>(value);
    sim::SimMachine m;
    m.ports.port61 = 0xFC;
    const std::uint64_t t0 = m.clock.TickCount();
    Speaker speaker(m.ports, m.clock);
    speaker.PlayTune(n);
    EXPECT_EQ(1u, m.clock.TickCount() - t0) << n;
    EXPECT_TRUE(m.ports.writes.empty()) << n;
  }
}

TEST(PlayTune, OtherBitsOfTheSpeakerPortStay) {
  sim::SimMachine m;
  m.ports.port61 = 0xFC;
  Play(1, m);
  EXPECT_EQ(0xFC, m.ports.port61);
}

TEST(WaitTicks, CountsTickBoundariesAndSleeps) {
  sim::SimMachine m;
  Speaker speaker(m.ports, m.clock);
  const std::int64_t start = m.clock.NowNs();
  // Zero and negative counts must return without moving the clock.
  speaker.WaitTicks(0);
  speaker.WaitTicks(-5);
  EXPECT_EQ(start, m.clock.NowNs());
  const std::uint64_t t0 = m.clock.TickCount();
  speaker.WaitTicks(1);
  EXPECT_EQ(t0 + 1, m.clock.TickCount());
  EXPECT_EQ(TickClock::TickStartNs(t0 + 1), m.clock.NowNs()); // at the boundary, not later
  // 1 + 18 waits end 19 boundaries after t0.
  speaker.WaitTicks(18);
  EXPECT_EQ(t0 + 19, m.clock.TickCount());
  // It slept to each boundary: one sleep a tick, no polling.
  EXPECT_EQ(19u, m.clock.Sleeps());
}

} // namespace
} // namespace vant
