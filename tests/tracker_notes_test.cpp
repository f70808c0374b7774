// Tracker playback: a note's period (finetune in eighths, relative note, E5x, the Amiga
// scale), the voice it plays on (frequency, square-root panning, sample offset), and the
// tracker's rules for notes and instruments in their edge cases.
#include <gtest/gtest.h>

#include <cmath>

#include "tracker_fixture.h"

using namespace trackertest;

namespace {

TEST(TrackerPitch, NotePeriodsUseTheTopFiveBitsOfTheFinetune) {
  const struct {
    bool linear;
    int8_t finetune, relativeNote;
    uint8_t note, effect, parameter;
    int period;
  } cases[] = {
      {true, 0, 0, kC4, 0, 0, 4608},
      {true, -1, 0, kC4, 0, 0, 4612},    // floor(-1 / 8) = -1
      {true, 7, 0, kC4, 0, 0, 4608},     // finer steps than an eighth are dropped
      {true, 8, 0, kC4, 0, 0, 4604},
      {true, -128, 0, kC4, 0, 0, 4672},  // a whole semitone down
      {true, 0, 12, kC4, 0, 0, 3840},    // relative note: an octave up
      {true, 0, 0, 1, 0, 0, 7680},       // C-0
      {true, 0, 0, kC4, 0x0E, 0x5F, 4552},  // E5F: finetune 112 for this note
      {true, 64, 0, kC4, 0x0E, 0x58, 4608},  // E58: finetune 0
      {false, 0, 0, kC4, 0, 0, 1712},
      {false, 0, 12, kC4, 0, 0, 856},
      {false, 0, 0, 1, 0, 0, 27392},
      {false, 16, 0, kC4, 0, 0, 1700},   // an eighth of a semitone up: 2 x 850
      {false, 8, 0, kC4, 0, 0, 1706},    // a sixteenth: halfway
      {false, 0, 5, kC4, 0, 0, 1280},    // F-4: the classic 640, not the rounded 641
  };
  for (const auto& c : cases) {
    TrackerSong t(1, c.linear);
    t.SampleOf(0).finetune = c.finetune;
    t.SampleOf(0).relativeNote = c.relativeNote;
    t.Put(0, 0, c.note, 1, 0, c.effect, c.parameter);
    t.Begin();
    t.Step();
    EXPECT_EQ(t.Ch(0).period, c.period) << (int)c.finetune << " " << (int)c.note << " " << c.linear;
    EXPECT_EQ(t.Ch(0).finalPeriod, c.period);
  }
}

TEST(TrackerVoice, FrequencyFromThePeriod) {
  const struct { bool linear; uint8_t note; double hertz; } cases[] = {
      {true, kC4, 8363.0}, {true, kC4 + 12, 16726.0}, {true, kC4 - 12, 4181.5},
      {false, kC4, 8363.0}, {false, kC4 + 12, 16726.0},
  };
  for (const auto& c : cases) {
    TrackerSong t(1, c.linear);
    t.Put(0, 0, c.note, 1);
    t.Begin();
    t.Step();
    double step = (double)seqtest::VoiceStep(*t.Ch(0).voice) / 4294967296.0;
    EXPECT_NEAR(step * 44100.0, c.hertz, 1e-3) << (int)c.note;
  }
}

// Linear steps are kept per period once worked out. Every period up to 31999 swept twice:
// each step up to 9216 is within rounding of 8363 x 2^((4608 - period) / 768) Hz as the C
// library works it out, the second sweep reads back exactly the first one's steps, and the
// Amiga scale asked in between keeps its own (its 1712 is the linear 4608, 8363 Hz).
TEST(TrackerVoice, LinearStepsAreTheSameWhenReadBack) {
  TrackerSong t(1);
  t.Begin();
  Channel* ch = &t.Ch(0);
  auto stepOf = [&](bool linear, int32_t period) {
    t.song.flags = linear ? SONG_LINEAR_FREQUENCIES : 0;
    ch->finalPeriod = period;
    ch->noteControl = NOTE_FREQUENCY;
    TrackerUpdateVoice(ch, &t.player);
    return seqtest::VoiceStep(*ch->voice);
  };
  std::vector<uint64_t> steps(32000);
  for (int pass = 0; pass < 2; pass++) {
    for (int32_t period = 1; period < 32000; period++) {
      uint64_t step = stepOf(true, period);
      if (pass == 0 && period <= 9216) {
        double hz = 8363.0 * std::pow(2.0, (double)(4608 - period) / 768.0);
        // Half a step of rounding, and a little for the two ways of working out 2^x.
        ASSERT_NEAR((double)step * 44100.0 / 4294967296.0, hz, 6e-6 + hz * 1e-12) << period;
        steps[(size_t)period] = step;
      } else if (pass == 0) {
        steps[(size_t)period] = step;
      } else {
        ASSERT_EQ(step, steps[(size_t)period]) << period;
      }
      if (period % 7 == 0 && period > 7) {
        ASSERT_LT(stepOf(false, period), stepOf(false, period - 7)) << period;
      }
    }
  }
  EXPECT_EQ(stepOf(false, 1712), steps[4608]);
  EXPECT_NE(stepOf(false, 4608), steps[4608]);
  EXPECT_EQ(stepOf(true, 0), 0u);
}

// Above 9216 the tracker's 16-bit pitch arithmetic wraps: 9216 - period modulo 65536 splits
// into octaves of 768 and a remainder r, and the step is 2^(r / 768) shifted right by
// (14 - octave) modulo 32, or nothing where its 16.16 step at 44 kHz truncates to 0.
TEST(TrackerVoice, LinearPeriodsAbove9216WrapAsInSixteenBits) {
  const struct { int32_t period; double hertz; } cases[] = {
      {9216, 8363.0 / 64},                             // 0: octave 0, shift 14 (C-4's is 8)
      {9217, 0.0},                                     // 65535: octave 85, shift 25
      {13300, 0.0},                                    // 61452: octave 80, shift 30
      {14080, 0.0},                                    // 60672: octave 79, shift 31
      {14081, 8363.0 * 256 * std::pow(2.0, 767.0 / 768)},  // 60671: octave 78, shift 0
      {14849, 8363.0 * 128 * std::pow(2.0, 767.0 / 768)},  // 59903: shift 1, an octave down
      {25600, 8363.0 / 64},                            // 49152: octave 64, shift 14 again
      {31440, 8363.0 / 16384 * std::pow(2.0, 304.0 / 768)},  // shift 22: the tracker's step is 1
      {31441, 0.0},                                    // ... and here 0
      {40000, 8363.0 * 128 * std::pow(2.0, 192.0 / 768)},  // 34752: octave 45, shift 1
      {65535, 8363.0 * 64 * std::pow(2.0, 1.0 / 768)},     // 9217: octave 12, shift 2
  };
  for (const auto& c : cases) {
    TrackerSong t(1);
    t.Begin();
    Channel* ch = &t.Ch(0);
    ch->finalPeriod = c.period;
    ch->noteControl = NOTE_FREQUENCY;
    TrackerUpdateVoice(ch, &t.player);
    double hertz = (double)seqtest::VoiceStep(*ch->voice) * 44100.0 / 4294967296.0;
    EXPECT_NEAR(hertz, c.hertz, 1e-5 + c.hertz * 1e-9) << c.period;
  }
}

// A slide keeps the period in 16 bits with the tracker's signed bounds: down, it lands on
// 31999 only from 32000..32767, so the next step carries it past 32767 and on round 65536;
// up from beyond 32767 it goes to 1.
TEST(TrackerPitch, SlidesWrapTheSixteenBitPeriod) {
  const struct {
    int slideDownRows;  // rows of 2FF from C-0 (7680), 1020 a tick on ticks 1..5
    int tick;           // trace index: ticks played - 1
    std::vector<int> periods;  // from that tick on
  } cases[] = {
      {12, 26, {30120, 31140, 31999, 33019, 33019, 34039}},  // 32160 brought to 31999, then past
      {12, 67, {64639, 123, 1143}},                        // 65659 wraps to 123
      {7, 42, {43219, 1, 1}},                              // row 7: 101 from 43219 gives 1
  };
  for (const auto& c : cases) {
    TrackerSong t(1);
    t.Put(0, 0, 1, 1, 0, 0x02, 0xFF);
    for (int row = 1; row < c.slideDownRows; row++) t.Put(row, 0, 0, 0, 0, 0x02, 0xFF);
    t.Put(c.slideDownRows, 0, 0, 0, 0, 0x01, 0x01);
    t.Begin();
    std::vector<int> periods = t.Trace(c.tick + (int)c.periods.size(), [&] { return t.Ch(0).period; });
    periods.erase(periods.begin(), periods.begin() + c.tick);
    EXPECT_EQ(periods, c.periods) << c.slideDownRows << " " << c.tick;
  }
}

// The sides share the pan as sqrt((256 - p) / 256) and sqrt(p / 256) of the tracker level,
// and the gain is the tracker's float product of the volumes, not rounded to coarse steps:
// the quiet cases (volume 1 at global volume 1 was 0 in 1/255 steps, volume 3 at global
// volume 5 off by a fifth) come out within a few millionths.
TEST(TrackerVoice, SquareRootPanningAndFineVolume) {
  const struct { uint8_t pan, volume, globalVolume; double left, right; } cases[] = {
      {128, 64, 64, std::sqrt(0.5), std::sqrt(0.5)},
      {0, 64, 64, 1.0, 0.0},
      {255, 64, 64, std::sqrt(1.0 / 256), std::sqrt(255.0 / 256)},
      {64, 64, 64, std::sqrt(0.75), 0.5},
      {128, 32, 64, 0.5 * std::sqrt(0.5), 0.5 * std::sqrt(0.5)},
      {128, 0, 64, 0.0, 0.0},
      {0, 1, 1, 1.0 / 4096, 0.0},
      {0, 3, 5, 15.0 / 4096, 0.0},
      {64, 7, 33, 7.0 * 33 / 4096 * std::sqrt(0.75), 7.0 * 33 / 4096 * 0.5},
  };
  const double fullSide = kTrackerLevel * kTrackerVolumeSteps;
  for (const auto& c : cases) {
    TrackerSong t(1);
    t.Put(0, 0, kC4, 1, (uint8_t)(0x10 + c.volume), 0x08, c.pan);
    t.Begin();
    t.player.globalVolume = c.globalVolume;
    t.Step();
    EXPECT_NEAR(t.Ch(0).voice->leftVolume / fullSide, c.left, 1e-6 + c.left * 1e-6) << (int)c.pan << " " << (int)c.volume;
    EXPECT_NEAR(t.Ch(0).voice->rightVolume / fullSide, c.right, 1e-6 + c.right * 1e-6) << (int)c.pan << " " << (int)c.volume;
  }
}

TEST(TrackerVoice, SampleOffsetHasAMemoryAndPastTheEndSilencesTheNote) {
  static int16_t data[1024 + 8];
  TrackerSong t(1);
  Sample& sample = t.SampleOf(0);
  sample.data = data;
  sample.length = 1024;
  sample.loopMode = LOOP_NONE;
  sample.loopLength = 1024;
  t.Put(0, 0, kC4, 1, 0, 0x09, 0x02);
  t.Put(1, 0, kC4, 1, 0, 0x09, 0x00);  // the memory: 512 again
  t.Put(2, 0, kC4, 1);                  // without 9xx: from the start
  t.Put(3, 0, 0, 0, 0, 0x09, 0x03);     // 9xx without a note does nothing
  t.Put(4, 0, kC4, 1, 0, 0x09, 0x04);   // 1024: at the end
  t.Begin();
  std::vector<int> starts;
  for (int row = 0; row < 5; row++) {
    t.Step();
    starts.push_back(t.Ch(0).voice->sample ? t.Ch(0).voice->position : -1);
    t.Step(5);
  }
  // Row 3 leaves the voice of row 2 playing: its position has moved on.
  EXPECT_EQ(starts[0], 512);
  EXPECT_EQ(starts[1], 512);
  EXPECT_EQ(starts[2], 0);
  EXPECT_EQ(starts[4], -1);
}

TEST(TrackerNotes, NotesAndInstrumentNumbersInTheTrackersEdgeCases) {
  // Instrument 2's sample: volume 20, pan 200. The channel's volume is set to 10 by the
  // volume column of row 0, then row 1 holds the case.
  const struct {
    const char* name;
    uint8_t note, instrument, volumeByte, effect, parameter;
    int volume, pan, period;  // after tick 0 of row 1
    bool restarts;            // the voice restarts on row 1
    bool sounds;              // a sample plays after row 1
  } cases[] = {
      {"note alone keeps the volume", kC4 + 2, 0, 0, 0, 0, 10, 128, 4480, true, true},
      {"instrument alone gives back the playing sample's volume", 0, 2, 0, 0, 0, 64, 128, 4608, false, true},
      {"note and instrument take the new sample's volume", kC4, 2, 0, 0, 0, 20, 200, 4608, true, true},
      {"a number naming no instrument plays nothing", kC4, 9, 0, 0, 0, 0, 128, 4608, true, false},
      {"tone portamento with a new instrument: volumes back, no restart", kC4 + 2, 2, 0, 0x03, 0x01, 64, 128, 4608, false, true},
      {"release without an envelope silences", kRelease, 0, 0, 0, 0, 0, 128, 4608, false, true},
      {"K00 releases and ignores the note", kC4 + 2, 0, 0, FX_K, 0, 0, 128, 4608, false, true},
      // The sample is taken before the range check, its volume not: the number gives back 64.
      {"a note beyond B-9 is not played", 96, 3, 0, 0, 0, 64, 128, 4608, false, true},
  };
  for (const auto& c : cases) {
    TrackerSong t(1, true, 3);
    t.SampleOf(1).defaultVolume = 20;
    t.SampleOf(1).defaultPan = 200;
    t.SampleOf(2).relativeNote = 30;  // note 96 + 30 is beyond the scale
    t.Put(0, 0, kC4, 1, 0x10 + 10);
    t.Put(1, 0, c.note, c.instrument, c.volumeByte, c.effect, c.parameter);
    t.song.numInstruments = 3;
    t.Begin();
    t.Step(6);
    Voice* before = t.Ch(0).voice;
    int32_t positionBefore = before->position;
    t.Step();
    bool restarted = t.Ch(0).voice != before || t.Ch(0).voice->position < positionBefore;
    EXPECT_EQ(t.Ch(0).volume, c.volume) << c.name;
    EXPECT_EQ(t.Ch(0).outPan, c.pan) << c.name;
    EXPECT_EQ(t.Ch(0).period, c.period) << c.name;
    EXPECT_EQ(restarted, c.restarts) << c.name;
    EXPECT_EQ(t.Ch(0).voice->sample != nullptr, c.sounds) << c.name;
  }
}

// The tracker's stand-ins, silent: an instrument that is missing or holds no samples plays
// with volume 0 and pan centre; a key mapped to a slot the instrument does not use, with
// volume 64 and pan centre. Row 0 leaves volume 10 and pan 40 to be replaced.
TEST(TrackerNotes, PlaceholderInstrumentAndUnusedSlotVolumeAndPan) {
  const struct { const char* name; uint8_t instrument; bool noSamples; uint8_t slot; int volume, pan; } cases[] = {
      {"missing instrument", 3, false, 0, 0, 128},
      {"instrument without samples", 2, true, 0, 0, 128},
      {"unused sample slot", 2, false, 5, 64, 128},
      {"keymap beyond the slots", 2, false, 16, 64, 128},
      {"the instrument's own sample", 2, false, 0, 20, 200},
  };
  for (const auto& c : cases) {
    TrackerSong t(1, true, 2);
    t.SampleOf(1).defaultVolume = 20;
    t.SampleOf(1).defaultPan = 200;
    if (c.noSamples) t.InstrumentAt(1).numSamples = 0;
    t.InstrumentAt(1).keymap[kC4 - 1] = c.slot;
    t.Put(0, 0, kC4, 1, 0x10 + 10, 0x08, 40);
    t.Put(1, 0, kC4, c.instrument);
    t.Begin();
    t.Step(7);
    EXPECT_EQ(t.Ch(0).volume, c.volume) << c.name;
    EXPECT_EQ(t.Ch(0).outPan, c.pan) << c.name;
    EXPECT_EQ(t.Ch(0).finalPan, c.pan) << c.name;
    EXPECT_EQ(t.Ch(0).voice->sample != nullptr, c.volume == 20) << c.name;
  }
}

TEST(TrackerNotes, TonePortamentoSlidesToTheTargetAndStays) {
  TrackerSong t(1);
  t.Put(0, 0, kC4, 1);
  t.Put(1, 0, kC4 + 2, 0, 0, 0x03, 0x10);  // 64 periods a tick toward 4480
  t.Put(2, 0, kC4, 0, 0, 0x03, 0x00);      // memory: back up toward 4608
  t.Begin();
  t.Step(6);
  EXPECT_EQ(t.Trace(6, [&] { return t.Ch(0).period; }), std::vector<int>({4608, 4544, 4480, 4480, 4480, 4480}));
  EXPECT_EQ(t.Trace(6, [&] { return t.Ch(0).period; }), std::vector<int>({4480, 4544, 4608, 4608, 4608, 4608}));
}

TEST(TrackerNotes, GlissandoSoundsTheSlideInSemitones) {
  TrackerSong t(1);
  t.Put(0, 0, kC4, 1, 0, 0x0E, 0x31);
  t.Put(1, 0, kC4 + 2, 0, 0, 0x03, 0x0A);  // 40 periods a tick toward 4480
  t.Begin();
  t.Step(6);
  std::vector<int> heard = t.Trace(4, [&] { return t.Ch(0).outPeriod; });
  // periods 4568, 4528, 4488: heard as the note at or just above each (half a semitone up).
  EXPECT_EQ(heard, std::vector<int>({4608, 4544, 4544, 4480}));
}

TEST(TrackerNotes, NoteDelayStartsTheWholeCellAtItsTick) {
  TrackerSong t(1);
  t.Put(0, 0, kC4, 1, 0x10 + 16, 0x0E, 0xD2);
  t.Begin();
  std::vector<int> sounding = t.Trace(6, [&] { return t.Ch(0).voice->sample ? t.Ch(0).volume : -1; });
  EXPECT_EQ(sounding, std::vector<int>({-1, -1, 16, 16, 16, 16}));
}

TEST(TrackerNotes, RetriggersAndCuts) {
  // The voice changes (to the partner) each time the note restarts while sounding.
  const struct {
    const char* name;
    uint8_t effect, parameter, volumeByte;
    std::vector<int> restarts;  // 1 on each tick the voice restarts, ticks 0..5
    std::vector<int> volume;    // outVolume, ticks 0..5
  } cases[] = {
      {"E93 every third tick", 0x0E, 0x93, 0, {1, 0, 0, 1, 0, 0}, {64, 64, 64, 64, 64, 64}},
      {"E90 on tick 0 only", 0x0E, 0x90, 0, {1, 0, 0, 0, 0, 0}, {64, 64, 64, 64, 64, 64}},
      {"EC2 cuts at tick 2", 0x0E, 0xC2, 0, {1, 0, 0, 0, 0, 0}, {64, 64, 0, 0, 0, 0}},
      {"EC0 cuts at once", 0x0E, 0xC0, 0, {1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
      {"K02 releases at tick 2", FX_K, 0x02, 0, {1, 0, 0, 0, 0, 0}, {64, 64, 0, 0, 0, 0}},
      {"R23: every 3 ticks, 2 softer", FX_R, 0x23, 0, {1, 0, 1, 0, 0, 1}, {64, 64, 62, 62, 62, 60}},
      // A volume column left nonzero by tick 0 keeps tick 0 out of the count.
      {"R23 with a set volume: each retrigger takes it again", FX_R, 0x23, 0x30, {1, 0, 0, 1, 0, 0},
       {32, 32, 32, 32, 32, 32}},
      {"R63: two thirds", FX_R, 0x63, 0, {1, 0, 1, 0, 0, 1}, {64, 64, 44, 44, 44, 29}},
  };
  for (const auto& c : cases) {
    TrackerSong t(1);
    t.Put(0, 0, kC4, 1, c.volumeByte, c.effect, c.parameter);
    t.Begin();
    std::vector<int> restarts, volume;
    Voice* last = nullptr;
    for (int tick = 0; tick < 6; tick++) {
      t.Step();
      restarts.push_back(t.Ch(0).voice != last ? 1 : 0);
      last = t.Ch(0).voice;
      volume.push_back(t.Ch(0).outVolume);
    }
    EXPECT_EQ(restarts, c.restarts) << c.name;
    EXPECT_EQ(volume, c.volume) << c.name;
  }
}

}  // namespace
