// Effects on tick 0 and on the later ticks of a row, the volume column, and the
// modulators they share.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sequencer/sequencer.h"
#include "sequencer_fixture.h"

using seqtest::StepOf;
using seqtest::TestSong;
using seqtest::VoiceStep;

namespace {

// Runs a song one tick at a time and records a channel field after each tick.
template <typename Field>
std::vector<int32_t> Trace(TestSong& t, int ticks, Field field, int channel = 0) {
  std::vector<int32_t> values;
  for (int i = 0; i < ticks; i++) {
    t.Tick();
    values.push_back(field(t.Ch(channel)));
  }
  return values;
}

const auto kVolume = [](const Channel& c) { return c.volume; };
const auto kPan = [](const Channel& c) { return c.pan; };
const auto kPeriod = [](const Channel& c) { return c.period; };
const auto kPeriodDelta = [](const Channel& c) { return c.periodDelta; };

// ---------------------------------------------------------------- modulators

// The vibrato and tremolo depth: a sine of 64 positions a cycle scaled to 256, as a
// magnitude (the sign comes from the position's half). Each value is the sine rounded
// to the nearest whole number, the peak exactly 256 and zero exactly 0, the same for a
// position and its negative, and rising to the peak over each quarter.
TEST(Modulators, SineMagnitudeIsARoundedSine) {
  for (int p = -32; p <= 31; p++) {
    double exact = 256.0 * std::fabs(std::sin(M_PI * p / 32.0));
    EXPECT_LE(std::fabs(SineMagnitude((int8_t)p) - exact), 0.5 + 1e-9) << p;
    if (p > -32) {
      EXPECT_EQ(SineMagnitude((int8_t)p), SineMagnitude((int8_t)-p)) << p;
    }
  }
  EXPECT_EQ(SineMagnitude(0), 0);
  EXPECT_EQ(SineMagnitude(-32), 0);
  EXPECT_EQ(SineMagnitude(16), 256);
  EXPECT_EQ(SineMagnitude(-16), 256);
  for (int p = 1; p <= 16; p++) EXPECT_GT(SineMagnitude((int8_t)p), SineMagnitude((int8_t)(p - 1))) << p;
}

TEST(Modulators, TonePortamento) {
  struct Case {
    int32_t period, target;
    uint8_t speed;
    std::vector<int32_t> periods;
  };
  const Case cases[] = {
      {500, 510, 5, {510, 510}},
      {500, 490, 1, {496, 492, 490, 490}},
      {500, 500, 9, {500}},
      {500, 400, 0, {500}},
      {-100, 100, 20, {-20, 60, 100}},  // signed comparisons
  };
  for (const Case& c : cases) {
    Channel ch{};
    ch.period = c.period;
    ch.portaTarget = c.target;
    ch.portaSpeed = c.speed;
    for (int32_t expected : c.periods) {
      ch.noteControl = 0;
      TonePortamento(&ch);
      EXPECT_EQ(ch.period, expected) << c.period << " -> " << c.target;
      EXPECT_EQ(ch.noteControl, NOTE_FREQUENCY);
    }
  }
}

TEST(Modulators, Vibrato) {
  struct Case {
    int8_t position;
    uint8_t depth;
    int32_t delta;
  };
  const Case cases[] = {{16, 15, -120}, {-16, 15, 120}, {1, 1, 0},   {16, 1, -8},  {8, 3, -16},
                        {5, 4, -12},    {0, 15, 0},     {-32, 15, 0}, {-8, 3, 16}, {24, 15, -84}};
  for (const Case& c : cases) {
    Channel ch{};
    ch.vibratoPosition = c.position;
    ch.vibratoDepth = c.depth;
    ch.vibratoSpeed = 7;
    Vibrato(&ch);
    EXPECT_EQ(ch.periodDelta, c.delta) << (int)c.position << " " << (int)c.depth;
    EXPECT_EQ(ch.noteControl, NOTE_FREQUENCY);
    EXPECT_EQ(ch.vibratoPosition, c.position);  // the position does not move
  }
}

TEST(Modulators, AdvanceVibratoPosition) {
  struct Case {
    int8_t position;
    uint8_t speed;
    int8_t result;
  };
  const Case cases[] = {{31, 15, -18}, {28, 4, -32}, {5, 0, 5}, {-32, 15, -17}, {-1, 15, 14}, {16, 15, 31}};
  for (const Case& c : cases) {
    Channel ch{};
    ch.vibratoPosition = c.position;
    ch.vibratoSpeed = c.speed;
    AdvanceVibratoPosition(&ch);
    EXPECT_EQ(ch.vibratoPosition, c.result) << (int)c.position << " + " << (int)c.speed;
  }
}

TEST(Modulators, Tremolo) {
  struct Case {
    int8_t position;
    uint8_t depth;
    int32_t volume, delta;
  };
  const Case cases[] = {
      {16, 15, 30, 34},   {-16, 15, 30, -30}, {8, 8, 64, 0},     {16, 15, 0, 60},   {-16, 15, 0, 0},
      {0, 15, 100, -36},  {16, 15, 100, -36}, {-16, 4, 100, -16}, {-8, 15, 40, -40},
  };
  for (const Case& c : cases) {
    Channel ch{};
    ch.tremoloPosition = c.position;
    ch.tremoloDepth = c.depth;
    ch.tremoloSpeed = 15;
    ch.volume = c.volume;
    Tremolo(&ch);
    EXPECT_EQ(ch.volumeDelta, c.delta) << (int)c.position << " " << (int)c.depth << " " << c.volume;
    EXPECT_EQ(ch.noteControl, NOTE_VOLUME);
    EXPECT_EQ(ch.volume, c.volume);
  }
  // The tremolo advances its own position, like the vibrato advance.
  Channel ch{};
  ch.tremoloPosition = 31;
  ch.tremoloSpeed = 15;
  Tremolo(&ch);
  EXPECT_EQ(ch.tremoloPosition, -18);
}

// ---------------------------------------------------------------- later-tick effects

// One channel, a note with instrument 1 on row 0 and the given effect in row 0 and, when
// asked, in row 1 too.
TestSong EffectSong(uint8_t effect, uint8_t parameter, bool linear = true, uint8_t note = 49) {
  TestSong t(1, linear);
  t.Put(0, 0, note, 1, 0, effect, parameter);
  return t;
}

TEST(TickEffects, Arpeggio) {
  TestSong t = EffectSong(0x00, 0x37);
  t.Start();
  EXPECT_EQ(Trace(t, 7, kPeriodDelta), (std::vector<int32_t>{0, 192, 448, 0, 192, 448, 0}));
  t.Start();
  std::vector<uint64_t> steps;
  for (int i = 0; i < 6; i++) {
    t.Tick();
    EXPECT_TRUE(t.Ch(0).noteControl & NOTE_FREQUENCY) << i;
    steps.push_back(VoiceStep(t.V(0)));
  }
  EXPECT_EQ(steps, (std::vector<uint64_t>{StepOf(8363), StepOf(9945), StepOf(12530), StepOf(8363), StepOf(9945),
                                          StepOf(12530)}));
  // Parameter 0 is no arpeggio at all: not even a frequency bit.
  TestSong quiet = EffectSong(0x00, 0x00);
  quiet.Start();
  quiet.Tick(2);
  EXPECT_EQ(quiet.Ch(0).noteControl, 0);
}

TEST(TickEffects, ArpeggioWithoutLinearFrequencies) {
  // The offset shortens the period by the interval's ratio: 1712 -> 1143 (7 semitones)
  // and 856 (an octave).
  TestSong t = EffectSong(0x00, 0xC7, false);
  t.Start();
  EXPECT_EQ(Trace(t, 4, kPeriodDelta), (std::vector<int32_t>{0, -856, -569, 0}));
  t.Start();
  t.Tick(2);
  EXPECT_EQ(VoiceStep(t.V(0)), StepOf(16725));
  t.Tick();
  EXPECT_EQ(VoiceStep(t.V(0)), StepOf(12525));
}

TEST(TickEffects, Portamentos) {
  // Up, floored at 56; down, up to the period limit; a zero parameter reuses the memory.
  TestSong up(1);
  up.Put(0, 0, 49, 1, 0, 0x01, 0x20);
  up.Put(1, 0, 0, 0, 0, 0x01, 0x00);
  up.Start();
  EXPECT_EQ(Trace(up, 8, kPeriod), (std::vector<int32_t>{4608, 4480, 4352, 4224, 4096, 3968, 3968, 3840}));
  up.Start();
  up.Tick();
  up.Ch(0).period = 100;
  EXPECT_EQ(Trace(up, 2, kPeriod), (std::vector<int32_t>{56, 56}));

  TestSong down(1);
  down.Put(0, 0, 1, 1, 0, 0x02, 0xFF);
  down.Start();
  EXPECT_EQ(Trace(down, 6, kPeriod), (std::vector<int32_t>{7680, 8700, 9720, 10740, 11760, 12780}));
  EXPECT_EQ(VoiceStep(down.V(0)), StepOf(100));
}

// Six hours of portamento down at speed 31 and 255 BPM (102 ticks a second) slide
// 2.2 billion periods: without a limit the period overflowed 32 bits. It stops at the
// limit and the voice stays at the frequency floor, with or without linear frequencies.
TEST(PeriodLimit, SixHoursOfPortamentoDownAtTheTopTempo) {
  for (bool linear : {true, false}) {
    TestSong t(1, linear);
    t.song.defaultSpeed = 31;
    t.song.defaultBpm = 255;
    // The note once, then a pattern of slides that the song repeats.
    t.Put(0, 0, 49, 1, 0, 0x02, 0xFF);
    int slides = t.AddPattern(64);
    for (int row = 0; row < 64; row++) t.At(slides, row, 0) = NoteCell{0, 0, 0, 0x02, 0x00};
    t.SetOrders({0, (uint8_t)slides});
    t.song.restartPosition = 1;
    t.Start();
    const int64_t ticks = 6LL * 3600 * 102;
    int64_t tick = 0;
    for (; tick < ticks; tick++) {
      t.Tick();
      if (t.Ch(0).period <= 0) break;  // wrapped around
    }
    EXPECT_EQ(tick, ticks) << "linear " << linear << ": period " << t.Ch(0).period;
    EXPECT_EQ(t.Ch(0).period, kPeriodLimit) << linear;
    EXPECT_EQ(VoiceStep(t.V(0)), StepOf(100)) << linear;
  }
}

// Every slide without a bound of its own stops at the limit, where the sound is already
// at the floor (or, below 0 with linear frequencies, the ceiling) of the frequency clamp.
TEST(PeriodLimit, EverySlideStopsAtTheLimit) {
  struct Case {
    const char* what;
    uint8_t effect, parameter;
    int32_t start, end;
  } cases[] = {
      {"portamento down", 0x02, 0xFF, kPeriodLimit - 100, kPeriodLimit},
      {"fine portamento down", 0x0E, 0x2F, kPeriodLimit - 10, kPeriodLimit},
      {"fine portamento up", 0x0E, 0x1F, -kPeriodLimit + 10, -kPeriodLimit},
  };
  for (bool linear : {true, false}) {
    for (const Case& c : cases) {
      TestSong t(1, linear);
      t.Put(0, 0, 49, 1);
      for (int row = 1; row < 4; row++) t.Put(row, 0, 0, 0, 0, c.effect, c.parameter);
      t.Start();
      t.Tick(6);
      t.Ch(0).period = c.start;
      t.Tick(3 * 6);
      EXPECT_EQ(t.Ch(0).period, c.end) << c.what << ", linear " << linear;
      uint32_t heard = linear && c.end < 0 ? 256 * 44100 - 1 : 100;
      EXPECT_EQ(VoiceStep(t.V(0)), StepOf(heard)) << c.what << ", linear " << linear;
    }
  }
}

TEST(TickEffects, TonePortamentoSlidesToTheNote) {
  TestSong t(1);
  t.Put(0, 0, 49, 1);
  t.Put(1, 0, 50, 1, 0, 0x03, 0x08);  // 32 units per tick toward 4544
  t.Put(2, 0, 0, 0, 0, 0x03, 0x00);   // the speed stays
  t.Start();
  t.Tick(6);
  t.V(0).position = 30;
  t.Tick();
  EXPECT_EQ(t.Ch(0).notePeriod, 4544);
  EXPECT_EQ(t.Ch(0).period, 4608);
  EXPECT_EQ(t.Ch(0).portaTarget, 4544);
  EXPECT_EQ(t.Ch(0).noteControl & (NOTE_TRIGGER | NOTE_FREQUENCY), 0);
  EXPECT_EQ(t.Ch(0).voice, &t.V(0));
  EXPECT_EQ(t.V(0).position, 30);  // no restart
  EXPECT_EQ(t.Ch(0).keyNote, 48);  // nor a new key
  EXPECT_EQ(t.Ch(0).volume, 64);   // the instrument number still resets
  EXPECT_EQ(Trace(t, 3, kPeriod), (std::vector<int32_t>{4576, 4544, 4544}));
}

TEST(TickEffects, VibratoOverRows) {
  // Tick 0 computes at the row's starting position; each later tick computes and advances.
  TestSong t(1);
  t.Put(0, 0, 49, 1, 0, 0x04, 0x8F);
  t.Put(1, 0, 0, 0, 0, 0x04, 0x00);
  t.Start();
  EXPECT_EQ(Trace(t, 7, kPeriodDelta), (std::vector<int32_t>{0, 0, -84, -120, -84, 0, 84}));
  EXPECT_EQ(t.Ch(0).vibratoPosition, -24);
  EXPECT_TRUE(t.Ch(0).noteControl & NOTE_FREQUENCY);
}

TEST(TickEffects, VolumeSlides) {
  struct Case {
    uint8_t effect, parameter, volumeByte;
    std::vector<int32_t> volumes;
  };
  const Case cases[] = {
      {0x0A, 0x4F, 0x30, {32, 36, 40, 44, 48, 52}},  // the high nibble wins
      {0x0A, 0x03, 0x20, {16, 13, 10, 7, 4, 1}},
      {0x0A, 0x0F, 0x20, {16, 1, 0, 0, 0, 0}},
      {0x0A, 0xF0, 0x40, {48, 63, 64, 64, 64, 64}},
      {0x06, 0x02, 0x20, {16, 14, 12, 10, 8, 6}},  // after the vibrato
      {0x05, 0x20, 0x20, {16, 18, 20, 22, 24, 26}},  // after the tone portamento
  };
  for (const Case& c : cases) {
    TestSong t(1);
    t.Put(0, 0, 49, 1, c.volumeByte, c.effect, c.parameter);
    t.Start();
    EXPECT_EQ(Trace(t, 6, kVolume), c.volumes) << std::hex << (int)c.effect << " " << (int)c.parameter;
  }
  // Memory 0 changes nothing but still asks for the volume.
  TestSong t(1);
  t.Put(0, 0, 49, 1, 0, 0x0A, 0x00);
  t.Start();
  t.Tick(2);
  EXPECT_EQ(t.Ch(0).volume, 64);
  EXPECT_EQ(t.Ch(0).noteControl, NOTE_VOLUME);
}

TEST(TickEffects, NoteCut) {
  struct Case {
    uint8_t parameter;
    int cutTick;  // -1: never
  };
  const Case cases[] = {{0xC3, 3}, {0xC1, 1}, {0xC5, 5}, {0xC0, -1}, {0xC6, -1}};
  for (const Case& c : cases) {
    TestSong t = EffectSong(0x0E, c.parameter);
    t.Start();
    std::vector<int32_t> volumes = Trace(t, 6, kVolume);
    for (int tick = 0; tick < 6; tick++)
      EXPECT_EQ(volumes[(size_t)tick], c.cutTick >= 0 && tick >= c.cutTick ? 0 : 64)
          << std::hex << (int)c.parameter << " tick " << tick;
  }
}

TEST(TickEffects, TremoloAndItsCommit) {
  TestSong t(1);
  t.Put(0, 0, 49, 1, 0x30, 0x07, 0x4F);  // volume 32, speed 4, depth 15
  t.Put(1, 0, 0, 0, 0, 0x00, 0x00);
  t.Start();
  // Tick 0 is unmodulated; then positions 0, 4, 8, 12, 16.
  EXPECT_EQ(Trace(t, 6, [](const Channel& c) { return c.volumeDelta; }),
            (std::vector<int32_t>{0, 0, 22, 32, 32, 32}));
  EXPECT_EQ(t.V(0).actualVolume, 128);
  t.Tick();  // the next row keeps the last offset
  EXPECT_EQ(t.Ch(0).volume, 64);
  EXPECT_EQ(t.Ch(0).volumeDelta, 0);
  t.Tick();
  EXPECT_EQ(t.Ch(0).volume, 64);
}

TEST(TickEffects, EmptyInstrumentStillFades) {
  TestSong t(1);
  t.Put(0, 0, 49, 5);
  t.Put(1, 0, 255, 0);
  t.Start();
  t.Tick(8);
  EXPECT_EQ(t.Ch(0).keyOff, 1);
  EXPECT_EQ(t.Ch(0).fadeoutVolume, 65536);
  EXPECT_EQ(t.Ch(0).noteControl, NOTE_VOLUME);
}

// ---------------------------------------------------------------- tick-0 effects

TEST(RowEffects, SetVolumePanningAndFineSlides) {
  struct Case {
    uint8_t volumeByte, effect, parameter;
    int32_t volume, pan, voiceVolume;
  };
  const Case cases[] = {
      {0, 0x0C, 0x40, 64, 128, 128},
      {0, 0x0C, 0x80, 128, 128, 255},
      {0x20, 0x0C, 0x30, 48, 128, 96},  // the effect runs after the volume column
      {0x4E, 0x0E, 0xA3, 64, 128, 128},  // 62 + 3
      {0x20, 0x0E, 0xA3, 19, 128, 38},
      {0, 0x08, 0x00, 64, 0, 128},
      {0xC4, 0x08, 0xFF, 64, 255, 128},  // overrides the volume column's pan
  };
  for (const Case& c : cases) {
    TestSong t(1);
    t.Put(0, 0, 49, 1, c.volumeByte, c.effect, c.parameter);
    t.Start();
    t.Tick();
    EXPECT_EQ(t.Ch(0).volume, c.volume) << std::hex << (int)c.effect << " " << (int)c.parameter;
    EXPECT_EQ(t.Ch(0).pan, c.pan);
    EXPECT_EQ(t.V(0).actualVolume, c.voiceVolume);
  }
}

TEST(RowEffects, FineSlidesRepeatTheirMemory) {
  TestSong t(1);
  t.Put(0, 0, 49, 1, 0x30, 0x0E, 0xA3);
  t.Put(1, 0, 0, 0, 0, 0x0E, 0xA0);
  t.Put(2, 0, 0, 0, 0, 0x0E, 0x12);
  t.Put(3, 0, 0, 0, 0, 0x0E, 0x10);
  t.Put(4, 0, 0, 0, 0, 0x0E, 0x25);
  t.Put(5, 0, 0, 0, 0, 0x0E, 0x20);
  t.Start();
  std::vector<int32_t> volumes, periods;
  for (int row = 0; row < 6; row++) {
    t.Tick();
    volumes.push_back(t.Ch(0).volume);
    periods.push_back(t.Ch(0).period);
    t.Tick(5);
  }
  EXPECT_EQ(volumes, (std::vector<int32_t>{35, 38, 38, 38, 38, 38}));
  EXPECT_EQ(periods, (std::vector<int32_t>{4608, 4608, 4600, 4592, 4612, 4632}));
}

TEST(RowEffects, FinePortamentoHasNoLowerBound) {
  TestSong t(1);
  t.Put(0, 0, 96, 1, 0, 0x0E, 0x1F);
  for (int row = 1; row < 30; row++) t.Put(row, 0, 0, 0, 0, 0x0E, 0x1F);
  t.Start();
  t.Tick(30 * 6 - 5);
  EXPECT_EQ(t.Ch(0).period, 1600 - 30 * 60);
  EXPECT_EQ(VoiceStep(t.V(0)), StepOf(641114));
}

TEST(RowEffects, ToneportamentoWithVolumeSlideSetsUpBoth) {
  TestSong t(1);
  t.Put(0, 0, 49, 1);
  t.Put(1, 0, 61, 0, 0, 0x05, 0x0F);
  t.Start();
  t.Tick(6);
  t.Ch(0).portaSpeed = 64;
  t.V(0).position = 12;
  t.Tick();
  EXPECT_EQ(t.Ch(0).volumeSlideMemory, 0x0F);
  EXPECT_EQ(t.Ch(0).portaTarget, 3840);
  EXPECT_EQ(t.Ch(0).period, 4608);
  EXPECT_EQ(t.Ch(0).noteControl & (NOTE_TRIGGER | NOTE_FREQUENCY), 0);
  EXPECT_EQ(t.V(0).position, 12);
  EXPECT_EQ(Trace(t, 3, kPeriod), (std::vector<int32_t>{4352, 4096, 3840}));
  EXPECT_EQ(t.Ch(0).volume, 64 - 3 * 15);
}

// ---------------------------------------------------------------- volume column

TEST(VolumeColumn, Commands) {
  struct Case {
    uint8_t volumeByte;
    int32_t startVolume, startPan;
    std::vector<int32_t> volumes;  // after each tick of a speed-6 row
    std::vector<int32_t> pans;
  };
  const Case cases[] = {
      {0x50, 10, 128, {64, 64, 64, 64, 64, 64}, {128, 128, 128, 128, 128, 128}},
      {0x10, 10, 128, {0, 0, 0, 0, 0, 0}, {128, 128, 128, 128, 128, 128}},
      {0x0F, 10, 128, {10, 10, 10, 10, 10, 10}, {128, 128, 128, 128, 128, 128}},
      {0x51, 10, 128, {10, 10, 10, 10, 10, 10}, {128, 128, 128, 128, 128, 128}},
      {0x5F, 10, 128, {10, 10, 10, 10, 10, 10}, {128, 128, 128, 128, 128, 128}},
      {0x63, 40, 128, {37, 34, 31, 28, 25, 22}, {128, 128, 128, 128, 128, 128}},
      {0x83, 40, 128, {37, 37, 37, 37, 37, 37}, {128, 128, 128, 128, 128, 128}},
      {0x7F, 60, 128, {64, 64, 64, 64, 64, 64}, {128, 128, 128, 128, 128, 128}},
      {0x6F, 10, 128, {0, 0, 0, 0, 0, 0}, {128, 128, 128, 128, 128, 128}},
      {0x92, 60, 128, {62, 62, 62, 62, 62, 62}, {128, 128, 128, 128, 128, 128}},
      {0xE8, 64, 240, {64, 64, 64, 64, 64, 64}, {248, 256, 264, 272, 280, 288}},
      {0xD8, 64, 4, {64, 64, 64, 64, 64, 64}, {-4, -12, -20, -28, -36, -44}},
      {0xC0, 64, 99, {64, 64, 64, 64, 64, 64}, {0, 0, 0, 0, 0, 0}},
      {0xCF, 64, 99, {64, 64, 64, 64, 64, 64}, {240, 240, 240, 240, 240, 240}},
  };
  for (const Case& c : cases) {
    TestSong t(1);
    t.Put(0, 0, 49, 1);
    t.Put(1, 0, 0, 0, c.volumeByte);
    t.Start();
    t.Tick(6);
    t.Ch(0).volume = c.startVolume;
    t.Ch(0).pan = c.startPan;
    std::vector<int32_t> volumes, pans;
    for (int i = 0; i < 6; i++) {
      t.Tick();
      volumes.push_back(t.Ch(0).volume);
      pans.push_back(t.Ch(0).pan);
    }
    EXPECT_EQ(volumes, c.volumes) << std::hex << (int)c.volumeByte;
    EXPECT_EQ(pans, c.pans) << std::hex << (int)c.volumeByte;
  }
}

TEST(VolumeColumn, SlideByZeroStillSetsItsBit) {
  struct Case {
    uint8_t volumeByte, bit;
  };
  const Case cases[] = {{0x60, NOTE_VOLUME}, {0x70, NOTE_VOLUME}, {0xD0, NOTE_PAN}, {0xE0, NOTE_PAN}};
  for (const Case& c : cases) {
    TestSong t(1);
    t.Put(0, 0, 49, 1, c.volumeByte);
    t.Start();
    t.Tick(2);
    EXPECT_EQ(t.Ch(0).noteControl, c.bit) << std::hex << (int)c.volumeByte;
  }
}

TEST(VolumeColumn, PanSlidesBeyondTheEndsAreUnclamped) {
  TestSong t(1);
  t.SampleOf(0).defaultPan = 240;
  t.Put(0, 0, 49, 1, 0xE8);
  t.Put(1, 0, 0, 0, 0xD8);
  t.Start();
  t.Tick();
  EXPECT_EQ(t.Ch(0).pan, 248);
  t.Tick(5);
  EXPECT_EQ(t.Ch(0).pan, 288);
  EXPECT_EQ(t.V(0).actualPan, 255);
  t.Tick();
  EXPECT_EQ(t.Ch(0).pan, 280);
  EXPECT_EQ(t.V(0).actualPan, 255);
  t.Tick(5);
  EXPECT_EQ(t.Ch(0).pan, 240);
  EXPECT_EQ(t.V(0).actualPan, 240);
}

TEST(VolumeColumn, Vibrato) {
  // 0xA8 sets the speed, 0xBF the depth; the vibrato runs on the later ticks only.
  TestSong t(1);
  t.Put(0, 0, 49, 1, 0xA8);
  t.Put(1, 0, 0, 0, 0xBF);
  t.Put(2, 0, 0, 0, 0xB0);
  t.Put(3, 0, 0, 0, 0xB5, 0x04, 0x00);
  t.Start();
  t.Tick(6);
  EXPECT_EQ(t.Ch(0).vibratoSpeed, 8);
  EXPECT_EQ(t.Ch(0).vibratoPosition, 0);
  EXPECT_EQ(Trace(t, 6, kPeriodDelta), (std::vector<int32_t>{0, 0, -84, -120, -84, 0}));
  EXPECT_EQ(t.Ch(0).vibratoDepth, 15);
  EXPECT_EQ(t.Ch(0).vibratoPosition, -24);
  // Depth 0: no offset, but the position still moves.
  EXPECT_EQ(Trace(t, 6, kPeriodDelta), (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(t.Ch(0).vibratoPosition, 16);
  // With effect 4 in the same cell the vibrato runs twice and advances twice a tick.
  t.Tick();
  EXPECT_EQ(t.Ch(0).vibratoPosition, 16);
  t.Tick();
  EXPECT_EQ(t.Ch(0).vibratoPosition, -32);
  EXPECT_EQ(t.Ch(0).periodDelta, -28);  // the second run, at position 24 with depth 5
}

TEST(VolumeColumn, TonePortamento) {
  // A note with 0xFx does not restart: it only becomes the target (x 16 speed).
  TestSong t(1);
  t.Put(0, 0, 49, 1);
  t.Put(1, 0, 53, 1, 0xF3);
  t.Put(2, 0, 0, 0, 0xF0);
  t.Start();
  t.Tick(6);
  t.V(0).position = 21;
  t.Tick();
  EXPECT_EQ(t.Ch(0).portaSpeed, 48);
  EXPECT_EQ(t.Ch(0).portaTarget, 4352);
  EXPECT_EQ(t.Ch(0).period, 4608);
  EXPECT_EQ(t.Ch(0).keyNote, 48);
  EXPECT_EQ(t.Ch(0).voice, &t.V(0));
  EXPECT_EQ(t.V(0).position, 21);
  EXPECT_TRUE(t.Ch(0).noteControl & NOTE_FREQUENCY);
  EXPECT_EQ(Trace(t, 5, kPeriod), (std::vector<int32_t>{4416, 4352, 4352, 4352, 4352}));
  // 0xF0 keeps the speed and still sets the target.
  t.Ch(0).notePeriod = 4608;
  t.Tick();
  EXPECT_EQ(t.Ch(0).portaSpeed, 48);
  EXPECT_EQ(t.Ch(0).portaTarget, 4608);
  EXPECT_EQ(Trace(t, 2, kPeriod), (std::vector<int32_t>{4544, 4608}));
}

TEST(VolumeColumn, TonePortamentoWithEffectThree) {
  // The effect's speed replaces the column's on tick 0, and the slide runs twice a tick.
  TestSong t(1);
  t.Put(0, 0, 49, 1);
  t.Put(1, 0, 61, 0, 0xF5, 0x03, 0x02);
  t.Start();
  t.Tick(7);
  EXPECT_EQ(t.Ch(0).portaSpeed, 2);
  EXPECT_EQ(Trace(t, 2, kPeriod), (std::vector<int32_t>{4592, 4576}));
}

}  // namespace
