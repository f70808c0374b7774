// Tracker playback: the length of a tick, speed and tempo, and the song's path through rows
// and orders (B, D, E6x, EEx, the song's end).
#include <gtest/gtest.h>

#include "tracker_fixture.h"

using namespace trackertest;

namespace {

typedef std::vector<std::pair<int, int>> Path;

TEST(TrackerTiming, FramesPerTickAreFloorOfTwoAndAHalfTimesTheRateOverTheTempo) {
  // 110250 / BPM in whole frames, no fraction carried; tempos outside 32..255 are brought in.
  const struct { int bpm, frames, playedBpm; } cases[] = {
      {125, 882, 125}, {100, 1102, 100}, {135, 816, 135}, {55, 2004, 55},
      {32, 3445, 32},  {255, 432, 255},  {20, 3445, 32},  {400, 432, 255},
  };
  for (const auto& c : cases) {
    TrackerSong t;
    t.song.defaultBpm = (int16_t)c.bpm;
    t.Begin();
    EXPECT_EQ(t.player.samplesPerTick, c.frames) << c.bpm;
    EXPECT_EQ(t.player.bpm, c.playedBpm) << c.bpm;
  }
}

TEST(TrackerTiming, SpeedAndTempoCommandsAndTheHeaderSpeedRange) {
  TrackerSong t;
  t.song.defaultSpeed = 40;  // beyond the tracker's 31
  t.Put(0, 0, 0, 0, 0, 0x0F, 0x03);  // F03: three ticks a row
  t.Put(1, 0, 0, 0, 0, 0x0F, 0x64);  // F64: 100 BPM
  t.Put(2, 0, 0, 0, 0, 0x0F, 0x00);  // F00 is ignored
  t.Begin();
  EXPECT_EQ(t.player.speed, 31);
  t.Step();
  EXPECT_EQ(t.player.speed, 3);
  t.Step(2);
  EXPECT_EQ(t.player.row, 0) << "the row lasts the new speed from its own first tick";
  t.Step();
  EXPECT_EQ(t.player.row, 1);
  EXPECT_EQ(t.player.samplesPerTick, 1102);
  t.Step(3);
  EXPECT_EQ(t.player.row, 2);
  EXPECT_EQ(t.player.speed, 3);
}

// Three orders of 4-row patterns (16 rows where a break needs them), commands in channels
// 0 and 1 of one row.
struct FlowCase {
  const char* name;
  int rows;                         // rows per pattern
  int row;                          // row of pattern 0 holding the commands
  uint8_t effect0, parameter0;      // channel 0
  uint8_t effect1, parameter1;      // channel 1
  int restart;                      // restart position
  Path expected;                    // first rows played
};

TEST(TrackerFlow, JumpsBreaksAndTheSongsEnd) {
  const FlowCase cases[] = {
      {"D reads decimal digits", 16, 1, 0x0D, 0x12, 0, 0, 0, {{0, 0}, {0, 1}, {1, 12}, {1, 13}}},
      {"D beyond row 63 starts at 0", 16, 0, 0x0D, 0x64, 0, 0, 0, {{0, 0}, {1, 0}, {1, 1}}},
      {"D past the next pattern's rows starts at 0", 4, 0, 0x0D, 0x10, 0, 0, 0, {{0, 0}, {1, 0}}},
      {"B then D: order of B, row of D", 4, 1, 0x0B, 0x02, 0x0D, 0x03, 0, {{0, 0}, {0, 1}, {2, 3}}},
      {"D then B: B clears the row", 4, 1, 0x0D, 0x03, 0x0B, 0x02, 0, {{0, 0}, {0, 1}, {2, 0}}},
      {"B00 goes to order 0", 4, 2, 0x0B, 0x00, 0, 0, 0, {{0, 0}, {0, 1}, {0, 2}, {0, 0}}},
      {"B beyond the song goes to order 0", 4, 1, 0x0B, 0x09, 0, 0, 0, {{0, 0}, {0, 1}, {0, 0}}},
      {"B to the last order", 4, 0, 0x0B, 0x02, 0, 0, 0, {{0, 0}, {2, 0}, {2, 1}}},
      {"song end wraps to the restart position", 4, 0, 0x0B, 0x02, 0, 0, 1, {{0, 0}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {1, 0}}},
  };
  for (const auto& c : cases) {
    // The fixture's pattern 0 has 64 rows: three patterns of the case's size follow it.
    TrackerSong t(2);
    int p0 = t.AddPattern(c.rows);
    t.AddPattern(c.rows);
    t.AddPattern(c.rows);
    t.SetOrders({(uint8_t)p0, (uint8_t)(p0 + 1), (uint8_t)(p0 + 2)});
    t.song.restartPosition = (int16_t)c.restart;
    t.At(p0, c.row, 0) = NoteCell{0, 0, 0, c.effect0, c.parameter0};
    t.At(p0, c.row, 1) = NoteCell{0, 0, 0, c.effect1, c.parameter1};
    t.song.defaultSpeed = 2;
    t.Begin();
    EXPECT_EQ(t.Rows((int)c.expected.size()), c.expected) << c.name;
  }
}

TEST(TrackerFlow, PatternLoopRepeatsAndLeavesItsRowToTheNextPattern) {
  TrackerSong t(1);
  int p0 = t.AddPattern(5);
  int p1 = t.AddPattern(5);
  t.SetOrders({(uint8_t)p0, (uint8_t)p1});
  t.At(p0, 1, 0) = NoteCell{0, 0, 0, 0x0E, 0x60};
  t.At(p0, 2, 0) = NoteCell{0, 0, 0, 0x0E, 0x62};
  t.song.defaultSpeed = 1;
  t.Begin();
  // Twice more from row 1; then the loop's row stays the row the next pattern starts at.
  Path expected = {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 1}, {1, 2}};
  EXPECT_EQ(t.Rows((int)expected.size()), expected);
}

TEST(TrackerFlow, PatternLoopCountsPerChannelAndRunsAgainAfterItEnds) {
  TrackerSong t(2);
  int p0 = t.AddPattern(4);
  t.SetOrders({(uint8_t)p0});
  t.At(p0, 0, 0) = NoteCell{0, 0, 0, 0x0E, 0x60};
  t.At(p0, 1, 0) = NoteCell{0, 0, 0, 0x0E, 0x61};
  t.song.defaultSpeed = 1;
  t.Begin();
  Path expected = {{0, 0}, {0, 1}, {0, 0}, {0, 1}, {0, 2}, {0, 3},
                   // the song wraps: row 0 again (the loop row), and the loop runs once more
                   {0, 0}, {0, 1}, {0, 0}, {0, 1}, {0, 2}};
  EXPECT_EQ(t.Rows((int)expected.size()), expected);
}

TEST(TrackerFlow, PatternDelayRepeatsTheRowWithoutReadingItAgain) {
  TrackerSong t(1);
  t.Put(0, 0, kC4, 1);
  t.Put(1, 0, 0, 0, 0, 0x0E, 0xE2);  // the row plays three times
  t.Put(2, 0, kC4, 1, 0, 0x0E, 0xE1);
  t.Begin();
  int ticksOnRow1 = 0, ticksOnRow2 = 0;
  for (int i = 0; i < 6 * 8; i++) {
    t.Step();
    if (t.player.row == 1) ticksOnRow1++;
    if (t.player.row == 2) ticksOnRow2++;
  }
  EXPECT_EQ(ticksOnRow1, 18);
  EXPECT_EQ(ticksOnRow2, 12);
}

}  // namespace

namespace {

// Any cell at all: random notes, instruments (some naming no instrument), volume bytes,
// effects and parameters in three patterns, every channel's state kept within its range.
TEST(TrackerFlow, RandomCellsKeepEveryValueInItsRange) {
  // A full-volume voice on one side only, in the tracker's volume steps.
  const int32_t kFullSide = (int32_t)(kTrackerLevel * kTrackerVolumeSteps + 0.5);
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % range;
  };
  for (int song = 0; song < 20; song++) {
    TrackerSong t(4, song % 2 == 0, 2);
    t.SampleOf(1).relativeNote = (int8_t)(next(96) - 48);
    t.SampleOf(1).finetune = (int8_t)(next(256) - 128);
    const int rows1 = 1 + (int)next(32), rows2 = 1 + (int)next(32);
    int p1 = t.AddPattern(rows1);
    int p2 = t.AddPattern(rows2);
    t.SetOrders({0, (uint8_t)p1, (uint8_t)p2, (uint8_t)p1});
    t.song.restartPosition = (int16_t)next(4);
    const std::pair<int, int> patterns[3] = {{0, 64}, {p1, rows1}, {p2, rows2}};
    for (const auto& pattern : patterns) {
      for (int r = 0; r < pattern.second; r++) {
        for (int c = 0; c < 4; c++) {
          uint8_t note = (uint8_t)next(100);  // 97..99: a release
          NoteCell cell{note > 96 ? (uint8_t)255 : note, (uint8_t)next(4), (uint8_t)next(256), (uint8_t)next(36),
                        (uint8_t)next(256)};
          t.At(pattern.first, r, c) = cell;
        }
      }
    }
    t.Begin();
    for (int tick = 0; tick < 3000; tick++) {
      t.Step();
      ASSERT_GE(t.player.order, 0);
      ASSERT_LT(t.player.order, t.song.songLength);
      ASSERT_GE(t.player.speed, 1);
      ASSERT_LE(t.player.speed, 31);
      ASSERT_GE(t.player.globalVolume, 0);
      ASSERT_LE(t.player.globalVolume, 64);
      for (int c = 0; c < 4; c++) {
        const Channel& ch = t.Ch(c);
        ASSERT_GE(ch.volume, 0);
        ASSERT_LE(ch.volume, 64);
        ASSERT_GE(ch.outVolume, 0);
        ASSERT_LE(ch.outVolume, 64);
        ASSERT_GE(ch.outPan, 0);
        ASSERT_LE(ch.outPan, 255);
        ASSERT_GE(ch.voice->leftVolume, 0);
        ASSERT_LE(ch.voice->leftVolume, kFullSide);
        ASSERT_GE(ch.voice->rightVolume, 0);
        ASSERT_LE(ch.voice->rightVolume, kFullSide);
      }
    }
  }
}

}  // namespace
