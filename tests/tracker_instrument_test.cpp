// Tracker playback, the instrument step: envelopes, release, fade-out, auto-vibrato, Lxx
// and the final volume, pan and period, driven tick by tick on one channel and one
// instrument record. Expected values are worked out by hand from the tracker's rules.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/player.h"
#include "sequencer/sequencer.h"
#include "sequencer/tracker_instrument.h"

namespace {

using Points = std::vector<std::pair<uint16_t, uint16_t>>;

// One channel at full volume, centred, period 1000, on a player at global volume 64, with
// an instrument that has no envelope, no fade-out and no auto-vibrato until a test gives
// it some. At full volume and fade-out, finalVolume is 4 x the envelope level (1/256 steps).
struct Rig {
  Channel channel{};
  Instrument instrument{};
  Player player{};

  Rig() {
    player.globalVolume = 64;
    channel.volume = channel.outVolume = 64;
    channel.pan = channel.outPan = 128;
    channel.outPeriod = 1000;
  }
  void VolumeEnvelope(const Points& points, uint8_t type, uint8_t sustain = 0, uint8_t loopStart = 0,
                      uint8_t loopEnd = 0) {
    for (size_t k = 0; k < points.size(); k++) instrument.volumePoints[k] = {points[k].first, points[k].second};
    instrument.numVolumePoints = (uint8_t)points.size();
    instrument.volumeTypeInFile = type;
    instrument.volumeSustain = sustain;
    instrument.volumeLoopStart = loopStart;
    instrument.volumeLoopEnd = loopEnd;
  }
  void PanEnvelope(const Points& points, uint8_t type, uint8_t sustain = 0) {
    for (size_t k = 0; k < points.size(); k++) instrument.panPoints[k] = {points[k].first, points[k].second};
    instrument.numPanPoints = (uint8_t)points.size();
    instrument.panTypeInFile = type;
    instrument.panSustain = sustain;
  }
  void Trigger() { TrackerTriggerInstrument(&channel, &instrument); }
  void KeyOff() { TrackerKeyOff(&channel, &instrument); }
  void Step() {
    channel.noteControl = 0;
    TrackerStepInstrument(&channel, &instrument, &player);
  }
  // finalVolume, finalPan or finalPeriod after each of the next ticks.
  std::vector<int32_t> Run(int ticks, int32_t Channel::*field) {
    std::vector<int32_t> values;
    for (int i = 0; i < ticks; i++) {
      Step();
      values.push_back(channel.*field);
    }
    return values;
  }
  std::vector<int32_t> Levels(int ticks) {
    std::vector<int32_t> levels = Run(ticks, &Channel::finalVolume);
    for (int32_t& v : levels) v /= 4;
    return levels;
  }
};

const uint8_t kOn = ENV_ON, kSustain = ENV_SUSTAIN, kLoop = ENV_LOOP;

TEST(TrackerEnvelope, VolumeEnvelopeTickByTick) {
  struct Case {
    const char* what;
    Points points;
    uint8_t type, sustain, loopStart, loopEnd;
    int releaseAfter;               // ticks before the key-off; -1 none
    std::vector<int32_t> levels;    // 1/256 steps, one per tick from the trigger
  } cases[] = {
      {"segments step in 1/256, truncated toward zero; the last point stands",
       {{0, 64}, {7, 64}, {14, 0}}, kOn, 0, 0, 0, -1,
       {16384, 16384, 16384, 16384, 16384, 16384, 16384, 16384, 14044, 11704, 9364, 7024, 4684, 2344, 0, 0}},
      {"sustain holds while the clock runs on; the release pulls the clock back and passes it",
       {{0, 64}, {4, 32}, {8, 0}}, kOn | kSustain, 1, 0, 0, 10,
       {16384, 14336, 12288, 10240, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 6144, 4096, 2048, 0, 0}},
      {"sustain at the loop end loops until the release, then leaves the loop there",
       {{0, 0}, {2, 64}, {4, 32}}, kOn | kSustain | kLoop, 2, 1, 2, 6,
       {0, 8192, 16384, 12288, 16384, 12288, 8192, 8192}},
      {"a loop without sustain goes on after the release; the loop end's level is never played",
       {{0, 64}, {2, 0}, {4, 64}}, kOn | kLoop, 0, 0, 2, 3, {16384, 8192, 0, 8192, 16384, 8192, 0, 8192}},
      {"a single point holds its level, and the release does not silence it",
       {{0, 40}}, kOn, 0, 0, 0, 2, {10240, 10240, 10240, 10240}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.VolumeEnvelope(c.points, c.type, c.sustain, c.loopStart, c.loopEnd);
    rig.Trigger();
    std::vector<int32_t> levels;
    int ticks = (int)c.levels.size();
    if (c.releaseAfter >= 0) {
      levels = rig.Levels(c.releaseAfter);
      rig.KeyOff();
      ticks -= c.releaseAfter;
    }
    std::vector<int32_t> rest = rig.Levels(ticks);
    levels.insert(levels.end(), rest.begin(), rest.end());
    EXPECT_EQ(levels, c.levels) << c.what;
  }
}

// A trigger restarts the clock but not the level: until the clock reaches a first point
// that lies after tick 0, the previous note's slope runs on, and a level that leaves the
// scale reads as its nearer end and stops moving.
TEST(TrackerEnvelope, FirstPointAfterTickZeroContinuesThePreviousSlope) {
  struct Case {
    Points previous;              // the envelope the channel played first, for 2 ticks
    std::vector<int32_t> levels;  // then the new instrument's, points (6,32) and (10,32)
  } cases[] = {
      {{{0, 0}, {4, 64}, {8, 64}}, {8192, 12288, 16384, 16384, 16384, 16384, 8192, 8192}},
      {{{0, 64}, {4, 0}, {8, 0}}, {8192, 4096, 0, 0, 0, 0, 8192, 8192}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.VolumeEnvelope(c.previous, kOn);
    rig.Trigger();
    rig.Levels(2);
    rig.VolumeEnvelope({{6, 32}, {10, 32}}, kOn);
    rig.Trigger();
    EXPECT_EQ(rig.Levels((int)c.levels.size()), c.levels) << c.previous[1].second;
  }
}

TEST(TrackerKeyOff, WithoutVolumeEnvelopeSilencesAtOnceWithOneItKeepsTheVolume) {
  Instrument withoutEnvelope{};
  Rig rig;
  rig.VolumeEnvelope({{0, 64}, {10, 64}}, kOn);
  const Instrument* instruments[] = {&emptyInstrument, &withoutEnvelope, &rig.instrument};
  for (const Instrument* instrument : instruments) {
    bool hasEnvelope = instrument == &rig.instrument;
    Rig r;
    r.instrument = *instrument;
    r.Trigger();
    r.Step();
    ASSERT_EQ(r.channel.finalVolume, 65536);
    r.channel.noteControl = 0;
    r.KeyOff();
    EXPECT_EQ(r.channel.keyOff, 1);
    EXPECT_EQ(r.channel.volume, hasEnvelope ? 64 : 0);
    EXPECT_EQ(r.channel.outVolume, hasEnvelope ? 64 : 0);
    EXPECT_EQ((r.channel.noteControl & NOTE_VOLUME) != 0, !hasEnvelope);
    r.Step();
    EXPECT_EQ(r.channel.finalVolume, hasEnvelope ? 65536 : 0);
    EXPECT_TRUE(r.channel.noteControl & NOTE_VOLUME);
    // A new trigger clears the release.
    r.Trigger();
    EXPECT_EQ(r.channel.keyOff, 0);
  }
}

TEST(TrackerFadeout, StartsOnTheReleaseTickAndStopsAtZero) {
  struct Case {
    uint16_t fadeoutInFile;
    std::vector<int32_t> volumes;  // finalVolume from the release on (2 x the fade-out factor)
  } cases[] = {
      {10000, {45536, 25536, 5536, 0, 0}},
      {0, {65536, 65536, 65536}},
      {0xFFFF, {0, 0}},  // the file's full 16 bits: more than the whole range in one tick
      {1, {65534, 65532}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.VolumeEnvelope({{0, 64}, {1, 64}}, kOn);
    rig.instrument.fadeoutInFile = c.fadeoutInFile;
    rig.instrument.fadeout = (uint16_t)(c.fadeoutInFile * 2);
    rig.Trigger();
    EXPECT_EQ(rig.Run(2, &Channel::finalVolume), std::vector<int32_t>({65536, 65536})) << c.fadeoutInFile;
    rig.KeyOff();
    EXPECT_EQ(rig.Run((int)c.volumes.size(), &Channel::finalVolume), c.volumes) << c.fadeoutInFile;
    // The next trigger restores the full factor.
    rig.Trigger();
    EXPECT_EQ(rig.Run(1, &Channel::finalVolume), std::vector<int32_t>({65536})) << c.fadeoutInFile;
  }
}

TEST(TrackerFinalVolume, ChannelVolumeTimesGlobalVolumeTimesEnvelope) {
  struct Case {
    int32_t outVolume, globalVolume, envelopeLevel, expected;
  } cases[] = {
      {64, 64, 64, 65536}, {32, 64, 64, 32768}, {64, 16, 64, 16384}, {48, 40, 64, 30720},
      {64, 64, 16, 16384}, {32, 32, 32, 8192},  {0, 64, 64, 0},      {64, 0, 64, 0},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.VolumeEnvelope({{0, (uint16_t)c.envelopeLevel}, {1, (uint16_t)c.envelopeLevel}}, kOn);
    rig.channel.outVolume = c.outVolume;
    rig.player.globalVolume = c.globalVolume;
    rig.Trigger();
    rig.Step();
    EXPECT_EQ(rig.channel.finalVolume, c.expected) << c.outVolume << " " << c.globalVolume << " " << c.envelopeLevel;
  }
}

TEST(TrackerFinalVolume, TheVoiceIsToldOnlyWhatChanged) {
  Rig rig;  // no envelope, fade-out or auto-vibrato: nothing runs by itself
  rig.Trigger();
  rig.Step();
  EXPECT_EQ(rig.channel.noteControl, NOTE_VOLUME | NOTE_PAN | NOTE_FREQUENCY);  // from the cleared record
  rig.Step();
  EXPECT_EQ(rig.channel.noteControl, 0);
  rig.player.globalVolume = 32;
  rig.Step();
  EXPECT_EQ(rig.channel.noteControl, NOTE_VOLUME);
  EXPECT_EQ(rig.channel.finalVolume, 32768);
  rig.channel.outPan = 40;
  rig.Step();
  EXPECT_EQ(rig.channel.noteControl, NOTE_PAN);
  EXPECT_EQ(rig.channel.finalPan, 40);
  rig.channel.outPeriod = 1200;
  rig.Step();
  EXPECT_EQ(rig.channel.noteControl, NOTE_FREQUENCY);
  EXPECT_EQ(rig.channel.finalPeriod, 1200);
}

TEST(TrackerPanEnvelope, SwingsAtMostToTheNearerEdge) {
  struct Case {
    int32_t pan;
    uint16_t level;  // envelope level as the file gives it
    int32_t expected;
  } cases[] = {
      {128, 32, 128}, {128, 0, 0},   {128, 63, 252},  {128, 64, 252},  // 64 reads as 63, not a wrap to 0
      {0, 63, 0},     {255, 0, 254}, {64, 48, 96},    {64, 1, 2},
      {200, 16, 172}, {200, 63, 254}, {255, 63, 255}, {1, 0, 0},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.PanEnvelope({{0, c.level}, {4, c.level}}, kOn);
    rig.channel.outPan = c.pan;
    rig.Trigger();
    rig.Step();
    EXPECT_EQ(rig.channel.finalPan, c.expected) << "pan " << c.pan << " level " << c.level;
    EXPECT_TRUE(rig.channel.noteControl & NOTE_PAN);
    EXPECT_EQ(rig.channel.pan, 128) << "the channel's own pan is left alone";
  }
}

// The tracker pulls the panning clock back on a release only when the panning envelope is
// off, so a panning envelope held at its sustain point stays there, while the same
// volume envelope moves on.
TEST(TrackerPanEnvelope, HeldSustainStaysHeldAfterTheRelease) {
  Rig rig;
  Points points = {{0, 0}, {2, 32}, {4, 64}};
  rig.PanEnvelope(points, kOn | kSustain, 1);
  rig.VolumeEnvelope(points, kOn | kSustain, 1);
  rig.Trigger();
  EXPECT_EQ(rig.Run(4, &Channel::finalPan), std::vector<int32_t>({0, 64, 128, 128}));
  rig.KeyOff();
  std::vector<int32_t> pans, levels;
  for (int i = 0; i < 4; i++) {
    rig.Step();
    pans.push_back(rig.channel.finalPan);
    levels.push_back(rig.channel.finalVolume / 4);
  }
  EXPECT_EQ(pans, std::vector<int32_t>({128, 128, 128, 128}));
  EXPECT_EQ(levels, std::vector<int32_t>({8192, 12288, 16384, 16384}));
}

TEST(TrackerAutoVibrato, EachWaveformsFirstValues) {
  struct Case {
    const char* what;
    uint8_t type;
    std::vector<int32_t> periods;  // depth 8, rate 32, around period 1000
  } cases[] = {
      {"sine, downward first, rounded down", 0, {994, 992, 994, 1000, 1005, 1008}},
      {"square", 1, {992, 992, 992, 1008, 1008, 1008}},
      {"ramp up", 2, {1002, 1004, 1006, 992, 994, 996}},
      {"ramp down", 3, {998, 996, 994, 992, 1006, 1004}},
      {"an unknown type is the sine", 7, {994, 992, 994, 1000, 1005, 1008}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.instrument.vibratoType = c.type;
    rig.instrument.vibratoDepth = 8;
    rig.instrument.vibratoRate = 32;
    rig.Trigger();
    EXPECT_EQ(rig.Run((int)c.periods.size(), &Channel::finalPeriod), c.periods) << c.what;
    EXPECT_TRUE(rig.channel.noteControl & NOTE_FREQUENCY) << c.what;
    EXPECT_EQ(rig.channel.outPeriod, 1000) << c.what;
  }
}

TEST(TrackerAutoVibrato, SweepGrowsToTheDepthAndStandsAfterTheRelease) {
  // Square wave at rate 0: position 0 for good, value -64, so each tick's period shows the
  // depth: 1000 - depth x 256 / 256. Depth 4 over a sweep of 4 grows by 256 a tick.
  Rig rig;
  rig.instrument.vibratoType = 1;
  rig.instrument.vibratoDepth = 4;
  rig.instrument.vibratoSweep = 4;
  rig.Trigger();
  EXPECT_EQ(rig.Run(7, &Channel::finalPeriod), std::vector<int32_t>({999, 998, 997, 996, 996, 996, 996}));

  // Released during the sweep, the tracker plays the sweep step alone and grows no more.
  rig.Trigger();
  EXPECT_EQ(rig.Run(2, &Channel::finalPeriod), std::vector<int32_t>({999, 998}));
  rig.KeyOff();
  EXPECT_EQ(rig.Run(3, &Channel::finalPeriod), std::vector<int32_t>({999, 999, 999}));

  // Depths beyond 15 play as 15; no sweep means the full depth at once.
  Rig deep;
  deep.instrument.vibratoType = 1;
  deep.instrument.vibratoDepth = 200;
  deep.Trigger();
  EXPECT_EQ(deep.Run(2, &Channel::finalPeriod), std::vector<int32_t>({985, 985}));
}

TEST(TrackerAutoVibrato, APeriodOutsideZeroTo31999IsZero) {
  const int32_t cases[][2] = {{3, 0}, {32014, 31999}, {32015, 0}};  // outPeriod, finalPeriod at offset -15
  for (const auto& c : cases) {
    Rig rig;
    rig.instrument.vibratoType = 1;
    rig.instrument.vibratoDepth = 15;
    rig.channel.outPeriod = c[0];
    rig.Trigger();
    rig.Step();
    EXPECT_EQ(rig.channel.finalPeriod, c[1]) << c[0];
  }
}

TEST(TrackerEnvelopePosition, LxxMovesTheClock) {
  struct Case {
    const char* what;
    uint8_t position;
    std::vector<int32_t> levels;  // the next ticks after L
  } cases[] = {
      {"inside a segment: the level is interpolated", 5, {8194, 6556, 4918}},
      {"on a point: the next step arrives there", 10, {0, 819, 1638}},
      {"at 0: as a trigger", 0, {16384, 14746}},
      {"past the last point: its level for good", 30, {8192, 8192}},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.VolumeEnvelope({{0, 64}, {10, 0}, {20, 32}}, kOn);
    rig.Trigger();
    rig.Levels(3);
    TrackerSetEnvelopePosition(&rig.channel, &rig.instrument, c.position);
    EXPECT_EQ(rig.Levels((int)c.levels.size()), c.levels) << c.what;
  }
}

// The tracker moves the panning envelope on Lxx only when the volume envelope has a
// sustain point, whether the panning envelope is on or not.
TEST(TrackerEnvelopePosition, PanningFollowsOnlyWithAVolumeSustain) {
  for (bool volumeSustain : {false, true}) {
    Rig rig;
    rig.VolumeEnvelope({{0, 64}, {10, 64}}, volumeSustain ? kOn | kSustain : kOn, 5);
    rig.PanEnvelope({{0, 0}, {8, 64}}, kOn);
    rig.Trigger();
    rig.Step();
    TrackerSetEnvelopePosition(&rig.channel, &rig.instrument, 4);
    rig.Step();
    // The level climbs 63 x 256 / 8 = 2016 a tick: 2016 on tick 1 (a swing of -97), 8064
    // on tick 4 (a swing of -2).
    EXPECT_EQ(rig.channel.finalPan, volumeSustain ? 126 : 31) << volumeSustain;
  }
}


}  // namespace
