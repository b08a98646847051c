// The row effects, the tick effects and the shared effect routines, driven
// one channel at a time on a player with a small song in memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/QAV.h"
#include "tests/Console.h"
#include "tests/PlayerHarness.h"

using qavtest::Captured;
using qavtest::ChannelSnapshot;
using qavtest::kC4Standard;
using qavtest::kC4Truncating;
using qavtest::PlayerHarness;

namespace {

// The expected frequencies go through PeriodToFrequency itself, so they pin which period was used
// and when it was recomputed, not the formula. The formula is pinned by the tests that divide
// 14317056 by a literal. The second argument has to match the sample given to Sound: tests that
// pass 2 there compare against kC4Truncating.
uint32_t Hz(uint16_t period, uint32_t c4Speed = kC4Standard) {
  return PeriodToFrequency(period, c4Speed);
}

// Entry 0 is the state after the row effects and entry t the state after tick t. Comparing the
// whole vector also catches a row that ran too few or too many ticks.
std::vector<uint16_t> Periods(const std::vector<ChannelSnapshot> &row) {
  std::vector<uint16_t> out;
  for (const ChannelSnapshot &s : row) out.push_back(s.period);
  return out;
}

std::vector<uint8_t> Volumes(const std::vector<ChannelSnapshot> &row) {
  std::vector<uint8_t> out;
  for (const ChannelSnapshot &s : row) out.push_back(s.volume);
  return out;
}

std::vector<uint32_t> Frequencies(const std::vector<ChannelSnapshot> &row) {
  std::vector<uint32_t> out;
  for (const ChannelSnapshot &s : row) out.push_back(s.frequency);
  return out;
}

// ---------------------------------------------------------------- arpeggio

TEST(TickEffectsTest, ArpeggioCyclesNotePlusXNotePlusYAndHoldsOnThirdTicks) {
  // The harness arguments are channels, then ticks per row, then (where given) orders. Six ticks
  // cover the three-step arpeggio cycle twice.
  PlayerHarness h(1, 6);
  ChannelState &ch = h.Sound(PeriodTable[48]);
  // The arpeggio adds its nibbles to noteIndex, not to the period, so the index must agree with
  // the period set above. With 0x37 the entries are 48 + 3 = 51 and 48 + 7 = 55.
  ch.noteIndex = 48;
  const auto row = h.PlayRow(kArpeggio, 0x37);
  const std::vector<uint32_t> expected = {
      Hz(1712),            // tick 0: the note as triggered
      Hz(PeriodTable[51]), // note + 3
      Hz(PeriodTable[55]), // note + 7
      Hz(PeriodTable[55]), // the third tick keeps note + 7, no return to the base
      Hz(PeriodTable[51]),
      Hz(PeriodTable[55]),
  };
  EXPECT_EQ(Frequencies(row), expected);
  // The arpeggio plays table entries; the channel's period is left alone.
  EXPECT_EQ(Periods(row), std::vector<uint16_t>(6, 1712));
}

// A zero parameter has to skip the routine altogether. Treating it as "note + 0" would replace
// 1234 with the frequency of period 1712, which is 8362.
TEST(TickEffectsTest, ArpeggioWithZeroParameterChangesNothing) {
  PlayerHarness h(1, 6);
  ChannelState &ch = h.Sound(1712);
  ch.noteIndex = 48;
  ch.frequency = 1234;  // not what the period gives: a recomputation would show
  const auto row = h.PlayRow(kArpeggio, 0x00);
  EXPECT_EQ(Frequencies(row), std::vector<uint32_t>(6, 1234));
  EXPECT_EQ(Periods(row), std::vector<uint16_t>(6, 1712));
}

// Both nibbles are added to the note and each sum is limited to 131 on its own. For note 125 with
// 0x37, tick 1 plays 128 unchanged while tick 2 would need 132 and plays 131.
TEST(TickEffectsTest, ArpeggioPastTheTableEndPlaysTheLastEntry) {
  struct Case {
    uint16_t noteIndex;
    uint8_t data;
    int entryTick1, entryTick2;
  } cases[] = {
      {128, 0x37, 131, 131},  // 131 exactly, then 135
      {125, 0x37, 128, 131},  // 128 inside, 132 just past the end
      {131, 0xFF, 131, 131},  // furthest reach: 146
      {130, 0x10, 131, 130},  // y = 0 stays on the note itself
  };
  for (const Case &c : cases) {
    // Three ticks are enough: tick 1 uses the high nibble and tick 2 the low one.
    PlayerHarness h(1, 3);
    h.Sound(PeriodTable[c.noteIndex]).noteIndex = c.noteIndex;
    const auto row = h.PlayRow(kArpeggio, c.data);
    EXPECT_EQ(row[1].frequency, Hz(PeriodTable[c.entryTick1]))
        << "note " << c.noteIndex << " data " << int(c.data);
    EXPECT_EQ(row[2].frequency, Hz(PeriodTable[c.entryTick2]))
        << "note " << c.noteIndex << " data " << int(c.data);
  }
}

// ------------------------------------------------------------- portamento

TEST(TickEffectsTest, PortamentoMovesByFourTimesTheParameter) {
  struct Case {
    uint8_t effect, data;
    uint16_t start;
    std::vector<uint16_t> periods;
  } cases[] = {
      {kPortaUp, 4, 1712, {1712, 1696, 1680, 1664}},
      {kPortaUp, 1, 1712, {1712, 1708, 1704, 1700}},
      {kPortaDown, 4, 1712, {1712, 1728, 1744, 1760}},
      {kPortaDown, 0xFF, 1712, {1712, 2732, 3752, 4772}},
      {kPortaUp, 0, 1712, {1712, 1712, 1712, 1712}},
  };
  for (const Case &c : cases) {
    PlayerHarness h(1, 4);
    // Sample 2 has a C4 speed at which scaling the period loses a fraction, so the frequency check
    // also covers that rounding.
    h.Sound(c.start, 2);
    const auto row = h.PlayRow(c.effect, c.data);
    EXPECT_EQ(Periods(row), c.periods) << "effect " << int(c.effect) << " data " << int(c.data);
    for (size_t t = 0; t < row.size(); t++)
      EXPECT_EQ(row[t].frequency, Hz(row[t].period, kC4Truncating))
          << "effect " << int(c.effect) << " data " << int(c.data) << " tick " << t;
  }
}

// Periods are 16 bits wide and the slides do not stop at either end. A fine slide of 0xF3 adds 3 *
// 4 = 12, so 65530 becomes 65542 - 65536 = 6. An extra fine 0xE3 subtracts 3 unmultiplied, so 2
// becomes 65535. When the result is exactly 0, the conversion must yield frequency 0 instead of
// dividing by it.
TEST(TickEffectsTest, PeriodSlidesWrapAsUnsigned16Bit) {
  struct Case {
    uint8_t effect, data;
    // Tick 0 selects the row effects, where the fine forms act; other values run the tick effects
    // with that tick number.
    uint32_t tick;
    uint16_t start, period;
    uint32_t frequency;
  } cases[] = {
      {kPortaUp, 0x10, 1, 10, 65482, Hz(65482)},      // 10 - 64
      {kPortaDown, 2, 1, 65530, 2, 14317056 / 2},     // 65538 - 65536
      {kPortaDown, 1, 1, 65532, 0, 0},                // exactly 0: no pitch, no fault
      {kPortaUp, 16, 1, 64, 0, 0},
      {kS3MPortaUp, 0x05, 1, 10, 65526, Hz(65526)},   // 10 - 20
      {kS3MPortaDown, 0xF3, 0, 65530, 6, Hz(6)},      // fine, on the first tick
      {kS3MPortaUp, 0xE3, 0, 2, 65535, Hz(65535)},    // extra fine, on the first tick
  };
  for (const Case &c : cases) {
    PlayerHarness h;
    h.Sound(c.start);
    h.SetCell(c.effect, c.data);
    if (c.tick == 0)
      h.RowEffectOn();
    else
      h.TickEffectOn(c.tick);
    EXPECT_EQ(h.Channel().period, c.period) << "effect " << int(c.effect) << " from " << c.start;
    EXPECT_EQ(h.Channel().frequency, c.frequency)
        << "effect " << int(c.effect) << " from " << c.start;
  }
}

// -------------------------------------------------------- tone portamento

TEST(TickEffectsTest, TonePortamentoStopsExactlyOnItsTarget) {
  struct Case {
    uint16_t start, target;
    uint8_t speed;
    std::vector<uint16_t> periods;
  } cases[] = {
      {1712, 1616, 30, {1712, 1616, 1616, 1616, 1616}},  // 1712 - 120 would pass it
      {856, 428, 255, {856, 428, 428, 428, 428}},
      {428, 856, 30, {428, 548, 668, 788, 856}},
      {1616, 1712, 30, {1616, 1712, 1712, 1712, 1712}},
      {100, 50, 255, {100, 50, 50, 50, 50}},              // step larger than the period
      {65000, 65500, 255, {65000, 65500, 65500, 65500, 65500}},  // sum past 16 bits
  };
  for (const Case &c : cases) {
    PlayerHarness h(1, 5);
    // The target is set by hand, while the speed arrives through the cell: the row effect stores
    // it in portaSpeed before the first tick reads it.
    h.Sound(c.start, 2).portaTarget = c.target;
    const auto row = h.PlayRow(kTonePorta, c.speed);
    EXPECT_EQ(Periods(row), c.periods) << c.start << " toward " << c.target;
    for (size_t t = 1; t < row.size(); t++)
      EXPECT_EQ(row[t].frequency, Hz(row[t].period, kC4Truncating))
          << c.start << " toward " << c.target << " tick " << t;
  }
}

// A channel already on its target does not move, yet its frequency is still derived again from the
// period. The planted value of 1 would survive if the routine returned early on arrival.
TEST(TickEffectsTest, TonePortamentoRecomputesFrequencyAtItsTarget) {
  for (uint8_t effect : {kTonePorta, kTonePortaVolSlide}) {
    PlayerHarness h(1, 2);
    ChannelState &ch = h.Sound(1712);
    ch.portaTarget = 1712;
    ch.portaSpeed = 5;
    ch.frequency = 1;
    // Parameter 0 leaves portaSpeed at 5 for the plain code, and for the combined code it is a
    // volume slide of nothing.
    const auto row = h.PlayRow(effect, 0);
    EXPECT_EQ(row[1].period, 1712) << "effect " << int(effect);
    EXPECT_EQ(row[1].frequency, Hz(1712)) << "effect " << int(effect);
  }
}

// The period moves by 10 * 4 = 40 a tick and the volume drops by 2 a tick, both from the same
// call. Had the parameter been stored as a speed, tick 1 would show 1712 - 8 = 1704 instead of
// 1672.
TEST(TickEffectsTest, TonePortamentoWithVolumeSlideUsesTheRememberedSpeed) {
  PlayerHarness h(1, 3);
  ChannelState &ch = h.Sound(1712, 1, 40);
  ch.portaTarget = 1616;
  ch.portaSpeed = 10;
  // 0x02 is a volume slide here, not a portamento speed.
  const auto row = h.PlayRow(kTonePortaVolSlide, 0x02);
  EXPECT_EQ(h.Channel().portaSpeed, 10);
  EXPECT_EQ(Periods(row), (std::vector<uint16_t>{1712, 1672, 1632}));
  EXPECT_EQ(Volumes(row), (std::vector<uint8_t>{40, 38, 36}));
}

// A zero means "keep the last value", and vibrato applies that to each nibble separately: 0x30
// changes the speed to 3 and keeps depth 15, 0x05 does the reverse, and 0xA2 replaces both.
TEST(RowEffectsTest, ZeroParametersKeepRememberedPortamentoAndVibratoSettings) {
  struct Case {
    uint8_t effect, data;
    // Expected values after the row effect; the channel starts out with 30, 8 and 15, so an entry
    // that differs from these was written by the effect.
    uint8_t portaSpeed, vibratoSpeed, vibratoDepth;
  } cases[] = {
      {kTonePorta, 0x00, 30, 8, 15},
      {kTonePorta, 0x07, 7, 8, 15},
      {kVibrato, 0x30, 30, 3, 15},
      {kVibrato, 0x05, 30, 8, 5},
      {kVibrato, 0x00, 30, 8, 15},
      {kVibrato, 0xA2, 30, 10, 2},
      // Codes 5 and 6 carry a volume slide; the settings stay as they were.
      {kTonePortaVolSlide, 0x21, 30, 8, 15},
      {kVibratoVolSlide, 0x21, 30, 8, 15},
  };
  for (const Case &c : cases) {
    PlayerHarness h;
    ChannelState &ch = h.Sound(1712);
    ch.portaSpeed = 30;
    ch.vibratoSpeed = 8;
    ch.vibratoDepth = 15;
    h.SetCell(c.effect, c.data);
    // Only the row effect runs, since that is where the settings are stored; the tick effects then
    // read them.
    h.RowEffectOn();
    EXPECT_EQ(ch.portaSpeed, c.portaSpeed) << "effect " << int(c.effect) << " data " << int(c.data);
    EXPECT_EQ(ch.vibratoSpeed, c.vibratoSpeed)
        << "effect " << int(c.effect) << " data " << int(c.data);
    EXPECT_EQ(ch.vibratoDepth, c.vibratoDepth)
        << "effect " << int(c.effect) << " data " << int(c.data);
  }
}

// ----------------------------------------------------------------- vibrato

// Period 1712 on the 8000 Hz sample scales to 1789 (1712 * 8363 / 8000,
// truncated); the vibrato offset is added to or taken from that value.
TEST(TickEffectsTest, VibratoWalksThePositionsAndBendsTheScaledPeriod) {
  struct Case {
    uint8_t data;
    std::vector<int8_t> positionsUsed;  // on ticks 1..5
    // What 14317056 is divided by on ticks 1 to 5: the scaled period of 1789 with the offset
    // applied, such as 1789 + 84 = 1873 or 1789 - 116 = 1673.
    std::vector<uint32_t> divisors;
    int8_t finalPosition;
  } cases[] = {
      // Speed 8: offsets 0, 84, 116, 84, 0; the positive half lowers the pitch.
      {0x8F, {0, 8, 16, 24, -32}, {1789, 1873, 1905, 1873, 1789}, -24},
      // Speed 12 reaches -16, where the offset of 116 raises the pitch.
      {0xCF, {0, 12, 24, -28, -16}, {1789, 1897, 1873, 1745, 1673}, -4},
      // Speed 15: offsets 0, 116, 20, then 112 and 44 on the negative half.
      {0xFF, {0, 15, 30, -19, -4}, {1789, 1905, 1809, 1677, 1745}, 11},
      // Depth 1: sine entries of 128 and more give 4, smaller ones nothing.
      {0x81, {0, 8, 16, 24, -32}, {1789, 1793, 1793, 1793, 1789}, -24},
  };
  for (const Case &c : cases) {
    PlayerHarness h(1, 6);
    h.Sound(1712, 2);
    const auto row = h.PlayRow(kVibrato, c.data);
    for (int t = 1; t <= 5; t++) {
      // Each tick uses the current position first and advances it afterwards, so the position that
      // tick t plays is the one recorded in the snapshot before it.
      EXPECT_EQ(row[t - 1].vibratoPos, c.positionsUsed[t - 1])
          << "data " << int(c.data) << " tick " << t;
      EXPECT_EQ(row[t].frequency, 14317056u / c.divisors[t - 1])
          << "data " << int(c.data) << " tick " << t;
      // Vibrato bends only the frequency. If it wrote to the period as well, the offsets would add
      // up from tick to tick.
      EXPECT_EQ(row[t].period, 1712) << "data " << int(c.data) << " tick " << t;
    }
    EXPECT_EQ(row[5].vibratoPos, c.finalPosition) << "data " << int(c.data);
  }
}

// The row effect sets the position back to 0 whether or not the code is a vibrato, so a continued
// vibrato starts its wave anew on each row.
TEST(TickEffectsTest, VibratoRestartsItsWaveAtEveryRow) {
  PlayerHarness h(1, 6);
  h.Sound(1712, 2);
  const auto first = h.PlayRow(kVibrato, 0x8F);
  // The first row leaves the position at -24. Without that, the comparison below would pass even
  // if nothing were reset.
  ASSERT_NE(h.Channel().vibratoPos, 0);
  // The next row keeps vibrating with the remembered settings.
  const auto second = h.PlayRow(kVibrato, 0x00);
  // Tick 0 matches as well because the first row ended on position -32, where the offset is 0 and
  // the frequency is back at its unbent value.
  EXPECT_EQ(Frequencies(second), Frequencies(first));
  EXPECT_EQ(second[0].vibratoPos, 0);

  // Any other code resets the position too.
  for (uint8_t effect : std::initializer_list<uint8_t>{kArpeggio, kPortaUp, kSetVolume,
                                                       kS3MRetrig, kNoEffect}) {
    // The position is planted again for each code, since the previous pass has just cleared it.
    h.Channel().vibratoPos = 20;
    h.SetCell(effect, 0);
    h.RowEffectOn();
    EXPECT_EQ(h.Channel().vibratoPos, 0) << "effect " << int(effect);
  }
}

// The parameter 0x03 belongs to the volume slide alone, so speed 8 and depth 15 must come from the
// channel. Tick 1 plays position 0 with the plain divisor 1789, and tick 2 plays position 8 with
// 1789 + 84 = 1873.
TEST(TickEffectsTest, VibratoWithVolumeSlideDoesBoth) {
  PlayerHarness h(1, 3);
  ChannelState &ch = h.Sound(1712, 2, 40);
  ch.vibratoSpeed = 8;
  ch.vibratoDepth = 15;
  const auto row = h.PlayRow(kVibratoVolSlide, 0x03);
  EXPECT_EQ(Volumes(row), (std::vector<uint8_t>{40, 37, 34}));
  EXPECT_EQ(row[1].frequency, 14317056u / 1789);
  EXPECT_EQ(row[2].frequency, 14317056u / 1873);
}

// With very short periods the offset can use up the whole divisor. The routine has to check for a
// result of 0 or less before dividing; a divisor of 1 is still valid and gives the full 14317056.
TEST(EffectsTest, VibratoDivisorOfZeroOrBelowGivesNoFrequency) {
  struct Case {
    uint16_t period;  // on the 8363 Hz sample the scaled period equals it
    uint8_t depth;
    uint32_t frequency;
  } cases[] = {
      {14, 15, 0},         // 14 - 116
      {4, 1, 0},           // 4 - 4
      {5, 1, 14317056},    // 5 - 4
  };
  for (const Case &c : cases) {
    PlayerHarness h;
    ChannelState &ch = h.Sound(c.period);
    ch.vibratoPos = -16;  // sine entry 16, the negative half
    ch.vibratoDepth = c.depth;
    ch.vibratoSpeed = 1;
    // The routine takes its channel from the player instead of an argument, so this must be set
    // before calling it directly.
    h.player.channel = 0;
    h.player.DoVibrato();
    EXPECT_EQ(ch.frequency, c.frequency) << "period " << c.period << " depth " << int(c.depth);
    // The wave moves on even when the tick produced no frequency, so the position does not get
    // stuck on an unplayable divisor.
    EXPECT_EQ(ch.vibratoPos, -15);
  }
}

// ----------------------------------------------------------- volume slides

TEST(TickEffectsTest, VolumeSlideGoesDownFirstThenUpAndClamps) {
  struct Case {
    uint8_t data, start;
    std::vector<uint8_t> volumes;
  } cases[] = {
      {0x12, 40, {40, 39, 38}},   // 40 - 2 + 1
      {0x5A, 3, {3, 5, 5}},       // 3 - 10 stops at 0 before the 5 is added
      {0x0F, 10, {10, 0, 0}},
      {0xF0, 60, {60, 64, 64}},
      {0x10, 100, {100, 64, 64}}, // a loud volume set by code 12 is pulled back
      {0x01, 100, {100, 99, 98}}, // sliding down leaves it above 64
      {0x00, 40, {40, 40, 40}},
  };
  for (const Case &c : cases) {
    PlayerHarness h(1, 3);
    h.Sound(1712, 1, c.start);
    EXPECT_EQ(Volumes(h.PlayRow(kVolSlide, c.data)), c.volumes) << "data " << int(c.data);
  }
}

// An F in one nibble marks a fine slide by the other, applied once with the row effects. The
// exceptions are 0x0F and 0xF0, which also work as plain slides of 15 on the ticks. At row start
// 0x0F still passes through the fine-up path with an amount of 0, so a volume of 100 drops to 64
// first and then falls to 49, 34 and 19.
TEST(TickEffectsTest, S3MVolumeSlideFormsAndMemory) {
  struct Case {
    uint8_t memory, data, start;
    std::vector<uint8_t> volumes;  // after the row effects, then ticks 1..3
  } cases[] = {
      {0x00, 0x0F, 60, {60, 45, 30, 15}},
      {0x00, 0x0F, 20, {20, 5, 0, 0}},
      {0x00, 0xF0, 10, {10, 25, 40, 55}},
      {0x00, 0xF0, 40, {40, 55, 64, 64}},
      {0x00, 0xF3, 40, {37, 37, 37, 37}},   // fine down, first tick only
      {0x00, 0xF3, 2, {0, 0, 0, 0}},
      {0x00, 0x3F, 40, {43, 43, 43, 43}},   // fine up, first tick only
      {0x00, 0x3F, 63, {64, 64, 64, 64}},
      {0x00, 0x0F, 100, {64, 49, 34, 19}},  // adding 0 to 100 still clamps
      {0x00, 0x12, 40, {40, 40, 40, 40}},   // neither a plain nor a fine form
      {0x02, 0x00, 40, {40, 38, 36, 34}},   // repeats the remembered slide
      {0xF3, 0x00, 40, {37, 37, 37, 37}},
      {0x20, 0x04, 40, {40, 36, 32, 28}},   // a new parameter replaces the memory
  };
  for (const Case &c : cases) {
    PlayerHarness h(1, 4);
    // The memory is planted directly, so a single row shows both recall (parameter 0) and
    // replacement (0x04 over 0x20).
    h.Sound(1712, 1, c.start).volSlideMemory = c.memory;
    EXPECT_EQ(Volumes(h.PlayRow(kS3MVolSlide, c.data)), c.volumes)
        << "memory " << int(c.memory) << " data " << int(c.data) << " from " << int(c.start);
  }
}

// The second row begins at 42, where the first one ended, because a plain slide does nothing at
// row start. The zero parameter recalls 0x04 without overwriting the memory.
TEST(TickEffectsTest, S3MVolumeSlideRemembersAcrossRows) {
  PlayerHarness h(1, 3);
  h.Sound(1712, 1, 50);
  EXPECT_EQ(Volumes(h.PlayRow(kS3MVolSlide, 0x04)), (std::vector<uint8_t>{50, 46, 42}));
  EXPECT_EQ(Volumes(h.PlayRow(kS3MVolSlide, 0x00)), (std::vector<uint8_t>{42, 38, 34}));
  EXPECT_EQ(h.Channel().volSlideMemory, 0x04);
}

// Reaches a volume above 64 through the set volume code instead of planting it, which shows that
// the excess survives the end of its row and is cut by the next slide.
TEST(TickEffectsTest, S3MVolumeSlideAfterSetVolumeAbove64) {
  PlayerHarness h(1, 3);
  h.Sound(1712, 1, 40);
  h.PlayRow(kSetVolume, 100);
  ASSERT_EQ(h.Channel().volume, 100);
  EXPECT_EQ(Volumes(h.PlayRow(kS3MVolSlide, 0x0F)), (std::vector<uint8_t>{64, 49, 34}));
}

// ------------------------------------------------------ S3M portamentos

TEST(TickEffectsTest, S3MPortamentoFormsAndMemory) {
  struct Case {
    uint8_t effect, memory, data;
    std::vector<uint16_t> periods;  // after the row effects, then ticks 1..3
  } cases[] = {
      {kS3MPortaDown, 0x00, 0x05, {1712, 1732, 1752, 1772}},
      {kS3MPortaDown, 0x00, 0xF3, {1724, 1724, 1724, 1724}},
      {kS3MPortaDown, 0x00, 0xE3, {1715, 1715, 1715, 1715}},
      {kS3MPortaDown, 0x00, 0xDF, {1712, 2604, 3496, 4388}},  // just below the fine forms
      {kS3MPortaDown, 0xF3, 0x00, {1724, 1724, 1724, 1724}},
      {kS3MPortaDown, 0x05, 0x00, {1712, 1712, 1712, 1712}},
      {kS3MPortaUp, 0x00, 0x05, {1712, 1692, 1672, 1652}},
      {kS3MPortaUp, 0x00, 0xF3, {1700, 1700, 1700, 1700}},
      {kS3MPortaUp, 0x00, 0xE3, {1709, 1709, 1709, 1709}},
      {kS3MPortaUp, 0xF3, 0x00, {1700, 1700, 1700, 1700}},
      {kS3MPortaUp, 0x05, 0x00, {1712, 1712, 1712, 1712}},
  };
  for (const Case &c : cases) {
    PlayerHarness h(1, 4);
    h.Sound(1712, 2).portaMemory = c.memory;
    const auto row = h.PlayRow(c.effect, c.data);
    EXPECT_EQ(Periods(row), c.periods)
        << "effect " << int(c.effect) << " memory " << int(c.memory) << " data " << int(c.data);
    for (size_t t = 0; t < row.size(); t++)
      EXPECT_EQ(row[t].frequency, Hz(row[t].period, kC4Truncating))
          << "effect " << int(c.effect) << " data " << int(c.data) << " tick " << t;
  }
}

// The slide down by 2 * 4 = 8 is undone by a slide up with parameter 0, which is possible only if
// both directions read the same field. The recall leaves 0xF2 in place.
TEST(TickEffectsTest, S3MPortamentosShareOneMemory) {
  PlayerHarness h(1, 2);
  h.Sound(1712);
  EXPECT_EQ(Periods(h.PlayRow(kS3MPortaDown, 0xF2)), (std::vector<uint16_t>{1720, 1720}));
  EXPECT_EQ(Periods(h.PlayRow(kS3MPortaUp, 0x00)), (std::vector<uint16_t>{1712, 1712}));
  EXPECT_EQ(h.Channel().portaMemory, 0xF2);
}

// The tick effect takes the zero literally and does not use the remembered 0x05, so the period
// stays put, but the frequency is still rebuilt and the planted 1 disappears.
TEST(TickEffectsTest, S3MPortamentoRecomputesFrequencyForAZeroSlide) {
  for (uint8_t effect : {kS3MPortaDown, kS3MPortaUp}) {
    PlayerHarness h;
    ChannelState &ch = h.Sound(1712);
    ch.portaMemory = 0x05;
    ch.frequency = 1;
    h.SetCell(effect, 0x00);
    h.TickEffectOn(1);
    EXPECT_EQ(ch.period, 1712) << "effect " << int(effect);
    EXPECT_EQ(ch.frequency, Hz(1712)) << "effect " << int(effect);
  }
}

// ---------------------------------------------------------------- retrigger

TEST(TickEffectsTest, RetriggerRestartsOnEveryYthTickAndStepsTheVolume) {
  struct Case {
    uint8_t data, speed;
    std::vector<uint32_t> restartTicks;
    std::vector<uint8_t> volumes;
  } cases[] = {
      {0x13, 6, {3}, {40, 39, 38, 37, 36, 35}},
      {0x12, 6, {2, 4}, {40, 39, 38, 37, 36, 35}},
      {0x91, 4, {1, 2, 3}, {40, 41, 42, 43}},
      {0x03, 3, {}, {40, 40, 40}},             // below the speed: never reached
      {0x10, 6, {}, {40, 39, 38, 37, 36, 35}}, // y = 0 never restarts
      {0x80, 3, {}, {40, 40, 40}},
  };
  for (const Case &c : cases) {
    PlayerHarness h(1, c.speed);
    h.Sound(1712, 1, 40).position = 500;
    h.Channel().positionFrac = 0x1234;
    // The mixer moves the position on between ticks; put it somewhere else
    // before each one so every restart shows.
    const auto row = h.PlayRow(kS3MRetrig, c.data, 0, [](ChannelState &ch) { ch.position = 500; });
    EXPECT_EQ(Volumes(row), c.volumes) << "data " << int(c.data);
    for (uint32_t t = 1; t < c.speed; t++) {
      bool restarts = false;
      for (uint32_t r : c.restartTicks) restarts |= (r == t);
      EXPECT_EQ(row[t].position, restarts ? 0u : 500u) << "data " << int(c.data) << " tick " << t;
    }
    // A restart clears only the whole part of the position, so the fraction keeps its planted
    // value.
    EXPECT_EQ(h.Channel().positionFrac, 0x1234) << "data " << int(c.data);
  }
}

// Steps 1 to 5 subtract 1, 2, 4, 8 and 16, and steps 9 to 13 add the same amounts. 6 keeps two
// thirds rounded down (40 to 26), 7 halves, 14 takes one and a half times (40 to 60) and 15
// doubles (80, limited to 64). The limit applies after the arithmetic, so 100 halves to 50, while
// 100 - 1 = 99 becomes 64. Steps 0 and 8 skip the limit too.
TEST(EffectsTest, RetriggerVolumeSteps) {
  struct Case {
    uint8_t x, start, volume;
  } cases[] = {
      {0, 40, 40},  {1, 40, 39},  {2, 40, 38},  {3, 40, 36},  {4, 40, 32},  {5, 40, 24},
      {6, 40, 26},  {7, 40, 20},  {8, 40, 40},  {9, 40, 41},  {10, 40, 42}, {11, 40, 44},
      {12, 40, 48}, {13, 40, 56}, {14, 40, 60}, {15, 40, 64},
      {1, 0, 0},    {5, 10, 0},   {13, 60, 64}, {14, 50, 64}, {6, 1, 0},    {7, 1, 0},
      // Volumes above 64 come only from code 12; the steps bring them back.
      {0, 100, 100}, {8, 100, 100}, {9, 100, 64}, {1, 100, 64}, {7, 100, 50},
  };
  for (const Case &c : cases) {
    PlayerHarness h;
    h.Sound(1712, 1, c.start);
    h.player.channel = 0;
    // The step is read from the player's decoded nibble, so no cell is needed when the routine is
    // called directly.
    h.player.effectX = c.x;
    h.player.DoS3MRetrig();
    EXPECT_EQ(h.Channel().volume, c.volume) << "x " << int(c.x) << " from " << int(c.start);
  }
}

// --------------------------------------------------------------- note delay

TEST(TickEffectsTest, NoteDelayAppliesTheDelayedPeriodOnItsTick) {
  struct Case {
    uint8_t data, speed;
    uint32_t applyTick;  // 0: never
  } cases[] = {
      {0xD3, 6, 3},
      {0xD1, 6, 1},
      {0xD5, 6, 5},
      {0xD3, 3, 0},  // the row ends at tick 2
      {0xD0, 6, 0},  // tick 0 has no tick effects
  };
  for (const Case &c : cases) {
    PlayerHarness h(1, c.speed);
    ChannelState &ch = h.Sound(1712, 2);
    ch.noteIndex = 48;
    ch.position = 300;
    ch.delayPeriod = 1616;
    const auto row = h.PlayRow(kExtended, c.data);
    for (uint32_t t = 0; t < c.speed; t++) {
      // The new period remains after its tick, so each later snapshot in the row must show it too.
      const bool applied = c.applyTick != 0 && t >= c.applyTick;
      EXPECT_EQ(row[t].period, applied ? 1616 : 1712) << "data " << int(c.data) << " tick " << t;
      EXPECT_EQ(row[t].frequency, Hz(applied ? 1616 : 1712, kC4Truncating))
          << "data " << int(c.data) << " tick " << t;
      // The effect swaps pitch only: the sample position is not restarted, and the note index
      // checked below stays at 48.
      EXPECT_EQ(row[t].position, 300u) << "data " << int(c.data) << " tick " << t;
    }
    EXPECT_EQ(ch.noteIndex, 48) << "data " << int(c.data);
  }
}

// ------------------------------------------------ codes without tick action

TEST(TickEffectsTest, CodesWithoutATickActionLeaveTheChannelAndSongAlone) {
  const struct {
    uint8_t effect, data;
  } cases[] = {
      {kTremolo, 0x44},     {8, 0x44},           {kSampleOffset, 0x10}, {kPositionJump, 2},
      {kSetVolume, 10},     {kPatternBreak, 5},  {kSetSpeedTempo, 3},   {kSetSpeedTempo, 200},
      {kExtended, 0xA4},    {kExtended, 0xB4},   {kExtended, 0xE1},     {kTremor, 0x11},
      {20, 0x11},           {21, 0x11},          {23, 0x11},            {254, 0x11},
      {kNoEffect, 0x11},
  };
  for (const auto &c : cases) {
    PlayerHarness h(1, 6);
    ChannelState &ch = h.Sound(1712, 1, 40);
    ch.noteIndex = 48;
    ch.position = 300;
    // Order and row start away from zero so that a reset shows as well as an advance.
    h.player.order = 1;
    h.player.row = 7;
    h.SetCell(c.effect, c.data);
    const ChannelSnapshot before = h.Snap();
    // Only the tick effects run here, since the row effects would change the volume, order or
    // speed. The output is captured because the unsupported codes must not print their message
    // again on each tick.
    const std::string out = Captured([&] {
      for (uint32_t t = 1; t < 6; t++) h.TickEffectOn(t);
    });
    const ChannelSnapshot after = h.Snap();
    const std::string what = "effect " + std::to_string(c.effect) + " data " + std::to_string(c.data);
    EXPECT_EQ(after.period, before.period) << what;
    EXPECT_EQ(after.frequency, before.frequency) << what;
    EXPECT_EQ(after.volume, before.volume) << what;
    EXPECT_EQ(after.position, before.position) << what;
    EXPECT_EQ(h.player.order, 1u) << what;
    EXPECT_EQ(h.player.row, 7u) << what;
    EXPECT_EQ(h.player.speed, 6u) << what;
    EXPECT_EQ(h.player.tickRate, 50u) << what;
    EXPECT_EQ(h.player.breakPending, 0) << what;
    EXPECT_EQ(out, "") << what;
  }
}

// --------------------------------------------------------- silent channel

TEST(TickEffectsTest, ChannelWithoutSampleKeepsItsFrequency) {
  struct Case {
    uint8_t effect, data;
    uint16_t finalPeriod;  // the period arithmetic still runs
  } cases[] = {
      {kArpeggio, 0x37, 1712},      {kPortaUp, 4, 1632},           {kPortaDown, 4, 1792},
      {kTonePorta, 4, 1632},        {kVibrato, 0x8F, 1712},        {kTonePortaVolSlide, 1, 1632},
      {kVibratoVolSlide, 1, 1712},  {kExtended, 0xD2, 1616},       {kS3MPortaDown, 0x05, 1812},
      {kS3MPortaUp, 0x05, 1612},    {kS3MPortaDown, 0xF1, 1716},   {kS3MPortaUp, 0xE1, 1711},
  };
  for (const Case &c : cases) {
    PlayerHarness h(1, 6);
    // The channel is filled in by hand here because Sound would give it a sample.
    ChannelState &ch = h.Channel();
    ch.sample = 0;
    ch.period = 1712;
    ch.noteIndex = 48;
    ch.portaTarget = 1000;
    ch.portaSpeed = 4;
    ch.delayPeriod = 1616;
    ch.vibratoDepth = 15;
    ch.frequency = 4321;
    const auto row = h.PlayRow(c.effect, c.data);
    EXPECT_EQ(Frequencies(row), std::vector<uint32_t>(6, 4321))
        << "effect " << int(c.effect) << " data " << int(c.data);
    EXPECT_EQ(ch.period, c.finalPeriod) << "effect " << int(c.effect) << " data " << int(c.data);
  }
}

// ------------------------------------------------------------- row effects

TEST(RowEffectsTest, SampleOffsetSetsTheBytePositionAndKeepsTheFraction) {
  const struct {
    uint8_t data;
    uint32_t position;
  } cases[] = {{0x00, 0}, {0x01, 256}, {0x12, 0x1200}, {0xFF, 0xFF00}};
  for (const auto &c : cases) {
    PlayerHarness h;
    ChannelState &ch = h.Sound(1712);
    ch.position = 777;
    ch.positionFrac = 0xBEEF;
    h.SetCell(kSampleOffset, c.data);
    h.RowEffectOn();
    EXPECT_EQ(ch.position, c.position) << "data " << int(c.data);
    EXPECT_EQ(ch.positionFrac, 0xBEEF) << "data " << int(c.data);
  }
}

// Values over 64 do reach the channel this way, so the slide and retrigger routines have to cope
// with them; their own tests start from 100 for that reason.
TEST(RowEffectsTest, SetVolumeStoresTheParameterUnclamped) {
  for (uint8_t data : {0, 33, 64, 100, 255}) {
    PlayerHarness h;
    h.Sound(1712, 1, 40);
    h.SetCell(kSetVolume, data);
    h.RowEffectOn();
    EXPECT_EQ(h.Channel().volume, data);
  }
}

// High nibble A adds and B subtracts. All four entries of the row must be equal: the change is
// already there at row start and the ticks add nothing. Sliding down checks only the floor of 0,
// so 0xB0 leaves 100 alone.
TEST(RowEffectsTest, FineVolumeSlidesActOnceAtRowStartAndClamp) {
  const struct {
    uint8_t data, start, volume;
  } cases[] = {
      {0xAA, 60, 64}, {0xBA, 5, 0}, {0xA3, 40, 43}, {0xB3, 40, 37},
      {0xA0, 100, 64},  // adding 0 to a volume above 64 clamps it
      {0xB0, 100, 100},
  };
  for (const auto &c : cases) {
    PlayerHarness h(1, 4);
    h.Sound(1712, 1, c.start);
    EXPECT_EQ(Volumes(h.PlayRow(kExtended, c.data)), std::vector<uint8_t>(4, c.volume))
        << "data " << int(c.data) << " from " << int(c.start);
  }
}

// Parameters below 32 set the ticks per row; from 32 up they set a tempo, converted to ticks per
// second as tempo * 2 / 5 rounded down. Thus 125 gives 50, 131 gives 52 (from 52.4) and 32 gives
// 12.
TEST(RowEffectsTest, SetSpeedOrTempoAndReplaceTheTickBuffers) {
  const struct {
    uint8_t data;
    uint32_t speed, tickRate;
  } cases[] = {
      {1, 1, 50},   {31, 31, 50}, {32, 6, 12},   {125, 6, 50},
      {130, 6, 52}, {131, 6, 52}, {255, 6, 102},
      {0, 6, 50},  // a speed of 0 would never end the row: nothing changes
  };
  for (const auto &c : cases) {
    PlayerHarness h(1, 6);
    // The buffers start at a wrong size so that replacement shows even where the tick rate does
    // not change. They are expected at full size in each case, the ignored speed of 0 included.
    h.player.mixBuffer.assign(5, 99);
    h.player.outBuffer.assign(5, 99);
    h.SetCell(kSetSpeedTempo, c.data);
    h.RowEffectOn();
    EXPECT_EQ(h.player.speed, c.speed) << "data " << int(c.data);
    EXPECT_EQ(h.player.tickRate, c.tickRate) << "data " << int(c.data);
    // One tick of output at 44100 Hz, rounded down: 882 samples at 50 ticks per second and 3675 at
    // 12.
    const size_t samplesPerTick = 44100 / c.tickRate;
    EXPECT_EQ(h.player.mixBuffer.size(), samplesPerTick) << "data " << int(c.data);
    EXPECT_EQ(h.player.outBuffer.size(), samplesPerTick) << "data " << int(c.data);
  }
}

// The two uses of the code write different fields, so the tempo on the second channel must not
// disturb the speed set by the first. The buffers follow the final rate: 44100 / 102 = 432.
TEST(RowEffectsTest, SpeedAndTempoInOneRowBothApply) {
  PlayerHarness h(2, 6);
  h.SetCell(kSetSpeedTempo, 3, 0);
  h.SetCell(kSetSpeedTempo, 255, 1);
  h.RowEffectOn(0);
  h.RowEffectOn(1);
  EXPECT_EQ(h.player.speed, 3u);
  EXPECT_EQ(h.player.tickRate, 102u);
  EXPECT_EQ(h.player.mixBuffer.size(), 432u);
  EXPECT_EQ(h.player.outBuffer.size(), 432u);
}

// A break moves to the next order at once and takes the parameter as a plain binary row number.
// When there is no next order, the order ends up equal to the order count, songEnd is set, and
// neither the row nor breakPending is touched.
TEST(RowEffectsTest, PatternBreakAdvancesTheOrderOrEndsTheSong) {
  const struct {
    uint8_t numOrders;
    uint32_t order;
    uint8_t data;
    uint32_t newOrder, newRow;
    uint8_t breakPending, songEnd;
  } cases[] = {
      {4, 0, 0x10, 1, 16, 1, 0},  // the byte is the row: 0x10 is row 16
      {4, 2, 0x00, 3, 0, 1, 0},
      {4, 0, 0x3F, 1, 63, 1, 0},
      {4, 3, 0x10, 4, 7, 0, 1},   // on the last order: the row is left alone
      {1, 0, 0x05, 1, 7, 0, 1},
  };
  for (const auto &c : cases) {
    PlayerHarness h(1, 6, c.numOrders);
    h.player.order = c.order;
    // A starting row of 7 matches no parameter in the table, so an untouched row can be told from
    // a written one.
    h.player.row = 7;
    h.SetCell(kPatternBreak, c.data);
    h.RowEffectOn();
    const std::string what = "orders " + std::to_string(c.numOrders) + " order " +
                             std::to_string(c.order) + " data " + std::to_string(c.data);
    EXPECT_EQ(h.player.order, c.newOrder) << what;
    EXPECT_EQ(h.player.row, c.newRow) << what;
    EXPECT_EQ(h.player.breakPending, c.breakPending) << what;
    EXPECT_EQ(h.player.songEnd, c.songEnd) << what;
  }
}

// Breaks are not merged: with two in one row the order goes from 2 to 4, skipping one. In the
// three-order song the first break goes to order 2 and stores row 5; the second reaches order 3,
// ends the song and leaves that row in place.
TEST(RowEffectsTest, EveryPatternBreakInARowAdvancesTheOrder) {
  {
    PlayerHarness h(2, 6, 8);
    h.player.order = 2;
    h.SetCell(kPatternBreak, 5, 0);
    h.SetCell(kPatternBreak, 9, 1);
    h.RowEffectOn(0);
    h.RowEffectOn(1);
    EXPECT_EQ(h.player.order, 4u);
    EXPECT_EQ(h.player.row, 9u);  // the later channel's row stands
    EXPECT_EQ(h.player.breakPending, 1);
    EXPECT_EQ(h.player.songEnd, 0);
  }
  {
    // The second break runs off the end of a three-order song.
    PlayerHarness h(2, 6, 3);
    h.player.order = 1;
    h.SetCell(kPatternBreak, 5, 0);
    h.SetCell(kPatternBreak, 9, 1);
    h.RowEffectOn(0);
    h.RowEffectOn(1);
    EXPECT_EQ(h.player.order, 3u);
    EXPECT_EQ(h.player.row, 5u);
    EXPECT_EQ(h.player.songEnd, 1);
  }
}

// An unsupported code prints its number and data in decimal. An unsupported extended command
// prints only its high nibble, also in decimal, so 0xC0 reports 12 and the low nibble of 0x13 does
// not appear. An empty string means that the code must stay silent.
TEST(RowEffectsTest, MessagesForUnsupportedEffects) {
  const std::string variation = "Unsupported effect 14 command variation ";
  const struct {
    uint8_t effect, data;
    std::string printed;
  } cases[] = {
      {kTremolo, 5, "Unsupported Protracker effect #7, data 5\n"},
      {kTremor, 5, "Unsupported Protracker effect #19, data 5\n"},
      {20, 5, "Unsupported Protracker effect #20, data 5\n"},
      {21, 5, "Unsupported Protracker effect #21, data 5\n"},
      {23, 5, "Unsupported Protracker effect #23, data 5\n"},
      {100, 0, "Unsupported Protracker effect #100, data 0\n"},
      {254, 255, "Unsupported Protracker effect #254, data 255\n"},
      {kArpeggio, 5, ""},
      {kPortaUp, 5, ""},
      {kPortaDown, 5, ""},
      {kTonePortaVolSlide, 5, ""},
      {kVibratoVolSlide, 5, ""},
      {8, 5, ""},
      {kVolSlide, 5, ""},
      {kPositionJump, 5, ""},
      {kS3MRetrig, 5, ""},
      {kNoEffect, 5, ""},
      {kExtended, 0x00, ""},
      {kExtended, 0x13, variation + "1.\n"},
      {kExtended, 0x20, variation + "2.\n"},
      {kExtended, 0x30, variation + "3.\n"},
      {kExtended, 0x40, variation + "4.\n"},
      {kExtended, 0x50, variation + "5.\n"},
      {kExtended, 0x60, variation + "6.\n"},
      {kExtended, 0x7F, variation + "7.\n"},
      {kExtended, 0x80, ""},
      {kExtended, 0x90, variation + "9.\n"},
      {kExtended, 0xA1, ""},
      {kExtended, 0xB1, ""},
      {kExtended, 0xC0, variation + "12.\n"},
      {kExtended, 0xD3, ""},
      {kExtended, 0xE0, "I got here\n"},
      {kExtended, 0xF0, variation + "15.\n"},
  };
  for (const auto &c : cases) {
    PlayerHarness h;
    h.Sound(1712, 1, 40);
    h.SetCell(c.effect, c.data);
    // The captured text is compared whole, so an extra message or a missing line end fails the
    // case.
    EXPECT_EQ(Captured([&] { h.RowEffectOn(); }), c.printed)
        << "effect " << int(c.effect) << " data " << int(c.data);
  }
  // Each channel that carries the code reports it.
  PlayerHarness h(2);
  h.SetCell(kExtended, 0xE0, 0);
  h.SetCell(kExtended, 0xE0, 1);
  EXPECT_EQ(Captured([&] {
              h.RowEffectOn(0);
              h.RowEffectOn(1);
            }),
            "I got here\nI got here\n");
}

}  // namespace
