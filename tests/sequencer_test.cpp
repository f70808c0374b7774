// The tick driver and tempo, the voice update and row processing (tick 0).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "sequencer/sequencer.h"
#include "sequencer_fixture.h"
#include "test_support.h"

using seqtest::StepOf;
using seqtest::TestSong;
using seqtest::VoiceStep;

namespace {

// ---------------------------------------------------------------- tempo

TEST(SetBpm, FramesPerTick) {
  struct Case {
    int32_t bpm;
    int32_t frames;
  };
  // Exact halves (110250 / bpm = n.5) round up, not to even: 4, 20, 36, 84, 100, 180, 196.
  const Case cases[] = {{100, 1103}, {125, 882}, {142, 776}, {32, 3445}, {255, 432}, {4, 27563},
                        {20, 5513},  {36, 3063}, {84, 1313}, {180, 613}, {196, 563}, {1, 110250}};
  Player player{};
  player.mixRate = 44100;
  for (const Case& c : cases) {
    SetBpm(&player, c.bpm);
    EXPECT_EQ(player.samplesPerTick, c.frames) << "bpm " << c.bpm;
    EXPECT_EQ(player.bpm, c.bpm);
  }
}

// At other output rates a tick keeps its length in time: 2.5 s / BPM, rounded to frames.
TEST(SetBpm, FramesPerTickFollowTheRate) {
  struct Case {
    int32_t rate, bpm, frames;
  };
  const Case cases[] = {{48000, 125, 960}, {48000, 100, 1200}, {22050, 125, 441}, {22050, 100, 551},
                        {8000, 255, 78},   {192000, 32, 15000}, {96000, 142, 1690}};
  Player player{};
  for (const Case& c : cases) {
    player.mixRate = c.rate;
    SetBpm(&player, c.bpm);
    EXPECT_EQ(player.samplesPerTick, c.frames) << c.rate << " Hz, bpm " << c.bpm;
  }
}

TEST(SetBpm, TempoBelowOneCountsAsOne) {
  Player player{};
  player.mixRate = 44100;
  for (int32_t bpm : {0, -1, -125}) {
    SetBpm(&player, bpm);
    EXPECT_EQ(player.samplesPerTick, 110250) << "bpm " << bpm;
    EXPECT_EQ(player.bpm, bpm);
  }
  SetBpm(&player, 2000000000);  // far beyond any file: still at least one frame
  EXPECT_EQ(player.samplesPerTick, 1);
}

// ---------------------------------------------------------------- voice update

class VoiceUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    t.Start();
    ch = &t.Ch(0);
  }
  void Frequency(uint16_t flags, int32_t period, int32_t periodDelta) {
    t.song.flags = flags;
    ch->period = period;
    ch->periodDelta = periodDelta;
    ch->noteControl = NOTE_FREQUENCY;
    UpdateVoice(ch, &t.SampleOf(0), &t.player);
  }
  TestSong t;
  Channel* ch = nullptr;
};

TEST_F(VoiceUpdate, LinearFrequencies) {
  struct Case {
    int32_t period, delta;
    uint32_t hz;
  };
  const Case cases[] = {
      {4608, 0, 8363}, {4544, 0, 8860}, {3840, 0, 16726}, {7680, 0, 523},
      {4608, 64, 8860},     // a positive offset raises the pitch
      {4608, -448, 5582},   // vibrato's negative offset lowers it (period 5056)
      {100000, 0, 100},     // far below 100 Hz
      {-2000000000, 0, 11289599},  // far above: the highest step that fits
  };
  for (const Case& c : cases) {
    Frequency(SONG_LINEAR_FREQUENCIES, c.period, c.delta);
    EXPECT_EQ(VoiceStep(*ch->voice), StepOf(c.hz)) << c.period << " " << c.delta;
  }
  Frequency(SONG_LINEAR_FREQUENCIES, 4608, 0);
  EXPECT_EQ(ch->voice->speedInt, 0);
  EXPECT_EQ(ch->voice->speedFrac, 814485521u);
  Frequency(SONG_LINEAR_FREQUENCIES, -2000000000, 0);
  EXPECT_EQ(ch->voice->speedInt, 255);
}

TEST_F(VoiceUpdate, PeriodFrequencies) {
  struct Case {
    int32_t period, delta;
    uint32_t hz;
  };
  const Case cases[] = {
      {428, 0, 33451}, {1712, 0, 8362},
      {1712, 1712, 4181},   // the offset adds to the period: lower
      {1712, -856, 16725},  // and a negative one raises
      {200000, 0, 100},     // 71 Hz
      {-100, 0, 100},       // negative frequency
      {1, 0, 11289599},     // 14317056 Hz is beyond the highest step
      {2147483647, 1000, 100},  // the sum overflows 32 bits: 0 Hz
  };
  for (const Case& c : cases) {
    Frequency(0, c.period, c.delta);
    EXPECT_EQ(VoiceStep(*ch->voice), StepOf(c.hz)) << c.period << " " << c.delta;
  }
}

// Linear steps are kept per pitch once worked out. Two sweeps past both ends of what is
// kept: every step is within rounding of 8363 x 2^(units / 768) Hz (held within 100 Hz and
// the highest step) as the C library works it out, and the second sweep reads back exactly
// the first one's steps; the Amiga scale, asked for the same periods in between, keeps its own.
TEST_F(VoiceUpdate, LinearStepsAreTheSameWhenReadBack) {
  const int32_t kLowest = -4000, kHighest = 10000;  // 4608 - period: 8608 down to -5392
  const double kOctavesPerUnit = (double)(float)(1.0 / 768.0);
  std::vector<uint64_t> steps((size_t)(kHighest - kLowest + 1));
  for (int pass = 0; pass < 2; pass++) {
    for (int32_t period = kLowest; period <= kHighest; period++) {
      if (period == 0) continue;  // no frequency
      Frequency(SONG_LINEAR_FREQUENCIES, period, 0);
      uint64_t step = VoiceStep(*ch->voice);
      uint64_t& first = steps[(size_t)(period - kLowest)];
      if (pass == 0) {
        double hz = 8363.0 * std::pow(2.0, (double)(4608 - period) * kOctavesPerUnit);
        hz = std::min(std::max(hz, 100.0), 11289599.0);
        ASSERT_NEAR((double)step * 44100.0 / 4294967296.0, hz, 0.5001) << period;
        first = step;
      } else {
        ASSERT_EQ(step, first) << period;
      }
      if (period > 0 && period % 7 == 0) {
        Frequency(0, period, 0);
        uint32_t hz = 14317056u / (uint32_t)period;
        ASSERT_EQ(VoiceStep(*ch->voice), StepOf(std::min(std::max(hz, 100u), 11289599u))) << period;
      }
    }
  }
  EXPECT_EQ(steps[(size_t)(4608 - kLowest)], StepOf(8363));
}

TEST_F(VoiceUpdate, ZeroPeriodKeepsTheStep) {
  for (uint16_t flags : {(uint16_t)0, (uint16_t)SONG_LINEAR_FREQUENCIES}) {
    ch->voice->speedInt = 3;
    ch->voice->speedFrac = 12345;
    Frequency(flags, 100, -100);
    EXPECT_EQ(ch->voice->speedInt, 3);
    EXPECT_EQ(ch->voice->speedFrac, 12345u);
    EXPECT_EQ(ch->noteControl & NOTE_FREQUENCY, 0);
  }
}

TEST_F(VoiceUpdate, VolumeAndPanSplit) {
  struct Case {
    int32_t volume, delta, env, fade, global, pan;
    int32_t expected, left, right;
  };
  const Case cases[] = {
      {64, 0, 64, 65536, 64, 128, 128, 63, 64},  // 127.5 rounds to 128
      {40, 0, 64, 65536, 64, 128, 80, 39, 40},   // 79.6875
      {128, 0, 64, 65536, 64, 0, 255, 255, 0},   // set volume 0x80
      {255, 0, 64, 65536, 64, 255, 508, 0, 508},
      {192, 0, 64, 65536, 64, 128, 382, 190, 191},  // 382.5: ties go to even
      {30, 34, 64, 65536, 64, 128, 128, 63, 64},    // tremolo offset counts
      {64, 0, 32, 32768, 64, 128, 32, 15, 16},
      {64, 0, 64, 65536, 0, 128, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ch->volume = c.volume;
    ch->volumeDelta = c.delta;
    ch->envVolValue = c.env;
    ch->fadeoutVolume = c.fade;
    t.player.globalVolume = c.global;
    ch->pan = c.pan;
    ch->noteControl = NOTE_VOLUME | NOTE_PAN;
    UpdateVoice(ch, &t.SampleOf(0), &t.player);
    EXPECT_EQ(ch->voice->actualVolume, c.expected) << c.volume;
    EXPECT_EQ(ch->voice->leftVolume, c.left) << c.volume;
    EXPECT_EQ(ch->voice->rightVolume, c.right) << c.volume;
  }
}

TEST_F(VoiceUpdate, PanIsClampedAndSplitsTheLastVolume) {
  ch->volume = 64;
  ch->envVolValue = 64;
  ch->fadeoutVolume = 65536;
  ch->pan = 0;
  ch->noteControl = NOTE_VOLUME | NOTE_PAN;
  UpdateVoice(ch, &t.SampleOf(0), &t.player);
  EXPECT_EQ(ch->voice->leftVolume, 128);
  EXPECT_EQ(ch->voice->rightVolume, 0);

  // A pan change alone splits the volume last computed, even if the channel has moved on.
  ch->volume = 0;
  struct Case {
    int32_t pan, actual, left, right;
  };
  const Case cases[] = {{-20, 0, 128, 0}, {300, 255, 0, 128}, {255, 255, 0, 128}, {128, 128, 63, 64}};
  for (const Case& c : cases) {
    ch->pan = c.pan;
    ch->noteControl = NOTE_PAN;
    UpdateVoice(ch, &t.SampleOf(0), &t.player);
    EXPECT_EQ(ch->voice->actualPan, c.actual);
    EXPECT_EQ(ch->voice->actualVolume, 128);
    EXPECT_EQ(ch->voice->leftVolume, c.left);
    EXPECT_EQ(ch->voice->rightVolume, c.right);
  }
  // And a volume change alone uses the last pan.
  ch->volume = 64;
  ch->noteControl = NOTE_VOLUME;
  UpdateVoice(ch, &t.SampleOf(0), &t.player);
  EXPECT_EQ(ch->voice->leftVolume, 63);
  EXPECT_EQ(ch->voice->rightVolume, 64);
}

TEST_F(VoiceUpdate, TriggerSwapsToThePartnerWhileTheOldNoteSounds) {
  Sample* a = &t.SampleOf(0);
  Sample other = *a;
  ch->volume = 64;
  ch->envVolValue = 64;
  ch->fadeoutVolume = 65536;
  ch->pan = 128;
  ch->period = 4608;
  ch->noteControl = NOTE_TRIGGER | NOTE_VOLUME | NOTE_PAN | NOTE_FREQUENCY;
  UpdateVoice(ch, a, &t.player);
  EXPECT_EQ(ch->voice, &t.V(0));  // voice 0 was silent: no swap
  t.V(0).position = 40;
  t.V(0).rampCount = 17;

  ch->period = 3840;
  ch->noteControl = NOTE_TRIGGER | NOTE_FREQUENCY;  // no volume bit: the old gains carry over
  UpdateVoice(ch, &other, &t.player);
  ASSERT_EQ(ch->voice, &t.V(32));
  EXPECT_EQ(t.V(32).index, 32);
  EXPECT_EQ(t.V(32).sample, &other);
  EXPECT_EQ(t.V(32).position, 0);
  EXPECT_EQ(t.V(32).rampCount, 0);
  EXPECT_EQ(t.V(32).direction, DIR_FORWARD);
  EXPECT_EQ(t.V(32).leftVolume, 63);
  EXPECT_EQ(t.V(32).actualVolume, 128);
  EXPECT_EQ(VoiceStep(t.V(32)), StepOf(16726));
  // The old note keeps its sample, place and step, and fades to silence.
  EXPECT_EQ(t.V(0).index, 0);
  EXPECT_EQ(t.V(0).sample, a);
  EXPECT_EQ(t.V(0).position, 40);
  EXPECT_EQ(t.V(0).rampCount, 17);
  EXPECT_EQ(t.V(0).actualVolume, 0);
  EXPECT_EQ(t.V(0).leftVolume, 0);
  EXPECT_EQ(t.V(0).rightVolume, 0);
  EXPECT_EQ(VoiceStep(t.V(0)), StepOf(8363));
  EXPECT_EQ(t.V(0).leftBehind, 1);  // the mixer ends it once silent
  EXPECT_EQ(t.V(32).leftBehind, 0);

  // The next note moves back to voice 0.
  ch->noteControl = NOTE_TRIGGER;
  UpdateVoice(ch, a, &t.player);
  EXPECT_EQ(ch->voice, &t.V(0));
  EXPECT_EQ(t.V(0).sample, a);
  EXPECT_EQ(t.V(0).position, 0);
  EXPECT_EQ(t.V(0).leftBehind, 0);
  EXPECT_EQ(t.V(32).leftBehind, 1);
  EXPECT_EQ(t.V(0).actualVolume, 128);

  // After the sample has ended (the mixer clears it) a note stays on the same voice.
  t.V(0).sample = nullptr;
  ch->noteControl = NOTE_TRIGGER;
  UpdateVoice(ch, a, &t.player);
  EXPECT_EQ(ch->voice, &t.V(0));
}

// ---------------------------------------------------------------- tick driver

TEST(TickDriver, RowsOrdersAndRestart) {
  TestSong t(1);
  t.AddPattern(64);
  t.AddPattern(1);
  t.SetOrders({0, 2, 1, 2});
  t.song.restartPosition = 1;
  t.Start();
  t.Tick(383);
  EXPECT_EQ(t.player.order, 0);
  EXPECT_EQ(t.player.row, 63);
  EXPECT_EQ(t.player.tick, 5);
  t.Tick(1);  // 384 ticks: the pattern is over
  EXPECT_EQ(t.player.tick, 0);
  EXPECT_EQ(t.player.row, 63);
  EXPECT_EQ(t.player.nextOrder, 1);
  EXPECT_EQ(t.player.nextRow, 0);
  t.Tick(1);
  EXPECT_EQ(t.player.order, 1);
  EXPECT_EQ(t.player.row, 0);
  // A one-row pattern advances the order after each row.
  t.Tick(5);
  EXPECT_EQ(t.player.nextOrder, 2);
  t.Tick(1);
  EXPECT_EQ(t.player.order, 2);
  t.Tick(64 * 6);
  EXPECT_EQ(t.player.order, 3);
  EXPECT_EQ(t.player.row, 0);
  // After the last order: the restart position, row 0.
  t.Tick(6);
  EXPECT_EQ(t.player.order, 1);
  EXPECT_EQ(t.player.row, 0);
  EXPECT_EQ(t.player.tick, 1);
}

TEST(TickDriver, SpeedAndTempoCommands) {
  TestSong t(2);
  t.Put(0, 0, 0, 0, 0, 0x0F, 0x1F);
  t.Put(0, 1, 0, 0, 0, 0x0F, 0x20);
  t.Start();
  t.Tick();
  EXPECT_EQ(t.player.speed, 31);
  EXPECT_EQ(t.player.bpm, 32);
  EXPECT_EQ(t.player.samplesPerTick, 3445);
  t.Tick(30);
  EXPECT_EQ(t.player.row, 0);
  t.Tick();
  EXPECT_EQ(t.player.row, 1);
}

TEST(TickDriver, SpeedZeroPlaysARowOnEveryTick) {
  TestSong t(1);
  t.Put(0, 0, 49, 1, 0, 0x0F, 0x00);
  t.Put(1, 0, 0, 0, 0, 0x0A, 0x0F);  // a volume slide that only later ticks would run
  t.Start();
  t.Tick();
  EXPECT_EQ(t.player.speed, 0);
  EXPECT_EQ(t.player.tick, 0);
  for (int row = 1; row < 5; row++) {
    t.Tick();
    EXPECT_EQ(t.player.row, row);
    EXPECT_EQ(t.player.tick, 0);
  }
  EXPECT_EQ(t.Ch(0).volume, 64);
}

TEST(TickDriver, MissingPatternStorageTouchesNoChannel) {
  TestSong t(1);
  t.Put(0, 0, 49, 1);
  t.Start();
  t.song.patterns[0].cells = nullptr;
  t.Tick(7);
  EXPECT_EQ(t.Ch(0).noteControl, 0);
  EXPECT_EQ(t.V(0).sample, nullptr);
  EXPECT_EQ(t.player.row, 1);
}

// ---------------------------------------------------------------- row processing

TEST(ProcessRow, NotePeriodsWithLinearFrequencies) {
  struct Case {
    uint8_t note;
    int8_t relative, finetune;
    int32_t period;
  };
  const Case cases[] = {
      {49, 0, 0, 4608},   {61, 0, 0, 3840},  {1, 0, 0, 7680},    {96, 0, 0, 1600},
      {37, 12, 0, 4608},  {49, 0, -128, 4672}, {49, 0, 127, 4545},
      {49, 0, -1, 4608},  {49, 0, -3, 4609},  // the finetune halves toward zero
      {1, -2, 0, -8576},  // the note wraps in 8 bits: n = 254
  };
  for (const Case& c : cases) {
    TestSong t(1);
    t.SampleOf(0).relativeNote = c.relative;
    t.SampleOf(0).finetune = c.finetune;
    t.Put(0, 0, c.note, 1);
    t.Start();
    t.Tick();
    EXPECT_EQ(t.Ch(0).notePeriod, c.period) << (int)c.note << " " << (int)c.finetune;
    EXPECT_EQ(t.Ch(0).period, c.period);
    EXPECT_EQ(t.Ch(0).keyNote, c.note - 1);
  }
}

TEST(ProcessRow, NotePeriodsWithoutLinearFrequencies) {
  struct Case {
    uint8_t note;
    int8_t finetune;
    int32_t period;
    uint32_t hz;
  };
  const Case cases[] = {{49, 0, 1712, 8362}, {61, 0, 856, 16725}, {37, 0, 3424, 4181}, {48, 0, 1814, 7892},
                        {49, 64, 1663, 8609}, {49, -128, 1814, 7892}, {96, 0, 113, 126699}};
  for (const Case& c : cases) {
    TestSong t(1, false);
    t.SampleOf(0).finetune = c.finetune;
    t.Put(0, 0, c.note, 1);
    t.Start();
    t.Tick();
    EXPECT_EQ(t.Ch(0).period, c.period) << (int)c.note << " " << (int)c.finetune;
    EXPECT_EQ(VoiceStep(t.V(0)), StepOf(c.hz));
  }
}

TEST(ProcessRow, NoteAndInstrumentNumbers) {
  TestSong t(1, true, 2);
  t.SampleOf(0).defaultVolume = 40;
  t.SampleOf(0).defaultPan = 30;
  t.SampleOf(1).defaultVolume = 20;
  t.Put(0, 0, 49, 1);
  t.Put(1, 0, 0, 0, 0x30);  // volume 32, no note
  t.Put(2, 0, 61, 0);       // a note without an instrument: volume and pan stay
  t.Put(3, 0, 0, 2);        // an instrument without a note: reset, no restart
  t.Put(4, 0, 49, 9);       // an instrument beyond the song's: silence on the other voice
  t.Start();
  t.Tick(6);
  EXPECT_EQ(t.Ch(0).volume, 40);
  EXPECT_EQ(t.Ch(0).pan, 30);
  EXPECT_EQ(t.V(0).actualVolume, 80);
  t.Tick(6);
  EXPECT_EQ(t.Ch(0).volume, 32);
  t.Tick();
  EXPECT_EQ(t.Ch(0).voice, &t.V(32));
  EXPECT_EQ(t.Ch(0).volume, 32);
  EXPECT_EQ(t.Ch(0).pan, 30);
  EXPECT_EQ(t.Ch(0).period, 3840);
  t.Tick(5);
  t.V(32).position = 10;
  t.Ch(0).keyOff = 1;
  t.Ch(0).fadeoutVolume = 100;
  t.Tick();
  EXPECT_EQ(t.Ch(0).instrument, 1);
  EXPECT_EQ(t.Ch(0).voice, &t.V(32));
  EXPECT_EQ(t.V(32).position, 10);
  EXPECT_EQ(t.V(32).sample, &t.SampleOf(0));  // the sample is not changed without a note
  EXPECT_EQ(t.Ch(0).volume, 20);
  EXPECT_EQ(t.Ch(0).pan, 128);
  EXPECT_EQ(t.Ch(0).keyOff, 0);
  EXPECT_EQ(t.Ch(0).fadeoutVolume, 65536);
  EXPECT_EQ(t.Ch(0).envVolValue, 64);
  t.Tick(6);
  EXPECT_EQ(t.Ch(0).instrument, 8);
  EXPECT_EQ(t.Ch(0).volume, 0);
  EXPECT_EQ(t.Ch(0).pan, 0);
  EXPECT_EQ(t.Ch(0).voice, &t.V(0));
  EXPECT_EQ(t.V(0).sample, &emptySample);
  EXPECT_EQ(t.V(32).actualVolume, 0);
  EXPECT_EQ(t.V(32).leftVolume + t.V(32).rightVolume, 0);
}

TEST(ProcessRow, ChannelWithoutInstrumentStaysSilent) {
  TestSong t(1);
  t.Put(0, 0, 49, 0, 0x50, 0x0C, 0x40);
  t.Start();
  t.Tick();
  EXPECT_EQ(t.Ch(0).volume, 64);
  EXPECT_EQ(t.V(0).sample, &t.SampleOf(0));
  EXPECT_EQ(t.V(0).actualVolume, 0);
}

TEST(ProcessRow, NotesBeyondTheKeymapCountAsNoNote) {
  TestSong t(1);
  t.Put(0, 0, 49, 1);
  t.Put(1, 0, 150, 0);
  t.Put(2, 0, 254, 0);
  t.Start();
  t.Tick(7);
  EXPECT_EQ(t.Ch(0).keyNote, 48);
  EXPECT_EQ(t.Ch(0).period, 4608);
  EXPECT_EQ(t.Ch(0).voice, &t.V(0));
  EXPECT_EQ(t.Ch(0).noteControl & NOTE_TRIGGER, 0);
  t.Tick(6);
  EXPECT_EQ(t.Ch(0).keyNote, 48);
  EXPECT_EQ(t.Ch(0).keyOff, 0);
}

TEST(ProcessRow, KeyOff) {
  // Without a volume envelope a release silences at once; effect K does the same.
  for (bool effectK : {false, true}) {
    TestSong t(1);
    t.Put(0, 0, 49, 1);
    if (effectK)
      t.Put(1, 0, 0, 0, 0, 0x14, 0x37);
    else
      t.Put(1, 0, 255, 0);
    t.Start();
    t.Tick(6);
    EXPECT_EQ(t.V(0).actualVolume, 128);
    t.Tick();
    EXPECT_EQ(t.Ch(0).keyOff, 1);
    EXPECT_EQ(t.Ch(0).envVolValue, 0);
    EXPECT_EQ(t.V(0).actualVolume, 0);
    EXPECT_EQ(t.V(0).sample, &t.SampleOf(0));  // still playing, silently
  }
}

TEST(ProcessRow, ReleasedNoteStaysReleasedUntilAnInstrument) {
  TestSong t(1);
  t.InstrumentAt(0).fadeout = 1024;
  t.Put(0, 0, 49, 1);
  t.Put(1, 0, 255, 0);
  t.Put(2, 0, 49, 0);  // a note alone keeps the release and the fade-out
  t.Put(3, 0, 49, 1);
  t.Start();
  t.Tick(12);
  EXPECT_EQ(t.Ch(0).keyOff, 1);
  t.Tick();
  EXPECT_EQ(t.Ch(0).keyOff, 1);
  EXPECT_EQ(t.Ch(0).fadeoutVolume, 65536 - 7 * 1024);
  EXPECT_EQ(t.Ch(0).envVolValue, 0);
  EXPECT_EQ(t.V(t.Ch(0).voice->index).actualVolume, 0);
  t.Tick(6);
  EXPECT_EQ(t.Ch(0).keyOff, 0);
  EXPECT_EQ(t.Ch(0).fadeoutVolume, 65536);
  EXPECT_EQ(t.Ch(0).voice->actualVolume, 128);
}

// ---------------------------------------------------------------- robustness

// Every song of the corpus that the loader accepts, broken ones included, plays ten
// minutes' worth of ticks with the channel and voice state in range (the sanitizer
// build also checks every access).
TEST(SequencerRobustness, CorpusSongsPlay) {
  namespace fs = std::filesystem;
  CORPUS_FOLDER_OR_SKIP(root, "");
  auto player = std::make_unique<Player>();
  int played = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".xm") continue;
    std::vector<uint8_t> bytes = test::ReadFileBytes(entry.path());
    Song* song = test::LoadSongFromBytes(bytes);
    if (song == nullptr) continue;
    PlayerStart(player.get(), song, PLAYBACK_COMPACT, 44100, 0);
    for (int tick = 0; tick < 30000; tick++) {
      PlayerTick(player.get());
      for (int c = 0; c < song->numChannels; c++) {
        const Channel& ch = player->channels[c];
        const Voice* voices = player->mixer.voices;
        ASSERT_TRUE(ch.voice == &voices[c] || ch.voice == &voices[c + 32]) << entry.path();
        ASSERT_GE(ch.envVolValue, 0);
        ASSERT_LE(ch.envVolValue, 64) << entry.path();
        ASSERT_GE(ch.fadeoutVolume, 0);
        ASSERT_LE(ch.voice->speedInt, 255) << entry.path();
        ASSERT_GE(ch.voice->actualVolume, 0) << entry.path();
        ASSERT_LE(ch.voice->actualVolume, 508) << entry.path();
      }
      ASSERT_GE(player->samplesPerTick, 1);
    }
    SongFree(song);
    played++;
  }
  EXPECT_GT(played, 10);
}

}  // namespace
